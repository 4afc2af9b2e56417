#pragma once

// Board input without a display: which square a click on the board picture
// hits, which legal move a sequence of clicks singles out, which legal move a
// typed text names, and the editing of a position in setup mode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "game/notation.h"
#include "rules/board.h"

namespace kelvra {

// Edge of the board picture; clicks are given in the pixels of the board
// as shown, which is the picture scaled to `board_size`.
inline constexpr int kBoardPictureEdge = 920;

// How the board is drawn, as far as clicks care.
struct TBoardView {
  std::uint8_t type = 0;
  int board_size = kBoardPictureEdge;  // edge of the shown board in pixels
  bool reversed = false;               // drawn upside down
  bool show_jamaican = false;          // Pool drawn flipped (playing squares mirrored)
};

// True when the type's playing squares are the other colour of the drawn
// board: Italian, Spanish, and Pool drawn flipped.
bool MirroredBoard(std::uint8_t type, bool show_jamaican);

// The square number 1..N under a click at (x, y), or nothing for a click on
// the frame, on a light square or outside the board.
std::optional<int> ClickToSquare(int x, int y, const TBoardView& view);

// Legal moves offered to the user: generation order with captures that lead
// to the same position removed.
TMoveList UserMoves(const TBoard& board, bool black_to_move, std::uint8_t type,
                    bool pool_chess_notation = false);

// The squares a move touches: its start, then for a capture each jumped
// piece and the landing square after it; for a plain move its destination.
std::vector<int> TouchedSquares(const TMove& move);

// The last clicked squares, newest last, and the choice of a move from them.
class TClickHistory {
 public:
  static constexpr int kSize = 41;

  // Records a click and returns the place in `legal` of the move the clicks
  // now single out, if any. When a move is found the history is emptied.
  std::optional<std::size_t> Click(int square, const TMoveList& legal);

  void Clear();
  // The k-th newest click (0 = newest); 0 for an empty entry.
  int Back(int k) const;

 private:
  std::optional<std::size_t> Choose(const TMoveList& legal) const;
  std::array<std::uint8_t, kSize> squares_{};
  int next_ = 0;  // write position
};

// The legal move a typed text names (compared in lower case), trying the
// moves in list order and for each the accepted written forms.
std::optional<std::size_t> MatchTypedMove(std::string_view text, const TMoveList& legal,
                                          std::uint8_t type, const NotationOptions& options = {});

// What a key typed on the main window does to the typed-move buffer.
enum class TKeyEffect {
  kIgnored,            // not a key the buffer takes
  kChanged,            // the buffer changed: show it and match it
  kTogglePositionSign  // "=": toggle the "=" sign of the current move
};

// Characters typed on the main window that may spell a move.
class TTypedMove {
 public:
  static constexpr char kBackspace = '\b';
  TKeyEffect Key(char ch);
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Toggles the position sign "=" of a node: off when it is set, else set.
void ToggleEqualSign(TGame& game, int node);

// Mouse buttons of a click in setup mode.
enum class TMouseButton { kLeft, kRight, kMiddle };

// The piece a setup click leaves on a square: left +1, right -1 through
// -2 (black king) .. 2 (white king), wrapping around; middle empties it.
// A man is never left on its own promotion row: the change goes one step
// further in the same direction.
std::int8_t CycleSetupPiece(std::int8_t piece, TMouseButton button, int square, std::uint8_t type);

// Position setup: the board being edited and the choices beside it.
struct TPositionSetup {
  TBoard board;
  TDColor to_move = white;
  int first_move_number = 1;

  // Largest first move number: the header keeps 2n - 2 in one byte.
  static constexpr int kMaxFirstMoveNumber = 128;

  void Click(int square, TMouseButton button, std::uint8_t type);
  void Clear() { board = TBoard{}; }
  // The initial position of the type's board size (the common 8 x 8
  // position for every 32-square type).
  void StartPosition(std::uint8_t type);
  // Takes a position from clipboard text: a FEN or Posizione tag line. On
  // success the board and the side to move are replaced; otherwise nothing
  // changes and the reason is returned.
  std::optional<std::string> PasteFEN(std::string_view text, std::uint8_t type,
                                      const NotationOptions& options = {});
};

// Enters setup mode on the game: the game is emptied keeping its type, its
// current board (keep_board) or an empty board becomes the setup board.
TPositionSetup BeginSetup(TGame& game, bool keep_board);

// Leaves setup mode: the set-up position becomes the game's start and
// current position with the chosen side to move and first move number; the
// game is marked modified.
void FinishSetup(TGame& game, const TPositionSetup& setup);

}  // namespace kelvra
