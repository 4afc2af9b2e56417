#include "db/db_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_util.h"
#include "tool_test_util.h"

namespace kelvra {
namespace {

using testing::MakeDatabase;
using testing::Named;
using testing::NewGame;
using testing::Play;
using testing::SetUpGame;

using Search = testing::TempDir;

std::vector<int> Numbers(const TDBList& list) {
  return ListGames(list);
}

// c3-d4 f6-e5 d4:f6 g7:e5 (Russian squares 10-14, 23-19, 14:23, 28:19).
TGame OpeningGame() {
  TGame g = NewGame(kRussian);
  Play(g, 0, {{10, 14}, {23, 19}, {14, 23}, {28, 19}});
  return g;
}

TEST_F(Search, HeaderCriteria) {
  TGame ivanov = Named(NewGame(kRussian), "Ivanov", "Petrov", kResultBlackWins);
  ivanov.Header.Date.Year = 1995;
  TGame petrov = Named(NewGame(kRussian), "Petrov", "Sidorov", kResultWhiteWins);
  petrov.Header.Date.Year = 2005;
  TGame smith = Named(NewGame(kInternational), "Smith", "Petrova", kResultDraw);
  smith.Header.Date.Year = 1990;
  smith.Tournament = "World Cup";
  TKelvraDB db;
  MakeDatabase(Path("h.ksd"), {ivanov, petrov, smith}, db);
  ASSERT_TRUE(MarkDeleted(db, 2, TMarkMode::kSet));

  struct Case {
    const char* what;
    void (*set)(TSearchInfo&);
    std::vector<int> found;
  };
  const Case cases[] = {
      {"white text", [](TSearchInfo& i) { i.name[0] = "petrov"; }, {2}},
      {"black text in capitals", [](TSearchInfo& i) { i.name[1] = "PETROV"; }, {1, 3}},
      {"result 1-0 only",
       [](TSearchInfo& i) {
         i.name[0] = "petrov";
         i.rescheck = {false, true, false, false, false, false};
       },
       {2}},
      // Petrov had Black in game 1: its 0-1 counts as a win of the White text.
      {"ignore colours swaps roles and result",
       [](TSearchInfo& i) {
         i.name[0] = "petrov";
         i.rescheck = {false, true, false, false, false, false};
         i.ignorecol = true;
       },
       {1, 2}},
      {"years", [](TSearchInfo& i) { i.yearstart = 1990, i.yearend = 2000; }, {1, 3}},
      {"deleted only", [](TSearchInfo& i) { i.deleted = true; }, {2}},
      {"game type", [](TSearchInfo& i) { i.gametype = kInternational; }, {3}},
      {"tournament", [](TSearchInfo& i) { i.tourn = "cup"; }, {3}},
      {"moves range excludes empty games", [](TSearchInfo& i) { i.movestart = 1; }, {}},
  };
  for (const Case& c : cases) {
    TSearchInfo info;
    c.set(info);
    PrepareSearch(info);
    const TSearchResult r = SearchDatabase(db, info);
    EXPECT_EQ(Numbers(r.list), c.found) << c.what;
    for (const TDBListRec& e : r.list) EXPECT_EQ(e.gotomove, 0) << c.what;
  }
}

TEST_F(Search, PatternMaterialAndSideToMove) {
  const TGame game = OpeningGame();
  struct Case {
    const char* what;
    void (*set)(TSearchInfo&);
    int node;  // -1: not found
  };
  const Case cases[] = {
      {"white man on d4, black to move",
       [](TSearchInfo& i) {
         i.brdsearch[13] = kWhiteMan;
         i.whitemovechecked = false;
       },
       1},
      {"the same, white to move",
       [](TSearchInfo& i) {
         i.brdsearch[13] = kWhiteMan;
         i.blackmovechecked = false;
       },
       2},
      {"black man on e5, white to move",
       [](TSearchInfo& i) {
         i.brdsearch[18] = kBlackMan;
         i.blackmovechecked = false;
       },
       2},
      // Turned round with colours exchanged it is the white man on d4 with
      // Black to move, one move earlier.
      {"reversed finds the turned position",
       [](TSearchInfo& i) {
         i.brdsearch[18] = kBlackMan;
         i.blackmovechecked = false;
         i.ignorecolboard = true;
       },
       1},
      {"material: 23 pieces at most",
       [](TSearchInfo& i) {
         i.tot = {true, 0, 23};
       },
       3},
      {"material: black men exactly 11, black to move",
       [](TSearchInfo& i) {
         i.bm = {true, 11, 11};
         i.whitemovechecked = false;
       },
       3},
      {"material: white men exactly 11 after the recapture",
       [](TSearchInfo& i) {
         i.wm = {true, 11, 11};
       },
       4},
      {"only the initial position", [](TSearchInfo& i) { i.onlyinitial = true; }, 0},
      {"only initial with a material limit",
       [](TSearchInfo& i) {
         i.onlyinitial = true;
         i.tot = {true, 0, 23};
       },
       -1},
      {"an empty cell that is never empty", [](TSearchInfo& i) { i.brdsearch[0] = 0; }, -1},
  };
  TPositionWalker walker;
  for (const Case& c : cases) {
    TSearchInfo info;
    ClearPattern(info);
    info.position = true;
    c.set(info);
    PrepareSearch(info);
    EXPECT_EQ(walker.Walk(game, info), c.node) << c.what;
  }
}

TEST_F(Search, CombinationIsReportedBeforeTheCapture) {
  // White c3:e5:c7 takes two men; Black answers h8-g7 or the game ends.
  TGame answered = SetUpGame(kRussian, {{10, 1}, {1, 1}, {14, -1}, {22, -1}, {32, -1}});
  Play(answered, 0, {{10, 26}, {32, 28}});
  ASSERT_EQ(answered.Moves[1].lt, 2);
  TGame last = SetUpGame(kRussian, {{10, 1}, {1, 1}, {14, -1}, {22, -1}, {32, -1}});
  Play(last, 0, {{10, 26}});

  struct Case {
    const char* what;
    int from, to, count;
    bool white, black, reversed;
    int node_answered;
  };
  const Case cases[] = {
      {"squares and count", 10, 26, 2, true, true, false, 0},
      {"any squares", -1, -1, 2, true, true, false, 0},
      {"count too high", 10, 26, 3, true, true, false, -1},
      {"other start", 9, -1, 1, true, true, false, -1},
      {"mirrored squares need Reversed", 23, 7, 2, false, true, false, -1},
      {"mirrored squares with Reversed", 23, 7, 2, false, true, true, 0},
  };
  TPositionWalker walker;
  for (const Case& c : cases) {
    TSearchInfo info;
    info.position = true;
    info.Comb = true;
    info.CombFr = c.from;
    info.CombTo = c.to;
    info.CombCnt = c.count;
    info.whitemovechecked = c.white;
    info.blackmovechecked = c.black;
    info.ignorecolboard = c.reversed;
    PrepareSearch(info);
    EXPECT_EQ(walker.Walk(answered, info), c.node_answered) << c.what;
    EXPECT_EQ(walker.Walk(last, info), -1) << c.what << ": capture as the last move";
  }
}

TEST_F(Search, PositionSearchOverTheDatabase) {
  TGame other = NewGame(kRussian);
  Play(other, 0, {{9, 13}, {22, 18}});
  TKelvraDB db;
  MakeDatabase(Path("p.ksd"), {OpeningGame(), other, NewGame(kInternational)}, db);

  // Quick search for the position after c3-d4.
  TGame current = OpeningGame();
  GoToMove(current, 1);
  TSearchResult r = SearchDatabase(db, QuickSearchInfo(current));
  ASSERT_EQ(r.list.size(), 1u);
  EXPECT_EQ(r.list[0].num, 1);
  EXPECT_EQ(r.list[0].gotomove, 1);

  // A 32-cell pattern: the first 32 squares of the International start
  // position, the cells beyond 32 left empty; combined with the type.
  TSearchInfo info;
  info.position = true;
  info.board_squares = 32;
  const TBoard start = StartPosition(kInternational);
  for (int s = 1; s <= 32; ++s) info.brdsearch[static_cast<std::size_t>(s - 1)] = start[s];
  info.gametype = kInternational;
  PrepareSearch(info);
  r = SearchDatabase(db, info);
  ASSERT_EQ(r.list.size(), 1u);
  EXPECT_EQ(r.list[0].num, 3);
  EXPECT_EQ(r.list[0].gotomove, 0);

  // Asked for boards of the pattern's size only, the 50-square game is not one.
  info.same_board_only = true;
  EXPECT_TRUE(SearchDatabase(db, info).list.empty());
}

TEST_F(Search, ProgressEveryThousandRecordsAndCancel) {
  TKelvraDB db;
  MakeDatabase(Path("many.ksd"), std::vector<TGame>(2001, NewGame(kRussian)), db);
  std::vector<std::int64_t> reported;
  std::atomic<bool> cancel = false;
  TDbProgress progress{[&](std::string_view text, std::int64_t done, std::int64_t) {
                         EXPECT_EQ(text.substr(0, 17), "Searching, found ");
                         reported.push_back(done);
                       },
                       &cancel};
  TSearchInfo info;
  PrepareSearch(info);
  TSearchResult r = SearchDatabase(db, info, progress);
  EXPECT_EQ(reported, (std::vector<std::int64_t>{0, 1000, 2000}));
  EXPECT_EQ(r.list.size(), 2001u);
  EXPECT_FALSE(r.cancelled);

  progress.report = [&](std::string_view, std::int64_t done, std::int64_t) {
    if (done == 1000) cancel = true;
  };
  r = SearchDatabase(db, info, progress);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.list.size(), 1000u);
}

}  // namespace
}  // namespace kelvra
