#include "game/pdn.h"
#include "common/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/fen.h"
#include "game/text.h"
#include "rules/movegen.h"
#include "test_games.h"

namespace kelvra {
namespace {

using kelvra::testing::Slurp;

using testing::NewGame;
using testing::RandomGame;

// Reads a game the way the importer does: tags, then the move text.
TGame Read(const std::vector<std::string>& tags, const std::string& moves,
           std::uint8_t default_type = kInternational) {
  TGame game;
  ReadPDNGame({tags, moves, false}, default_type, game);
  return game;
}

std::vector<std::string> MainLine(const TGame& game) {
  std::vector<std::string> texts;
  for (auto c = GetChildren(game, 0); !c.empty(); c = GetChildren(game, c.front()))
    texts.push_back(MoveToText(game.Moves[static_cast<std::size_t>(c.front())],
                               game.Header.TypeOfGame, kStyleFull, "x"));
  return texts;
}

std::vector<int> Captured(const TMove& m) {
  std::vector<int> squares;
  for (int i = 1; i <= m.lt; ++i) squares.push_back(m.mv[static_cast<std::size_t>(2 * i - 1)]);
  std::sort(squares.begin(), squares.end());
  return squares;
}

// Compares two trees node by node in continuation order: moves, signs (the
// position sign "x" is not written), comments.
void ExpectSameTree(const TGame& a, int na, const TGame& b, int nb) {
  const auto ca = GetChildren(a, na), cb = GetChildren(b, nb);
  ASSERT_EQ(ca.size(), cb.size()) << "node " << na;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    const TMove& ma = a.Moves[static_cast<std::size_t>(ca[i])];
    const TMove& mb = b.Moves[static_cast<std::size_t>(cb[i])];
    // Two routes of one capture with the same start, end and captured men
    // are the same move in writing; either may come back.
    ASSERT_EQ(ma.lt, mb.lt);
    ASSERT_EQ(ma.Start(), mb.Start());
    ASSERT_EQ(ma.Destination(), mb.Destination());
    ASSERT_EQ(Captured(ma), Captured(mb));
    ASSERT_EQ(ma.flags, mb.flags);
    const int pos_a = ma.comm >> 4;
    EXPECT_EQ(ma.comm & 15, mb.comm & 15);
    EXPECT_EQ(pos_a == 6 ? 0 : pos_a, mb.comm >> 4);
    EXPECT_EQ(a.CommentsBef[static_cast<std::size_t>(ca[i])],
              b.CommentsBef[static_cast<std::size_t>(cb[i])]);
    EXPECT_EQ(a.CommentsAft[static_cast<std::size_t>(ca[i])],
              b.CommentsAft[static_cast<std::size_t>(cb[i])]);
    ExpectSameTree(a, ca[i], b, cb[i]);
  }
}

// Splits an exported game back into tag lines and move text.
TPdnGameText Split(const std::string& pdn) {
  TPdnGameText text;
  std::istringstream in(pdn);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']')
      text.tags.push_back(line);
    else
      text.moves += line + (!line.empty() && line.back() == ' ' ? "" : " ");
  }
  return text;
}

