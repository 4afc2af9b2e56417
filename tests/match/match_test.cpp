#include "match/match.h"
#include "common/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../play/play_test_util.h"
#include "db/database.h"
#include "db/openings.h"
#include "engine/eng_file.h"

namespace kelvra {
namespace {

using kelvra::testing::Slurp;

namespace fs = std::filesystem;

TEST(MatchScore, PointsPercentTextAndSides) {
  struct Case {
    std::initializer_list<int> results;  // result codes of games won by side 0 = the scored side
    int points, percent;
    const char* text;
  };
  for (const Case& c :
       {Case{{1, 2, 3}, 3, 50, "+1-1=1 (50%)"}, Case{{4, 4}, 4, 100, "+2-0=0 (100%)"},
        Case{{5, 2}, 1, 25, "+0-1=1 (25%)"}, Case{{}, 0, 0, "+0-0=0 (0%)"}}) {
    TMatchScore s;
    for (int r : c.results) s.Add(*Side0Outcome(r));
    EXPECT_EQ(s.Points(), c.points);
    EXPECT_EQ(s.Percent(), c.percent);
    EXPECT_EQ(MatchScoreText(s), c.text);
  }
  EXPECT_FALSE(Side0Outcome(0));
  TMatchScore s{3, 1, 2};
  EXPECT_EQ(s.Reversed().Points(), 2 * 1 + 2);
}

TEST(MatchScore, EloFromScores) {
  EXPECT_EQ(EloEstimate({5, 5, 10}).diff, 0);
  const TEloEstimate e = EloEstimate({60, 20, 20});  // 70%: about +147
  EXPECT_NEAR(e.diff, 147, 1);
  EXPECT_GT(e.margin, 40);
  EXPECT_LT(e.margin, 90);
  EXPECT_GT(EloEstimate({400, 0, 0}).diff, 900);  // capped, not infinite
  EXPECT_LT(EloEstimate({60, 20, 20}).margin, EloEstimate({6, 2, 2}).margin);
}

TEST(MatchTable, LayoutOfTheCrossTable) {
  const std::string table = CrossTable({"Russian", "F-1", "VeryLongNameOfASet"},
                                       {{0, 3, 10}, {1, 0, 4}, {2, 0, 0}}, {13, 5, 2});
  EXPECT_EQ(table,
            "       Russian    *   3  10 = 13\n"
            "           F-1    1   *   4 = 5\n"
            "VeryLongNameOfASet    2   0   * = 2\n");
}

TEST(MatchParentsTest, RangesByRound) {
  TBreedRandom random(3);
  for (int k = 0; k < 200; ++k) {
    const auto [a1, b1] = MatchParents(1, 7, random);
    EXPECT_TRUE(a1 >= 1 && a1 <= 6 && b1 >= 1 && b1 <= 6);
    EXPECT_EQ(MatchParents(1, 1, random), (std::pair<int, int>{1, 1}));
    const auto [a2, b2] = MatchParents(2, 7, random);
    EXPECT_TRUE(a2 >= 1 && a2 <= 2 && b2 >= 1 && b2 <= 4);
    const auto [a3, b3] = TournParents(3, 9, 6, random);
    EXPECT_TRUE(a3 >= 1 && a3 <= 3 && b3 >= 1 && b3 <= 6);
    // One candidate kept: the empty range 1..0 becomes the best one.
    EXPECT_EQ(TournParents(2, 5, 1, random), (std::pair<int, int>{1, 1}));
  }
}

class MatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("match");
    ASSERT_TRUE(MakeOpeningsDatabase((dir_ / "open").string(), {kRussian, 4, 3, 5}).ok);
    ASSERT_TRUE(openings_.Open((dir_ / "open.ksd").string(), false));
    ASSERT_TRUE(games_.Create((dir_ / "games").string()));
    driver_ = std::make_unique<TEngineDriver>(TEngineOptions{.hash_megabytes = 8});
    env_.driver = driver_.get();
    env_.level = 5;  // fast, deterministic games
    env_.type = kRussian;
    env_.control = PerMove(100);
    env_.openings = openings_.Size();
    env_.read_opening = [this](int n, TGame& g) { return openings_.ReadGame(n, false, g).ok(); };
    env_.store_game = [this](TGame& g) { return games_.WriteGame(g, 0, true).ok(); };
  }
  void TearDown() override {
    openings_.Close();
    games_.Close();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  TKelvraDB openings_, games_;
  std::unique_ptr<TEngineDriver> driver_;
  TMatchEnvironment env_;
};

TEST_F(MatchRun, PairsOfGamesFromEveryOpeningAddUp) {
  const TCandidate a{"A", testing::DefaultParams(kRussian), 0, nullptr};
  const TCandidate b{"B", testing::DefaultParams(kRussian), 0, nullptr};
  TMatchScore total;
  TGame opening;
  for (int n = 1; n <= env_.openings; ++n) {
    ASSERT_TRUE(env_.read_opening(n, opening));
    total += PlayPair(env_, opening, n, a, b, "t", "s");
  }
  // Three positions: six games, a score out of twelve, all stored with
  // their round and subround.
  EXPECT_EQ(total.Games(), 6);
  ASSERT_EQ(games_.Size(), 6);
  int points_a = 0;
  for (int g = 1; g <= 6; ++g) {
    TGame game;
    ASSERT_TRUE(games_.ReadGame(g, false, game));
    EXPECT_EQ(game.Header.Round, (g + 1) / 2);
    EXPECT_EQ(game.Header.Subround, 2 - g % 2);
    EXPECT_EQ(game.WhiteName, g % 2 ? "A" : "B");
    const int o = *Side0Outcome(game.Header.Result);
    points_a += (game.WhiteName == "A" ? o : -o) + 1;
  }
  EXPECT_EQ(points_a, total.Points());
}

TEST_F(MatchRun, TournamentWritesRoundFilesCandidatesAndTable) {
  TEnginesTournSettings settings;
  settings.folder = dir_;
  settings.total = 3;
  settings.best = 1;
  settings.games = 1;  // one of three positions, drawn at random
  settings.name_prefix = "T";
  settings.run_next = [](int round) { return round < 2; };
  auto reference = testing::DefaultParams(kRussian);
  const TEnginesTournResult r = RunEnginesTourn(env_, *reference, settings);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.ranking.size(), 3u);
  EXPECT_EQ(r.ranking[0].score + r.ranking[1].score + r.ranking[2].score, 2 * 2 * 3);
  for (const std::string& f :
       std::vector<std::string>{"Round1.txt", "Round2.txt", "Round1tb.txt", "T-1.eng", "T-2.eng",
                                reference->EvalFunc.Name + ".eng"})
    EXPECT_TRUE(fs::exists(dir_ / f)) << f;
  const std::string round = Slurp(dir_ / "Round2.txt");
  EXPECT_NE(round.find("Table after round 2, 1/1"), std::string::npos) << round;
  EXPECT_NE(round.find("\n1." + r.ranking[0].name + " = "), std::string::npos) << round;
  EXPECT_EQ(games_.Size(), 12);  // two rounds of three pairs
}

