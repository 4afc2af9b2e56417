/*
 * Writes a whole file through a temporary sibling and a rename, so the target changes only after
 * writing, flushing and closing have all succeeded.
 */
#include "game/file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvra {

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  const std::string temp = path + ".tmp";
  auto fail = [&](const char* what) {
    // errno is saved first because remove and the string building may overwrite it.
    const int code = errno;
    std::remove(temp.c_str());
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(code);
    return false;
  };
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return fail("cannot create");
  // An empty buffer skips fwrite; a short write counts as failure.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) return fail("cannot write");
  if (std::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
  return true;
}

}  // namespace kelvra
