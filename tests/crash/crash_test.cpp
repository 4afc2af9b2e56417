// Kills writer processes at random moments (SIGKILL) and checks that every
// file they were writing still opens and holds either the old or the new
// content, and that no game stored before the operation is lost.
//
// Each writer runs in a forked child on a fresh copy of its files. The
// number of kills per writer is KELVRA_CRASH_KILLS (default 20).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ini_file.h"
#include "common/test_dir.h"
#include "db/database.h"
#include "db/db_maintenance.h"
#include "engine/book.h"
#include "engine/learn.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using kelvra::testing::Slurp;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Kills() {
  const char* env = std::getenv("KELVRA_CRASH_KILLS");
  const int n = env ? std::atoi(env) : 20;
  return n > 0 ? n : 20;
}

// A game of random legal moves, the same for the same seed.
TGame RandomGame(std::uint32_t seed, int plies) {
  std::mt19937 rng(seed);
  TGame game;
  ClearGame(game, kRussian);
  TBoard board = StartPosition(kRussian);
  game.StartBoard = PackBoard(board);
  game.WhiteName = "White " + std::to_string(seed % 50);
  game.BlackName = "Black " + std::to_string(seed % 37);
  game.Tournament = "Event " + std::to_string(seed % 11);
  game.Header.Result = static_cast<std::uint8_t>(1 + seed % 3);
  bool black = false;
  int node = 0;
  for (int i = 0; i < plies; ++i) {
    TMoveList moves;
    GenerateMoves(board, black, moves, kRussian);
    if (moves.empty()) break;
    const TMove& m = moves[rng() % moves.size()];
    node = AddMove(game, m, node, true);
    MakeMove(m, board, kRussian);
    black = !black;
  }
  return game;
}

// The moves of a game's tree, to compare what was stored with what is read.
std::vector<std::array<std::uint8_t, 52>> MovesOf(const TGame& game) {
  std::vector<std::array<std::uint8_t, 52>> out;
  for (std::size_t i = 1; i < game.Moves.size(); ++i)
    if (!game.Moves[i].free) out.push_back(game.Moves[i].mv);
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kelvra::testing::FreshTestDir("crash");
    fs::create_directories(root_ / "pristine");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Fresh copy of the pristine folder.
  fs::path Fresh(const std::string& name) {
    const fs::path dir = root_ / name;
    fs::remove_all(dir);
    fs::copy(root_ / "pristine", dir, fs::copy_options::recursive);
    return dir;
  }

  // Runs `write` in a child on a fresh folder and waits for it; returns the
  // time it took.
  double RunToEnd(const std::function<void(const fs::path&)>& write, const fs::path& dir) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      write(dir);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Kills the writer at random moments over its running time, checking the
  // folder after each kill.
  void KillRepeatedly(const std::function<void(const fs::path&)>& write,
                      const std::function<void(const fs::path&)>& check) {
    const double duration = RunToEnd(write, Fresh("timing"));
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> when(0.0, duration * 1.1);
    for (int k = 0; k < Kills(); ++k) {
      const fs::path dir = Fresh("run");
      const pid_t pid = ::fork();
      if (pid == 0) {
        write(dir);
        ::_exit(0);
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      check(dir);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "after kill " << k;
        return;
      }
    }
  }

  fs::path root_;
};

constexpr int kOldGames = 40;

void MakeDatabase(const fs::path& base, int games) {
  TKelvraDB db;
  ASSERT_TRUE(db.Create(base.string()));
  for (int i = 0; i < games; ++i) {
    TGame g = RandomGame(static_cast<std::uint32_t>(i), 60);
    ASSERT_TRUE(db.WriteGame(g, 0, true));
  }
  db.Close();
}

// Every game stored before is there unchanged; every further record holds a
// readable game.
void CheckDatabase(const fs::path& base, const std::function<bool(int, const TGame&)>& accept) {
  TKelvraDB db;
  ASSERT_TRUE(db.Open(base.string() + ".ksd", false)) << base;
  ASSERT_GE(db.Size(), kOldGames);
  for (int n = 1; n <= db.Size(); ++n) {
    TGame g;
    ASSERT_TRUE(db.ReadGame(n, false, g)) << "game " << n;
    EXPECT_TRUE(accept(n, g)) << "game " << n << " holds neither the old nor the new game";
  }
}

TEST_F(CrashTest, DatabaseAppend) {
  MakeDatabase(root_ / "pristine" / "games", kOldGames);
  const auto write = [](const fs::path& dir) {
    TKelvraDB db;
    if (!db.Open((dir / "games.ksd").string(), false)) ::_exit(3);
    for (int i = 0; i < 400; ++i) {
      TGame g = RandomGame(static_cast<std::uint32_t>(1000 + i), 80);
      static_cast<void>(db.WriteGame(g, 0, true));
    }
    db.Close();
  };
  KillRepeatedly(write, [](const fs::path& dir) {
    CheckDatabase(dir / "games", [](int n, const TGame& g) {
      const auto seed =
          static_cast<std::uint32_t>(n <= kOldGames ? n - 1 : 1000 + n - kOldGames - 1);
      return MovesOf(g) == MovesOf(RandomGame(seed, n <= kOldGames ? 60 : 80));
    });
  });
}

