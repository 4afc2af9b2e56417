/*
 * Tests the learning store, which holds learnt positions in a hash table backed by per-type files
 * in one folder. Load reads a base file and merges files found under Import into it. It then loads
 * a file under Export, and that file is what gets written back. Each test gets a fresh folder and
 * a store whose logger collects every line, so tests check both the table and the exact log text.
 * Tests call LoadLearning first, which sizes the table and fills it from those files.
 */
#include "engine/learn.h"
#include "common/test_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hash_test_util.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::Colliding;
using testing::PositionOf;
using testing::RecordOf;

// A private Learn folder, a store over it and the log lines it wrote.
class LearnTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, and TearDown deletes it so that files never carry over between
  // tests.
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("learn"); }
  void TearDown() override { fs::remove_all(dir_); }

  TLearnStore MakeStore() {
    return TLearnStore(
        dir_, [this](std::string_view line) { log_.emplace_back(line); }, 99);
  }

  // Writes each record as its raw bytes, then extra_bytes of 'x', which leaves a partial record at
  // the end of the file.
  static void WriteRecords(const fs::path& path, const std::vector<THashRec64>& records,
                           std::size_t extra_bytes = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const THashRec64& r : records) out.write(reinterpret_cast<const char*>(&r), sizeof r);
    out << std::string(extra_bytes, 'x');
  }

  // read fails on a short block, so a trailing partial record is never returned.
  static std::vector<THashRec64> ReadRecords(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<THashRec64> records;
    THashRec64 r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) records.push_back(r);
    return records;
  }

  static std::vector<THashRec64> Records(std::uint64_t from, std::uint64_t count) {
    std::vector<THashRec64> out;
    for (std::uint64_t id = from; id < from + count; ++id) out.push_back(RecordOf(PositionOf(id)));
    return out;
  }

  // A negative used skips the check. Tests expect 0 for records from base or Import files and 255
  // for records that were learnt or loaded from Export.
  static bool Has(const TLearnStore& store, std::uint64_t id, int used = -1) {
    THashRec64 out;
    return HashProbe(store.LearnTable, PositionOf(id), out) && (used < 0 || out.used == used);
  }

  bool Logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  fs::path dir_;
  std::vector<std::string> log_;
};

TEST_F(LearnTest, FirstRunWithoutFilesGivesTheSmallestTable) {
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  EXPECT_EQ(store.LearnTable.MaxSize(), 32768);
  EXPECT_EQ(store.LearnTable.CurSize(), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"LoadHashBase Russian", " Size=0MB ,hashsize=32768"}));
}

TEST_F(LearnTest, TableSizeFollowsTheFileSizes) {
  struct Case {
    std::uint64_t bytes;
    std::int32_t slots;
  };
  // Records are 32 bytes (32768 of them make 1 MB). The table takes the smallest power of two, at
  // least 32768, that the records fill at most halfway: 16384 records fit in 32768, one more needs
  // 65536, and 32769 need 131072.
  for (const Case& c : {Case{0, 32768}, Case{16384 * 32, 32768}, Case{16384 * 32 + 32, 65536},
                        Case{1048576, 65536}, Case{1048576 + 32, 131072}})
    EXPECT_EQ(LearnSlotsForBytes(c.bytes), c.slots) << c.bytes;

  WriteRecords(dir_ / "Russian.lrn", Records(0, 32768));  // 1 MB
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  EXPECT_EQ(store.LearnTable.MaxSize(), 65536);
  EXPECT_TRUE(Logged(" Size=1MB ,hashsize=65536"));
  const std::string loaded = " Loaded " + (dir_ / "Russian.lrn").string() + ", sz=32768,";
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(),
                          [&](const std::string& line) { return line.starts_with(loaded); }));
}

