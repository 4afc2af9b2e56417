#include "play/board_input.h"

#include <algorithm>
#include <cmath>

#include "game/fen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Frame of the picture in front of the first square, in picture units.
constexpr int kFrame = 42;
// Clicks beyond this (in picture units after the frame) hit the far frame.
constexpr int kLastInner = 835;

// Cell edge of the picture and the row offset of the first row (the 10 x 8
// board sits in a band one cell below the top of the frame).
struct TPictureGrid {
  int cell;
  int top;
};

TPictureGrid GridOf(std::uint8_t type) {
  switch (GameTypeRules[type].Squares) {
    case 32:
      return {105, 0};
    case 40:
      return {84, 84};
    case 50:
      return {84, 0};
    default:
      return {70, 0};
  }
}

int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Picture units of a click coordinate on a board shown at `size` pixels.
int PictureUnits(int pixels, int size) {
  return static_cast<int>(std::nearbyint(static_cast<double>(kBoardPictureEdge) / size * pixels)) -
         kFrame;
}

// Forms a typed move is compared with, in order.
enum class TFormKind { kText, kPath, kCaptureList };
struct TTypedForm {
  TFormKind kind;
  int style;
  std::string_view separator;
};
constexpr std::array<TTypedForm, 14> kTypedForms = {{
    {TFormKind::kText, kStyleFull, "x"},
    {TFormKind::kText, kStyleFull, ""},
    {TFormKind::kText, kStyleShort, "x"},
    {TFormKind::kPath, kStyleShort, "x"},
    {TFormKind::kCaptureList, kStyleFull, "x"},
    {TFormKind::kPath, kStyleFull, "x"},
    {TFormKind::kText, kStyleFull, "-"},
    {TFormKind::kText, kStyleFull, ":"},
    {TFormKind::kText, kStyleFull, ""},
    {TFormKind::kPath, kStyleFull, ":"},
    {TFormKind::kText, kStyleShort, ":"},
    {TFormKind::kText, kStyleShort, "-"},
    {TFormKind::kText, kStyleShort, ""},
    {TFormKind::kPath, kStyleShort, ":"},
}};

std::string Render(const TTypedForm& form, const TMove& move, std::uint8_t type,
                   const NotationOptions& options) {
  switch (form.kind) {
    case TFormKind::kText:
      return MoveToText(move, type, form.style, form.separator, options);
    case TFormKind::kPath:
      return MoveToPathText(move, type, form.style, form.separator, options);
    case TFormKind::kCaptureList:
      return MoveToCaptureList(move, type, options);
  }
  return {};
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The start and every landing square of a move, in order.
std::vector<int> PathSquares(const TMove& move) {
  std::vector<int> path{move.Start()};
  if (move.lt == 0) {
    path.push_back(move.mv[1]);
  } else {
    const int jumps = std::min<int>(move.lt, kMaxJumps);
    for (int i = 1; i <= jumps; ++i) path.push_back(move.mv[static_cast<std::size_t>(2 * i)]);
  }
  return path;
}

}  // namespace

bool MirroredBoard(std::uint8_t type, bool show_jamaican) {
  return type == kItalian || type == kSpanish || (type == kPool && show_jamaican);
}

std::optional<int> ClickToSquare(int x, int y, const TBoardView& view) {
  if (!IsValidGameType(view.type) || view.board_size <= 0) return std::nullopt;
  const int u = PictureUnits(x, view.board_size);
  const int w = PictureUnits(y, view.board_size);
  if (u < 0 || u > kLastInner || w < 0 || w > kLastInner) return std::nullopt;

  const int rows = BoardRows(view.type);
  const int columns = BoardColumns(view.type);
  const TPictureGrid grid = GridOf(view.type);
  int c = u / grid.cell;
  // The band above and below the 10 x 8 board is frame, not a row.
  int r = rows - 1 - FloorDiv(w - grid.top, grid.cell);
  if (r < 0 || r >= rows || c >= columns) return std::nullopt;
  if (view.reversed) {
    r = rows - 1 - r;
    c = columns - 1 - c;
  }
  const bool mirrored = MirroredBoard(view.type, view.show_jamaican);
  if (((r + c) % 2 == 0) == mirrored) return std::nullopt;
  const int per_row = SquaresPerRow(view.type);
  if (mirrored) return r * per_row + (columns - 1 - c) / 2 + 1;
  return c / 2 + r * per_row + 1;
}

