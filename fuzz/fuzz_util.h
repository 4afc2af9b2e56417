#pragma once

// Helpers shared by the fuzz targets.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvra::fuzz {

// A file in a private temporary folder holding the given bytes; removed
// with the object.
class TempFile {
 public:
  TempFile(std::string_view name, std::string_view bytes) {
    static const std::string dir = [] {
      char templ[] = "/tmp/kelvra-fuzz-XXXXXX";
      const char* made = mkdtemp(templ);
      return std::string(made ? made : "/tmp");
    }();
    path_ = dir + "/" + std::string(name);
    if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kelvra::fuzz
