// EdbProbe and the file cache: scores, the kind preferred, the
// WDL rules, counters, settings and files that are missing or bad.

#include "endgame/edb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "edb_test_util.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_work.h"
#include "rules/maskgen.h"

namespace kelvra {
namespace {

using testing::EdbTempDir;
using testing::Position;
namespace fs = std::filesystem;

const TSlice k11{1, 1, 0, 0, 0, 0};
const TSlice k21{2, 1, 0, 0, 0, 0};
// One white man on its first square against a king: needs 1-1 and 2-1 only
// when the man is crowned or taken.
const TSlice m11{1, 0, 0, 1, 0, 0};

class Probe : public EdbTempDir {
 protected:
  void Generate(bool wdl, bool mtw, std::uint8_t type = kRussian) {
    for (bool kind : {false, true}) {
      if ((kind && !mtw) || (!kind && !wdl)) continue;
      const TEdbGenResult r = EdbGenerateAll(Options(type, kind), 3);
      ASSERT_TRUE(r.ok) << r.message;
    }
    db_.EDPath = (dir_ / "ED").string();
  }
  fs::path File(TEdbKind kind, const TSlice& s) const {
    return EdbFilePath(dir_ / "ED", kRussian, kind, s);
  }
  std::optional<std::int16_t> Score(const TBitBoard64& p, std::uint8_t level = 1,
                                    std::int32_t root_w = 0, std::int32_t root_b = 0) {
    std::int16_t score = 0;
    if (!EdbProbe(db_, p, kRussian, level, root_w, root_b, score)) return std::nullopt;
    return score;
  }
  // The first position of 2 kings against 1 (White to move) without a
  // capture for White that satisfies pred(position, WDL value); -1 values
  // when no WDL file is there.
  template <typename F>
  TBitBoard64 Find(F&& pred) {
    const auto table = SharedMenTable(32);
    TSliceShape shape;
    EXPECT_TRUE(MakeSliceShape(*table, k21, shape));
    TEndgameDb db;
    db.EDPath = (dir_ / "ED").string();
    for (std::uint64_t i = 0; i < shape.size; ++i) {
      TBitBoard64 p;
      if (!PositionOfIndex(table->board(), shape, i, p) || CanCaptureMasks(p, kRussian)) continue;
      const bool quiet = !CanCaptureMasks(Mirrored(p, 21), kRussian);
      int v = -1;
      if (quiet) EdbLookup(db, p, kRussian, TEdbKind::Wdl, v);
      if (pred(p, quiet, v)) return p;
    }
    ADD_FAILURE() << "no such position";
    return {};
  }
  TBitBoard64 FindWin() {
    return Find([](const TBitBoard64&, bool quiet, int v) { return quiet && v == 2; });
  }

