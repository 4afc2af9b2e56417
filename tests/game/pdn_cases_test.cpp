// PDN texts as they are found in real archives, one small file per problem
// (tests/data/pdn-cases), and the choice among capture routes.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/fen.h"
#include "game/pdn.h"
#include "rules/movegen.h"
#include "test_games.h"

namespace kelvra {
namespace {

const std::string kCases = std::string(KELVRA_TEST_DATA) + "/pdn-cases/";

int MainLineMoves(const TGame& game) {
  int n = 0;
  for (auto c = GetChildren(game, 0); !c.empty(); c = GetChildren(game, c.front())) ++n;
  return n;
}

int MainMove(const TGame& game, int ply) {
  int node = 0;
  for (int i = 0; i < ply; ++i) node = GetChildren(game, node).front();
  return node;
}

struct Expected {
  bool complete;
  int moves;  // half-moves of the main line
  std::function<void(const TGame&)> check = [](const TGame&) {};
};

struct Case {
  std::string file;
  std::uint8_t default_type;
  std::vector<Expected> games;
};

TEST(PdnCases, FilesFromTheWildReadWhole) {
  const std::vector<Case> cases = {
      {"A-split-move.pdn", kRussian, {{true, 8}}},
      {"B-literal-r.pdn",
       kRussian,
       {{true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.WhiteName, "A");
           EXPECT_EQ(g.BlackName, "B");
           EXPECT_EQ(g.Header.Result, kResultWhiteWins);
         }}}},
      {"C-one-line.pdn",
       kRussian,
       {{true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.Tournament, "e1");
           EXPECT_EQ(g.BlackName, "B");
           EXPECT_EQ(g.Header.Result, kResultWhiteWins);
         }},
        {true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.Tournament, "e2");
           EXPECT_EQ(g.WhiteName, "C");
           EXPECT_EQ(g.Header.Result, kResultBlackWins);
         }}}},
      {"D-glued-tag.pdn",
       kRussian,
       {{true, 2, [](const TGame& g) { EXPECT_EQ(g.Tournament, "e1"); }},
        {true, 2, [](const TGame& g) { EXPECT_EQ(g.Tournament, "e2"); }}}},
      {"F-russian-numeric-fen.pdn",
       kInternational,
       {{true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.Header.TypeOfGame, kRussian);
           EXPECT_EQ(UnpackBoard(g.StartBoard), StartPosition(kRussian));
         }}}},
      {"G-result-4-6.pdn",
       kRussian,
       {{true, 2, [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultNone); }}}},
      {"H-move-suffix.pdn",
       kRussian,
       {{true, 4,
         [](const TGame& g) {
           EXPECT_EQ(g.Moves[static_cast<std::size_t>(MainMove(g, 1))].comm & 15, 4);  // ?!
           EXPECT_EQ(g.Moves[static_cast<std::size_t>(MainMove(g, 2))].comm & 15, 2);  // !
           EXPECT_EQ(g.Moves[static_cast<std::size_t>(MainMove(g, 3))].comm & 15, 0);
         }}}},
      {"I-italian-tags.pdn",
       kRussian,
       {{true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.Header.TypeOfGame, kItalian);
           EXPECT_EQ(g.WhiteName, "A");
           EXPECT_EQ(g.BlackName, "B");
           EXPECT_EQ(g.Header.Result, kResultWhiteWins);
           EXPECT_EQ(g.Site, "");  // "Apertura" is the opening, not the site
         }}}},
      {"J-date-month.pdn",
       kRussian,
       {{true, 2,
         [](const TGame& g) {
           EXPECT_EQ(g.Header.Date, (TGameDate{0, 10, 2004}));
         }}}},
      {"K-timecontrol.pdn",
       kRussian,
       {{true, 2, [](const TGame& g) { EXPECT_EQ(g.Site, "https://lidraughts.org/001NahOY"); }}}},
      {"L-utf8-names.pdn", kRussian, {{true, 2}}},
      {"O-no-gametype.pdn", kInternational, {{true, 4}}},
      {"O-no-gametype.pdn", kRussian, {{false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TPdnReader reader(kCases + c.file);
    ASSERT_TRUE(reader.IsOpen());
    TPdnGameText text;
    std::size_t n = 0;
    for (; reader.NextGame(text); ++n) {
      ASSERT_LT(n, c.games.size()) << "more games than expected";
      SCOPED_TRACE("game " + std::to_string(n + 1));
      TGame game;
      TPdnStop stop;
      EXPECT_EQ(ReadPDNGame(text, c.default_type, game, {}, &stop), c.games[n].complete)
          << DescribeStop(game, stop);
      EXPECT_EQ(MainLineMoves(game), c.games[n].moves);
      // Every move read is legal by the move generator.
      EXPECT_FALSE(ValidateMoveTree(game, true));
      c.games[n].check(game);
    }
    EXPECT_EQ(n, c.games.size());
  }
}

TEST(PdnCases, UnreadableGamesSayWhereAndWhy) {
  struct Stop {
    std::string moves;
    std::string said;
  };
  const std::vector<Stop> stops = {
      {"1. 32-28 19-23 2. 28x19 14x23 3. 1x12 *", "no legal move 3. 1x12"},
      {"1. 32-28 19-23 2. 28x19 bad", "not a move 2... bad"},
      {"1. 32-28 19-23 2. 28x19 14x23 2-0 37-32", "text after the result 3. 37-32"},
      {"1. 32-28 19-23 2. 28x19 14x23 3. 46-41", "no legal move 3. 46-41"},
      {"bad 32-28", "not a move 1. bad"},
      {"1. 32-28 (1. 1x12) 19-23", "no legal move 1. 1x12"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.moves);
    TGame game;
    TPdnStop stop;
    EXPECT_FALSE(ReadPDNGame({{}, s.moves, false}, kInternational, game, {}, &stop));
    EXPECT_EQ(DescribeStop(game, stop), s.said);
    // The same is told again from the record alone (as the database check does).
    const auto again = DiagnoseUnread(game);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(DescribeStop(game, *again), s.said);
  }
}

// Splits an exported game back into tag lines and move text.
TPdnGameText Split(const std::string& pdn) {
  TPdnGameText text;
  std::size_t at = 0;
  while (at < pdn.size()) {
    auto end = pdn.find("\r\n", at);
    if (end == std::string::npos) end = pdn.size();
    const std::string line = pdn.substr(at, end - at);
    at = end + 2;
    if (line.size() > 1 && line.front() == '[' && line.back() == ']')
      text.tags.push_back(line);
    else
      text.moves += line + (!line.empty() && line.back() == ' ' ? "" : " ");
  }
  return text;
}

TEST(PdnCases, UnreadMarkSurvivesExportAndReading) {
  const std::vector<std::string> texts = {
      "1. 32-28 19-23 2. 28x19 14x23 3. 1x12 { a {nested} note } & 4. 33-28 *",
      "{ before } 1x12 32-28 19-23",  // stopped at the first move
      "1. 32-28 ( 1. 31-27 } junk ) 19-23",
  };
  for (const std::string& moves : texts) {
    SCOPED_TRACE(moves);
    TGame first;
    TPdnStop stop1;
    ASSERT_FALSE(ReadPDNGame({{"[GameType \"20\"]"}, moves, false}, kRussian, first, {}, &stop1));
    TGame again = first;
    for (int round = 0; round < 2; ++round) {
      const std::string pdn = ExportGamePDN(again);
      TGame back;
      TPdnStop stop2;
      EXPECT_FALSE(ReadPDNGame(Split(pdn), kRussian, back, {}, &stop2)) << pdn;
      EXPECT_NE(back.Header.Flags & kFlagDeleted, 0);
      EXPECT_EQ(MainLineMoves(back), MainLineMoves(first));
      const int node = UnreadNode(back);
      ASSERT_EQ(node, UnreadNode(first)) << pdn;
      EXPECT_EQ(back.CommentsAft[static_cast<std::size_t>(node)],
                first.CommentsAft[static_cast<std::size_t>(node)]);
      EXPECT_EQ(DescribeStop(back, stop2), DescribeStop(first, stop1));
      again = back;
    }
  }
}

// A capture written by its start and end where the routes take different
// men: the route after which the next move is legal is the one read. The
// positions are found with the move generator among random positions with
// kings, so the test depends on no hand-made diagram.
TEST(PdnCases, ShortCaptureTakesTheRouteThatKeepsTheGameLegal) {
  std::mt19937 rng(17);
  int found = 0;
  for (int attempt = 0; attempt < 20000 && found < 5; ++attempt) {
    const std::uint8_t type = attempt % 2 ? kInternational : kRussian;
    const TBoard board = GeneratePosition(3, 6, 2, 1, type, rng);
    TMoveList legal, reply;
    GenerateMoves(board, false, legal, type);
    for (std::size_t a = 0; a < legal.size() && found < 5; ++a) {
      for (std::size_t b = a + 1; b < legal.size(); ++b) {
        const TMove &first = legal[a], &second = legal[b];
        if (first.lt == 0 || first.Start() != second.Start() ||
            first.Destination() != second.Destination())
          continue;
        TBoard after_first = board, after_second = board;
        MakeMove(first, after_first, type);
        MakeMove(second, after_second, type);
        if (after_first == after_second) continue;
        // A reply legal after the second route only.
        TMoveList replies_first;
        GenerateMoves(after_first, true, replies_first, type);
        GenerateMoves(after_second, true, reply, type);
        for (const TMove& r : reply) {
          const std::string r_text = MoveToText(r, type, kStyleFull, "x");
          bool also_first = false;
          for (const TMove& q : replies_first)
            also_first |= MoveToText(q, type, kStyleFull, "x") == r_text;
          if (also_first) continue;
          const std::string short_text = SquareName(first.Start(), type, true) + "x" +
                                         SquareName(first.Destination(), type, true);
          TGame game;
          const std::string fen = WriteFEN(board, false, type);
          const std::string type_tag =
              "[GameType \"" + std::to_string(PdnGameTypeNumber(type)) + "\"]";
          SCOPED_TRACE(fen + " " + short_text + " " + r_text);
          EXPECT_TRUE(ReadPDNGame({{type_tag, fen}, short_text + " " + r_text, false}, type, game));
          ASSERT_EQ(MainLineMoves(game), 2);
          TBoard read = board;
          MakeMove(game.Moves[static_cast<std::size_t>(MainMove(game, 1))], read, type);
          EXPECT_EQ(read, after_second);
          ++found;
          break;
        }
        break;
      }
    }
  }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace kelvra
