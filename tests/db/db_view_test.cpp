// The database window's rules without a display: list line texts, the
// status line, cursor keys, clicks, selection and deleted marks, the index
// cache, the browser's load and save commands and the search window's
// pattern board and controls.

#include "db/db_view.h"

#include <gtest/gtest.h>

#include "db/db_browser.h"
#include "db_test_util.h"
#include "game/notation.h"
#include "tool_test_util.h"

namespace kelvra {
namespace {

using testing::MakeDatabase;
using testing::Named;
using testing::NewGame;
using testing::Play;

TEST(ListLine, DatesAndSummaryLetters) {
  struct Case {
    TGameDate date;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{{{0, 0, 0}, ""},
                                                   {{0, 0, 1999}, "1999"},
                                                   {{0, 3, 0}, "0000.03.00"},
                                                   {{7, 11, 42}, "0042.11.07"},
                                                   {{25, 12, 2004}, "2004.12.25"}})
    EXPECT_EQ(DateText(c.date), c.text) << c.date.Year;
  // Set-up position, variations and long comments: upper case wins.
  EXPECT_EQ(SummaryLetters(2 | 1 | 4 | 32 | 16), "PvC");
  EXPECT_EQ(SummaryLetters(1 | 8 | 16 | kFlagDeleted), "pVc");
  EXPECT_EQ(SummaryLetters(0), "");
}

TEST(ListLine, TournamentColumnParts) {
  TGameHeader h;
  THeaderNames names{"W", "B", "", "", "Final"};
  EXPECT_EQ(TournamentColumn(names, h), "Final");
  h.Round = 3;
  h.Subround = 2;
  names.Site = "Paris";
  names.Annotator = "Ann";
  EXPECT_EQ(TournamentColumn(names, h), "Final, Paris [3.2] (Ann)");
}

TEST(StatusLine, Examples) {
  EXPECT_EQ(StatusLineText(true, "Database", "/d/a.ksd", false, "found ", 12, 120),
            " Database /d/a.ksd (found 12/120)");
  EXPECT_EQ(StatusLineText(true, "Database", "/d/a.ksd", true, "found ", 0, 7),
            " Database /d/a.ksd (7)");
  EXPECT_EQ(StatusLineText(false, "Database", "", true, "found ", 0, 0), "");
}

TEST(Navigation, KeysKeepCursorInListAndOnScreen) {
  struct Case {
    TListNav from;
    TNavKey key;
    TListNav to;
  };
  const Case cases[] = {
      {{100, 1, 0, 10}, TNavKey::kUp, {100, 1, 0, 10}},
      {{100, 10, 0, 10}, TNavKey::kDown, {100, 11, 1, 10}},  // scrolls one line
      {{100, 5, 0, 10}, TNavKey::kDown, {100, 6, 0, 10}},
      {{100, 11, 10, 10}, TNavKey::kUp, {100, 10, 9, 10}},
      {{100, 100, 90, 10}, TNavKey::kDown, {100, 100, 90, 10}},
      {{100, 5, 0, 10}, TNavKey::kPageDown, {100, 14, 9, 10}},
      {{100, 95, 88, 10}, TNavKey::kPageDown, {100, 100, 90, 10}},  // last page stays full
      {{100, 5, 3, 10}, TNavKey::kPageUp, {100, 1, 0, 10}},
      {{100, 50, 45, 10}, TNavKey::kEnd, {100, 100, 90, 10}},
      {{100, 50, 45, 10}, TNavKey::kHome, {100, 1, 0, 10}},
      {{5, 3, 0, 10}, TNavKey::kEnd, {5, 5, 0, 10}},  // short list: no scrolling
      {{0, 0, 0, 10}, TNavKey::kDown, {0, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    const TListNav got = Navigate(c.from, c.key);
    EXPECT_EQ(got, c.to) << "from cur " << c.from.cur << " key " << static_cast<int>(c.key)
                         << ": cur " << got.cur << " top " << got.top;
  }
  // "To game #" puts the line last on the page; near the top it cannot.
  EXPECT_EQ(ScrollTo({100, 1, 0, 10}, 40), (TListNav{100, 40, 30, 10}));
  EXPECT_EQ(ScrollTo({100, 50, 40, 10}, 3), (TListNav{100, 3, 0, 10}));
  EXPECT_EQ(ScrollBy({100, 50, 85, 10}, 9), (TListNav{100, 50, 90, 10}));
}

TEST(Navigation, DoubleClickNeedsTheCursorLineWithinThreeTenths) {
  TClickRule rule;
  EXPECT_FALSE(rule.Click(100, true));  // first click: nothing to pair with
  EXPECT_TRUE(rule.Click(129, true));
  EXPECT_FALSE(rule.Click(159, true));   // 0.30 s is too slow
  EXPECT_FALSE(rule.Click(160, false));  // quick, but the first moved the cursor
  EXPECT_TRUE(rule.Click(170, true));
}

TEST(Selection, RangeByGameNumberAndDeletePlan) {
  TDBList list{{5, false, -1}, {2, false, -1}, {9, false, -1}, {7, false, -1}};
  SelectRange(list, 7, 2, true);
  EXPECT_EQ(SelectedGames(list), (std::vector<int>{5, 2, 7}));
  SelectRange(list, 5, 5, false);
  EXPECT_EQ(SelectedCount(list), 2);

  // Without a selection the cursor game toggles; with one, the first
  // selected decides for all.
  TDBList none{{5, false, -1}, {2, false, -1}};
  TDeletePlan p = PlanDeleteMark(none, 2, false);
  EXPECT_EQ(p.records, std::vector<int>{2});
  EXPECT_EQ(p.mode, TMarkMode::kToggle);
  p = PlanDeleteMark(list, 1, true);
  EXPECT_EQ(p.records, (std::vector<int>{2, 7}));
  EXPECT_EQ(p.mode, TMarkMode::kClear);
  EXPECT_EQ(PlanDeleteMark(list, 1, false).mode, TMarkMode::kSet);
}

TEST(Progress, Estimate) {
  EXPECT_EQ(EstimateText(1000, 0, 10), "Estimated time ");
  EXPECT_EQ(EstimateText(10000, 1, 4), "Estimated time 00:00:30");
  EXPECT_EQ(EstimateText(3600 * 1000, 1, 3), "Estimated time 02:00:00");
  EXPECT_EQ(EstimateText(5000, 10, 10), "Estimated time 00:00:00");
}

TEST(PatternBoard, MouseCycles) {
  struct Case {
    std::int8_t from;
    TPatternButton button;
    std::int8_t to;
  };
  const auto L = TPatternButton::kLeft, R = TPatternButton::kRight, M = TPatternButton::kMiddle;
  const Case cases[] = {{kAnyCell, L, 1},  {1, L, 2},       {2, L, kAnyCell},  {-2, L, -1},
                        {-1, L, 0},        {0, L, 1},       {kAnyCell, R, -1}, {-1, R, -2},
                        {-2, R, kAnyCell}, {2, R, 1},       {0, R, -1},        {kAnyCell, M, 0},
                        {0, M, kAnyCell},  {1, M, kAnyCell}};
  for (const Case& c : cases)
    EXPECT_EQ(NextPatternValue(c.from, c.button), c.to)
        << int(c.from) << " button " << static_cast<int>(c.button);

  int from = -1, to = -1;
  ClickCombination(from, to, 9, L);
  ClickCombination(from, to, 18, R);
  EXPECT_EQ(from, 9);
  EXPECT_EQ(to, 18);
  ClickCombination(from, to, 9, M);  // clears the start only
  EXPECT_EQ(from, -1);
  EXPECT_EQ(to, 18);
  ClickCombination(from, to, 18, R);
  EXPECT_EQ(to, -1);
}

TEST(PatternBoard, EverySquareIsFoundWhereItIsDrawn) {
  for (TBoardKind kind : {TBoardKind::k64, TBoardKind::k64It, TBoardKind::k64En, TBoardKind::k100,
                          TBoardKind::k80, TBoardKind::k144}) {
    const int n = KindSquares(kind);
    for (int sq = 1; sq <= n; ++sq) {
      const TCell c = PatternCell(kind, sq);
      ASSERT_LE(c.x + c.size, 259);
      ASSERT_LE(c.y + c.size, 259);
      EXPECT_EQ(PatternSquareAt(kind, c.x + c.size / 2, c.y + c.size / 2), sq);
    }
    // A light square (right of square 1's corner on the bottom row) reacts not.
    const TCell one = PatternCell(kind, 1);
    EXPECT_EQ(PatternSquareAt(kind, one.x + one.size + 1 - 2 * one.size * (one.x > 20), one.y + 1),
              0);
  }
  // Square 1 sits at White's left corner; the Italian board mirrors it.
  EXPECT_EQ(PatternCell(TBoardKind::k64, 1).x, 10);
  EXPECT_EQ(PatternCell(TBoardKind::k64It, 1).x, 10 + 7 * 30);
  EXPECT_EQ(PatternCell(TBoardKind::k80, 40).y, 34);
}

TEST(SearchControls, FillTheSearchRecord) {
  TSearchControls c;
  c.white = "PETROV";
  c.year_from = 1990;
  c.year_to = 70000;
  c.results = {false, true, false, false, false, false};
  c.type_on = true;
  c.type = 6;
  c.position = true;
  c.kind = TBoardKind::k100;
  c.pattern.fill(kAnyCell);
  c.pattern[0] = 1;
  c.pattern[49] = -2;
  c.wmen = {true, 2, 40};
  const TSearchInfo info = SearchInfoFromControls(c);
  EXPECT_EQ(info.name[0], "petrov");
  EXPECT_EQ(info.yearstart, 1990);
  EXPECT_EQ(info.yearend, 65535);
  EXPECT_EQ(info.gametype, 6);
  EXPECT_EQ(info.board_squares, 50);
  EXPECT_TRUE(info.wm.on);
  EXPECT_EQ(info.wm.max, 20);
  EXPECT_EQ(info.brdsearchrev[0], 2);    // black king on 50 turns into a white king on 1
  EXPECT_EQ(info.brdsearchrev[49], -1);  // white man on 1 turns into a black man on 50
  c.type_on = false;
  EXPECT_EQ(SearchInfoFromControls(c).gametype, 0);
}

class BrowserTest : public testing::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    TKelvraDB db;
    std::vector<TGame> games;
    for (int i = 1; i <= 5; ++i) {
      TGame g = Named(NewGame(1), "White" + std::to_string(i), "Black" + std::to_string(i), 1);
      Play(g, 0, {{11, 15}, {22, 18}});
      games.push_back(g);
    }
    MakeDatabase(Path("base.ksd"), games, db);
    ASSERT_TRUE(db.Close());
    ASSERT_TRUE(browser_.Open(Path("base.ksd")));
  }
  bool Deleted(int record) {
    TQuickGameHeader q;
    EXPECT_TRUE(browser_.Db().ReadHeader(record, q));
    return (q.Header.Flags & kFlagDeleted) != 0;
  }
  TDbBrowser browser_;
};

TEST_F(BrowserTest, CacheReadsEachBlockOnceAndKeepsFew) {
  TRecordCache cache(2, 2);
  TGameHeader h;
  for (int n : {1, 2, 1, 2, 3}) ASSERT_TRUE(cache.Get(browser_.Db(), n, h));
  EXPECT_EQ(cache.Reads(), 2);
  ASSERT_TRUE(cache.Get(browser_.Db(), 5, h));  // the last block holds one record
  EXPECT_EQ(cache.Blocks(), 2u);
  EXPECT_EQ(cache.Get(browser_.Db(), 6, h).code(), TDbErrc::kOutOfRange);
  ASSERT_TRUE(cache.Get(browser_.Db(), 1, h));  // dropped as the oldest: read again
  EXPECT_EQ(cache.Reads(), 4);
  TListLine line = MakeListLine(browser_.Db(), 1, h, 0);
  EXPECT_EQ(line.names, "White1 - Black1");
  EXPECT_EQ(line.result, "1-0");
  EXPECT_EQ(line.length, "1");
}

TEST_F(BrowserTest, DeleteMarkFollowsFirstSelectedGame) {
  browser_.SetCur(2);
  ASSERT_TRUE(browser_.DeleteMark());
  EXPECT_TRUE(Deleted(2));
  // Selection 2 (deleted) and 4 (not): all selected become unmarked.
  browser_.List()[1].selected = browser_.List()[3].selected = true;
  ASSERT_TRUE(browser_.DeleteMark());
  EXPECT_FALSE(Deleted(2));
  EXPECT_FALSE(Deleted(4));
  ASSERT_TRUE(browser_.DeleteMark());
  EXPECT_TRUE(Deleted(2));
  EXPECT_TRUE(Deleted(4));
  EXPECT_FALSE(Deleted(3));
}

TEST_F(BrowserTest, LoadChangeSaveRoundTrip) {
  browser_.List()[2].selected = true;
  browser_.List()[2].gotomove = 1;
  TGame g;
  ASSERT_TRUE(browser_.LoadGame(3, g));
  EXPECT_EQ(g.DBGameNo, 3);
  EXPECT_EQ(g.DBName, browser_.Db().MainPath());
  EXPECT_EQ(g.CurMovPos, 1);
  EXPECT_TRUE(g.Selected);
  EXPECT_EQ(g.WhiteName, "White3");

  // Saved in place when it came from this database.
  Play(g, 2, {{9, 13}});
  g.WhiteName = "Changed";
  g.Modified = true;
  ASSERT_TRUE(browser_.SaveGame(g));
  EXPECT_FALSE(g.Modified);
  EXPECT_EQ(browser_.Db().Size(), 5);
  TGame back;
  ASSERT_TRUE(browser_.Db().ReadGame(3, true, back));
  EXPECT_EQ(back.WhiteName, "Changed");
  EXPECT_EQ(MainLineLength(back), 3);

  // A game of another database (or none) is appended and then belongs here.
  TGame fresh = Named(NewGame(1), "New", "Game");
  fresh.Modified = true;
  ASSERT_TRUE(browser_.SaveGame(fresh));
  EXPECT_EQ(fresh.DBGameNo, 6);
  EXPECT_FALSE(fresh.Modified);
  EXPECT_EQ(browser_.Count(), 6);

  // Replace writes over the cursor game and leaves the game's own number.
  ASSERT_TRUE(browser_.Replace(1, fresh));
  EXPECT_EQ(fresh.DBGameNo, 6);
  ASSERT_TRUE(browser_.Db().ReadGame(1, true, back));
  EXPECT_EQ(back.WhiteName, "New");
}

TEST_F(BrowserTest, ListStatesAndMovesText) {
  EXPECT_EQ(browser_.StatusLine("Database", "found "), " Database " + Path("base.ksd") + " (5)");
  browser_.ShowFound(SelectionList({2, 4}));
  EXPECT_EQ(browser_.StatusLine("Database", "found "),
            " Database " + Path("base.ksd") + " (found 2/2)");
  TGame g;
  ASSERT_TRUE(browser_.LoadGame(2, g));
  EXPECT_EQ(g.DBGameNo, 4);
  EXPECT_EQ(MovesListText(g, -1, kStyleShort, "x"), "1.ef4 dc5");
  EXPECT_EQ(MovesListText(g, 1, kStyleShort, "x"), "1...dc5");
  browser_.Reset();
  EXPECT_EQ(browser_.Cur(), 1);
  EXPECT_TRUE(browser_.AllShown());
  ASSERT_TRUE(browser_.Close());
  EXPECT_EQ(browser_.StatusLine("Database", "found "), "");
  EXPECT_EQ(browser_.DeleteMark().code(), TDbErrc::kNotOpen);
}

}  // namespace
}  // namespace kelvra
