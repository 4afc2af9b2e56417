#pragma once

// Reading a whole outside file that has no business being large.

#include <cstddef>
#include <filesystem>
#include <string>

namespace kelvra {

// Reads the file into `bytes`. False, with `error` set, when it cannot be
// opened or read, or when it holds more than `limit` bytes (`kind` names
// what it should have been, e.g. "configuration file").
bool ReadFileUpTo(const std::filesystem::path& path, std::size_t limit, const char* kind,
                  std::string& bytes, std::string& error);

}  // namespace kelvra
