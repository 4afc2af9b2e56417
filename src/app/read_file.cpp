#include "app/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvra {

bool ReadFileUpTo(const std::filesystem::path& path, std::size_t limit, const char* kind,
                  std::string& bytes, std::string& error) {
  bytes.clear();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  // Read in pieces to the end, stopping one byte past the limit: the size
  // seen beforehand may not be the size read.
  char piece[1 << 16];
  bool failed = false;
  while (bytes.size() <= limit) {
    const std::size_t got = std::fread(piece, 1, sizeof piece, in);
    bytes.append(piece, got);
    if (got < sizeof piece) {
      failed = std::ferror(in) != 0;
      break;
    }
  }
  std::fclose(in);
  if (failed) {
    error = "cannot read " + path.string();
    return false;
  }
  if (bytes.size() > limit) {
    error = path.string() + " is larger than " + std::to_string(limit) + " bytes; not a " + kind;
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace kelvra