TEST_F(CrashTest, DatabaseReplace) {
  MakeDatabase(root_ / "pristine" / "games", kOldGames);
  const auto write = [](const fs::path& dir) {
    TKelvraDB db;
    if (!db.Open((dir / "games.ksd").string(), false)) ::_exit(3);
    for (int n = 1; n <= kOldGames; ++n) {
      TGame g = RandomGame(static_cast<std::uint32_t>(5000 + n), 90);
      static_cast<void>(db.WriteGame(g, n, true));
    }
    db.Close();
  };
  KillRepeatedly(write, [](const fs::path& dir) {
    CheckDatabase(dir / "games", [](int n, const TGame& g) {
      const auto moves = MovesOf(g);
      return moves == MovesOf(RandomGame(static_cast<std::uint32_t>(n - 1), 60)) ||
             moves == MovesOf(RandomGame(static_cast<std::uint32_t>(5000 + n), 90));
    });
  });
}

// The whole database holds either the old games or the new ones, in their
// order: seeds[n - 1] made game n.
bool HoldsGames(const fs::path& base, const std::vector<std::uint32_t>& seeds) {
  TKelvraDB db;
  if (!db.Open(base.string() + ".ksd", false) || db.Size() != static_cast<int>(seeds.size()))
    return false;
  for (int n = 1; n <= db.Size(); ++n) {
    TGame g;
    if (!db.ReadGame(n, false, g) ||
        MovesOf(g) != MovesOf(RandomGame(seeds[static_cast<std::size_t>(n - 1)], 60)))
      return false;
  }
  return true;
}

TEST_F(CrashTest, DatabaseCleanUpAndSort) {
  MakeDatabase(root_ / "pristine" / "games", kOldGames);
  std::vector<std::uint32_t> old_order, kept, sorted;
  {
    TKelvraDB db;
    ASSERT_TRUE(db.Open((root_ / "pristine" / "games.ksd").string(), false));
    for (int n = 1; n <= kOldGames; ++n) {
      old_order.push_back(static_cast<std::uint32_t>(n - 1));
      if (n % 5 == 0)
        ASSERT_TRUE(MarkDeleted(db, n, TMarkMode::kSet));
      else
        kept.push_back(static_cast<std::uint32_t>(n - 1));
    }
  }
  sorted = old_order;
  std::stable_sort(sorted.begin(), sorted.end(), [](std::uint32_t a, std::uint32_t b) {
    return "white " + std::to_string(a % 50) < "white " + std::to_string(b % 50);
  });
  struct Case {
    const char* what;
    std::function<void(TKelvraDB&)> run;
    const std::vector<std::uint32_t>& after;
  };
  const Case cases[] = {
      {"full clean-up", [](TKelvraDB& db) { CleanUpFull(db); }, kept},
      {"sort with save",
       [](TKelvraDB& db) {
         TDBList list = ResetList(db);
         SortGames(db, list, {kSortWhite}, true);
       },
       sorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto write = [&c](const fs::path& dir) {
      TKelvraDB db;
      if (!db.Open((dir / "games.ksd").string(), false)) ::_exit(3);
      c.run(db);
      db.Close();
    };
    RunToEnd(write, Fresh("reference"));
    ASSERT_TRUE(HoldsGames(root_ / "reference" / "games", c.after));
    KillRepeatedly(write, [&](const fs::path& dir) {
      RecoverInterruptedRewrite((dir / "games.ksd").string());
      EXPECT_TRUE(HoldsGames(dir / "games", old_order) || HoldsGames(dir / "games", c.after));
    });
  }
}

TEST_F(CrashTest, DatabaseMerge) {
  MakeDatabase(root_ / "pristine" / "games", kOldGames);
  {
    TKelvraDB source;
    ASSERT_TRUE(source.Create((root_ / "pristine" / "source").string()));
    for (int i = 0; i < 300; ++i) {
      TGame g = RandomGame(static_cast<std::uint32_t>(2000 + i), 70);
      ASSERT_TRUE(source.WriteGame(g, 0, true));
    }
    source.Close();
  }
  const auto write = [](const fs::path& dir) {
    TKelvraDB db;
    if (!db.Open((dir / "games.ksd").string(), false)) ::_exit(3);
    MergeDatabases(db, {(dir / "source.ksd").string()}, kRussian);
    db.Close();
  };
  KillRepeatedly(write, [](const fs::path& dir) {
    CheckDatabase(dir / "games", [](int n, const TGame& g) {
      return n <= kOldGames
                 ? MovesOf(g) == MovesOf(RandomGame(static_cast<std::uint32_t>(n - 1), 60))
                 : MovesOf(g) == MovesOf(RandomGame(
                                     static_cast<std::uint32_t>(2000 + n - kOldGames - 1), 70));
    });
  });
}

TEST_F(CrashTest, BookBuild) {
  const fs::path pristine = root_ / "pristine";
  std::vector<TGame> games;
  for (int i = 0; i < 300; ++i) games.push_back(RandomGame(static_cast<std::uint32_t>(i), 40));
  auto build = [&games](const fs::path& path, int from, int count) {
    TBookSource source{count, [&games, from](int i, TGame& g) {
                         g = games[static_cast<std::size_t>(from + i)];
                         return true;
                       }};
    return BuildBook(path, source, {}).ok;
  };
  ASSERT_TRUE(build(pristine / "book.cbk", 0, 100));
  const std::string old_bytes = Slurp(pristine / "book.cbk");
  const auto write = [&build](const fs::path& dir) {
    if (!build(dir / "book.cbk", 100, 200)) ::_exit(3);
  };
  RunToEnd(write, Fresh("reference"));
  const std::string new_bytes = Slurp(root_ / "reference" / "book.cbk");
  ASSERT_NE(old_bytes, new_bytes);
  KillRepeatedly(write, [&](const fs::path& dir) {
    const std::string bytes = Slurp(dir / "book.cbk");
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes);
    TBook book;
    EXPECT_TRUE(book.Open(dir / "book.cbk")) << book.Error();
  });
}

