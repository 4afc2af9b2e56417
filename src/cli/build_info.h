#pragma once

// The program's version and the commit it was built from ("unknown" when it
// was built outside a git checkout), written by the build into one small file.

namespace kelvra::cli {

extern const char* const kVersion;
extern const char* const kBuildCommit;

}  // namespace kelvra::cli