TEST(ExportGamePDN, WritesTagsMovesVariationsCommentsAndGlyphs) {
  TGame game = NewGame(kInternational);
  game.WhiteName = "A";
  game.BlackName = "B";
  game.Tournament = "Ev";
  game.Header.Round = 2;
  game.Header.Subround = 1;
  game.Header.Date = {3, 7, 2005};
  game.Header.Result = kResultDraw;
  game.Header.White.Rating = 2300;
  auto add = [&](int parent, std::string_view text) {
    GoToMove(game, parent);
    return AddMove(game, *MatchMoveText(text, game.CurBoard, game.SideToMove == black, 6), parent,
                   true);
  };
  const int m1 = add(0, "32-28");
  const int m2 = add(m1, "18-23");
  add(add(add(m1, "19-23"), "28x19"), "14x23");
  add(m2, "37-32");
  game.CommentsAft[static_cast<std::size_t>(m1)] = "good";
  SetAnnotation(game, m1, 1, 2);
  SetAnnotation(game, m2, 2, 1);
  EXPECT_EQ(ExportGamePDN(game),
            "[White \"A\"]\r\n[Black \"B\"]\r\n[ELO1 \"2300\"]\r\n[Event \"Ev\"]\r\n"
            "[Site \"\"]\r\n[Round \"2.1\"]\r\n[Date \"2005.7.3\"]\r\n[Result \"1-1\"]\r\n"
            "[GameType \"20\"]\r\n\r\n"
            "1. 32-28 { good } $1 18-23 $16 ( 19-23 2. 28x19 14x23 ) 2. 37-32 1-1\r\n\r\n");

  TPdnOptions italian;
  italian.notation.UseItalPDN = true;
  italian.result_style = 0;
  game.Header.TypeOfGame = kEnglish;  // English writes the first player under "Black"
  const std::string text = ExportGamePDN(game, italian);
  EXPECT_EQ(text.substr(0, 26), "[Nero \"A\"]\r\n[Bianco \"B\"]\r\n");
  for (const char* tag :
       {"[Dati \"Ev\"]", "[Localita \"\"]", "[Turno \"2.1\"]", "[Anno \"2005.7.3\"]",
        "[Esito \"1/2-1/2\"]", "[GameType \"21\"]", "[Setup \"1\"]", "[Posizione \""})
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
}

TEST(ExportGamePDN, WrapsTheMoveTextAtTheFirstBlankAfter70Characters) {
  std::mt19937 rng(11);
  const TGame game = RandomGame(kInternational, 120, rng, true);
  const std::string pdn = ExportGamePDN(game);
  const auto body = pdn.find("\r\n\r\n") + 4;
  std::istringstream in(pdn.substr(body));
  int lines = 0;
  for (std::string line; std::getline(in, line) && line != "\r";) {
    line.pop_back();  // CR
    ++lines;
    if (line.size() > 71) {
      // Only a line without a blank after position 70 may be longer.
      EXPECT_EQ(line.find(' ', 70), line.size() - 1) << line;
    }
    if (in.peek() != '\r') {
      EXPECT_EQ(line.find(' ', 70), line.size() - 1) << line;
    }
  }
  EXPECT_GT(lines, 3);
}

// Both the program's own forms and the standard's forms read back whole.
TEST(PdnRoundTrip, GameToPdnToGameKeepsTreeSignsAndComments) {
  std::mt19937 rng(5);
  for (const bool standard : {false, true}) {
    TPdnOptions options;
    options.standard = standard;
    for (std::uint8_t type = 1; type <= kGameTypeCount; ++type) {
      for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(std::string(GameTypeName[type]) + " game " + std::to_string(i) +
                     (standard ? " standard" : ""));
        TGame game = RandomGame(type, 80, rng, true);
        game.WhiteName = "White " + std::to_string(i);
        game.BlackName = "Black";
        game.Site = "Site";
        game.Header.Result = static_cast<std::uint8_t>(i % 6);
        game.Header.Date = {static_cast<std::uint8_t>(1 + i),
                            static_cast<std::uint8_t>(standard && i % 2 ? 0 : 12), 1999};
        game.Header.Round = i;
        if (i == 3) {
          // A set-up position with Black to move.
          TBoard board = GeneratePosition(4, 4, 1, 1, type, rng);
          game = NewGame(type);
          game.StartBoard = PackBoard(board);
          game.Header.FirstMove = black;
          GoToMove(game, 0);
          TMoveList legal;
          GenerateMoves(game.CurBoard, true, legal, type);
          if (!legal.empty()) AddMove(game, legal.front(), 0, true);
        }
        const std::string pdn = ExportGamePDN(game, options);
        if (standard) {
          // No square number with a leading zero, and a padded date.
          const std::string moves = pdn.substr(pdn.find("\r\n\r\n"));
          for (std::size_t at = moves.find("0"); at != std::string::npos;
               at = moves.find("0", at + 1))
            EXPECT_FALSE(std::string(" -x").find(moves[at - 1]) != std::string::npos &&
                         at + 1 < moves.size() &&
                         std::isdigit(static_cast<unsigned char>(moves[at + 1])))
                << moves;
          if (i != 3) {  // game 3 starts from a set-up position with an empty header
            EXPECT_NE(pdn.find(i % 2 ? "1999.\?\?.0" : "1999.12.0"), std::string::npos) << pdn;
          }
        }
        const TPdnGameText text = Split(pdn);
        TGame back;
        TPdnStop stop;
        ASSERT_TRUE(ReadPDNGame(text, kRussian, back, {}, &stop))
            << DescribeStop(back, stop) << "\n"
            << text.moves;
        EXPECT_EQ(back.Header.TypeOfGame, type);
        EXPECT_EQ(back.StartBoard, game.StartBoard);
        EXPECT_EQ(back.Header.FirstMove, game.Header.FirstMove);
        EXPECT_EQ(back.Header.Result, game.Header.Result);
        EXPECT_EQ(back.Header.Date, game.Header.Date);
        EXPECT_EQ(back.Header.Round, game.Header.Round);
        EXPECT_EQ(back.WhiteName, game.WhiteName);
        EXPECT_EQ(back.BlackName, game.BlackName);
        EXPECT_EQ(back.Site, game.Site);
        ExpectSameTree(game, 0, back, 0);
        // Writing the read game again gives the same text.
        EXPECT_EQ(ExportGamePDN(back, options), pdn);
      }
    }
  }
}

