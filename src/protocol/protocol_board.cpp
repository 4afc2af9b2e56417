/*
 * Converts between the engine's square indices, boards and moves and their protocol text.
 * TopLeftNumber reverses only the row order, so index 1 (White's first row) becomes a number on
 * the bottom row. BoardLetters, BoardFromLetters and the Hub position functions build on that
 * mapping. MatchHubMove parses a move text into squares and picks the single legal move that fits
 * them.
 */
#include "protocol/protocol_board.h"

#include <algorithm>
#include <vector>

#include "rules/movegen.h"

namespace kelvra {
namespace {

int SquaresOfType(std::uint8_t type) {
  // Invalid types give 0 squares, which the functions below treat as "no board": empty letter
  // strings, every number out of range, and an error from BoardFromLetters.
  return IsValidGameType(type) ? GameTypeRules[type].Squares : 0;
}

int PerRow(std::uint8_t type) {
  const int n = SquaresOfType(type);
  return n == 50 ? 5 : n == 72 ? 6 : 4;  // 10x10, 12x12, else 8x8
}

// Our square index runs row by row from White's side; the protocol numbers
// run from the far (top) row.
int TopLeftNumber(int square, std::uint8_t type) {
  const int per_row = PerRow(type);
  const int rows = SquaresOfType(type) / per_row;
  const int d = square - 1;
  // Example on the 50-square board: index 1 has d = 0, so (10 - 1 - 0) * 5 + 0 + 1 = 46; index 50
  // has d = 49, so 0 * 5 + 4 + 1 = 5. Only the rows swap; squares within a row keep their order.
  return (rows - 1 - d / per_row) * per_row + d % per_row + 1;
}

bool PromotionRow(int square, bool white_man, std::uint8_t type) {
  const int per_row = PerRow(type);
  const int n = SquaresOfType(type);
  // White's men are crowned on the last per_row indices (46..50 on 50 squares), Black's on the
  // first per_row (1..5).
  return white_man ? square > n - per_row : square <= per_row;
}

}  // namespace

int ProtocolSquare(int square, std::uint8_t type) {
  // Out-of-range indices map to 0 instead of failing.
  if (square < 1 || square > SquaresOfType(type)) return 0;
  return TopLeftNumber(square, type);
}

std::optional<int> SquareOfProtocol(int number, std::uint8_t type) {
  const int n = SquaresOfType(type);
  if (number < 1 || number > n) return std::nullopt;
  // The numbering is its own inverse up to the row order: search it.
  for (int s = 1; s <= n; ++s)
    if (TopLeftNumber(s, type) == number) return s;
  return std::nullopt;
}

std::string BoardLetters(const TBoard& board, std::uint8_t type, const TPieceLetters& letters) {
  const int n = SquaresOfType(type);
  // Prefilled with the empty letter; each square then writes its letter at its protocol number
  // minus one, so the string comes out in protocol order while the loop runs in index order. Any
  // other board value stays empty.
  std::string out(static_cast<std::size_t>(n), letters.empty);
  for (int s = 1; s <= n; ++s) {
    char c = letters.empty;
    switch (board[s]) {
      case kWhiteMan:
        c = letters.white_man;
        break;
      case kBlackMan:
        c = letters.black_man;
        break;
      case kWhiteKing:
        c = letters.white_king;
        break;
      case kBlackKing:
        c = letters.black_king;
        break;
      default:
        break;
    }
    out[static_cast<std::size_t>(TopLeftNumber(s, type) - 1)] = c;
  }
  return out;
}

std::optional<TBoard> BoardFromLetters(std::string_view text, std::uint8_t type,
                                       const TPieceLetters& letters, std::string& error) {
  const int n = SquaresOfType(type);
  if (n == 0) {
    error = "no such game type";
    return std::nullopt;
  }
  if (static_cast<int>(text.size()) != n) {
    error =
        "a position needs " + std::to_string(n) + " squares, not " + std::to_string(text.size());
    return std::nullopt;
  }
  TBoard board;
  for (int number = 1; number <= n; ++number) {
    const char c = text[static_cast<std::size_t>(number - 1)];
    // Dereferencing is sound here because number lies in 1..n.
    const int s = *SquareOfProtocol(number, type);
    std::int8_t piece;
    if (c == letters.empty)
      piece = kEmpty;
    else if (c == letters.white_man)
      piece = kWhiteMan;
    else if (c == letters.black_man)
      piece = kBlackMan;
    else if (c == letters.white_king)
      piece = kWhiteKing;
    else if (c == letters.black_king)
      piece = kBlackKing;
    else {
      error = "unknown piece letter on square " + std::to_string(number);
      return std::nullopt;
    }
    // A man already standing on its crowning row is refused; on 50 squares a white man at index 47
    // (protocol 2) fails here.
    if ((piece == kWhiteMan || piece == kBlackMan) && PromotionRow(s, piece == kWhiteMan, type)) {
      error = "a man on its crowning row on square " + std::to_string(number);
      return std::nullopt;
    }
    board[s] = piece;
  }
  return board;
}

std::string HubPosition(const TBoard& board, bool black_to_move, std::uint8_t type, bool early) {
  const char side = black_to_move ? 'B' : 'W';
  // With `early` the side letter becomes lower case: 'W' + ('a' - 'A') is 'w'.
  return std::string(1, early ? static_cast<char>(side + ('a' - 'A')) : side) +
         BoardLetters(board, type, kHubLetters);
}

std::optional<THubPosition> ParseHubPosition(std::string_view text, std::uint8_t type,
                                             std::string& error) {
  if (text.empty() || (text[0] != 'W' && text[0] != 'B' && text[0] != 'w' && text[0] != 'b')) {
    error = "a position starts with the side to move, W or B";
    return std::nullopt;
  }
  auto board = BoardFromLetters(text.substr(1), type, kHubLetters, error);
  if (!board) return std::nullopt;
  // Both cases name the same side; the case itself is not kept in THubPosition.
  return THubPosition{*board, text[0] == 'B' || text[0] == 'b'};
}

std::string HubMoveText(const TMove& move, std::uint8_t type) {
  std::string out = std::to_string(ProtocolSquare(move.Start(), type));
  // lt counts the captured pieces; 0 means a plain move, written "from-to".
  if (move.lt == 0) return out + "-" + std::to_string(ProtocolSquare(move.Destination(), type));
  out += "x" + std::to_string(ProtocolSquare(move.Destination(), type));
  for (int i = 1; i <= move.lt; ++i)
    out += "x" + std::to_string(ProtocolSquare(move.mv[static_cast<std::size_t>(2 * i - 1)], type));
  return out;
}

std::optional<TMove> MatchHubMove(std::string_view text, const TBoard& board, bool black_to_move,
                                  std::uint8_t type) {
  // Texts over 200 characters are refused before parsing.
  if (text.empty() || text.size() > 200) return std::nullopt;
  std::vector<int> squares;
  bool capture = false, plain = false;
  std::size_t i = 0;
  while (i < text.size()) {
    int number = 0, digits = 0;
    // A number has at most three digits; a fourth digit then sits where a separator is expected
    // and refuses the text.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      number = number * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    const auto s = SquareOfProtocol(number, type);
    if (!s) return std::nullopt;
    squares.push_back(*s);
    if (i == text.size()) break;
    if (text[i] == 'x' || text[i] == 'X' || text[i] == ':')
      capture = true;
    else if (text[i] == '-')
      plain = true;
    else
      return std::nullopt;
    ++i;
    // A separator at the very end of the text is refused.
    if (i == text.size()) return std::nullopt;
  }
  // A start and a final square are required. A text using '-' must have exactly two squares and no
  // capture separator, so "32-28x23" fails.
  if (squares.size() < 2 || (plain && (capture || squares.size() != 2))) return std::nullopt;

  TMoveList moves;
  GenerateMoves(board, black_to_move, moves, type);
  removedoublemoves(moves, board, type);
  // The squares after the first two are the captured ones. Sorting both lists compares them as
  // multisets, so their order in the text does not matter.
  std::vector<int> taken(squares.begin() + 2, squares.end());
  std::sort(taken.begin(), taken.end());
  std::optional<TMove> found;
  int fits = 0;
  for (const TMove& m : moves) {
    if (m.Start() != squares[0] || m.Destination() != squares[1]) continue;
    if (plain && m.lt != 0) continue;
    // With no captured squares given, as in "28x19", every move from 28 to 19 fits, captures and
    // plain moves alike, and the count below decides.
    if (!taken.empty()) {
      std::vector<int> captured;
      for (int k = 1; k <= m.lt; ++k) captured.push_back(m.mv[static_cast<std::size_t>(2 * k - 1)]);
      std::sort(captured.begin(), captured.end());
      if (captured != taken) continue;
    }
    ++fits;
    found = m;
  }
  // No fitting move, or more than one (an ambiguous short capture), gives nullopt.
  if (fits != 1) return std::nullopt;
  return found;
}

}  // namespace kelvra
