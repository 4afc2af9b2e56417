#pragma once

// The program folder of kelvra-cli: where the shipped data (EvalFunc/, ...)
// is looked up.

#include <filesystem>
#include <string>

namespace kelvra::cli {

// --home when given, else KELVRA_HOME, else the executable's folder when it
// holds the shipped data, else the source tree's data/ (a build tree run
// before the data was copied next to the executable).
std::filesystem::path ProgramFolder(const std::string& home);

}  // namespace kelvra::cli
