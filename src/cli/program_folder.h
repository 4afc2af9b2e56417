#pragma once

// The program folder of kelvra-cli: where the shipped data (EvalFunc/, ...)
// is looked up.

#include <filesystem>
#include <string>

namespace kelvra::cli {

// --home when given, else KELVRA_HOME, else the shipped data's folder when
// generated files may go there, else the user's data folder (see
// app/program_folder.h).
std::filesystem::path ProgramFolder(const std::string& home);

// The folder the shipped data (parameter files, ballots, ...) is read from.
std::filesystem::path ShippedFolder();

}  // namespace kelvra::cli