TEST(PdnRoundTrip, CapturesWithOneStartAndEndButTwoRoutesComeBackExactly) {
  // Search random positions for a king capture that shares its start and
  // end square with another capture taking other pieces.
  std::mt19937 rng(21);
  TMoveList legal;
  for (int tries = 0; tries < 200000; ++tries) {
    const TBoard board = GeneratePosition(0, 12, 2, 0, kInternational, rng);
    GenerateMoves(board, false, legal, kInternational);
    for (auto it = legal.begin(); it != legal.end(); ++it) {
      const TMove& m = *it;
      // An earlier move of the list with the same start and end takes other
      // pieces: reading "start x end" alone would give that one.
      const bool ambiguous = std::any_of(legal.begin(), it, [&](const TMove& o) {
        return o.lt > 0 && o.Start() == m.Start() && o.Destination() == m.Destination() &&
               Captured(o) != Captured(m);
      });
      if (m.lt == 0 || !ambiguous) continue;
      TGame game = NewGame(kInternational);
      game.StartBoard = PackBoard(board);
      GoToMove(game, 0);
      AddMove(game, m, 0, true);
      TGame back;
      ASSERT_TRUE(ReadPDNGame(Split(ExportGamePDN(game)), kInternational, back));
      ASSERT_EQ(back.Header.LastMove, 1);
      EXPECT_EQ(back.Moves[1].mv, m.mv);
      return;
    }
  }
  FAIL() << "no position with an ambiguous capture found";
}

