#pragma once

// Writing a whole file so that a crash or a full disk never destroys what
// was there before: the bytes go to "<path>.tmp", are flushed to the disk,
// and only then replace the file by a rename.

#include <filesystem>
#include <string_view>

namespace kelvra {

// Returns false (and leaves any existing file untouched) when the data could
// not be written completely.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelvra
