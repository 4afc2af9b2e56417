#pragma once

// Argument helpers shared by the command groups.

#include <cstdint>
#include <string>

#include "db/database.h"
#include "game/fen.h"

namespace kelvra::cli {

// The game type of a --type value (code 1..12 or a name); InputError when
// it names none.
std::uint8_t TypeArgument(const std::string& text);

// The position of a --fen value (a FEN or a whole tag line), or the start
// position of the type when no FEN was given; InputError on a bad FEN.
FenPosition PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text);

// The user's text for a failed database operation: what went wrong, then
// the file and the system's reason.
std::string DbErrorText(const TDbStatus& status);

}  // namespace kelvra::cli
