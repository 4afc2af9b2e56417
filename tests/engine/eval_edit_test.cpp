/*
 * Checks the parameter editor helpers. These cover adding, finding and removing patterns by
 * 1-based row, and the per-layout map from squares to grid cells and mask bits. They also cover
 * turning a mark set for the other side, sorting patterns, copying one stage to all stages, and
 * guarding and naming files on save.
 */
#include "engine/eval_edit.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvra {
namespace {

TBitBoard64 Marks(std::uint64_t w, std::uint64_t b, std::uint64_t k) {
  return TBitBoard64{w, b, k};
}

TEST(EvalEditTest, AddRefusesAnExistingPatternAndNamesItsRow) {
  TEvalFuncNew f;
  // AddPattern returns the new 1-based row, 0 when nothing is marked and -1 for an exact
  // duplicate. The king mask counts toward identity, so (1,2,4) and (1,2,0) are different
  // patterns.
  EXPECT_EQ(AddPattern(f, Marks(0, 0, 0)), 0);  // nothing marked
  EXPECT_EQ(AddPattern(f, Marks(1, 2, 4)), 1);
  EXPECT_EQ(AddPattern(f, Marks(1, 2, 0)), 2);
  EXPECT_EQ(AddPattern(f, Marks(1, 2, 4)), -1);  // "Exists, #1"
  EXPECT_EQ(f.Size, 2);
  // A newly added pattern starts with value 0 in every stage.
  EXPECT_EQ(f.Patt[1].value, (std::array<std::int32_t, kStages>{}));
  // FindPattern returns the 1-based row, or 0 when the pattern is absent.
  EXPECT_EQ(FindPattern(f, Marks(1, 2, 0)), 2);
  EXPECT_EQ(FindPattern(f, Marks(8, 0, 0)), 0);
  // RemovePattern also takes a 1-based row and does nothing when the row is out of range. Later
  // rows move up, so (1,2,0) becomes row 1.
  RemovePattern(f, 1);
  RemovePattern(f, 7);  // out of range: nothing
  EXPECT_EQ(f.Size, 1);
  EXPECT_EQ(FindPattern(f, Marks(1, 2, 0)), 1);
  EXPECT_EQ(AddPattern(f, Marks(1, 2, 4)), 2);  // removed, so it may come back
}

TEST(EvalEditTest, LayoutsPlaceEverySquareOnADarkCellWithItsOwnBit) {
  // For each layout, the squares must match the type's square count. Their bits and grid cells
  // must be distinct, they must lie inside the board, and they must sit on cells where row +
  // column is even, or odd for Italian.
  for (int layout = 0; layout < kEditorLayouts; ++layout) {
    SCOPED_TRACE(std::string(EditorLayoutName(layout)));
    const std::uint8_t type = EditorLayoutType(layout);
    const std::vector<TEditorSquare> squares = EditorSquares(layout);
    ASSERT_EQ(static_cast<int>(squares.size()), GameTypeRules[type].Squares);
    std::set<int> bits;
    std::set<std::pair<int, int>> cells;
    for (const TEditorSquare& s : squares) {
      EXPECT_GE(s.bit, 0);
      bits.insert(s.bit);
      cells.insert({s.row, s.column});
      EXPECT_LT(s.column, BoardColumns(type));
      EXPECT_LT(s.row, BoardRows(type));
      // Neighbouring rows are one diagonal step apart.
      EXPECT_EQ((s.row + s.column + (type == kItalian ? 1 : 0)) % 2, 0);
    }
    EXPECT_EQ(bits.size(), squares.size());
    EXPECT_EQ(cells.size(), squares.size());
  }
  // Square 1 sits in White's left corner, on the light-square side in Italian.
  EXPECT_EQ(EditorSquares(0).front().column, 0);
  EXPECT_EQ(EditorSquares(1).front().column, 1);
}

TEST(EvalEditTest, ReverseTurnsTheBoardAndSwapsColours) {
  for (int layout = 0; layout < kEditorLayouts; ++layout) {
    const std::vector<TEditorSquare> sq = EditorSquares(layout);
    TBitBoard64 m;
    SetMark(m, sq.front().bit, TSquareMark::kWhite);   // square 1
    SetMark(m, sq[5].bit, TSquareMark::kMustBeEmpty);  // square 6
    // Reversing maps square 1 to the last square and square 6 to the sixth from the end, and swaps
    // White with Black. Reversing twice gives back the original marks.
    const TBitBoard64 r = ReverseMarks(m, layout);
    EXPECT_EQ(MarkOf(r, sq.back().bit), TSquareMark::kBlack) << layout;
    EXPECT_EQ(MarkOf(r, sq[sq.size() - 6].bit), TSquareMark::kMustBeEmpty) << layout;
    EXPECT_EQ(std::popcount(r.w | r.b | r.k), 2);
    EXPECT_EQ(ReverseMarks(r, layout), m);
  }
}

TEST(EvalEditTest, SortAndCopyStage) {
  TEvalFuncNew f;
  for (std::int32_t v : {5, 9, -3, 9}) {
    TPattern p;
    // Adding the index shifted left by 8 makes each white mask distinct. The second pattern, for
    // example, gets 19 + 256.
    p.B.w = static_cast<std::uint64_t>(v + 10) + (f.Patt.size() << 8);
    p.value = {v, 100 - v, 0, 1};
    f.Patt.push_back(p);
  }
  const std::vector<TPattern> before = f.Patt;
  // Sorts by stage-0 value, highest first, and equal values keep their order. The result is 9
  // (#1), 9 (#3), 5 (#0), -3 (#2).
  SortPatterns(f, 0);
  // Highest first; the two nines keep their order.
  EXPECT_EQ(f.Patt[0], before[1]);
  EXPECT_EQ(f.Patt[1], before[3]);
  EXPECT_EQ(f.Patt[2], before[0]);
  EXPECT_EQ(f.Patt[3], before[2]);
  // Stage-1 values are 100 - v, that is 95, 91, 103, 91, so the pattern with -3 comes first.
  SortPatterns(f, 1);
  EXPECT_EQ(f.Patt.front(), before[2]);  // 103

  for (int i = 0; i < kParamCount; ++i)
    for (int s = 0; s < kStages; ++s)
      f.Param[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] =
          static_cast<std::int16_t>(10 * s + i);
  // Each parameter holds 10 × stage + index. After copying stage 2, index 0 reads 20 in every
  // stage while index 9 keeps its own per-stage values. Pattern values are copied as well.
  CopyStageToAll(f, 2);
  for (int s = 0; s < kStages; ++s) {
    const auto st = static_cast<std::size_t>(s);
    EXPECT_EQ(f.Param[st][0], 20);
    EXPECT_EQ(f.Param[st][9], 10 * s + 9);  // stage thresholds stay
    EXPECT_EQ(f.Patt[0].value[st], f.Patt[0].value[2]);
  }
}

TEST(EvalEditTest, DefaultFilesAreGuarded) {
  struct Case {
    const char* path;
    bool guarded;
  };
  // A file counts as guarded when it is named exactly after a type, in any letter case, with .eng
  // or .txt. "Russian2" does not match.
  for (const Case& c :
       {Case{"EvalFunc/Russian/Russian.eng", true}, Case{"x/INTERNATIONAL.ENG", true},
        Case{"x/russian.txt", true}, Case{"x/Russian2.eng", false}, Case{"x/mine.eng", false}})
    EXPECT_EQ(IsDefaultEngineFile(c.path), c.guarded) << c.path;
  // The save path swaps the extension for .eng, or appends .eng when there is none.
  EXPECT_EQ(EngineSavePath("a/b/mine.txt"), std::filesystem::path("a/b/mine.eng"));
  EXPECT_EQ(EngineSavePath("a/b/mine"), std::filesystem::path("a/b/mine.eng"));
}

}  // namespace
}  // namespace kelvra
