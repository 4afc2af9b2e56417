#include "app/read_file.h"

#include "io/file.h"

namespace kelvra {

bool ReadFileUpTo(const std::filesystem::path& path, std::size_t limit, const char* kind,
                  std::string& bytes, std::string& error) {
  const io::Status status = io::ReadFile(path, bytes, limit);
  if (status.cause() == io::Cause::kTooLarge)
    error = path.string() + " is larger than " + std::to_string(limit) + " bytes; not a " + kind;
  else if (!status)
    error = status.Message();
  return status.ok();
}

}  // namespace kelvra
