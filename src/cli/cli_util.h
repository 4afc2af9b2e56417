#pragma once

// Argument helpers shared by the command groups.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "game/fen.h"

namespace kelvra::cli {

// The game type of a --type value (code 1..12 or a name); InputError when
// it names none.
std::uint8_t TypeArgument(const std::string& text);

// The position of a --fen value (a FEN or a whole tag line), or the start
// position of the type when no FEN was given; InputError on a bad FEN.
FenPosition PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text);

// Options that many commands share, declared here once each so that every
// command spells, checks and describes them alike. A command whose use of an
// option is narrower passes its own help text.

// --type: a game type code 1..12 or a name, read with TypeArgument.
inline constexpr const char* kTypeHelp = "Game type: code 1..12 or name (russian, ...)";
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

// --hash: the transposition table in MB, 1..65536; the help gives the value
// the variable holds as the default.
CLI::Option* AddHashOption(CLI::App& command, int& megabytes);

}  // namespace kelvra::cli
