#pragma once

// Square names, move texts in the three notation styles, and matching a move
// written in any accepted form against the legal moves of a position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/board.h"

namespace kelvra {

// Notation settings of the configuration that change texts.
struct NotationOptions {
  bool PoolChessNotation = false;  // Pool: name squares c3, d4 instead of numbers
  bool UseItalPDN = false;         // write the Italian "Posizione" tag for FEN
  bool ShowJamaican = false;       // Pool: board drawn flipped
  bool PoolWhiteBottom = false;    // Pool: first player drawn as White at the bottom
};

// Notation styles: 0 full (c3-d4; 04-08), 1 short (cd4; 4-8), 2 extra short (d4, 8).
inline constexpr int kStyleFull = 0;
inline constexpr int kStyleShort = 1;
inline constexpr int kStyleExtraShort = 2;

// Name of square 1..N: alphanumeric for Russian, Brazilian, Czech,
// Spantsiretti (and Pool with chess notation), else the type's number;
// numbers below 10 get a leading "0" unless unpadded. Empty when out of range.
std::string SquareName(int square, std::uint8_t type, bool unpadded,
                       const NotationOptions& options = {});

// Square index of a name in the type's own naming (alphanumeric or number,
// padded or not); nullopt when the text names no square of the board.
std::optional<int> SquareFromName(std::string_view name, std::uint8_t type,
                                  const NotationOptions& options = {});

// Move text in a style; separator is put between start and destination of a
// capture. "ERR" for a move with a square outside 1..N.
std::string MoveToText(const TMove& move, std::uint8_t type, int style, std::string_view separator,
                       const NotationOptions& options = {});

// Start square followed by every landing square, joined by the separator.
std::string MoveToPathText(const TMove& move, std::uint8_t type, int style,
                           std::string_view separator, const NotationOptions& options = {});

// Start, "x", final landing square, then "x" and each captured square.
std::string MoveToCaptureList(const TMove& move, std::uint8_t type,
                              const NotationOptions& options = {});

// The legal move whose text in one of the accepted forms equals the token
// (already in lower case); nullopt when none does.
std::optional<TMove> MatchMoveText(std::string_view token, const TBoard& board, bool black_to_move,
                                   std::uint8_t type, const NotationOptions& options = {});

}  // namespace kelvra