// Records are placed at their home slot without probing.
TEST_F(LearnTest, SameHomeSlotKeepsTheDeeperRecordOrTheFirst) {
  struct Case {
    int first_depth, second_depth;
    bool second_survives;
  };
  // A deeper second record replaces the first, while an equal or shallower one is dropped. Either
  // way one slot is used, and upd counts only a replacement.
  for (const Case& c : {Case{5, 9, true}, Case{9, 5, false}, Case{7, 7, false}}) {
    TLearnStore store = MakeStore();
    ASSERT_TRUE(store.LoadLearning(kRussian));
    const auto [a, b] = Colliding(store.LearnTable);
    THashRec64 first = RecordOf(a), second = RecordOf(b);
    first.depth = static_cast<std::uint8_t>(c.first_depth);
    second.depth = static_cast<std::uint8_t>(c.second_depth);
    WriteRecords(dir_ / "one.lrn", {first, second});
    // Clears the log so that only the line written by this file's load is compared.
    log_.clear();
    ASSERT_TRUE(store.LoadLearnFile(dir_ / "one.lrn", true));
    THashRec64 out;
    EXPECT_EQ(HashProbe(store.LearnTable, b, out), c.second_survives) << c.first_depth;
    EXPECT_EQ(HashProbe(store.LearnTable, a, out), !c.second_survives) << c.first_depth;
    EXPECT_EQ(store.LearnTable.CurSize(), 1);
    const std::string counts =
        c.second_survives ? ", upd=1, new=1, tot=1" : ", upd=0, new=1, tot=1";
    EXPECT_EQ(log_, (std::vector<std::string>{" Loaded " + (dir_ / "one.lrn").string() + ", sz=2" +
                                              counts}));
  }
}

