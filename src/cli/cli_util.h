#pragma once

// Argument helpers shared by the command groups.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "game/fen.h"

namespace kelvra::cli {

// The game type of a --type value (code 1..12, PDN GameType number or a
// name); InputError listing the names when it names none.
std::uint8_t TypeArgument(const std::string& text);

// The position of a --fen value (a FEN or a whole tag line), or the start
// position of the type when no FEN was given; InputError on a bad FEN.
FenPosition PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text);

// Options that many commands share, declared here once each so that every
// command spells, checks and describes them alike. A command whose use of an
// option is narrower passes its own help text.

// --type: a game type code 1..12 or a name, read with TypeArgument.
inline constexpr const char* kTypeHelp =
    "Game type: code 1..12, PDN GameType number (20, 21, ...) or name (russian, ...)";
CLI::Option* AddTypeOption(CLI::App& command, std::string& text,
                           const std::string& help = kTypeHelp);

// --fen: a FEN value or a whole [FEN "..."] tag line, read with PositionArgument.
inline constexpr const char* kFenHelp = "Position: FEN value W:W...:B... or a [FEN \"...\"] line";
CLI::Option* AddFenOption(CLI::App& command, std::string& text, const std::string& help = kFenHelp);

// --home: the program folder; `holding` names what the command reads there
// ("EvalFunc/"), empty for the folder as a whole.
CLI::Option* AddHomeOption(CLI::App& command, std::string& home, const std::string& holding = "");

// --threads: 1..max threads (`what` names them); the help gives the value
// the variable holds as the default.
CLI::Option* AddThreadsOption(CLI::App& command, int& threads, int max = 64,
                              const std::string& what = "Search threads");

// The database a command works on: `--db BASE` or, as before, the first
// positional argument. When --db is given, a positional word belongs to
// `rest` (the command's further positional arguments, if it has any).
void AddDatabaseOption(CLI::App& command, std::string& base,
                       std::vector<std::string>* rest = nullptr);

// `--out -`: the library writers take a path, so the text goes to a
// temporary file (with the given extension) that is then copied to standard
// output and removed. IsStdout tells whether the value asks for that.
inline bool IsStdout(const std::string& out) {
  return out == "-";
}
std::string StdoutTempPath(const std::string& extension);
// Copies the file to out and removes it; InputError when it cannot be read.
void CopyToStdout(const std::string& path, std::ostream& out);

// A colour of --dark/--light style options as 0x00BBGGRR: "#RRGGBB", a
// common name (white, black, red, ...) or the number (decimal or 0x hex).
// nullopt when the text is none of these.
std::optional<std::uint32_t> ParseColour(const std::string& text);

// --hash: the transposition table in MB, 1..65536; the help gives the value
// the variable holds as the default.
CLI::Option* AddHashOption(CLI::App& command, int& megabytes);

// The user's text for a failed database operation: what went wrong, then
// the file and the system's reason.
std::string DbErrorText(const TDbStatus& status);

}  // namespace kelvra::cli
