#pragma once

// Positions and moves as the engine protocols write them: squares numbered
// 1..N row by row from the top-left corner as White sees the board (the
// national numbers of the numbered types, the same order for the others),
// a position as the side to move followed by one letter per square, a move
// as `from-to` or `fromxto` followed by `x<captured>` for each captured piece.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/board.h"

namespace kelvra {

// Protocol number of square index 1..N of the type, and back (nullopt for a
// number that names no square).
int ProtocolSquare(int square, std::uint8_t type);
std::optional<int> SquareOfProtocol(int number, std::uint8_t type);

// The letters of a position: empty, white man, black man, white king, black king.
struct TPieceLetters {
  char empty, white_man, black_man, white_king, black_king;
};
inline constexpr TPieceLetters kHubLetters{'e', 'w', 'b', 'W', 'B'};
inline constexpr TPieceLetters kDxpLetters{'e', 'w', 'z', 'W', 'Z'};

// The squares' letters in protocol order.
std::string BoardLetters(const TBoard& board, std::uint8_t type, const TPieceLetters& letters);
// The board of N letters; nullopt (and the reason) for a wrong length, an
// unknown letter or a man on the row where it would be crowned.
std::optional<TBoard> BoardFromLetters(std::string_view text, std::uint8_t type,
                                       const TPieceLetters& letters, std::string& error);

// Hub position: "W" or "B" (lower case with `early`) and the letters.
std::string HubPosition(const TBoard& board, bool black_to_move, std::uint8_t type,
                        bool early = false);
struct THubPosition {
  TBoard board;
  bool black_to_move = false;
};
// Either case of the side letter is accepted.
std::optional<THubPosition> ParseHubPosition(std::string_view text, std::uint8_t type,
                                             std::string& error);

// `32-28`, or `28x19x23` (start, final square, captured squares).
std::string HubMoveText(const TMove& move, std::uint8_t type);

// The legal move a protocol move text names: the start and final squares and,
// when given, the captured squares in any order (a capture given by its start
// and final square alone must be the only one that fits). Separators "-" and
// "x" are both read. nullopt when no legal move fits.
std::optional<TMove> MatchHubMove(std::string_view text, const TBoard& board, bool black_to_move,
                                  std::uint8_t type);

}  // namespace kelvra
