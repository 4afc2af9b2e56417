#include "game/notation.h"

#include <array>

#include "rules/movegen.h"

namespace kelvra {
namespace {

int SquaresOf(std::uint8_t type) {
  return IsValidGameType(type) ? GameTypeRules[type].Squares : 0;
}

bool Alphanumeric(std::uint8_t type, const NotationOptions& options) {
  return IsAlphanumericType(type, options.PoolChessNotation);
}

// File letters: the 8 x 10 board has no "j" file.
constexpr std::string_view kFiles8 = "abcdefgh";
constexpr std::string_view kFiles10 = "abcdefghik";

// The national number of a square index of a numbered type.
int SquareNumber(int square, std::uint8_t type) {
  const int d = square - 1;
  switch (type) {
    case kEnglish:
    case kPool:
      return 4 * (d / 4) - d % 4 + 4;
    case kItalian:
      return 32 - 4 * (d / 4) - d % 4;
    case kInternational:
    case kFrisian:
      return 46 - 5 * (d / 5) + d % 5;
    case kCanadian:
      return 67 - 6 * (d / 6) + d % 6;
    case kThai:
      return 29 - 4 * (d / 4) + d % 4;
    default:
      return square;  // Spanish, and the plain index otherwise
  }
}

std::string AlphanumericName(int square, std::uint8_t type) {
  const std::string_view files = SquaresOf(type) == 40 ? kFiles10 : kFiles8;
  const int per_row = SquaresOf(type) == 40 ? 5 : 4;
  const int row = (square - 1) / per_row;
  const int column = 2 * ((square - 1) % per_row) + row % 2;
  std::string name(1, files[static_cast<std::size_t>(column)]);
  name += std::to_string(row + 1);
  return name;
}

bool MoveIsValid(const TMove& move, int n) {
  if (move.lt > kMaxJumps) return false;
  const int used = move.lt ? 2 * move.lt + 1 : 2;
  for (int i = 0; i < used; ++i) {
    const int s = move.mv[static_cast<std::size_t>(i)];
    if (s < 1 || s > n) return false;
  }
  return true;
}

// "x" and ":" are capture signs; a plain move written with them gets the
// style's own separator instead.
bool IsCaptureSign(std::string_view separator) {
  return separator == "x" || separator == ":";
}

std::string Name(int square, std::uint8_t type, int style, const NotationOptions& options) {
  return SquareName(square, type, style != kStyleFull, options);
}

// One written form of a move tried when matching a token.
enum class FormKind { kText, kPath, kCaptureList };
struct MoveForm {
  FormKind kind;
  int style;
  std::string_view separator;
};

// Forms tried over the whole list, one pass each, before any other form.
constexpr std::array<MoveForm, 3> kListPasses = {{
    {FormKind::kText, kStyleFull, "x"},
    {FormKind::kText, kStyleShort, "x"},
    {FormKind::kPath, kStyleShort, "x"},
}};
// Then, move by move, these forms in turn.
constexpr std::array<MoveForm, 11> kMoveForms = {{
    {FormKind::kCaptureList, kStyleFull, "x"},
    {FormKind::kPath, kStyleFull, "x"},
    {FormKind::kText, kStyleFull, "-"},
    {FormKind::kText, kStyleFull, ":"},
    {FormKind::kText, kStyleFull, ""},
    {FormKind::kPath, kStyleFull, ":"},
    {FormKind::kPath, kStyleShort, "-"},
    {FormKind::kText, kStyleShort, ":"},
    {FormKind::kText, kStyleShort, "-"},
    {FormKind::kText, kStyleShort, ""},
    {FormKind::kPath, kStyleShort, ":"},
}};

std::string Render(const MoveForm& form, const TMove& move, std::uint8_t type,
                   const NotationOptions& options) {
  switch (form.kind) {
    case FormKind::kText:
      return MoveToText(move, type, form.style, form.separator, options);
    case FormKind::kPath:
      return MoveToPathText(move, type, form.style, form.separator, options);
    case FormKind::kCaptureList:
      return MoveToCaptureList(move, type, options);
  }
  return {};
}

// Place in the list of the move the token names: the first move, in the order
// of tries above, one of whose forms equals the token.
std::optional<std::size_t> FindMatch(std::string_view token, const TMoveList& moves,
                                     std::uint8_t type, const NotationOptions& options) {
  for (const MoveForm& form : kListPasses)
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (Render(form, moves[i], type, options) == token) return i;
  for (std::size_t i = 0; i < moves.size(); ++i)
    for (const MoveForm& form : kMoveForms)
      if (Render(form, moves[i], type, options) == token) return i;
  return std::nullopt;
}

}  // namespace

std::string SquareName(int square, std::uint8_t type, bool unpadded,
                       const NotationOptions& options) {
  if (square < 1 || square > SquaresOf(type)) return {};
  if (Alphanumeric(type, options)) return AlphanumericName(square, type);
  const int number = SquareNumber(square, type);
  std::string text = std::to_string(number);
  if (number < 10 && !unpadded) text.insert(0, 1, '0');
  return text;
}

std::optional<int> SquareFromName(std::string_view name, std::uint8_t type,
                                  const NotationOptions& options) {
  const int n = SquaresOf(type);
  if (name.empty() || name.size() > 3) return std::nullopt;
  const bool digits = name.find_first_not_of("0123456789") == std::string_view::npos;
  if (Alphanumeric(type, options) == digits) return std::nullopt;
  if (digits) {
    int number = 0;
    for (char ch : name) number = number * 10 + (ch - '0');
    for (int s = 1; s <= n; ++s)
      if (SquareNumber(s, type) == number) return s;
    return std::nullopt;
  }
  for (int s = 1; s <= n; ++s)
    if (AlphanumericName(s, type) == name) return s;
  return std::nullopt;
}

std::string MoveToText(const TMove& move, std::uint8_t type, int style, std::string_view separator,
                       const NotationOptions& options) {
  if (!MoveIsValid(move, SquaresOf(type))) return "ERR";
  if (style == kStyleExtraShort && (move.flags & (kFlagHidden | kFlagHidden2))) return {};
  if (move.flags & kFlagFullForm) style = kStyleFull;
  const bool alnum = Alphanumeric(type, options);
  std::string_view sep = separator;
  if (move.lt == 0 && IsCaptureSign(separator)) sep = (style == kStyleFull || !alnum) ? "-" : "";
  const std::string destination = Name(move.Destination(), type, style, options);
  if (style == kStyleExtraShort && (move.flags & kFlagOnlyToDest)) return destination;
  std::string start = Name(move.Start(), type, style, options);
  if (alnum && style != kStyleFull) start.resize(1);
  return start + std::string(sep) + destination;
}

std::string MoveToPathText(const TMove& move, std::uint8_t type, int style,
                           std::string_view separator, const NotationOptions& options) {
  if (!MoveIsValid(move, SquaresOf(type))) return "ERR";
  if (move.lt == 0) return MoveToText(move, type, style, separator, options);
  std::string text = Name(move.Start(), type, style, options);
  for (int i = 1; i <= move.lt; ++i) {
    text += separator;
    text += Name(move.mv[static_cast<std::size_t>(2 * i)], type, style, options);
  }
  return text;
}

std::string MoveToCaptureList(const TMove& move, std::uint8_t type,
                              const NotationOptions& options) {
  if (!MoveIsValid(move, SquaresOf(type))) return "ERR";
  if (move.lt == 0) return MoveToText(move, type, kStyleFull, "x", options);
  std::string text = SquareName(move.Start(), type, true, options);
  text += 'x';
  text += SquareName(move.Destination(), type, true, options);
  for (int i = 1; i <= move.lt; ++i) {
    text += 'x';
    text += SquareName(move.mv[static_cast<std::size_t>(2 * i - 1)], type, true, options);
  }
  return text;
}

std::optional<TMove> MatchMoveText(std::string_view token, const TBoard& board, bool black_to_move,
                                   std::uint8_t type, const NotationOptions& options) {
  if (token.empty() || !IsValidGameType(type)) return std::nullopt;
  TMoveList moves;
  GenerateMoves(board, black_to_move, moves, type, options.PoolChessNotation);
  if (auto i = FindMatch(token, moves, type, options)) return moves[*i];
  if (type != kPool || options.PoolChessNotation) return std::nullopt;

  // Pool games also read chess-style moves. The list is generated again so
  // that its flags fit the alphanumeric names; the move returned is the one
  // at the same place in the game's own list, whose flags fit the game's notation.
  NotationOptions chess = options;
  chess.PoolChessNotation = true;
  TMoveList chess_moves;
  GenerateMoves(board, black_to_move, chess_moves, type, true);
  if (auto i = FindMatch(token, chess_moves, type, chess)) return moves[*i];
  return std::nullopt;
}

}  // namespace kelvra
