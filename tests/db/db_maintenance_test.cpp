#include "db/db_maintenance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/pdn_io.h"
#include "db_test_util.h"
#include "tool_test_util.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

using testing::ExpectSameTree;
using testing::MakeDatabase;
using testing::Named;
using testing::NewGame;
using testing::RandomGame;

class Maintenance : public testing::TempDir {
 protected:
  // Games "G1".."Gn" with random Russian move trees.
  std::vector<TGame> Games(int n, int plies = 30) {
    std::mt19937 rng(7);
    std::vector<TGame> games;
    for (int i = 1; i <= n; ++i)
      games.push_back(Named(RandomGame(kRussian, plies, rng, true), "G" + std::to_string(i), "X"));
    return games;
  }
  static std::vector<std::string> WhiteNames(TKelvraDB& db) {
    std::vector<std::string> names;
    for (int n = 1; n <= db.Size(); ++n) {
      TQuickGameHeader q;
      EXPECT_TRUE(db.ReadHeader(n, q));
      names.push_back(q.WhiteName);
    }
    return names;
  }
  // Writes a header straight into the index file, bypassing the names.
  static void PutHeader(TKelvraDB& db, int n, const TGameHeader& h) {
    const THeaderBytes bytes = EncodeHeader(h);
    io::UniqueFd fd;
    ASSERT_TRUE(io::OpenFile(db.IndexPath(), O_WRONLY, fd));
    ASSERT_TRUE(io::WriteAt(fd.Get(), bytes.data(), bytes.size(),
                            static_cast<std::int64_t>(n - 1) * kHeaderBytes, db.IndexPath()));
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir_))
      files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(Maintenance, QuickCleanUpAndPhysicalDeleteCompactTheIndex) {
  TKelvraDB db;
  MakeDatabase(Path("g.ksd"), Games(5), db);
  const std::string index = Slurp(Path("g.ksd"));
  int removed = -1;
  EXPECT_TRUE(CleanUpQuick(db, removed).ok);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(db.Size(), 5);
  EXPECT_EQ(Slurp(Path("g.ksd")), index);

  EXPECT_TRUE(DeletePhysically(db, ResetList(db)).ok) << "no selection: nothing happens";
  EXPECT_EQ(db.Size(), 5);
  TDBList list = ResetList(db);
  list[1].selected = list[3].selected = true;
  ASSERT_TRUE(DeletePhysically(db, list).ok);
  EXPECT_EQ(WhiteNames(db), (std::vector<std::string>{"G1", "G3", "G5"}));

  ASSERT_TRUE(MarkDeleted(db, 2, TMarkMode::kSet));
  ASSERT_TRUE(CleanUpQuick(db, removed).ok);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(WhiteNames(db), (std::vector<std::string>{"G1", "G5"}));
  db.Close();
  EXPECT_EQ(Files(), (std::vector<std::string>{"g.ksd", "g.ksm", "g.ksn"}));
}

TEST_F(Maintenance, FullCleanUpDropsUnusedDataAndKeepsTheGames) {
  std::vector<TGame> games = Games(5);
  TKelvraDB db;
  MakeDatabase(Path("g.ksd"), games, db);
  ASSERT_EQ(testing::WriteGameRecord(db, games[0], 1), 1);  // the old block stays unused
  ASSERT_TRUE(MarkDeleted(db, 3, TMarkMode::kSet));
  const auto size_before = fs::file_size(Path("g.ksm"));

  db.Options().LoadRusAsPool = true;  // a loading option must not change what is stored
  ASSERT_TRUE(CleanUpFull(db).ok);
  db.Options().LoadRusAsPool = false;
  ASSERT_TRUE(db.IsOpen());
  EXPECT_LT(fs::file_size(Path("g.ksm")), size_before);
  EXPECT_EQ(WhiteNames(db), (std::vector<std::string>{"G1", "G2", "G4", "G5"}));
  TGame read;
  ASSERT_TRUE(db.ReadGame(3, false, read));
  ExpectSameTree(games[3], 0, read, 0);
  EXPECT_EQ(read.Header.TypeOfGame, kRussian);
  db.Close();
  EXPECT_EQ(Files(), (std::vector<std::string>{"g.ksd", "g.ksm", "g.ksn"}));
}