  TEndgameDb db_;
};

// Every position of 2-1 without a capture for the side to move scores its
// MTW value: 2001 - v for a win in v plies, v - 2001 for a loss, 0 a draw.
TEST_F(Probe, MtwScoresFromTheStoredDistance) {
  Generate(false, true);
  const auto table = SharedMenTable(32);
  for (const TSlice& s : {k21, k21.Mirror()}) {
    TSliceShape shape;
    ASSERT_TRUE(MakeSliceShape(*table, s, shape));
    int wins = 0, losses = 0;
    for (std::uint64_t i = 0; i < shape.size; ++i) {
      TBitBoard64 p;
      if (!PositionOfIndex(table->board(), shape, i, p) || CanCaptureMasks(p, kRussian)) continue;
      int v = -1;
      ASSERT_EQ(EdbLookup(db_, p, kRussian, TEdbKind::Mtw, v), TEdbLookup::Found);
      const auto score = Score(p);
      ASSERT_TRUE(score);
      ASSERT_EQ(*score, v == 0 ? 0 : (v % 2 ? v - 2001 : 2001 - v));
      wins += v % 2 == 0 && v;
      losses += v % 2 == 1;
    }
    EXPECT_GT(wins + losses, 0);
  }
}

TEST_F(Probe, SideToMoveWithoutPiecesIsLostWithoutTouchingCounters) {
  const auto score = Score(TBitBoard64{0, 1, 0});
  ASSERT_TRUE(score);
  EXPECT_EQ(*score, -2000);
  EXPECT_EQ(db_.Counters().hits, 0u);
}

// A slice whose MTW file is missing answers MTW requests from its
// WDL file (+/-1500), and remembers that the MTW file does not exist.
TEST_F(Probe, MtwRequestAnsweredByWdl) {
  Generate(true, false);
  const TBitBoard64 win = FindWin();
  const auto score = Score(win, 1);
  ASSERT_TRUE(score);
  EXPECT_EQ(*score, 1500);
  const TEdbFileSlot slot = db_.SlotInfo(SliceSignature(k21));
  EXPECT_TRUE(slot.opened);
  EXPECT_FALSE(slot.ranged);
  EXPECT_TRUE(slot.notexists[1]);
  EXPECT_FALSE(slot.notexists[0]);
  const TBitBoard64 draw =
      Find([](const TBitBoard64&, bool quiet, int v) { return quiet && v == 0; });
  EXPECT_EQ(Score(draw), std::optional<std::int16_t>(0));
}

// Inside the root's own material class WDL wins and losses are not used;
// draws are.
TEST_F(Probe, WdlInsideTheRootClassIsNotFound) {
  Generate(true, false);
  const TBitBoard64 win = FindWin();
  const std::int32_t cls = EdbMaterialClass(db_, win, kRussian);
  EXPECT_EQ(cls, SliceSignature(k21));
  EXPECT_FALSE(Score(win, 1, cls, 0));
  EXPECT_FALSE(Score(win, 1, 0, cls));
  EXPECT_EQ(Score(win, 1, SliceSignature(k11), 0), std::optional<std::int16_t>(1500));
  const TBitBoard64 draw = Position(kRussian, {}, {2}, {}, {30});
  EXPECT_EQ(Score(draw, 1, SliceSignature(k11), 0), std::optional<std::int16_t>(0));
}

// WDL values hold only when the side not to move cannot capture; MTW values
// hold whenever the side to move cannot.
TEST_F(Probe, WdlOnlyWhenTheOpponentCannotCapture) {
  Generate(true, false);
  const TBitBoard64 threatened = Find([](const TBitBoard64&, bool quiet, int) { return !quiet; });
  EXPECT_FALSE(Score(threatened));
  Generate(false, true);
  EdbClearCache(db_);
  EXPECT_TRUE(Score(threatened));
}

TEST_F(Probe, CountersAndSlotTime) {
  Generate(true, true);
  const TBitBoard64 p = Position(kRussian, {}, {2, 3}, {}, {17});
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(Score(p));
  TEdbCounters c = db_.Counters();
  EXPECT_EQ(c.hits, 300u);
  EXPECT_EQ(c.files_in_memory, 1u);
  EXPECT_EQ(c.bytes_in_memory,
            static_cast<std::uint64_t>(fs::file_size(File(TEdbKind::Mtw, k21)) - 16));
  EXPECT_EQ(c.max_hit_pieces, 3);
  const TEdbFileSlot slot = db_.SlotInfo(SliceSignature(k21));
  EXPECT_EQ(slot.time, 255);
  EXPECT_TRUE(slot.ranged);
  EXPECT_EQ(slot.size, static_cast<std::int32_t>(c.bytes_in_memory));
  // Releasing keeps the slots and what is known to be missing.
  ASSERT_FALSE(Score(Position(kRussian, {}, {1, 2, 3}, {}, {17})));  // no 4-piece files
  EdbReleaseAll(db_);
  c = db_.Counters();
  EXPECT_EQ(c.files_in_memory, 0u);
  EXPECT_EQ(c.bytes_in_memory, 0u);
  EXPECT_TRUE(db_.SlotInfo(SliceSignature({3, 1, 0, 0, 0, 0})).notexists[0]);
  EXPECT_FALSE(db_.SlotInfo(SliceSignature(k21)).opened);
  EXPECT_TRUE(Score(p));
  // Clearing empties every slot and the counters of memory.
  EdbClearCache(db_);
  EXPECT_EQ(db_.SlotInfo(SliceSignature({3, 1, 0, 0, 0, 0})).fMask, 0);
  EXPECT_EQ(db_.Counters().files_in_memory, 0u);
}

// Past EDBMemory every loaded file is released before the next one loads.
TEST_F(Probe, MemoryBudgetReleasesEverything) {
  Generate(false, true);
  db_.EDBMemory = 0;
  ASSERT_TRUE(Score(Position(kRussian, {}, {2, 3}, {}, {17})));
  ASSERT_TRUE(Score(Position(kRussian, {}, {2}, {}, {17})));
  EXPECT_EQ(db_.Counters().files_in_memory, 1u);
  EXPECT_FALSE(db_.SlotInfo(SliceSignature(k21)).opened);
}

// With EDPath empty the files are looked for under the program folder's
// "ED"; folder names are matched without regard to case.
TEST_F(Probe, FolderFromProgramFolderAndCaseOfNames) {
  Generate(false, true);
  TEndgameDb db;
  db.ProgramFolder = dir_;
  std::int16_t score;
  const TBitBoard64 p = Position(kRussian, {}, {2, 3}, {}, {17});
  EXPECT_TRUE(EdbProbe(db, p, kRussian, 1, 0, 0, score));
  fs::rename(dir_ / "ED" / "Russian" / "MTW", dir_ / "ED" / "Russian" / "mtw");
  fs::rename(dir_ / "ED" / "Russian", dir_ / "ED" / "rUSSIAN");
  fs::rename(dir_ / "ED", dir_ / "ed");
  EdbClearCache(db);
  EXPECT_TRUE(EdbProbe(db, p, kRussian, 1, 0, 0, score));
}

// A missing file is looked for once until the cache is emptied.
TEST_F(Probe, MissingFilesAreRemembered) {
  db_.EDPath = (dir_ / "ED").string();
  const TBitBoard64 p = Position(kRussian, {}, {2, 3}, {}, {17});
  EXPECT_FALSE(Score(p));
  const TEdbFileSlot slot = db_.SlotInfo(SliceSignature(k21));
  EXPECT_TRUE(slot.notexists[0]);
  EXPECT_TRUE(slot.notexists[1]);
  Generate(false, true);
  EXPECT_FALSE(Score(p));
  EdbClearCache(db_);
  EXPECT_TRUE(Score(p));
}

// The generator leaves no temporary files and no working file named like a
// final file.
TEST_F(Probe, NoTemporaryFilesLeft) {
  Generate(true, true);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "ED")) {
    EXPECT_EQ(e.path().extension(), "") << e.path();
    files += e.is_regular_file();
  }
  EXPECT_GT(files, 100);
  std::string error;
  EXPECT_FALSE(WriteEdbFile(dir_ / "no" / "such" / "file", {0}, {1}, &error));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// Several search threads probe one cache at once, while a tiny memory
// budget keeps releasing and loading files: every answer is the one a single
// thread gets.
TEST_F(Probe, ConcurrentProbesAgree) {
  Generate(true, true);
  const auto table = SharedMenTable(32);
  std::vector<TBitBoard64> positions;
  for (const TSlice& first : EdbGenerationOrder(kRussian, 2, 3))
    for (const TSlice& s : {first, first.Mirror()}) {
      TSliceShape shape;
      ASSERT_TRUE(MakeSliceShape(*table, s, shape));
      for (std::uint64_t i = 0; i < shape.size; i += 97) {
        TBitBoard64 p;
        if (PositionOfIndex(table->board(), shape, i, p) && !CanCaptureMasks(p, kRussian))
          positions.push_back(p);
      }
    }
  std::vector<std::int16_t> expected(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    ASSERT_TRUE(EdbProbe(db_, positions[i], kRussian, 1, 0, 0, expected[i]));
  TEndgameDb shared;
  shared.EDPath = db_.EDPath;
  shared.EDBMemory = 0;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (std::size_t i = static_cast<std::size_t>(t); i < positions.size(); i += 2) {
          std::int16_t score;
          const std::uint8_t level = static_cast<std::uint8_t>(1 + (i + round) % 3);
          if (!EdbProbe(shared, positions[i], kRussian, level, 0, 0, score) || score != expected[i])
            ++wrong;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// --- Files that are truncated, too long or corrupt ---------------------------

std::vector<char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
  const char* name;
  void (*apply)(std::vector<char>&);
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class BadFile : public Probe, public ::testing::WithParamInterface<Damage> {};

// Every probe of a damaged file answers "not found" (the file then counts as
// missing), and none reads outside the file's arrays.
TEST_P(BadFile, CountsAsNotFound) {
  Generate(true, true);
  for (TEdbKind kind : {TEdbKind::Wdl, TEdbKind::Mtw}) {
    const fs::path path = File(kind, k21);
    auto bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 40u);
    GetParam().apply(bytes);
    WriteAll(path, bytes);
  }
  const auto table = SharedMenTable(32);
  TSliceShape shape;
  ASSERT_TRUE(MakeSliceShape(*table, k21, shape));
  for (TEdbKind kind : {TEdbKind::Wdl, TEdbKind::Mtw}) {
    EdbClearCache(db_);
    int found = 0;
    for (std::uint64_t i = 0; i < shape.size; ++i) {
      TBitBoard64 p;
      if (!PositionOfIndex(table->board(), shape, i, p)) continue;
      int v;
      found += EdbLookup(db_, p, kRussian, kind, v) == TEdbLookup::Found;
    }
    EXPECT_EQ(found, 0) << KindFolderName(kind);
    EXPECT_TRUE(db_.SlotInfo(SliceSignature(k21)).notexists[static_cast<int>(kind)]);
  }
  std::int16_t score;
  EXPECT_FALSE(EdbProbe(db_, Position(kRussian, {}, {2, 3}, {}, {17}), kRussian, 1, 0, 0, score));
}

void SetU64(std::vector<char>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
std::uint64_t GetU64(const std::vector<char>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, BadFile,
    ::testing::Values(
        Damage{"Truncated", [](std::vector<char>& b) { b.pop_back(); }},
        Damage{"HeaderOnly", [](std::vector<char>& b) { b.resize(16); }},
        Damage{"Empty", [](std::vector<char>& b) { b.clear(); }},
        Damage{"TrailingByte", [](std::vector<char>& b) { b.push_back(0); }},
        Damage{"IndexLengthNotTheBlockCount",
               [](std::vector<char>& b) { SetU64(b, 0, GetU64(b, 0) + 4); }},
        Damage{"DataLengthHuge", [](std::vector<char>& b) { SetU64(b, 8, 1ull << 40); }},
        Damage{"FirstOffsetNotZero", [](std::vector<char>& b) { b[16] = 1; }},
        Damage{"OffsetPastTheData",
               [](std::vector<char>& b) {
                 // The last block offset points beyond the data.
                 const std::size_t last = 16 + GetU64(b, 0) - 4;
                 b[last + 3] = 0x40;
               }},
        Damage{"BlocksGarbled",
               [](std::vector<char>& b) {
                 // Every byte of every block 0xFF: WDL runs of value 3, MTW no stream.
                 for (std::size_t i = 16 + GetU64(b, 0); i < b.size(); ++i) b[i] = '\xFF';
               }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Random damage anywhere: probes answer or fail, but never read out of
// bounds (run under the sanitizers by scripts/sanitize.sh).
TEST_F(Probe, RandomDamageNeverCrashes) {
  Generate(true, true);
  const auto table = SharedMenTable(32);
  TSliceShape shape;
  ASSERT_TRUE(MakeSliceShape(*table, k21, shape));
  std::mt19937 rng(11);
  for (TEdbKind kind : {TEdbKind::Wdl, TEdbKind::Mtw}) {
    const fs::path path = File(kind, k21);
    const auto original = ReadAll(path);
    for (int round = 0; round < 40; ++round) {
      auto bytes = original;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
      WriteAll(path, bytes);
      EdbClearCache(db_);
      for (std::uint64_t i = 0; i < shape.size; i += 7) {
        TBitBoard64 p;
        if (!PositionOfIndex(table->board(), shape, i, p)) continue;
        int v = -1;
        if (EdbLookup(db_, p, kRussian, kind, v) == TEdbLookup::Found) {
          ASSERT_GE(v, 0);
          ASSERT_LE(v, kind == TEdbKind::Wdl ? 2 : 254);
        }
      }
    }
    WriteAll(path, original);
  }
}

}  // namespace
}  // namespace kelvra

namespace kelvra {
namespace {

// A cache switched between types keeps the men table of each board size it
// built, so switching back costs no rebuild inside a search's time.
TEST(EdbPrepareType, KeepsEachBoardSizesTableAcrossTypeSwitches) {
  TEndgameDb db;
  EXPECT_EQ(EdbBoundMenTable(db), nullptr);
  EdbPrepareType(db, kRussian);
  const TMenTable* russian = EdbBoundMenTable(db);
  ASSERT_NE(russian, nullptr);
  EdbPrepareType(db, kInternational);
  const TMenTable* international = EdbBoundMenTable(db);
  ASSERT_NE(international, nullptr);
  EXPECT_NE(international, russian);
  EdbPrepareType(db, kRussian);
  EXPECT_EQ(EdbBoundMenTable(db), russian);
  EdbPrepareType(db, kCanadian);  // no databases: the binding stays
  EXPECT_EQ(EdbBoundMenTable(db), russian);
}

}  // namespace
}  // namespace kelvra