TEST_F(MatchRun, EnginesMatchOnAWorkerThreadStopsOnRequest) {
  TEnginesMatchSettings settings;
  settings.folder = dir_;
  settings.max_rounds = 1;
  std::atomic<bool> quit{false};
  env_.quit = &quit;
  int games = 0;
  env_.info = [&](const std::string&) {
    if (++games == 8) quit.store(true);  // after the first candidate and one pair more
  };
  auto reference = testing::DefaultParams(kRussian);
  driver_->StartTool([&] { RunEnginesMatch(env_, *reference, settings); });
  EXPECT_TRUE(driver_->EngineBusy());
  driver_->WaitIdle();
  EXPECT_TRUE(driver_->TakeEngineFinished());
  EXPECT_TRUE(driver_->Result().error.empty());
  // Candidate 1 played its six games (a score out of 12) and was written.
  const std::string round = Slurp(dir_ / "Round1.txt");
  EXPECT_NE(round.find("function 1\n"), std::string::npos) << round;
  EXPECT_NE(round.find("/12 ="), std::string::npos) << round;
  EXPECT_EQ(games_.Size(), 8);
}

TEST_F(MatchRun, BadCandidateFileStopsBeforeAnyGame) {
  std::ofstream(dir_ / "bad.eng") << "a name\n\n";  // a blank line is malformed
  for (const char* file : {"bad.eng", "missing.eng"}) {
    TEnginesTournSettings settings;
    settings.folder = dir_;
    settings.total = 3;
    settings.engines = {dir_ / "good.eng", dir_ / file};
    WriteEngine(dir_ / "good.eng", testing::DefaultParams(kRussian)->EvalFunc);
    const auto r = RunEnginesTourn(env_, *testing::DefaultParams(kRussian), settings);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(file), std::string::npos) << r.error;
  }
  EXPECT_EQ(games_.Size(), 0);
}

}  // namespace
}  // namespace kelvra