TMoveList UserMoves(const TBoard& board, bool black_to_move, std::uint8_t type,
                    bool pool_chess_notation) {
  TMoveList moves;
  if (!IsValidGameType(type)) return moves;
  GenerateMoves(board, black_to_move, moves, type, pool_chess_notation);
  removedoublemoves(moves, board, type);
  return moves;
}

std::vector<int> TouchedSquares(const TMove& move) {
  std::vector<int> squares{move.Start()};
  const int last = move.lt == 0 ? 1 : 2 * std::min<int>(move.lt, kMaxJumps);
  for (int i = 1; i <= last; ++i) squares.push_back(move.mv[static_cast<std::size_t>(i)]);
  return squares;
}

int TClickHistory::Back(int k) const {
  if (k < 0 || k >= kSize) return 0;
  return squares_[static_cast<std::size_t>((next_ - 1 - k + 2 * kSize) % kSize)];
}

void TClickHistory::Clear() {
  squares_.fill(0);
  next_ = 0;
}

std::optional<std::size_t> TClickHistory::Click(int square, const TMoveList& legal) {
  squares_[static_cast<std::size_t>(next_)] =
      static_cast<std::uint8_t>(std::clamp(square, 0, kMaxSquares));
  next_ = (next_ + 1) % kSize;
  std::optional<std::size_t> chosen = Choose(legal);
  if (chosen) Clear();
  return chosen;
}