TEST_F(CrashTest, LearningBase) {
  const fs::path pristine = root_ / "pristine";
  // Any bytes load as learning records; two different sets give the old and
  // the new file.
  auto records = [](std::uint32_t seed, std::size_t count) {
    std::mt19937 rng(seed);
    std::string bytes(count * 32, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    return bytes;
  };
  std::ofstream(pristine / "old.raw", std::ios::binary) << records(1, 20000);
  std::ofstream(pristine / "new.raw", std::ios::binary) << records(2, 60000);
  const auto write_from = [](const fs::path& dir, const char* raw) {
    TLearnStore store(dir / "Learn", {}, 1);
    store.LoadLearning(kRussian);
    store.LoadLearnFile(dir / raw, false);
    if (!store.WriteLearnFile(dir / "base.lrn", true)) ::_exit(3);
  };
  RunToEnd([&](const fs::path& dir) { write_from(dir, "old.raw"); }, pristine);
  const std::string old_bytes = Slurp(pristine / "base.lrn");
  const auto write = [&](const fs::path& dir) { write_from(dir, "new.raw"); };
  RunToEnd(write, Fresh("reference"));
  const std::string new_bytes = Slurp(root_ / "reference" / "base.lrn");
  ASSERT_NE(old_bytes, new_bytes);
  KillRepeatedly(write, [&](const fs::path& dir) {
    const std::string bytes = Slurp(dir / "base.lrn");
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << bytes.size();
  });
}

// A configuration file of some hundred kilobytes, so that a kill often
// lands inside a write.
TIniFile Settings(const std::string& tag) {
  TIniFile ini;
  for (int i = 0; i < 3000; ++i)
    ini.WriteText("Section" + std::to_string(i % 7), "Key" + std::to_string(i),
                  tag + " value " + std::to_string(i * 7919) + " \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  return ini;
}

TEST_F(CrashTest, ConfigurationFile) {
  const fs::path pristine = root_ / "pristine";
  ASSERT_TRUE(Settings("old").Save(pristine / "kelvra36.ini"));
  const std::string old_bytes = Slurp(pristine / "kelvra36.ini");
  const std::string new_bytes = Settings("new").ToBytes();
  ASSERT_LE(new_bytes.size(), kMaxIniFileBytes);
  // Loads the file, changes every key and saves it, several times over, as
  // the program does at exit and the config command does per key.
  const auto write = [](const fs::path& dir) {
    const TIniFile fresh = Settings("new");
    for (int round = 0; round < 10; ++round) {
      TIniFile ini;
      if (!ini.Load(dir / "kelvra36.ini").ok()) ::_exit(3);
      for (const std::string& section : fresh.Sections())
        for (const auto& kv : fresh.Keys(section)) ini.WriteText(section, kv.key, kv.value);
      if (!ini.Save(dir / "kelvra36.ini")) ::_exit(3);
    }
  };
  RunToEnd(write, Fresh("reference"));
  ASSERT_EQ(Slurp(root_ / "reference" / "kelvra36.ini"), new_bytes);
  KillRepeatedly(write, [&](const fs::path& dir) {
    TIniFile ini;
    const TIniLoadStatus status = ini.Load(dir / "kelvra36.ini");
    EXPECT_TRUE(status.found && status.ok()) << status.error;
    const std::string bytes = Slurp(dir / "kelvra36.ini");
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << bytes.size();
  });
}

}  // namespace
}  // namespace kelvra