TEST_F(LearnTest, ImportsAreMergedIntoANewBaseAndDeleted) {
  // The expectations show the import rules: a file name starting with Russian in any case, an
  // extension in any case, and subfolders searched. Folders starting with a dot are skipped, and
  // other types are left alone.
  WriteRecords(dir_ / "Russian.lrn", Records(0, 10));
  WriteRecords(dir_ / "Import" / "Russian_friend.lrn", Records(100, 10));
  WriteRecords(dir_ / "Import" / "club" / "russian2.LRN", Records(200, 10));
  WriteRecords(dir_ / "Import" / ".hidden" / "Russian.lrn", Records(300, 10));
  WriteRecords(dir_ / "Import" / "English.lrn", Records(400, 10));
  {
    TLearnStore store = MakeStore();
    ASSERT_TRUE(store.LoadLearning(kRussian));
    for (std::uint64_t id : {0, 9, 100, 109, 200, 209}) EXPECT_TRUE(Has(store, id, 0)) << id;
    EXPECT_FALSE(Has(store, 300));
    EXPECT_FALSE(Has(store, 400));
    EXPECT_TRUE(Logged(" WriteHash:" + (dir_ / "Russian.lrn").string() + " , imported, saved=30"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "Import" / "Russian_friend.lrn"));
  EXPECT_FALSE(fs::exists(dir_ / "Import" / "club" / "russian2.LRN"));
  EXPECT_TRUE(fs::exists(dir_ / "Import" / ".hidden" / "Russian.lrn"));
  EXPECT_TRUE(fs::exists(dir_ / "Import" / "English.lrn"));
  EXPECT_EQ(ReadRecords(dir_ / "Russian.lrn").size(), 30u);

  // The next start finds no imports: nothing is merged or written.
  log_.clear();
  // The merged base now holds all 30 records with used 0, and nothing is rewritten.
  TLearnStore again = MakeStore();
  ASSERT_TRUE(again.LoadLearning(kRussian));
  EXPECT_TRUE(Has(again, 205, 0));
  for (const std::string& line : log_) EXPECT_EQ(line.find("WriteHash"), std::string::npos);
}

TEST_F(LearnTest, ImportsStayWhenTheMergedBaseCannotBeWritten) {
  WriteRecords(dir_ / "Russian.lrn", Records(0, 3));
  WriteRecords(dir_ / "Import" / "Russian1.lrn", Records(100, 3));
  // The merged records still reach the table, but the base file keeps its 3 records and the import
  // file is not deleted.
  fs::create_directories(dir_ / "Russian.lrn.tmp");  // blocks the temporary file
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  EXPECT_TRUE(Has(store, 101));
  EXPECT_TRUE(fs::exists(dir_ / "Import" / "Russian1.lrn"));
  EXPECT_EQ(ReadRecords(dir_ / "Russian.lrn").size(), 3u);
  EXPECT_TRUE(Logged(" WriteHash:" + (dir_ / "Russian.lrn").string() + " , cannot be written"));
}

TEST_F(LearnTest, ExportIsLoadedLastAndIsAllThatIsWrittenBack) {
  WriteRecords(dir_ / "Russian.lrn", Records(0, 5));
  // Base records load with used 0 and export records with used 255.
  WriteRecords(dir_ / "Export" / "Russian.lrn", Records(50, 4));
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  EXPECT_TRUE(Logged(" " + (dir_ / "Export" / "Russian.lrn").string()));
  EXPECT_TRUE(Has(store, 2, 0));
  EXPECT_TRUE(Has(store, 52, 255));

  // With self-teaching off nothing new is learnt.
  store.SelfTeaching = false;
  // -32000 marks a root result, which is always worth learning, so only SelfTeaching decides here.
  store.LearnStore(RecordOf(PositionOf(70)), -32000);
  store.SelfTeaching = true;
  store.LearnStore(RecordOf(PositionOf(71)), -32000);
  // 5 is the 4 export records plus position 71; base records are not written.
  ASSERT_EQ(store.WriteExport(), 5);
  std::vector<THashRec64> written = ReadRecords(dir_ / "Export" / "Russian.lrn");
  ASSERT_EQ(written.size(), 5u);
  for (const THashRec64& r : written) {
    EXPECT_EQ(r.used, 255);
    EXPECT_NE(r.pos, PositionOf(70));
  }
}

TEST_F(LearnTest, TruncatedFileLoadsItsWholeRecordsAndReportsTheTail) {
  WriteRecords(dir_ / "Russian.lrn", Records(0, 3), 5);
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  for (std::uint64_t id : {0, 1, 2}) EXPECT_TRUE(Has(store, id));
  const std::string path = (dir_ / "Russian.lrn").string();
  EXPECT_TRUE(Logged(" Ignored 5 bytes after the last whole record of " + path));
  EXPECT_TRUE(Logged(" Loaded " + path + ", sz=3, upd=0, new=3, tot=3"));
}

TEST(LearnWorth, DecidesByTheDistanceFromTheStaticEvaluation) {
  struct Case {
    int e, minval, maxval;
    bool worth;
  };
  // The braces fill the fields in declaration order: pos, minval, maxval, depth 1, and the last
  // three fields as 0.
  for (const Case& c : {Case{-32000, 0, 0, true},      // root result
                        Case{0, 0, 0, false},          // agrees with the evaluation
                        Case{51, -2000, 0, true},      // upper bound more than 50 below e
                        Case{50, -2000, 0, false},     // exactly 50: not enough
                        Case{300, -2000, 150, false},  // a bound of 100 or more: decided
                        Case{-51, 0, 2000, true},      // lower bound more than 50 above e
                        Case{-300, -150, 2000, false}})
    EXPECT_EQ(WorthLearning(THashRec64{{},
                                       static_cast<std::int16_t>(c.minval),
                                       static_cast<std::int16_t>(c.maxval),
                                       1,
                                       0,
                                       0,
                                       0},
                            c.e),
              c.worth)
        << c.e << " " << c.minval << " " << c.maxval;
}

TEST_F(LearnTest, LearntPositionsAreNeverOverwritten) {
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  THashRec64 r = RecordOf(PositionOf(1));
  store.LearnStore(r, -32000);
  THashRec64 deeper = r;
  deeper.depth = 250;
  // Storing the same position again at depth 250 changes nothing, because a learnt position is
  // kept as first stored.
  store.LearnStore(deeper, -32000);
  store.LearnStore(RecordOf(PositionOf(2)), r.minval);  // not worth learning
  THashRec64 out;
  ASSERT_TRUE(HashProbe(store.LearnTable, r.pos, out));
  EXPECT_EQ(out.depth, r.depth);
  EXPECT_EQ(out.used, 255);
  EXPECT_FALSE(Has(store, 2));
  EXPECT_EQ(store.LearnTable.CurSize(), 1);
}

// Filling past half grows the table through the export file; readers keep
// probing while it happens and see only whole records.
TEST_F(LearnTest, GrowsWhenHalfFullWhileOthersProbe) {
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  // 16385 is one more than half of 32768, so the last store crosses half and triggers growth to
  // 65536. The two writers split the even and odd ids between them.
  constexpr std::uint64_t kCount = 16385;
  std::atomic<bool> done{false};
  std::atomic<long> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      for (std::uint64_t id = 0; id < kCount; id += 7) {
        THashRec64 out;
        if (HashProbe(store.LearnTable, PositionOf(id), out)) {
          THashRec64 expected = RecordOf(out.pos);
          // Learnt records carry used 255.
          expected.used = 255;
          if (!(out == expected)) bad.fetch_add(1);
        }
      }
    }
  });
  std::thread second_writer([&] {
    for (std::uint64_t id = 1; id < kCount; id += 2)
      store.LearnStore(RecordOf(PositionOf(id)), -32000);
  });
  for (std::uint64_t id = 0; id < kCount; id += 2)
    store.LearnStore(RecordOf(PositionOf(id)), -32000);
  second_writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);

  EXPECT_EQ(store.LearnTable.MaxSize(), 65536);
  EXPECT_TRUE(Logged("Increate LearnHashSize"));
  EXPECT_TRUE(Logged(" IncLearnHashSize=65536"));
  // The export file holds every learnt record, and the larger table is reloaded from it.
  EXPECT_EQ(ReadRecords(dir_ / "Export" / "Russian.lrn").size(), kCount);
  // Reloaded at home slots: the count matches the table, and collisions are
  // the only losses.
  const THash::TView view = store.LearnTable.View();
  int occupied = 0;
  for (std::uint32_t s = 0; s <= view.Mask(); ++s) occupied += view.Read(s).pos.w != 0;
  EXPECT_EQ(occupied, store.LearnTable.CurSize());
  // Records that collide at their home slot are lost on reload, but more than 14000 of the 16385
  // must survive.
  EXPECT_GT(occupied, 14000);
}

