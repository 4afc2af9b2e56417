#pragma once

// Where the program finds its shipped data and where it writes what it
// generates (configuration, learning files, endgame databases, logs, books).
//
// The program folder holds both. It is --home or KELVRA_HOME when given;
// else the folder of the shipped data when that one may be written to and is
// not a build or source tree (a copy unpacked in a user's own folder); else
// the user's data folder, which gets a copy of the shipped data it lacks or
// holds in an older version.

#include <filesystem>
#include <string>

namespace kelvra {

// The executable's folder when it holds EvalFunc (a build tree, a portable
// copy), else share/kelvra beside the executable's bin folder (an installed
// program), else `source_data` (the source tree's data folder).
std::filesystem::path ShippedDataFolder(const std::filesystem::path& source_data);

// $XDG_DATA_HOME/kelvra, else $HOME/.local/share/kelvra.
std::filesystem::path UserDataFolder();

// True when generated files may go into `folder`: it is writable and neither
// a build tree (CMakeFiles beside the program) nor `source_data`.
bool MayWriteInto(const std::filesystem::path& folder, const std::filesystem::path& source_data);

// Copies the shipped sub-folders (parameter files, pictures, help, language
// files, books, ballots) into `folder` where they are missing or older, and
// creates the folders the program writes into. Errors are ignored: a
// missing piece shows up where it is used, with its own message.
void SeedProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& shipped);

// The program folder as described above; `home` is --home (may be empty).
// A --home or KELVRA_HOME folder is seeded when `seed_home` is set.
std::filesystem::path ResolveProgramFolder(const std::string& home,
                                           const std::filesystem::path& source_data,
                                           bool seed_home);

}  // namespace kelvra
