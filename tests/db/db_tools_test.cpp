#include "db/db_tools.h"

#include <gtest/gtest.h>

#include <random>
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

using Tools = testing::TempDir;

// c3-d4 f6-e5 d4:f6 g7:e5, cut to the first `plies` moves.
TGame Opening(int plies = 4) {
  const std::vector<std::pair<int, int>> moves = {{10, 14}, {23, 19}, {14, 23}, {28, 19}};
  TGame g = NewGame(kRussian);
  Play(g, 0, {moves.begin(), moves.begin() + plies});
  return g;
}

std::vector<std::string> Whites(TKelvraDB& db) {
  std::vector<std::string> names;
  for (int n = 1; n <= db.Size(); ++n) {
    TQuickGameHeader q;
    EXPECT_TRUE(db.ReadHeader(n, q));
    names.push_back(q.WhiteName);
  }
  return names;
}

TEST_F(Tools, MatchGames) {
  TGame other = NewGame(kRussian);
  Play(other, 0, {{9, 13}, {22, 18}});
  TKelvraDB db;
  MakeDatabase(Path("m.ksd"),
               {Named(Opening(), "A", "X"), Opening(2), Named(Opening(), "C", "X"),
                NewGame(kRussian), NewGame(kRussian), other},
               db);
  struct Case {
    const char* what;
    TMatchOptions options;
    std::vector<int> found;
  };
  TMatchOptions partial;
  partial.complete = false;
  TMatchOptions slow_partial = partial;
  slow_partial.fast = false;
  TMatchOptions names;
  names.names = true;
  TMatchOptions no_captures;
  no_captures.with_captures = false;
  no_captures.complete = false;
  const Case cases[] = {
      {"complete length", {}, {4, 5, 1, 3}},
      // Game 2's moves are a prefix of games 1 and 3; games without moves
      // never match under partial length.
      {"partial length", partial, {2, 1, 3}},
      {"partial length, slow", slow_partial, {1, 2, 3}},
      {"names", names, {4, 5}},
      // Without their captures games 1 and 3 have the moves of game 2.
      {"without captures", no_captures, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    const TMatchResult r = MatchGames(db, c.options);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(ListGames(r.list), c.found) << c.what;
  }
}

TEST_F(Tools, HeaderEditingNumberingAndNames) {
  std::vector<TGame> games;
  for (int i = 1; i <= 5; ++i)
    games.push_back(Named(NewGame(kRussian), "W" + std::to_string(i), "B"));
  games[0].Tournament = "Final, game 7";
  games[1].WhiteName = "\xD9\xF3\xEA\xE8\xED";  // Щукин in Windows-1251
  games[2].WhiteName = "Petrov";
  TKelvraDB db;
  MakeDatabase(Path("h.ksd"), games, db);

  TDBList list = {{5, true, -1}, {2, false, -1}, {1, true, -1}, {3, true, -1}};
  ASSERT_TRUE(NumberGames(db, list, TNumberField::kRound, 10).ok);
  for (const auto& [game, round] : {std::pair{5, 10}, {1, 11}, {3, 12}, {2, 0}}) {
    TQuickGameHeader q;
    EXPECT_TRUE(db.ReadHeader(game, q));
    EXPECT_EQ(q.Header.Round, round) << game;
  }
  EXPECT_EQ(NumberGames(db, ResetList(db), TNumberField::kWhite, 1).message,
            "No games were selected!");

  ASSERT_TRUE(TransliterateNames(db).ok);
  EXPECT_EQ(Whites(db)[1], "Schukin");
  EXPECT_EQ(Whites(db)[2], "Petrov");

  THeaderFields fields;
  fields.Black = "N[#] P[@] C[$] [#]";
  fields.Year = 1999;
  ASSERT_TRUE(SetHeaders(db, list, fields).ok);
  for (const auto& [game, black] :
       {std::pair{5, "N5 P1 C1 [#]"}, {1, "N1 P3 C2 [#]"}, {3, "N3 P4 C3 [#]"}, {2, "B"}}) {
    TQuickGameHeader q;
    EXPECT_TRUE(db.ReadHeader(game, q));
    EXPECT_EQ(q.BlackName, black) << game;
    EXPECT_EQ(q.Header.Date.Year, game == 2 ? 0 : 1999) << game;
  }
  // The tournament was not touched: it keeps its game number.
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(1, q));
  EXPECT_EQ(db.Tournaments().At(q.Header.TournamentIndex), "Final, game 7");

  ASSERT_TRUE(EditPlayerTable(db, {{"Petrov", "Petroff"}, {"W1", "W1"}}).ok);
  EXPECT_EQ(Whites(db), (std::vector<std::string>{"W1", "Schukin", "Petroff", "W4", "W5"}));
}

