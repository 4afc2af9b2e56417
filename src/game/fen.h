#pragma once

// FEN texts of positions: writing the tag line and reading a tag value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/notation.h"
#include "rules/board.h"

namespace kelvra {

// The FEN tag line of a position, e.g. [FEN "W:W1,2:BK32."]; the Italian tag
// "[Posizione ..." with options.UseItalPDN.
std::string WriteFEN(const TBoard& board, bool black_to_move, std::uint8_t type,
                     const NotationOptions& options = {});

struct FenPosition {
  TBoard board;
  bool black_to_move = false;
};

// Reads the value of a FEN or Posizione tag (W:W...:B...). Items that name no
// square of the board are ignored; nothing is read out of bounds.
FenPosition ParseFEN(std::string_view text, std::uint8_t type, const NotationOptions& options = {});

// The tag value inside a whole tag line ([FEN "..."] or [Posizione "..."]), or
// the text itself, trimmed, when it is not a tag line.
std::string_view FenValue(std::string_view text);

// Strict check used at input boundaries (CLI, pasted text): the text must
// have the shape side ':' list ':' list with every item naming a square of the
// board; returns an error message, or nullopt when the text is acceptable.
std::optional<std::string> CheckFEN(std::string_view value, std::uint8_t type,
                                    const NotationOptions& options = {});

}  // namespace kelvra
