#pragma once

// The game as text for the notation panel: the move tree laid out as items
// on wrapped lines (main line, variations on their own indented lines, short
// side lines inline in parentheses, comments), computed without a display.
// The panel measures texts through a callback, draws the items and maps
// clicks back to nodes with NotationItemAt.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "game/notation.h"

namespace kelvra {

// Item styles: what the item is and how it is drawn.
inline constexpr std::uint8_t kItemMainLine = 0;   // bold
inline constexpr std::uint8_t kItemVariation = 1;  // regular
inline constexpr std::uint8_t kItemInline = 2;     // italic: inline side lines, their brackets
inline constexpr std::uint8_t kItemComment = 3;    // regular, comment colour

struct TNotationItem {
  std::string text;  // 8-bit text as stored in the game
  int posstart = 0;  // left edge, relative to the text area
  int posend = 0;    // right edge
  int line = 0;      // 0-based display line
  int node = 0;      // tree node of a move; 0 for everything else
  std::uint8_t attrib = kItemMainLine;
  std::uint8_t flags = 0;  // the move's notation flags; 0 for other items
};

struct TNotationLayoutOptions {
  int width = 400;  // width of the text area in pixels
  int notation_style = kStyleFull;
  std::string capture_sign = ":";
  NotationOptions notation;
  bool line3_inline = true;  // single-line side lines of a variation stay inline
  int result_style = 1;      // see ResultText
};

// Width in pixels of a text drawn in an item style.
using TTextWidth = std::function<int(std::string_view text, std::uint8_t attrib)>;

// Indent of each variation level and the margin kept free at the right.
inline constexpr int kVariationIndent = 15;
inline constexpr int kRightMargin = 27;
// Most items a layout holds; further ones are dropped.
inline constexpr std::size_t kMaxNotationItems = 100000;

struct TNotationLayout {
  std::vector<TNotationItem> items;  // in writing order
  int last_line = 0;                 // index of the last line used
};

TNotationLayout LayoutNotation(const TGame& game, const TNotationLayoutOptions& options,
                               const TTextWidth& width);

// The node of the first item on `line` whose span holds x; -1 when none does.
// Items that are not moves answer 0 (the start position).
int NotationItemAt(const TNotationLayout& layout, int line, int x);

// Index of the item of a move node in the layout, -1 when it has none.
int NotationItemOfNode(const TNotationLayout& layout, int node);

// Sign texts of a move: move sign (low nibble of comm), then position sign.
std::string_view MoveSignText(int sign);
std::string_view PositionSignText(int sign);
// Move notation followed by its move and position signs.
std::string MoveWithSigns(const TGame& game, int node, const TNotationLayoutOptions& options);

// Keyboard and button navigation over the tree without a display.
// The previous (Up) or next (Down) continuation of the same parent, with
// wrap-around off: returns the node itself at either end.
int SiblingContinuation(const TGame& game, int node, bool next);

}  // namespace kelvra
