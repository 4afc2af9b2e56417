#pragma once

// A fresh, empty folder for the running test:
// <temp>/kelvra_<tag>_<pid>_<test name>. Tests of one binary run one after
// another and the process id keeps parallel test binaries apart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kelvra::testing {

inline std::filesystem::path FreshTestDir(std::string_view tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kelvra_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_" +
       (info != nullptr ? info->name() : "none"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes as the whole file (a fixture, not a program file).
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace kelvra::testing
