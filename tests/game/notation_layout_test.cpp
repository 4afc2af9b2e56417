// The notation panel's layout: lines, indentation, styles, wrapping, and
// clicks mapped back to nodes, measured with a fixed-width text callback.

#include "game/notation_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/notation.h"
#include "rules/movegen.h"
#include "test_games.h"

namespace kelvra {
namespace {

// Every character is 10 pixels wide, bold ones 12: a style mix-up shows in
// the positions.
int FixedWidth(std::string_view text, std::uint8_t attrib) {
  return static_cast<int>(text.size()) * (attrib == kItemMainLine ? 12 : 10);
}

// Adds the move written as `text` (full notation) below `parent`.
int Play(TGame& game, int parent, std::string_view text) {
  GoToMove(game, parent);
  const auto move = MatchMoveText(text, game.CurBoard, game.SideToMove == black, kRussian);
  EXPECT_TRUE(move.has_value()) << text;
  return move ? AddMove(game, *move, parent, true) : 0;
}

TNotationLayoutOptions Options(int width) {
  TNotationLayoutOptions o;
  o.width = width;
  o.capture_sign = ":";
  o.result_style = 1;
  return o;
}

// Items as "line:x:text:style" for compact comparisons.
std::vector<std::string> Describe(const TNotationLayout& layout) {
  std::vector<std::string> out;
  for (const TNotationItem& i : layout.items)
    out.push_back(std::to_string(i.line) + ":" + std::to_string(i.posstart) + ":" + i.text + ":" +
                  std::to_string(i.attrib));
  return out;
}

TEST(NotationLayout, EmptyGameShowsStartAndResultOnTheFirstLine) {
  TGame game = testing::NewGame(kRussian);
  const TNotationLayout l = LayoutNotation(game, Options(400), FixedWidth);
  EXPECT_EQ(Describe(l), (std::vector<std::string>{"0:0:[#]:0", "0:48: *:0"}));
  EXPECT_EQ(l.last_line, 0);
  EXPECT_EQ(NotationItemAt(l, 0, 10), 0);   // the start position
  EXPECT_EQ(NotationItemAt(l, 0, 40), -1);  // the gap between the items
  EXPECT_EQ(NotationItemAt(l, 1, 10), -1);
}

// A variation of the first move gets its own line at indent 15 in brackets;
// the main line goes on below it with "1..." before Black's move.
TEST(NotationLayout, VariationOnItsOwnIndentedLine) {
  TGame game = testing::NewGame(kRussian);
  const int a = Play(game, 0, "c3-d4");
  Play(game, a, "f6-g5");
  const int v = Play(game, 0, "e3-f4");
  const int w = Play(game, v, "b6-a5");
  game.Header.Result = kResultDraw;
  const TNotationLayout l = LayoutNotation(game, Options(600), FixedWidth);
  EXPECT_EQ(Describe(l), (std::vector<std::string>{"0:0:[#]:0", "0:48:1.c3-d4:0",  //
                                                   "1:15:[:1", "1:35:1.e3-f4:1", "1:115:b6-a5:1",
                                                   "1:175:]:1",  //
                                                   "2:0:1...f6-g5:0", "2:120: 1-1:0"}));
  EXPECT_EQ(NotationItemAt(l, 1, 120), w);
  EXPECT_EQ(NotationItemAt(l, 1, 36), v);
  // A variation of Black's move is numbered with dots.
  TGame second = testing::NewGame(kRussian);
  const int b = Play(second, Play(second, 0, "c3-d4"), "f6-g5");
  Play(second, second.Moves[static_cast<std::size_t>(b)].parent, "f6-e5");
  const TNotationLayout l2 = LayoutNotation(second, Options(600), FixedWidth);
  EXPECT_EQ(l2.items[4].text, "1...f6-e5");
  EXPECT_EQ(l2.items[4].posstart, 35);
}

// A single-line side line inside a variation: inline in italics in
// parentheses with the option on, else on its own line in italic brackets
// one indent further; a branching one is always a variation of its own.
TEST(NotationLayout, SubVariationsInlineOrOnTheirOwnLine) {
  TGame game = testing::NewGame(kRussian);
  const int a = Play(game, 0, "c3-d4");
  const int v = Play(game, 0, "e3-f4");
  const int v2 = Play(game, v, "b6-a5");
  const int s = Play(game, v, "f6-g5");
  Play(game, s, "g3-h4");
  Play(game, v2, "f4-g5");
  (void)a;

  TNotationLayoutOptions on = Options(1000);
  const auto inline_items = Describe(LayoutNotation(game, on, FixedWidth));
  EXPECT_EQ(inline_items, (std::vector<std::string>{
                              "0:0:[#]:0", "0:48:1.c3-d4:0", "1:15:[:1", "1:35:1.e3-f4:1",
                              "1:115:b6-a5:1", "1:175:(:2", "1:195:1...f6-g5:2", "1:295:2.g3-h4:2",
                              "1:375:):2", "1:395:2.f4-g5:1", "1:475:]:1", "2:0: *:0"}));

  TNotationLayoutOptions off = on;
  off.line3_inline = false;
  const auto own_line = Describe(LayoutNotation(game, off, FixedWidth));
  EXPECT_EQ(own_line, (std::vector<std::string>{"0:0:[#]:0", "0:48:1.c3-d4:0", "1:15:[:1",
                                                "1:35:1.e3-f4:1", "1:115:b6-a5:1", "2:30:[:2",
                                                "2:50:1...f6-g5:2", "2:150:2.g3-h4:2", "2:230:]:2",
                                                "3:15:2.f4-g5:1", "3:95:]:1", "4:0: *:0"}));

  // The side line branches: a variation in the regular style at any option.
  Play(game, s, "c3-d4");
  const auto nested = Describe(LayoutNotation(game, on, FixedWidth));
  EXPECT_EQ(nested[5], "2:30:[:1");
  EXPECT_EQ(nested[6], "2:50:1...f6-g5:1");
}

// Comments before and after moves, signs after the move text, long texts
// broken at blanks and punctuation, a word wider than the line cut where it
// no longer fits, control characters shown as blanks.
TEST(NotationLayout, CommentsAndSignsWrapAtTheWidth) {
  TGame game = testing::NewGame(kRussian);
  const int a = Play(game, 0, "c3-d4");
  SetAnnotation(game, a, 1, 2);
  SetAnnotation(game, a, 2, 1);
  game.CommentsAft[0] = "Start.";
  game.CommentsBef[static_cast<std::size_t>(a)] = "aaa bbb,cccc\ndd";
  game.CommentsAft[static_cast<std::size_t>(a)] = "xxxxxxxxxxxxxxxxxxxxxxxx";
  // 127 px of room per line: 12 comment characters.
  const TNotationLayout l = LayoutNotation(game, Options(154), FixedWidth);
  EXPECT_EQ(Describe(l), (std::vector<std::string>{
                             "0:0:[#]:0", "0:48:Start.:3",       //
                             "1:0:aaa bbb,:3", "2:0:cccc dd:3",  // broken after ","
                             "3:0:1.c3-d4!+-:0",                 // does not fit after it: below
                             "4:0:xxxxxxxxxxxx:3", "5:0:xxxxxxxxxxxx:3",  // cut where it ends
                             "6:0: *:0"}));
  for (const TNotationItem& i : l.items) {
    EXPECT_EQ(i.posend - i.posstart, FixedWidth(i.text, i.attrib)) << i.text;
    if (i.attrib == kItemComment) {
      EXPECT_EQ(i.node, 0);
    }
  }
  // The move after a wrap starts at the indent of its line: indent 15 in
  // a variation.
  const int v = Play(game, 0, "e3-f4");
  game.CommentsAft[static_cast<std::size_t>(v)] = "one two three four";
  const TNotationLayout l2 = LayoutNotation(game, Options(154), FixedWidth);
  bool inside = false;
  int pieces = 0;
  for (const TNotationItem& i : l2.items) {
    if (i.text == "[" || i.text == "]") inside = i.text == "[";
    if (inside && i.attrib == kItemComment) {
      ++pieces;
      EXPECT_GE(i.posstart, kVariationIndent) << i.text;
    }
  }
  EXPECT_GE(pieces, 2);
}

// A main line longer than the panel wraps: no item crosses the right margin
// unless it is alone on its line, and every move of the game is listed once
// with its node, in tree order.
TEST(NotationLayout, LongGamesWrapAndListEveryMove) {
  std::mt19937 rng(7);
  for (int width : {120, 300, 700}) {
    TGame game = testing::RandomGame(kRussian, 60, rng, true);
    const TNotationLayout l = LayoutNotation(game, Options(width), FixedWidth);
    std::vector<int> seen(game.Moves.size(), 0);
    int line = -1;
    for (const TNotationItem& i : l.items) {
      EXPECT_GE(i.line, line);
      // Only the first item of a line may be wider than the line.
      if (i.line == line) {
        EXPECT_LE(i.posend, width - kRightMargin) << i.text;
      }
      line = i.line;
      if (i.node != 0) ++seen[static_cast<std::size_t>(i.node)];
    }
    for (std::size_t s = 1; s < game.Moves.size(); ++s)
      EXPECT_EQ(seen[s], game.Moves[s].free ? 0 : 1) << s;
    EXPECT_EQ(l.last_line, l.items.back().line);
  }
}

TEST(NotationLayout, SiblingContinuationsForUpAndDown) {
  TGame game = testing::NewGame(kRussian);
  const int a = Play(game, 0, "c3-d4");
  const int b = Play(game, 0, "e3-f4");
  const int c = Play(game, 0, "g3-h4");
  EXPECT_EQ(SiblingContinuation(game, a, true), b);
  EXPECT_EQ(SiblingContinuation(game, b, true), c);
  EXPECT_EQ(SiblingContinuation(game, c, true), c);
  EXPECT_EQ(SiblingContinuation(game, b, false), a);
  EXPECT_EQ(SiblingContinuation(game, a, false), a);
  EXPECT_EQ(SiblingContinuation(game, 0, true), 0);
}

}  // namespace
}  // namespace kelvra