TEST_F(Tools, AppendMergesLinesAndReportsWhatCannotBeAdded) {
  TGame full = Named(Opening(), "Ivanov", "Petrov", kResultWhiteWins);
  full.Tournament = "Cup";
  full.Header.Date.Year = 1995;
  // The initial position after f6-e5 with White to move: the position after
  // c3-d4 turned round with colours exchanged.
  TBoard after_black = StartPosition(kRussian);
  after_black[19] = after_black[23];
  after_black[23] = 0;
  TGame turned = NewGame(kRussian);
  turned.StartBoard = PackBoard(after_black);
  GoToMove(turned, 0);
  Play(turned, 0, {{10, 14}});
  TGame elsewhere = SetUpGame(kRussian, {{1, 2}, {32, -2}});
  TKelvraDB db;
  MakeDatabase(Path("a.ksd"), {full, turned, elsewhere}, db);
  TDBList list = ResetList(db);

  TGame main = Opening(1);
  TAppendResult r = AppendToGame(db, list, 1, main, 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(MainLineLength(main), 4);
  GoToLineEnd(main);
  EXPECT_EQ(main.CommentsAft[static_cast<std::size_t>(main.CurMovPos)],
            "1-0 Ivanov - Petrov, Cup, 1995");

  main = Opening(1);
  r = AppendToGame(db, list, 2, main, 0);
  ASSERT_TRUE(r.ok) << r.message;
  GoToLineEnd(main);
  ASSERT_EQ(main.CurMovPos, 2);
  EXPECT_EQ(main.Moves[2].Start(), 23);
  EXPECT_EQ(main.Moves[2].Destination(), 19);
  EXPECT_NE(main.CommentsAft[2].find(" [Reversed]"), std::string::npos);

  main = Opening(1);
  const TGame before = main;
  r = AppendToGame(db, list, 3, main, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Cannot Add");
  EXPECT_EQ(main.Header.LastMove, before.Header.LastMove);
  EXPECT_EQ(main.CommentsAft, before.CommentsAft);

  for (int i = 0; i < 501; ++i) list.push_back({1, true, -1});
  EXPECT_EQ(AppendToGame(db, list, 1, main, 0).message, "Too large quantity 501");
}

TEST_F(Tools, SearchForDrawsFindsTheFirstDrawnMove) {
  // Kings a1 and b8 go back and forth: the start position occurs a third
  // time after the eighth move.
  TGame repeat = SetUpGame(kRussian, {{1, 2}, {29, -2}});
  Play(repeat, 0, {{1, 5}, {29, 25}, {5, 1}, {25, 29}, {1, 5}, {29, 25}, {5, 1}, {25, 29}, {1, 5}});
  TKelvraDB db;
  MakeDatabase(Path("d.ksd"), {Opening(), repeat}, db);
  TMatchResult r = SearchForDraws(db);
  ASSERT_EQ(r.list.size(), 1u);
  EXPECT_EQ(r.list[0].num, 2);
  EXPECT_EQ(r.list[0].gotomove, 8);

  TKelvraDB none;
  MakeDatabase(Path("n.ksd"), {Opening(), Opening(2)}, none);
  r = SearchForDraws(none);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.list.empty());
}

TEST_F(Tools, TournamentsList) {
  auto in = [](const char* tournament, const char* site, int year) {
    TGame g = NewGame(kRussian);
    g.Tournament = tournament;
    g.Site = site;
    g.Header.Date.Year = static_cast<std::uint16_t>(year);
    return g;
  };
  TKelvraDB db;
  MakeDatabase(
      Path("t.ksd"),
      {in("Cup", "Riga", 1995), in("Final, game 1", "Oslo", 2000), in("", "", 0),
       in("Cup", "Riga", 1995), in("Final, game 2", "Oslo", 2000), in("Cup", "Riga", 1996)},
      db);
  TToolResult status;
  const std::vector<TTournament> all = TournamentsList(db, ResetList(db), status);
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(TournamentsText(all),
            "1,Cup,Riga,1995,2\r\n2,Final, game x,Oslo,2000,2\r\n3,,,0,1\r\n4,Cup,Riga,1996,1\r\n");
  EXPECT_EQ(FilterTournaments(all, 1, false).size(), 2u);
  EXPECT_EQ(FilterTournaments(all, 0, true).size(), 3u);

  const TToolResult saved = SaveTournamentsList(FilterTournaments(all, 1, false), Path("list"));
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(Slurp(Path("list.txt")), "1,Cup,Riga,1995,2\r\n2,Final, game x,Oslo,2000,2\r\n");
}

TEST_F(Tools, RemovingCommentsAndVariations) {
  std::mt19937 rng(3);
  std::vector<TGame> games;
  for (int i = 0; i < 3; ++i) games.push_back(testing::RandomGame(kRussian, 60, rng, true));
  TKelvraDB db;
  MakeDatabase(Path("c.ksd"), games, db);
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(1, q));
  ASSERT_NE(q.Header.Flags & (4 | 8), 0) << "the fixture has side lines";
  ASSERT_NE(q.Header.Flags & (16 | 32), 0) << "and comments";

  auto has_comments = [](const TGame& g) {
    for (int s = 1; s <= g.Header.LastMove; ++s)
      if (!g.CommentsBef[static_cast<std::size_t>(s)].empty() ||
          !g.CommentsAft[static_cast<std::size_t>(s)].empty())
        return true;
    return false;
  };
  TGame g;
  ASSERT_TRUE(RemoveVariations(db, {1}).ok);
  EXPECT_TRUE(db.ReadHeader(1, q));
  EXPECT_EQ(q.Header.Flags & (4 | 8), 0);
  ASSERT_TRUE(RemoveComments(db, {1}).ok);
  ASSERT_TRUE(db.ReadGame(1, false, g));
  EXPECT_FALSE(has_comments(g));

  ASSERT_TRUE(RemoveCommentsAndVariations(db, {2}).ok);
  ASSERT_TRUE(db.ReadGame(2, false, g));
  EXPECT_EQ(g.Header.Flags & (4 | 8), 0);
  EXPECT_FALSE(has_comments(g));
  EXPECT_EQ(MainLineLength(g), MainLineLength(games[1]));
  ASSERT_TRUE(db.ReadGame(3, false, g));
  EXPECT_TRUE(has_comments(g)) << "games not named keep theirs";
}

TEST_F(Tools, HiddenTools) {
  EXPECT_EQ(CorrectName("IvanovIvan"), "Ivanov Ivan");
  EXPECT_EQ(CorrectName("Ivan Ivanov"), "Ivan Ivanov");
  struct Case {
    const char* in;
    const char* out;
  } const varovod[] = {
      {"Cup 2005, game 3", "Cup"},
      {"Open-12.", "Open"},
      {"League (\xE7\xE0\xF7\xE5\xF2)", "League"},
      {"Plain", "Plain"},
  };
  for (const Case& c : varovod) EXPECT_EQ(VarovodName(c.in), c.out) << c.in;

  TKelvraDB db;
  MakeDatabase(Path("v.ksd"), {Opening(), SetUpGame(kRussian, {{1, 2}, {32, -2}})}, db);
  ASSERT_TRUE(NameVodi(db, ResetList(db)).ok);
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(1, q));
  EXPECT_EQ(q.Tournament, "24|2");
  EXPECT_TRUE(db.ReadHeader(2, q));
  EXPECT_EQ(q.Tournament, "2|0");
}

}  // namespace
}  // namespace kelvra