TEST(ParsePDNTag, DatesResultsNamesAndNumbers) {
  struct Case {
    std::vector<std::string> tags;
    std::function<void(const TGame&)> check;
  };
  const std::vector<Case> cases = {
      {{"[Date \"2005.07.03\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{3, 7, 2005}));
       }},
      {{"[Date \"03.07.2005\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{3, 7, 2005}));
       }},
      {{"[Date \"2005-07-03\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{3, 7, 2005}));
       }},
      {{"[Date \"2005\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{0, 0, 2005}));
       }},
      {{"[Date \"????.??.??\"]"}, [](const TGame& g) { EXPECT_EQ(g.Header.Date, (TGameDate{})); }},
      {{"[Date \"2004.10\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{0, 10, 2004}));
       }},
      {{"[Date \"03.07.20\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{3, 7, 2020}));
       }},
      {{"[Date \"2004.10.27 - 2004.11.01\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{27, 10, 2004}));
       }},
      {{"[Data \"1999.??.??\"]", "[Evento \"Coppa\"]", "[Luogo \"Roma\"]", "[Turno \"4\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Date, (TGameDate{0, 0, 1999}));
         EXPECT_EQ(g.Tournament, "Coppa");
         EXPECT_EQ(g.Site, "Roma");
         EXPECT_EQ(g.Header.Round, 4);
       }},
      {{"[Event \"say \\\"hi\\\"\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Tournament, "say \"hi\""); }},
      {{"[Date \"3000.1.1\"]"}, [](const TGame& g) { EXPECT_EQ(g.Header.Date.Year, 2100); }},
      {{"[Result \"1-0\"]", "[Termination \"time forfeit\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultWhiteWins); }},
      {{"[Termination \"time forfeit\"]", "[Result \"1-0\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultWhiteOnTime); }},
      {{"[Termination \"normal\"]", "[Result \"0 - 2\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultBlackWins); }},
      {{"[Result \"1/2-1/2\"]"}, [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultDraw); }},
      {{"[Result \"win\"]"}, [](const TGame& g) { EXPECT_EQ(g.Header.Result, kResultNone); }},
      {{"[Black \"First\"]", "[White \"Second\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.WhiteName, "First");
         EXPECT_EQ(g.BlackName, "Second");
       }},
      {{"[Round \"3.2\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.Round, 3);
         EXPECT_EQ(g.Header.Subround, 2);
       }},
      {{"[Round \"300\"]"}, [](const TGame& g) { EXPECT_EQ(g.Header.Round, 300 & 255); }},
      {{"[GameType \"25,W,8,8,A1,0\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Header.TypeOfGame, kRussian); }},
      {{"[GameType \"99\"]"},
       [](const TGame& g) { EXPECT_EQ(g.Header.TypeOfGame, kInternational); }},
      {{"[Event \"Final, game 7\"]", "[Site \"Riga\"]", "[TimeControl \"40/2h\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Tournament, "Final, game x");
         EXPECT_EQ(g.Site, "Riga");  // the record has no field for a time control
       }},
      {{"[Event \"?\"]", "[Site \"?\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Tournament, "");
         EXPECT_EQ(g.Site, "");
       }},
      {{"[Event= \"Cup\"]", "[Round 5]", "[WHITE \"W\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Tournament, "Cup");
         EXPECT_EQ(g.Header.Round, 5);
         EXPECT_EQ(g.WhiteName, "W");
       }},
      {{"[WhiteElo \"2400\"]", "[BlackRating \"2350\"]"},
       [](const TGame& g) {
         EXPECT_EQ(g.Header.White.Rating, 2400);
         EXPECT_EQ(g.Header.Black.Rating, 2350);
       }},
      {{"[GameType \"21\"]", "[WhiteElo \"2400\"]", "[ELO2 \"2100\"]"},
       [](const TGame& g) {
         // English: the player called White is the second player.
         EXPECT_EQ(g.Header.Black.Rating, 2400);
         EXPECT_EQ(g.Header.White.Rating, 0);
       }},
      {{"[FEN \"B:W31-50:B1-20\"]"},
       [](const TGame& g) {
         const TPieceCount c = CountPieces(UnpackBoard(g.StartBoard));
         EXPECT_EQ(c.WhiteMen, 20);
         EXPECT_EQ(c.BlackMen, 20);
         EXPECT_EQ(g.Header.FirstMove, black);
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].tags.front());
    cases[i].check(Read(cases[i].tags, ""));
  }
}

TEST(ParsePDNMoves, AcceptedAndRefusedMoveTexts) {
  struct Case {
    std::uint8_t type;
    std::string moves;
    bool complete;
    std::vector<std::string> main_line;
  };
  const std::vector<Case> cases = {
      {kRussian, "1. c3-d4 1... d6-c5 *", true, {"c3-d4", "d6-c5"}},
      {kRussian, "1. c3-d4 1...d6-c5", false, {"c3-d4"}},
      {kRussian, "1.c3-d4 d6-c5 2.b2-c3", true, {"c3-d4", "d6-c5", "b2-c3"}},
      {kRussian, "1. C3-D4 2-0", true, {"c3-d4"}},
      {kInternational, "32-28 19-23 28x23x19", true, {"32-28", "19-23", "28x19"}},
      {kInternational,
       "32-28 {a {b} c} 19-23 $1 $99 (18-23) 28x19 1-0",
       true,
       {"32-28", "19-23", "28x19"}},
      {kInternational, "32-28 zz-yy 37-32", false, {"32-28"}},
      {kInternational, "((((((32-28", true, {}},
      {kRussian, "c3>d4 f6>e5 1. d4xf6 g7xe5", true, {"d4xf6", "g7xe5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves);
    TGame game = Read({}, c.moves, c.type);
    EXPECT_EQ((game.Header.Flags & kFlagDeleted) == 0, c.complete);
    if (c.moves != "((((((32-28") {
      EXPECT_EQ(MainLine(game), c.main_line);
    }
  }
}

TEST(ParsePDNMoves, CommentsGlyphsAndTheUnreadableRest) {
  TGame game = Read({},
                    "{ start } 32-28 { after } $3 $18 ( { first } 31-27 { side } ) 19-23 "
                    "28x19 bad 14x23");
  ASSERT_EQ(game.Header.LastMove, 4);
  EXPECT_EQ(game.CommentsBef[1], "start");
  EXPECT_EQ(game.CommentsAft[1], "after");
  EXPECT_EQ(game.Moves[1].comm, 1 + 16 * 1);
  EXPECT_EQ(game.CommentsBef[2], "first");
  EXPECT_EQ(game.CommentsAft[2], "side");
  EXPECT_FALSE(game.Moves[2].main);
  EXPECT_EQ(game.CommentsAft[4], "* bad 14x23");
  EXPECT_NE(game.Header.Flags & kFlagDeleted, 0);
}

TEST(ParsePDNMoves, SurvivesHostileText) {
  std::vector<std::string> texts = {std::string(100000, '('),
                                    "{ never closed 32-28",
                                    std::string(50000, '{') + "32-28",
                                    "$",
                                    "$99999999999999",
                                    ")))) 32-28",
                                    std::string(1000, '.')};
  std::mt19937 rng(9);
  const std::string alphabet = "0123456789-x:.(){}$ abc*\n";
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (int k = 0; k < 200; ++k) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    TGame game = Read({"[FEN \"W:W1-50:B\"]"}, t);
    EXPECT_LE(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
    Read({}, t);
  }
}

class PdnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvra_pdn_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(PdnFiles, ReaderSplitsGamesAndConvertsUtf8) {
  // Blank lines first, CR LF endings, a UTF-8 name with a character that
  // Windows-1251 lacks.
  const std::string path = Write(
      "games.pdn",
      "\r\n\r\n[White \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xE4\xB8\xAD\"]\r\n[Black \"B\"]\r\n\r\n"
      "1. 32-28 19-23\r\n2. 28x19 *\r\n\r\n[White \"C\"]\r\n\r\n32-28\r\n");
  TPdnReader reader(path);
  ASSERT_TRUE(reader.IsOpen());
  TPdnGameText g;
  ASSERT_TRUE(reader.NextGame(g));
  EXPECT_EQ(g.tags.size(), 2u);
  EXPECT_EQ(g.tags[0], "[White \"\xC8\xE2\xE0\xED?\"]");  // "Иван?" in Windows-1251
  EXPECT_EQ(g.moves, " 1. 32-28 19-23 2. 28x19 * ");
  ASSERT_TRUE(reader.NextGame(g));
  EXPECT_EQ(g.tags, std::vector<std::string>{"[White \"C\"]"});
  EXPECT_FALSE(reader.NextGame(g));
  EXPECT_EQ(reader.Replaced(), 1u);

  // Games without tags, each ended by its result and a blank line.
  TPdnReader untagged(Write("untagged.pdn", "1. 32-28 19-23 2-0\n\n1. 33-28 17-21\n0-2\n\n"));
  ASSERT_TRUE(untagged.NextGame(g));
  EXPECT_EQ(text::Trim(g.moves), "1. 32-28 19-23 2-0");
  ASSERT_TRUE(untagged.NextGame(g));
  EXPECT_EQ(text::Trim(g.moves), "1. 33-28 17-21 0-2");
  EXPECT_FALSE(untagged.NextGame(g));

  // A Windows-1251 file stays as it is.
  TPdnReader cp(Write("cp.pdn", "[White \"\xC8\xE2\xE0\xED\"]\n\n32-28\n"));
  ASSERT_TRUE(cp.NextGame(g));
  EXPECT_EQ(g.tags[0], "[White \"\xC8\xE2\xE0\xED\"]");
  EXPECT_EQ(cp.Replaced(), 0u);
}

TEST_F(PdnFiles, ReaderCutsOverlongLinesAndMarksTheGame) {
  const std::string path =
      Write("long.pdn", "[White \"A\"]\n\n32-28 {" + std::string(TPdnReader::kMaxLine + 10, 'c') +
                            "}\n[White \"B\"]\n\n32-28\n");
  TPdnReader reader(path);
  TPdnGameText g;
  ASSERT_TRUE(reader.NextGame(g));
  EXPECT_TRUE(g.truncated);
  EXPECT_LE(g.moves.size(), TPdnReader::kMaxLine + 2);
  TGame game;
  EXPECT_FALSE(ReadPDNGame(g, kInternational, game));
  ASSERT_TRUE(reader.NextGame(g));
  EXPECT_FALSE(g.truncated);
  EXPECT_EQ(g.tags[0], "[White \"B\"]");
}

TEST_F(PdnFiles, RandomFilesReadWithoutHarm) {
  std::mt19937 rng(13);
  const std::string alphabet = "[]\"  \n\r{}()$.-x:0123456789abcWBK,=*/\xD0\xC8\xFF";
  const std::vector<std::string> tags = {"[FEN \"",    "[GameType \"", "[Date \"",
                                         "[Result \"", "[Round \"",    "[White \""};
  for (int i = 0; i < 40; ++i) {
    std::string bytes;
    for (int k = 0; k < 3000; ++k) {
      if (rng() % 50 == 0) bytes += "\n" + tags[rng() % tags.size()];
      bytes += alphabet[rng() % alphabet.size()];
    }
    const std::string path = Write("random" + std::to_string(i) + ".pdn", bytes);
    TPdnReader reader(path);
    TPdnGameText g;
    TGame game;
    int games = 0;
    while (reader.NextGame(g) && games < 10000) {
      ReadPDNGame(g, kInternational, game);
      ++games;
      EXPECT_LE(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
    }
    EXPECT_LE(reader.BytesRead(), reader.FileSize());
  }
}

TEST_F(PdnFiles, ConvertTextToPdnReadsHeadersResultsAndShiftedOpenings) {
  const std::string path = Write("list.txt",
                                 "Ivanov - Petrov 1-0\n"
                                 "1. c3-d4 f6-e5\n"
                                 "\n"
                                 "Sidorov Kuznetsov Cup \xED\xE8\xF7\xFC\xFF c3d4 f6e5\n"
                                 "1. d4xf6 g7x\xE5"
                                 "5\n");
  ASSERT_TRUE(ConvertTextToPDN(path));
  const std::string pdn = Slurp(path + ".pdn");
  EXPECT_EQ(pdn,
            "[Event \"\"]\r\n[White \"Ivanov\"]\r\n[Black \"Petrov\"]\r\n[Result \"1-0\"]\r\n\r\n"
            "1. c3-d4 f6-e5\r\n\r\n"
            "[Event \"Cup\"]\r\n[White \"Sidorov\"]\r\n[Black \"Kuznetsov\"]\r\n"
            "[Result \"1/2-1/2\"]\r\n\r\nc3>d4 f6>e5 \r\n1. d4xf6 g7xe5\r\n\r\n");
  // The second game reads back from its shifted opening.
  TPdnReader reader(path + ".pdn");
  TPdnGameText g;
  ASSERT_TRUE(reader.NextGame(g));
  ASSERT_TRUE(reader.NextGame(g));
  TGame game;
  EXPECT_TRUE(ReadPDNGame(g, kRussian, game));
  EXPECT_EQ(MainLine(game), (std::vector<std::string>{"d4xf6", "g7xe5"}));
  EXPECT_FALSE(ConvertTextToPDN((dir_ / "missing.txt").string()));
}

}  // namespace
}  // namespace kelvra
