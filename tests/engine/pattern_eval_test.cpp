// The learned evaluation: colour symmetry, its weights file and the fit.

#include "engine/pattern_eval.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "engine/engine_params.h"
#include "engine/train.h"
#include "io/bytes.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Random position of the type: `men` men and `kings` kings per side on
// distinct squares.
TBitBoard64 RandomPosition(std::uint8_t type, std::mt19937_64& rng, int men, int kings) {
  std::vector<int> bits;
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) bits.push_back(BitOf(s, type));
  std::shuffle(bits.begin(), bits.end(), rng);
  TBitBoard64 p;
  std::size_t k = 0;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < men + kings; ++i) {
      const std::uint64_t bit = 1ull << bits[k++];
      (side == 0 ? p.w : p.b) |= bit;
      if (i >= men) p.k |= bit;
    }
  return p;
}

TPatternWeights RandomWeights(std::uint8_t type, std::mt19937_64& rng) {
  TPatternWeights w = InitialPatternWeights(type);
  std::uniform_real_distribution<float> d(-40.0f, 40.0f);
  for (float& v : w.w) v += d(rng);
  w.Prepare();
  return w;
}

TEST(PatternEvaluation, MirroredTwinScoresTheNegatedValue) {
  std::mt19937_64 rng(5);
  for (std::uint8_t type = 1; type <= kGameTypeCount; ++type) {
    if (!HasMaskLayout(type)) continue;
    SCOPED_TRACE(GameTypeName[type]);
    const TPatternWeights w = RandomWeights(type, rng);
    const TPatternGeometry& g = *PatternGeometry(type);
    for (int i = 0; i < 200; ++i) {
      const TBitBoard64 p = RandomPosition(type, rng, 1 + i % 9, i % 3);
      const TBitBoard64 twin = Mirrored(p, GameTypeRules[type].MirrorShift);
      const int v = PatternEvaluate(w, p, 1);
      EXPECT_EQ(v, -PatternEvaluate(w, twin, 1));
      const double exact = PatternScore(g, w.w, p);
      EXPECT_NEAR(exact, -PatternScore(g, w.w, twin), 1e-3);
      // The search's integer form follows the exact score.
      if (std::abs(exact) < 1200) {
        EXPECT_NEAR(v, exact, 2.0);
      }
    }
  }
}

TEST(PatternEvaluation, InitialWeightsCountMaterial) {
  const TPatternWeights w = InitialPatternWeights(kInternational);
  TBitBoard64 p;
  p.w = (1ull << BitOf(20, kInternational)) | (1ull << BitOf(21, kInternational));
  p.b = 1ull << BitOf(40, kInternational);
  EXPECT_EQ(PatternEvaluate(w, p, 1), 100);
  p.k = 1ull << BitOf(20, kInternational);  // a king instead of a man
  EXPECT_EQ(PatternEvaluate(w, p, 1), 300);
  EXPECT_EQ(PatternEvaluate(w, TBitBoard64{0, p.b, 0}, 7), 7 - 2001);  // no pieces left
}

class WeightsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvra_kpw_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "Weights");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WeightsFile, RoundTripAndRefusals) {
  std::mt19937_64 rng(9);
  const TPatternWeights w = RandomWeights(kInternational, rng);
  const std::vector<std::uint8_t> good = EncodePatternWeights(w);
  TPatternWeights back;
  ASSERT_EQ(DecodePatternWeights(good, kInternational, back), "");
  EXPECT_EQ(back.w, w.w);
  EXPECT_EQ(back.region_fixed, w.region_fixed);
  EXPECT_EQ(back.scalar_fixed, w.scalar_fixed);

  const auto with_checksum = [](std::vector<std::uint8_t> b) {
    io::PutLE32(b.data() + 28, Crc32(std::span(b).subspan(32)));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"another type", good, kRussian, "weights of another game type (International)"});
  auto b = good;
  b.pop_back();
  cases.push_back({"truncated", b, kInternational, "truncated"});
  b = good;
  b.push_back(0);
  cases.push_back({"extra byte", b, kInternational, "longer than its weights"});
  b = good;
  b[1000] ^= 0x40;
  cases.push_back({"damaged weight", b, kInternational, "checksum mismatch"});
  b = good;
  b[4] = 2;
  cases.push_back({"newer version", b, kInternational, "version 2 (this program reads version 1)"});
  b = good;
  b[7] = 9;
  cases.push_back({"other layout", b, kInternational, "another feature layout"});
  b = good;
  io::PutLE32(b.data() + 32, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
  cases.push_back({"not a number", with_checksum(b), kInternational, "a weight out of range"});
  b = good;
  b[0] = 'X';
  cases.push_back({"other file", b, kInternational, "not a weights file"});
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
                   kInternational, "shorter than its header"});
  for (const Case& c : cases) {
    TPatternWeights out;
    EXPECT_EQ(DecodePatternWeights(c.bytes, c.type, out), c.error) << c.what;
    EXPECT_TRUE(out.w.empty()) << c.what;
  }

  // Through the program folder: a good file is used, a damaged one gives
  // generation 1 with a message, none keeps generation 2 on the parameter set.
  std::string error;
  const fs::path file = PatternWeightsFile(dir_, kInternational);
  ASSERT_TRUE(WritePatternWeights(file, w, error)) << error;
  TEngineParams params;
  params.Engine = kSearch2;
  EXPECT_EQ(LoadSearch2Weights(dir_, kInternational, params), "");
  ASSERT_NE(params.Weights, nullptr);
  EXPECT_EQ(params.Weights->w, w.w);
  fs::resize_file(file, fs::file_size(file) - 4);
  const std::string message = LoadSearch2Weights(dir_, kInternational, params);
  EXPECT_NE(message.find("truncated"), std::string::npos) << message;
  EXPECT_EQ(params.Engine, kMaskSearch);
  EXPECT_EQ(params.Weights, nullptr);
  fs::remove(file);
  params.Engine = kSearch2;
  EXPECT_EQ(LoadSearch2Weights(dir_, kInternational, params), "");
  EXPECT_EQ(params.Engine, kSearch2);
  EXPECT_EQ(params.Weights, nullptr);
}