// Limits the size of every file this process writes, so that writing a new
// database file fails midway.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(Maintenance, FailedWritesLeaveTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    TToolResult (*run)(TKelvraDB&);
    bool mark_first = false;
  };
  const Case cases[] = {
      {"full clean-up", [](TKelvraDB& db) { return CleanUpFull(db); }},
      {"physical delete",
       [](TKelvraDB& db) {
         TDBList list = ResetList(db);
         list[0].selected = true;
         return DeletePhysically(db, list);
       }},
      {"quick clean-up",
       [](TKelvraDB& db) {
         int removed = 0;
         return CleanUpQuick(db, removed);
       },
       true},
      {"sort with save",
       [](TKelvraDB& db) {
         TDBList list = ResetList(db);
         return SortGames(db, list, {kSortWhite}, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TKelvraDB db;
    MakeDatabase(Path("g.ksd"), Games(120), db);
    ASSERT_GT(fs::file_size(Path("g.ksm")), 8192u);
    ASSERT_GT(fs::file_size(Path("g.ksd")), 8192u);
    if (c.mark_first) {
      ASSERT_TRUE(MarkDeleted(db, 1, TMarkMode::kSet));
    }
    const std::string index = Slurp(Path("g.ksd")), names = Slurp(Path("g.ksn")),
                      main = Slurp(Path("g.ksm"));
    TToolResult result;
    {
      FileSizeLimit limit(8192);
      result = c.run(db);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(db.Size(), 120);
    EXPECT_EQ(WhiteNames(db)[119], "G120");
    db.Close();
    EXPECT_EQ(Files(), (std::vector<std::string>{"g.ksd", "g.ksm", "g.ksn"}));
    EXPECT_EQ(Slurp(Path("g.ksd")), index);
    EXPECT_EQ(Slurp(Path("g.ksn")), names);
    EXPECT_EQ(Slurp(Path("g.ksm")), main);
  }
}

TEST_F(Maintenance, AnInterruptedSwitchIsFinishedOrUndone) {
  TKelvraDB db;
  MakeDatabase(Path("g.ksd"), Games(3), db);
  db.Close();
  const std::string old_index = Slurp(Path("g.ksd"));
  EXPECT_FALSE(RecoverInterruptedRewrite(Path("g.ksd")));
  auto new_files = [&] {
    for (const char* ext : {".ksd", ".ksn", ".ksm"}) Spit(Path(std::string("g_tmp") + ext), ext);
  };
  auto move = [&](const std::string& from, const std::string& to) {
    fs::rename(Path(from), Path(to));
  };

  // Killed while the new files were being put in place: the old ones return.
  new_files();
  for (const char* ext : {".ksd", ".ksn", ".ksm"})
    move(std::string("g") + ext, std::string("g") + ext + ".bak");
  move("g_tmp.ksd", "g.ksd");
  EXPECT_TRUE(RecoverInterruptedRewrite(Path("g.ksd")));
  EXPECT_EQ(Slurp(Path("g.ksd")), old_index);
  EXPECT_EQ(Files(), (std::vector<std::string>{"g.ksd", "g.ksm", "g.ksn"}));
  ASSERT_TRUE(db.Open(Path("g.ksd"), false));
  EXPECT_EQ(db.Size(), 3);
  db.Close();

  // Killed while the old files were being removed: the new ones stay.
  new_files();
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) {
    move(std::string("g") + ext, std::string("g") + ext + ".bak");
    move(std::string("g_tmp") + ext, std::string("g") + ext);
  }
  fs::remove(Path("g.ksd.bak"));
  EXPECT_TRUE(RecoverInterruptedRewrite(Path("g.ksd")));
  EXPECT_EQ(Slurp(Path("g.ksd")), ".ksd");
  EXPECT_EQ(Files(), (std::vector<std::string>{"g.ksd", "g.ksm", "g.ksn"}));
}

// "cound draughts": captures whose jumped pieces were lost or miscounted
// get them back from the legal move, the other moves and games come back
// unchanged, an illegal move is left alone and an unreadable game skipped.
TEST_F(Maintenance, RecountRestoresCapturedPiecesAndRewritesEveryGame) {
  std::vector<TGame> games = Games(5, 40);
  auto first_capture = [](const TGame& g) {
    for (std::size_t i = 1; i < g.Moves.size(); ++i)
      if (!g.Moves[i].free && g.Moves[i].lt > 0) return i;
    return std::size_t{0};
  };
  std::vector<TGame> damaged = games;
  const std::size_t c1 = first_capture(games[0]), c2 = first_capture(games[1]);
  ASSERT_NE(c1, 0u);
  ASSERT_NE(c2, 0u);
  // Game 1: the jumped squares are gone; game 2: one capture too many is
  // counted; game 4: a move from a square that does not exist.
  for (int i = 1; i <= damaged[0].Moves[c1].lt; ++i)
    damaged[0].Moves[c1].mv[static_cast<std::size_t>(2 * i - 1)] = 0;
  ++damaged[1].Moves[c2].lt;
  damaged[3].Moves[3].mv[0] = 0;
  TKelvraDB db;
  MakeDatabase(Path("r.ksd"), damaged, db);
  // Game 5 cannot be read.
  TQuickGameHeader q;
  ASSERT_TRUE(db.ReadHeader(5, q));
  q.Header.Offset = 1 << 30;
  PutHeader(db, 5, q.Header);
  std::vector<std::int32_t> offsets;
  for (int n = 1; n <= 4; ++n) {
    ASSERT_TRUE(db.ReadHeader(n, q));
    offsets.push_back(q.Header.Offset);
  }

  std::atomic<bool> cancel = true;
  const TRecountResult cancelled = RecountDatabase(db, {{}, &cancel});
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.rewritten, 0);

  const TRecountResult r = RecountDatabase(db);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.rewritten, 4);
  EXPECT_EQ(r.moves_fixed, 2);
  EXPECT_EQ(r.unreadable, 1);
  EXPECT_EQ(db.Size(), 5);
  for (int n = 1; n <= 4; ++n) {
    TGame g;
    ASSERT_TRUE(db.ReadGame(n, false, g, true)) << n;
    ASSERT_TRUE(db.ReadHeader(n, q));
    EXPECT_NE(q.Header.Offset, offsets[static_cast<std::size_t>(n - 1)]) << "game " << n;
    const TGame& expected = n == 4 ? damaged[3] : games[static_cast<std::size_t>(n - 1)];
    SCOPED_TRACE(n);
    ExpectSameTree(g, 0, expected, 0);
    EXPECT_EQ(g.WhiteName, expected.WhiteName);
  }
}

