#include "endgame/edb_gen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "edb_test_util.h"
#include "endgame/edb.h"
#include "endgame/edb_work.h"
#include "rules/maskgen.h"

namespace kelvra {
namespace {

using testing::BruteSolver;
using testing::EdbTempDir;
using testing::Position;
namespace fs = std::filesystem;

// The working array of a slice as the generator left it.
TArray LoadWorking(const fs::path& root, std::uint8_t type, bool mtw, const TSlice& s) {
  TArray a;
  a.mtw = mtw;
  const auto table = SharedMenTable(EdbBoardOf(type).squares);
  EXPECT_TRUE(MakeSliceShape(*table, s, a.shape));
  std::string error;
  EXPECT_TRUE(
      LoadWorkingFile(EdbWorkingPath(root, type, mtw, s), ArrayBytes(a.shape, mtw), a.data, error))
      << error;
  return a;
}

int Stored(const TArray& a, std::uint64_t i) {
  return a.mtw ? a.data[i] : WdlGet(a.data.data(), i);
}

// The WDL value of a distance.
int Wdl(int d) {
  return d == 0 ? 0 : (d % 2 ? 1 : 2);
}

struct GenCase {
  std::uint8_t type;
  const char* name;
};

void PrintTo(const GenCase& c, std::ostream* os) {
  *os << c.name;
}

class GenVsBrute : public EdbTempDir, public ::testing::WithParamInterface<GenCase> {};

// Every entry of every 2- and 3-piece working array (MTW and WDL) equals the
// brute-force minimax value, and every position the prober may ask for reads
// back the same value from the compressed files.
TEST_P(GenVsBrute, WorkingArraysAndFilesMatchMinimax) {
  const std::uint8_t type = GetParam().type;
  const BruteSolver brute(type, 3);
  const TEdbBoard board = EdbBoardOf(type);
  const auto table = SharedMenTable(board.squares);
  for (bool mtw : {true, false}) {
    const TEdbGenOptions options = Options(type, mtw);
    const TEdbGenResult result = EdbGenerateAll(options, 3);
    ASSERT_TRUE(result.ok) << result.message;
    TEndgameDb db;
    db.EDPath = options.root.string();
    std::uint64_t checked = 0, probed = 0;
    for (const TSlice& first : EdbGenerationOrder(type, 2, 3))
      for (const TSlice& s : {first, first.Mirror()}) {
        const TArray a = LoadWorking(options.root, type, mtw, s);
        for (std::uint64_t i = 0; i < a.shape.size; ++i) {
          TBitBoard64 p;
          if (!PositionOfIndex(board, a.shape, i, p)) continue;
          const int d = brute.Value(p);
          ASSERT_GE(d, 0);
          ASSERT_EQ(Stored(a, i), mtw ? d : Wdl(d))
              << (mtw ? "MTW " : "WDL ") << SliceText(s) << " index " << i;
          ++checked;
          const bool free =
              CanCaptureMasks(p, type) || (!mtw && CanCaptureMasks(Mirrored(p, board.shift), type));
          if (free) continue;
          int v = -1;
          ASSERT_EQ(EdbLookup(db, p, type, mtw ? TEdbKind::Mtw : TEdbKind::Wdl, v),
                    TEdbLookup::Found);
          ASSERT_EQ(v, mtw ? d : Wdl(d)) << SliceText(s) << " index " << i;
          ++probed;
        }
      }
    EXPECT_GT(checked, brute.Size() / 2);
    EXPECT_GT(probed, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, GenVsBrute,
                         ::testing::Values(GenCase{1, "Russian"}, GenCase{2, "English"},
                                           GenCase{6, "International"}, GenCase{12, "Thai"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class Generator : public EdbTempDir, public ::testing::WithParamInterface<bool> {
 protected:
  // Every working array of a run, keyed by file name.
  std::map<std::string, std::vector<std::uint8_t>> Arrays(const TEdbGenOptions& o, int pieces) {
    std::map<std::string, std::vector<std::uint8_t>> arrays;
    const auto table = SharedMenTable(EdbBoardOf(o.type).squares);  // one table for all slices
    for (const TSlice& first : EdbGenerationOrder(o.type, 2, pieces))
      for (const TSlice& s : {first, first.Mirror()})
        arrays[SliceFileName(s)] = LoadWorking(o.root, o.type, o.mtw, s).data;
    return arrays;
  }
};

// Two workers, or a queue so small that it fills all the time (another full
// pass each time), give the same arrays as one worker.
TEST_P(Generator, WorkersAndFullQueuesGiveTheSameArrays) {
  for (bool mtw : {GetParam()}) {
    TEdbGenOptions one = Options(1, mtw);
    ASSERT_TRUE(EdbGenerateAll(one, 3).ok);
    const auto expected = Arrays(one, 3);
    TEdbGenOptions two = one;
    two.root = dir_ / "two";
    two.threads = 2;
    two.queue_limit = mtw ? two.queue_limit : 7;
    ASSERT_TRUE(EdbGenerateAll(two, 3).ok);
    EXPECT_EQ(Arrays(two, 3), expected);
    TEdbGenOptions tiny = one;
    tiny.root = dir_ / "tiny";
    tiny.queue_limit = 3;
    tiny.keep_mb = 0;  // every array read back from its working file
    ASSERT_TRUE(EdbGenerateAll(tiny, 3).ok);
    EXPECT_EQ(Arrays(tiny, 3), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Generator, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Mtw" : "Wdl"; });

// 1 king against 1 king is generated alone, 2 kings against 1 king
// together with its mirror; the log names them in order.
TEST_F(Generator, SliceOrderAndLog) {
  const auto order = EdbGenerationOrder(1, 2, 3);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], (TSlice{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(order[1].Total(), 2);
  std::vector<std::string> lines;
  TEdbGenOptions o = Options(1, false);
  o.on_log = [&](const std::string& line) { lines.push_back(line); };
  const TEdbGenResult r = EdbGenerateAll(o, 2);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "EDB=2");
  EXPECT_EQ(lines[1], " 1 vs 1");
  EXPECT_EQ(lines[2], " Start 1100-0-0; Sz=" + std::to_string(32 * 31));
  EXPECT_TRUE(fs::exists(r.log_path));
  EXPECT_TRUE(fs::exists(o.root / "Russian" / "WDL" / "2-1100-0-0"));
  EXPECT_TRUE(fs::exists(o.root / "Russian" / "WDL" / "GEN" / "2-1100-0-0"));
  EXPECT_TRUE(fs::exists(o.root / "Russian" / "MTW" / "GEN"));
  // A second run finds everything done and generates nothing.
  lines.clear();
  ASSERT_TRUE(EdbGenerateAll(o, 2).ok);
  for (const auto& line : lines) EXPECT_EQ(line.find("Start"), std::string::npos) << line;
}

// A slice whose moves lead into a slice without a working file ends the run
// with a message naming the file; nothing of the failed pair is left as final.
TEST_F(Generator, MissingWorkingFileEndsTheRunWithAMessage) {
  TEdbGenOptions o = Options(1, true);
  const TEdbGenResult r = EdbGenerateSlices(o, {TSlice{2, 1, 0, 0, 0, 0}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("does not exists!"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("2-1100-0-0"), std::string::npos) << r.message;
  EXPECT_FALSE(fs::exists(o.root / "Russian" / "MTW" / "3-2100-0-0"));
  EXPECT_FALSE(fs::exists(o.root / "Russian" / "MTW" / "GEN" / "3-2100-0-0"));
}

// "Compress" unchecked keeps the working files only; a later run with
// "Generate" unchecked compresses them.
TEST_F(Generator, GenerateAndCompressSeparately) {
  TEdbGenOptions o = Options(2, true);
  o.compress = false;
  ASSERT_TRUE(EdbGenerateAll(o, 2).ok);
  EXPECT_TRUE(fs::exists(o.root / "English" / "MTW" / "GEN" / "2-1100-0-0"));
  EXPECT_FALSE(fs::exists(o.root / "English" / "MTW" / "2-1100-0-0"));
  o.compress = true;
  o.generate = false;
  std::vector<std::string> lines;
  o.on_log = [&](const std::string& line) { lines.push_back(line); };
  ASSERT_TRUE(EdbGenerateAll(o, 2).ok);
  EXPECT_TRUE(fs::exists(o.root / "English" / "MTW" / "2-1100-0-0"));
  bool counted = false;
  for (const auto& line : lines) counted = counted || line.starts_with("    Resolved=");
  EXPECT_TRUE(counted);
}

}  // namespace
}  // namespace kelvra