// A self-play file keeps every finished game when a run is cut off in the
// middle of writing one, and goes on after them.
TEST_F(WeightsFile, SelfPlayFileDropsOnlyTheCutOffGame) {
  const fs::path file = dir_ / "games.ksp";
  std::mt19937_64 rng(3);
  std::vector<TSelfPlayGame> written;
  {
    TSelfPlayWriter writer;
    std::vector<std::uint32_t> done;
    ASSERT_EQ(writer.Open(file, kRussian, done), "");
    EXPECT_TRUE(done.empty());
    for (std::uint32_t n : {2u, 1u}) {
      TSelfPlayGame g{n, {}};
      for (int i = 0; i < 3; ++i)
        g.positions.push_back({RandomPosition(kRussian, rng, 5, 1),
                               static_cast<std::int16_t>(i * 10 - 10),
                               static_cast<std::int8_t>(i - 1)});
      ASSERT_EQ(writer.Append(g), "");
      written.push_back(g);
    }
  }
  {
    std::ofstream cut(file, std::ios::binary | std::ios::app);
    const char partial[12] = {3, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4};  // game 3: 5 positions announced
    cut.write(partial, sizeof partial);
  }
  std::vector<TSelfPlayGame> games;
  ASSERT_EQ(ReadSelfPlayFile(file, kRussian, games), "");
  ASSERT_EQ(games.size(), 2u);
  TSelfPlayWriter writer;
  std::vector<std::uint32_t> done;
  ASSERT_EQ(writer.Open(file, kRussian, done), "");
  EXPECT_EQ(done, (std::vector<std::uint32_t>{2, 1}));
  ASSERT_EQ(writer.Append({3, {written[0].positions[0]}}), "");
  games.clear();
  ASSERT_EQ(ReadSelfPlayFile(file, kRussian, games), "");
  ASSERT_EQ(games.size(), 3u);
  for (std::size_t g = 0; g < 2; ++g)
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(games[g].positions[i].pos, written[g].positions[i].pos);
      EXPECT_EQ(games[g].positions[i].score, written[g].positions[i].score);
      EXPECT_EQ(games[g].positions[i].result, written[g].positions[i].result);
    }
  EXPECT_EQ(games[2].number, 3u);
  games.clear();
  EXPECT_EQ(
      ReadSelfPlayFile(file, kInternational, games).find("another game type") != std::string::npos,
      true);
}

// Positions whose results follow from material and a back-rank man: a few
// epochs lower both losses, and the state saved midway resumes the fit.
TEST_F(WeightsFile, TinyTrainingRunLowersItsLoss) {
  std::mt19937_64 rng(11);
  std::vector<TSelfPlayGame> games;
  for (std::uint32_t n = 1; n <= 400; ++n) {
    TBitBoard64 p = RandomPosition(kRussian, rng, 3 + static_cast<int>(n % 4), 0);
    if (n % 3 == 0) p.b &= p.b - 1;  // White a man up
    if (n % 3 == 1) p.w &= p.w - 1;  // White a man down
    const int diff = std::popcount(p.w) - std::popcount(p.b);
    games.push_back({n, {{p, 0, static_cast<std::int8_t>(diff > 0 ? 1 : diff < 0 ? -1 : 0)}}});
  }
  TTrainOptions o;
  o.epochs = 6;
  o.batch = 32;
  o.score_share = 0;
  TTrainer trainer(kRussian, o);
  trainer.AddGames(games);
  const double before = trainer.ValidationLoss();
  TTrainEpoch first, e;
  ASSERT_TRUE(trainer.RunEpoch(nullptr, first));
  const fs::path state = dir_ / "fit.state";
  ASSERT_EQ(trainer.SaveState(state), "");
  TTrainer resumed(kRussian, o);
  ASSERT_EQ(resumed.LoadState(state), "");
  EXPECT_EQ(resumed.EpochsDone(), 1);
  resumed.AddGames(games);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(resumed.RunEpoch(nullptr, e));
  EXPECT_EQ(e.epoch, 6);
  EXPECT_LT(e.train_loss, first.train_loss);
  EXPECT_LT(e.validation_loss, before - 0.05);
  // The man is worth something positive in both phases.
  const TPatternGeometry& g = *PatternGeometry(kRussian);
  const int scalars = g.Regions() * kPatternRegionEntries;
  EXPECT_GT(resumed.Weights().w[static_cast<std::size_t>(scalars)], 0.0f);
  EXPECT_GT(resumed.Weights().w[static_cast<std::size_t>(g.PhaseWeights() + scalars)], 0.0f);
  // A stop request ends an epoch without counting it.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(resumed.RunEpoch(&stop, e));
  EXPECT_EQ(resumed.EpochsDone(), 6);
}

}  // namespace
}  // namespace kelvra