std::optional<std::size_t> TClickHistory::Choose(const TMoveList& legal) const {
  // Every candidate keeps the squares it has not yet matched to a click.
  struct TCandidate {
    std::size_t index;
    std::vector<int> unused;
  };
  std::vector<TCandidate> candidates;
  for (std::size_t i = 0; i < legal.size(); ++i)
    candidates.push_back({i, TouchedSquares(legal[i])});

  // Newest click first, back through the history; the newest click always
  // counts, so a click beside a forced move does not play it.
  for (int k = 0; k < kSize && !candidates.empty(); ++k) {
    const int s = Back(k);
    std::vector<TCandidate> kept;
    if (s != 0) {
      for (TCandidate& c : candidates) {
        const auto hit = std::find(c.unused.begin(), c.unused.end(), s);
        if (hit == c.unused.end()) continue;
        c.unused.erase(hit);
        kept.push_back(std::move(c));
      }
    }
    candidates = std::move(kept);
    if (candidates.size() <= 1) break;
  }
  if (candidates.size() == 1) return candidates.front().index;

  // Several paths over the same squares: the one whose start and landing
  // squares are the last clicks, in order.
  if (!legal.empty() && legal.front().lt > 0) {
    for (std::size_t i = 0; i < legal.size(); ++i) {
      const std::vector<int> path = PathSquares(legal[i]);
      if (path.size() > static_cast<std::size_t>(kSize)) continue;
      bool equal = true;
      for (std::size_t j = 0; j < path.size() && equal; ++j)
        equal = Back(static_cast<int>(path.size() - 1 - j)) == path[j];
      if (equal) return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> MatchTypedMove(std::string_view text, const TMoveList& legal,
                                          std::uint8_t type, const NotationOptions& options) {
  if (text.empty() || !IsValidGameType(type)) return std::nullopt;
  const std::string typed = Lower(text);
  for (std::size_t i = 0; i < legal.size(); ++i)
    for (const TTypedForm& form : kTypedForms)
      if (Lower(Render(form, legal[i], type, options)) == typed) return i;
  return std::nullopt;
}

TKeyEffect TTypedMove::Key(char ch) {
  if (ch == '=') return TKeyEffect::kTogglePositionSign;
  if (ch == kBackspace) {
    if (text_.empty()) return TKeyEffect::kIgnored;
    text_.pop_back();
    return TKeyEffect::kChanged;
  }
  if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7f) return TKeyEffect::kIgnored;
  text_ += ch;
  return TKeyEffect::kChanged;
}

void ToggleEqualSign(TGame& game, int node) {
  if (node <= 0 || node >= static_cast<int>(game.Moves.size())) return;
  constexpr int kEqualSign = 3;
  const int current = game.Moves[static_cast<std::size_t>(node)].comm / 16 % 16;
  SetAnnotation(game, node, 2, current == kEqualSign ? 0 : kEqualSign);
}

std::int8_t CycleSetupPiece(std::int8_t piece, TMouseButton button, int square, std::uint8_t type) {
  if (button == TMouseButton::kMiddle) return kEmpty;
  const int step = button == TMouseButton::kLeft ? 1 : -1;
  auto next = [step](int p) {
    p += step;
    if (p > kWhiteKing) return static_cast<int>(kBlackKing);
    if (p < kBlackKing) return static_cast<int>(kWhiteKing);
    return p;
  };
  int p = next(std::clamp<int>(piece, kBlackKing, kWhiteKing));
  if ((p == kWhiteMan && PromotionRow(square, white, type)) ||
      (p == kBlackMan && PromotionRow(square, black, type)))
    p = next(p);
  return static_cast<std::int8_t>(p);
}

void TPositionSetup::Click(int square, TMouseButton button, std::uint8_t type) {
  if (!IsValidGameType(type) || square < 1 || square > GameTypeRules[type].Squares) return;
  board[square] = CycleSetupPiece(board[square], button, square, type);
}

void TPositionSetup::StartPosition(std::uint8_t type) {
  board = InitialPositionOfBoardSize(type);
}

std::optional<std::string> TPositionSetup::PasteFEN(std::string_view text, std::uint8_t type,
                                                    const NotationOptions& options) {
  // Only a whole tag line is taken, so that stray clipboard text is not
  // read as a position.
  std::string_view line = text;
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
  const std::string_view value = FenValue(line);
  if (line.empty() || line.front() != '[' || value == line) return "not a FEN or Posizione tag";
  if (auto error = CheckFEN(value, type, options)) return error;
  const FenPosition position = ParseFEN(value, type, options);
  board = position.board;
  to_move = position.black_to_move ? black : white;
  return std::nullopt;
}

TPositionSetup BeginSetup(TGame& game, bool keep_board) {
  TPositionSetup setup;
  if (keep_board) {
    setup.board = game.CurBoard;
    setup.to_move = game.SideToMove;
  }
  setup.board.nmpiece = {};
  setup.board.nmcount = {};
  const std::uint8_t type = game.Header.TypeOfGame;
  ClearGame(game, type);
  game.CurMovPos = 0;
  game.CurBoard = setup.board;
  game.StartBoard = PackBoard(setup.board);
  game.SideToMove = setup.to_move;
  return setup;
}

void FinishSetup(TGame& game, const TPositionSetup& setup) {
  TBoard board = setup.board;
  board.nmpiece = {};
  board.nmcount = {};
  const int number = std::clamp(setup.first_move_number, 1, TPositionSetup::kMaxFirstMoveNumber);
  game.Header.FirstMove = setup.to_move;
  game.Header.NumerationFrom = static_cast<std::uint8_t>(2 * number - 2);
  game.StartBoard = PackBoard(board);
  game.CurBoard = board;
  game.CurMovPos = 0;
  game.SideToMove = setup.to_move;
  DescribeOpeningShift(game);
  game.Modified = true;
}

}  // namespace kelvra