TEST_F(Maintenance, CheckMarksDamagedGamesAndCountsDamagedHeaders) {
  std::vector<TGame> games = Games(4, 12);
  // Game 2: a move from a square that does not exist.
  games[1].Moves[3].mv[0] = 0;
  TKelvraDB db;
  MakeDatabase(Path("c.ksd"), games, db);
  // Game 3: a block beyond the end of the main file and an unknown site;
  // game 4: an unknown player.
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(3, q));
  q.Header.Offset = 1 << 30;
  q.Header.SiteIndex = 5;
  PutHeader(db, 3, q.Header);
  EXPECT_TRUE(db.ReadHeader(4, q));
  q.Header.Black.NameIndex = 999;
  PutHeader(db, 4, q.Header);

  const TCheckResult r = CheckDatabase(db);
  EXPECT_EQ(r.damaged, (std::vector<int>{2, 3}));
  EXPECT_EQ(r.damaged_headers, 2);
  EXPECT_EQ(r.unreadable, 1);
  EXPECT_EQ(r.log, (std::vector<std::string>{"Damaged moves in Game: #2", "Unreadable Game: #3",
                                             "Found 2 damaged games, 2 damaged headers."}));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(db.ReadHeader(n, q));
    EXPECT_EQ((q.Header.Flags & kFlagDeleted) != 0, n == 2 || n == 3) << n;
  }

  std::atomic<bool> cancel = true;
  const TCheckResult cancelled = CheckDatabase(db, {{}, &cancel});
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.checked, 0);
}

TEST_F(Maintenance, RepairAppendsPlaceholderNames) {
  TKelvraDB db;
  MakeDatabase(Path("r.ksd"),
               {Named(NewGame(kRussian), "A", "B"), Named(NewGame(kRussian), "C", "D")}, db);
  ASSERT_EQ(db.Players().Count(), 5);  // A, B, the empty annotator, C, D
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(2, q));
  q.Header.Black.NameIndex = 7;
  PutHeader(db, 2, q.Header);

  const TRepairResult r = RepairDatabase(db);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(db.Players().Names(),
            (std::vector<std::string>{"A", "B", "", "C", "D", "Player#2", "Player#1", "Player#0"}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Tournaments are Ok", "Sites are Ok", "Done!"}));
  EXPECT_TRUE(db.ReadHeader(2, q));
  EXPECT_EQ(q.BlackName, "Player#0");
  db.Close();
  ASSERT_TRUE(db.Open(Path("r.ksd"), false));
  EXPECT_EQ(db.Players().Count(), 8) << "the names are saved";

  // An index no header could have made is reported, not filled.
  EXPECT_TRUE(db.ReadHeader(1, q));
  q.Header.SiteIndex = 1'000'000'000;
  PutHeader(db, 1, q.Header);
  const TRepairResult huge = RepairDatabase(db);
  EXPECT_EQ(db.Sites().Count(), 1);
  EXPECT_EQ(huge.messages.front(), "Names are Ok");
  EXPECT_NE(std::find(huge.messages.begin(), huge.messages.end(),
                      "1 name indices are too large to be repaired"),
            huge.messages.end());
}

TEST_F(Maintenance, SortByKeysInPriorityOrderAndSave) {
  auto dated = [](const char* white, int year, int month, int day) {
    TGame g = Named(NewGame(kRussian), white, "X");
    g.Header.Date = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                     static_cast<std::uint16_t>(year)};
    return g;
  };
  TKelvraDB db;
  MakeDatabase(Path("s.ksd"),
               {dated("b", 2014, 12, 1), dated("z", 2014, 5, 1), dated("A", 2014, 5, 1),
                dated("c", 2013, 1, 1)},
               db);
  TDBList list = ResetList(db);
  ASSERT_TRUE(SortGames(db, list, {kSortDate, kSortWhite}, false).ok);
  EXPECT_EQ(ListGames(list), (std::vector<int>{4, 3, 2, 1}));
  ASSERT_TRUE(SortGames(db, list, {kSortWhite}, false).ok);
  EXPECT_EQ(ListGames(list), (std::vector<int>{3, 1, 4, 2})) << "letter case is ignored";

  TDBList part = {{1, false, -1}, {2, false, -1}};
  EXPECT_FALSE(SortGames(db, part, {kSortWhite}, true).ok) << "only all games can be saved";
  ASSERT_TRUE(SortGames(db, list, {kSortDate, kSortWhite}, true).ok);
  EXPECT_EQ(list, ResetList(db));
  EXPECT_EQ(WhiteNames(db), (std::vector<std::string>{"c", "A", "z", "b"}));
}

