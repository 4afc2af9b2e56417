#pragma once

// What the RTF and HTML exports share: their options, where the games come
// from, the positions of a game's tree, and the one walk over the move tree
// that both writers follow.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "game/notation.h"
#include "render/diagram.h"

namespace kelvra {

struct TExportOptions {
  int notation_style = kStyleFull;  // "Notation"
  std::string capture_sign = "x";   // "Capture"
  int result_style = 0;             // 0 "1-0", "="; 1 "2-0", "1-1"
  bool inline_short_lines = true;   // "Last line in-line": single-line side lines in parentheses
  NotationOptions notation;
  render::TDiagramOptions diagram;  // size, reversed board, colours, pieces
  // Notation panel colours (0x00BBGGRR) for the HTML line classes.
  std::uint32_t main_line_colour = 0, second_line_colour = 0, third_line_colour = 32768;
  const char* code_page = "CP1251";  // code page of the game texts
};

// The games of an export, read one at a time: the selection of a database
// or a single current game.
struct TGameSource {
  int count = 0;
  bool single_current = false;                       // the current game alone (no list of games)
  std::function<bool(int index, TGame& game)> read;  // index 0..count-1; false: skip it
  // Called every 100 games with the games done; returning false cancels the
  // export, which then writes nothing more and reports the cancellation.
  std::function<bool(int done, int total)> progress;
};

// Reports progress every 100 games; false when the user cancelled.
inline bool ExportProgress(const TGameSource& source, int done) {
  return !source.progress || done % 100 != 0 || source.progress(done, source.count);
}

// A source of one game held in memory.
TGameSource SingleGameSource(const TGame& game);

// The position after every node of the tree (node 0: the start position).
std::vector<TBoard> PositionsOfTree(const TGame& game);

// Move text as the notation panel shows it: notation + move sign + position sign.
std::string MoveDisplayText(const TGame& game, int node, const TExportOptions& options);

// The result as documents show it; draws in result style 0 are left to the
// caller (each format writes its own "1/2").
std::string ResultTextOf(const TGame& game, const TExportOptions& options);
bool IsStyleZeroDraw(const TGame& game, const TExportOptions& options);

// "White - Black", or "White" when Black is empty.
std::string GameTitle(const TGame& game);

// Receives the pieces of the move tree in writing order.
class TTreeSink {
 public:
  virtual ~TTreeSink() = default;
  // A comment of a node (before or after its move); not called for empty ones.
  virtual void Comment(std::string_view text, int node, bool before, int level) = 0;
  // A move with its number prefix; style 0 main line, 1 variation, 2 inline line.
  virtual void Move(int node, int half_move, int style, bool dots, int level) = 0;
  // "(", ")", ";", "[" or "]" in a style.
  virtual void Token(std::string_view text, int style) = 0;
  // Variation blocks: before the first of a group, and around each.
  virtual void BlocksBegin(int level) = 0;
  virtual void BlockOpen(int level) = 0;
  virtual void BlockClose(int level) = 0;
};

// Walks the tree from the start: the main line, each group of further
// continuations as blocks in brackets (or, when every one is a single line
// inside a variation, inline in parentheses separated by ";").
void WalkMoveTree(const TGame& game, const TExportOptions& options, TTreeSink& sink);

}  // namespace kelvra
