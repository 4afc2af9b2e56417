#pragma once

// Writing a whole file so that a crash or a full disk never destroys what
// was there before: the bytes go to "<path>.tmp", are flushed to the disk,
// and only then replace the file by a rename.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvra {

// Returns false and leaves any existing file untouched when the data could
// not be written completely; `error` (when given) then says what failed
// (no space, no permission, missing folder).
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::string* error = nullptr);

}  // namespace kelvra
