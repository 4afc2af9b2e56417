#include "rules/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvra {

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::string* error) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  auto fail = [&](const char* what, int code) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    if (error) *error = std::string(what) + " " + path.string() + ": " + std::strerror(code);
    return false;
  };
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return fail("cannot create", errno);
  bool ok = true;
  int code = 0;
  auto step = [&](bool done) {
    if (!done && ok) {
      ok = false;
      code = errno != 0 ? errno : EIO;
    }
  };
  errno = 0;
  step(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  step(std::fflush(out) == 0);
  step(::fsync(::fileno(out)) == 0);
  step(std::fclose(out) == 0);
  if (!ok) return fail("cannot write", code);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return fail("cannot replace", ec.value());
  return true;
}

}  // namespace kelvra
