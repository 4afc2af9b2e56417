// The parameter files shipped in data/EvalFunc: one per game type, readable,
// stable under a write-read round trip, and scoring positions soundly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/eval.h"
#include "game/fen.h"
#include "rules/maskgen.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Reads the shipped file for the type from KELVRA_DATA_DIR. A failed read is reported with its
// line, and the caller still gets whatever was read.
std::unique_ptr<TEvalFuncNew> LoadDefault(std::uint8_t type) {
  auto f = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus status = ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, type), *f);
  EXPECT_TRUE(status.ok()) << GameTypeName[type] << ": line " << status.error_line << ": "
                           << status.error;
  return f;
}

// Positions reached by random play from the start position (White to move).
std::vector<TBitBoard64> Playouts(std::uint8_t type, int count, int plies) {
  // Seeding with the type makes each type's playouts the same on every run.
  std::mt19937_64 gen(type);
  std::vector<TBitBoard64> positions;
  TMaskMoveList moves;
  while (static_cast<int>(positions.size()) < count) {
    TBitBoard64 p = BoardToBit64(StartPosition(type), type);
    // The loop stops early when no move is generated, so a position can have fewer than plies
    // moves.
    for (int ply = 0; ply < plies && GenerateMaskMoves(p, type, moves) > 0; ++ply) {
      // Each entry of moves is used as a whole position, and the choice is the generator value
      // modulo the move count.
      p = moves[static_cast<int>(gen() % static_cast<std::uint64_t>(moves.size()))];
      // Mirroring after each move puts the side now to move in White's place, which gives the
      // "White to move" form described above.
      MirrorMasks(p, type);
    }
    positions.push_back(p);
  }
  return positions;
}

class DefaultParams : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(DefaultParams, ReadsCleanlyWithSoundValues) {
  const std::uint8_t type = GetParam();
  const auto f = LoadDefault(type);
  EXPECT_FALSE(f->Name.empty());
  for (int s = 0; s < kStages; ++s) {
    // The man value is the unit of 100. A king must be worth more, and the stage thresholds must
    // strictly decrease from stage 0 to stage 3.
    EXPECT_EQ(f->P(s, kParamManValue), 100) << "stage " << s;
    EXPECT_GT(f->P(s, kParamKingValue), 100) << "stage " << s;
    if (s < 3) {
      EXPECT_GT(f->P(s, kParamStagePieces), f->P(s + 1, kParamStagePieces));
    }
  }
  // Only types with a mask layout are required to have patterns and derived tables.
  if (HasMaskLayout(type)) {
    EXPECT_GT(f->Size, 0);
    EXPECT_GT(f->RealSize, 0);
    // No square value outside the board.
    for (int s = 0; s < kStages; ++s)
      for (int p = 0; p < 64; ++p)
        if (!(GameTypeRules[type].BitMask >> p & 1)) {
          // Bits outside the type's BitMask are not squares of the board, so their tables must
          // hold 0.
          EXPECT_EQ(f->WhiteFields[s][p], 0);
          EXPECT_EQ(f->BlackFields[s][p], 0);
        }
  }
}

TEST_P(DefaultParams, WriteReadRoundTrip) {
  const std::uint8_t type = GetParam();
  const auto f = LoadDefault(type);
  // The process id and type name keep parallel runs and the different instantiations from writing
  // the same file.
  const fs::path path =
      fs::temp_directory_path() / ("kelvra_default_" + std::to_string(::getpid()) + "_" +
                                   std::string(GameTypeName[type]) + ".eng");
  ASSERT_TRUE(WriteEngine(path, *f));
  auto g = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus status = ReadEngine(path, *g);
  fs::remove(path);
  ASSERT_TRUE(status.ok()) << status.error_line << ": " << status.error;
  EXPECT_EQ(g->Name, f->Name);
  EXPECT_EQ(g->Patt, f->Patt);
  EXPECT_EQ(g->Param, f->Param);
  EXPECT_EQ(g->w, f->w);
  EXPECT_EQ(g->b, f->b);
  EXPECT_EQ(g->c, f->c);
  // Comparing the written text also catches any field that the checks above do not cover.
  EXPECT_EQ(EngineFileText(*g), EngineFileText(*f));
}

// The types whose positions have a 64-bit form and are evaluated.
class DefaultParamsOnMasks : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(DefaultParamsOnMasks, ScoresAreSymmetricAndFavourMaterial) {
  const std::uint8_t type = GetParam();
  const auto f = LoadDefault(type);
  const TBitBoard64 start = BoardToBit64(StartPosition(type), type);
  // The start position is symmetric, so at ply 1 it must score exactly 0.
  EXPECT_EQ(Evaluate(start, 1, GetStage(start, *f), type, *f), 0);

  // The same position seen from the other side scores the opposite.
  for (const TBitBoard64& p : Playouts(type, 200, 20)) {
    // A side without pieces gets a ply-based lost score instead of a mirrored one, as the eval
    // tests show, so such positions are skipped.
    if (p.w == 0 || p.b == 0) continue;
    TBitBoard64 m = p;
    MirrorMasks(m, type);
    // Mirroring keeps the piece count, so both sides are evaluated in the same stage.
    const int stage = GetStage(p, *f);
    EXPECT_EQ(Evaluate(p, 1, stage, type, *f), -Evaluate(m, 1, stage, type, *f));
  }

  // One man less than the opponent is clearly worse, whatever the square.
  for (std::uint64_t rest = start.b; rest; rest &= rest - 1) {
    TBitBoard64 p = start;
    p.b &= ~(rest & -rest);
    // The bound of 60, below the man value of 100, leaves room for square and pattern values.
    EXPECT_GT(Evaluate(p, 1, GetStage(p, *f), type, *f), 60);
  }
}

std::string TypeName(const ::testing::TestParamInfo<std::uint8_t>& param) {
  return std::string(GameTypeName[param.param]);
}

// Covers type numbers 1 to 12 and names each instance after GameTypeName.
INSTANTIATE_TEST_SUITE_P(AllTypes, DefaultParams, ::testing::Range<std::uint8_t>(1, 13), TypeName);
INSTANTIATE_TEST_SUITE_P(MaskTypes, DefaultParamsOnMasks,
                         ::testing::Values(kRussian, kEnglish, kBrazilian, kPool, kItalian,
                                           kInternational, kCzech, kSpanish, kSpantsiretti, kThai),
                         TypeName);

}  // namespace
}  // namespace kelvra
