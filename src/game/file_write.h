#pragma once

// Writing a whole file safely: the bytes go to a temporary file beside the
// target, which replaces the target only once everything was written.

#include <string>
#include <string_view>

namespace kelvra {

// Writes the bytes to path through path + ".tmp" and a rename. On failure
// (no space, no permission, missing folder) the target is left as it was,
// the temporary file is removed and `error` (when given) says what failed.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace kelvra