TEST_F(LearnTest, SwitchingTypesExportsTheOldTypeAndLoadsTheNew) {
  WriteRecords(dir_ / "English.lrn", Records(500, 2));
  TLearnStore store = MakeStore();
  ASSERT_TRUE(store.LoadLearning(kRussian));
  store.LearnStore(RecordOf(PositionOf(1)), -32000);
  // The Russian learnt record goes to Export/Russian.lrn. The table then holds only English
  // records, with used 0.
  store.SwitchLearning(kRussian, kEnglish);
  EXPECT_EQ(store.Type(), kEnglish);
  EXPECT_EQ(ReadRecords(dir_ / "Export" / "Russian.lrn").size(), 1u);
  EXPECT_TRUE(Has(store, 500, 0));
  EXPECT_FALSE(Has(store, 1));

  // A switch from a type the table does not hold leaves that type's export alone.
  WriteRecords(dir_ / "Export" / "Italian.lrn", Records(600, 3));
  // The table holds English, so the Italian export is left as it was. Russian is loaded again, and
  // position 1 comes back from its export with used 255.
  store.SwitchLearning(kItalian, kRussian);
  EXPECT_EQ(ReadRecords(dir_ / "Export" / "Italian.lrn").size(), 3u);
  EXPECT_EQ(store.Type(), kRussian);
  EXPECT_TRUE(Has(store, 1, 255));
}

}  // namespace
}  // namespace kelvra