TEST_F(Maintenance, BackupHoldsExactlyTheThreeFiles) {
  TKelvraDB db;
  MakeDatabase(Path("games.ksd"), Games(3), db);
  std::tm t{};
  t.tm_year = 2015 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 26;
  t.tm_sec = 53;
  EXPECT_EQ(ProposedBackupName(db, t), "games 20150314 092653.zip");

  std::vector<std::int64_t> steps;
  const std::string zip_path = Path("games 20150314 092653.zip");
  ASSERT_TRUE(BackupDatabase(db, zip_path, {[&](std::string_view, std::int64_t d, std::int64_t) {
                               steps.push_back(d);
                             }})
                  .ok);
  EXPECT_EQ(steps, (std::vector<std::int64_t>{0, 1, 2, 3}));
  int error = 0;
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 3);
  const char* names[] = {"games.ksd", "games.ksn", "games.ksm"};
  for (int i = 0; i < 3; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st), 0);
    EXPECT_STREQ(st.name, names[i]);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    EXPECT_EQ(data, Slurp(Path(names[i])));
  }
  zip_close(zip);

  const std::string index = Slurp(Path("games.ksd"));
  EXPECT_FALSE(BackupDatabase(db, Path("games.ksd"), {}).ok) << "never over a database file";
  EXPECT_EQ(Slurp(Path("games.ksd")), index);
  EXPECT_FALSE(BackupDatabase(db, Path("no/such/folder/b.zip"), {}).ok);
}

// A database kept in another code page than the default carries its note
// into a backup and into an empty database it is copied to.
TEST_F(Maintenance, CodePageNoteFollowsBackupAndCopy) {
  TKelvraDB db, target;
  MakeDatabase(Path("w.ksd"), Games(2), db);
  ASSERT_TRUE(SetDatabaseCodePage(Path("w"), "1252"));
  const std::string zip_path = Path("w.zip");
  ASSERT_TRUE(BackupDatabase(db, zip_path, {}).ok);
  int error = 0;
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  EXPECT_GE(zip_name_locate(zip, "w.kcp", 0), 0);
  zip_close(zip);

  ASSERT_TRUE(target.Create(Path("copy.ksd")));
  ASSERT_TRUE(CopyGames(db, {1, 2}, target).ok);
  EXPECT_EQ(DatabaseCodePage(Path("copy")), "CP1252");
}

TEST_F(Maintenance, CopyAndMerge) {
  std::vector<TGame> games = Games(3);
  TKelvraDB db, target;
  MakeDatabase(Path("a.ksd"), games, db);
  ASSERT_TRUE(target.Create(Path("b.ksd")));
  ASSERT_TRUE(CopyGames(db, {3, 1}, target).ok);
  EXPECT_EQ(WhiteNames(target), (std::vector<std::string>{"G3", "G1"}));
  TGame read;
  ASSERT_TRUE(target.ReadGame(1, false, read));
  ExpectSameTree(games[2], 0, read, 0);
  target.Close();
  testing::TempDir::Spit(Path("notes.txt"), "not a database");

  const TMergeResult merged = MergeDatabases(
      db, {Path("b.ksd"), std::string(KELVRA_TEST_DATA) + "/three_games.pdn", Path("notes.txt")},
      kRussian);
  ASSERT_TRUE(merged.ok) << merged.message;
  EXPECT_EQ(merged.games, 5);
  EXPECT_EQ(merged.skipped, 1);
  EXPECT_EQ(merged.unreadable, 1) << "the PDN game whose moves cannot be read";
  EXPECT_EQ(db.Size(), 8);
  EXPECT_EQ(WhiteNames(db)[4], "G1");
}

}  // namespace
}  // namespace kelvra
