// Generation into a folder that several processes share: the plan of
// levels, the slice locks, and what a crashed run leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "edb_test_util.h"
#include "endgame/edb_file.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_lock.h"
#include "rules/game_types.h"

namespace kelvra {
namespace {

using testing::EdbTempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EdbPlan, LevelsFollowTheGeneratorsOrder) {
  const std::uint8_t type = 1;  // Russian
  const auto plan = EdbGenerationPlan(type, 5);
  std::vector<TSlice> joined;
  std::vector<std::pair<int, std::string>> parts;
  int level = 0;
  for (const TEdbPlanPart& part : plan) {
    EXPECT_GE(part.level, level) << "levels come in increasing order";
    level = part.level;
    EXPECT_EQ(part.w + part.b, part.level);
    EXPECT_GE(part.w, part.b);
    parts.push_back({part.level, std::to_string(part.w) + "," + std::to_string(part.b)});
    for (const TSlice& s : part.slices) {
      // A part holds the slices of its material, either side to move.
      const int sw = s.wk + s.wm, sb = s.bk + s.bm;
      EXPECT_TRUE((sw == part.w && sb == part.b) || (sw == part.b && sb == part.w)) << SliceText(s);
      joined.push_back(s);
    }
  }
  const std::vector<std::pair<int, std::string>> expected = {{2, "1,1"}, {3, "2,1"}, {4, "2,2"},
                                                             {4, "3,1"}, {5, "3,2"}, {5, "4,1"}};
  EXPECT_EQ(parts, expected);
  EXPECT_EQ(joined, EdbGenerationOrder(type, 2, 5));
}

class LockFile : public EdbTempDir {
 protected:
  fs::path Lock() const { return dir_ / "x.lock"; }
  void Write(const std::string& text, std::chrono::seconds age) {
    std::ofstream(Lock()) << text;
    const auto when = std::chrono::system_clock::now() - age;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                               {std::chrono::system_clock::to_time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Lock().c_str(), times, 0), 0);
  }
};

// The pid of a process that has ended.
long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(LockFile, TellsLiveHoldersFromDeadOnes) {
  const std::string host = ThisLockHolder().host;
  struct Case {
    const char* what;
    std::string text;
    std::chrono::seconds age;
    TLockProbe probe;
  };
  const std::vector<Case> cases = {
      {"this process", host + " " + std::to_string(::getpid()) + "\n", 0s, TLockProbe::Held},
      {"an ended process of this host, fresh", host + " " + std::to_string(DeadPid()) + "\n", 0s,
       TLockProbe::Stale},
      {"another host, refreshed lately", "elsewhere 12\n", 30s, TLockProbe::Held},
      {"another host, not refreshed", "elsewhere 12\n", 700s, TLockProbe::Stale},
      {"no holder written yet", "", 5s, TLockProbe::Held},
      {"no holder, old", "", 700s, TLockProbe::Stale},
  };
  TLockHolder holder;
  EXPECT_EQ(ProbeLock(Lock(), 600s, holder), TLockProbe::Free);
  for (const Case& c : cases) {
    Write(c.text, c.age);
    EXPECT_EQ(ProbeLock(Lock(), 600s, holder), c.probe) << c.what;
    TFileLock lock;
    std::string stale, error;
    EXPECT_EQ(lock.TryTake(Lock(), 600s, holder, stale, error), c.probe == TLockProbe::Stale)
        << c.what;
    EXPECT_EQ(error, "") << c.what;
    EXPECT_EQ(stale.empty(), c.probe != TLockProbe::Stale) << c.what;
    if (lock.Held()) {
      EXPECT_EQ(holder.pid, ::getpid());
      lock.Release();
      EXPECT_FALSE(fs::exists(Lock())) << c.what;
    } else {
      EXPECT_TRUE(fs::exists(Lock())) << "a live holder's lock stays: " << c.what;
    }
    fs::remove(Lock());
  }
}

TEST_F(LockFile, OneTakerAtATime) {
  TFileLock first, second;
  TLockHolder holder;
  std::string stale, error;
  ASSERT_TRUE(first.TryTake(Lock(), 600s, holder, stale, error)) << error;
  EXPECT_FALSE(second.TryTake(Lock(), 600s, holder, stale, error));
  EXPECT_EQ(holder.pid, ::getpid()) << "the refusal names the holder";
  first.Release();
  EXPECT_TRUE(second.TryTake(Lock(), 600s, holder, stale, error));
}

std::map<std::string, std::string> FilesOf(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class CrashedRun : public EdbTempDir {};

// What a run that died leaves (its lock, temporary files, a pair with one
// working file, a pair without final files, a final file cut short, a
// working file that does not load) is found and made again: the folder
// ends as a clean run leaves it.
TEST_F(CrashedRun, LeftoversAreRedone) {
  const std::uint8_t type = 3;  // English
  TEdbGenOptions o;
  o.type = type;
  o.root = dir_ / "ED";
  o.log_folder.clear();
  ASSERT_TRUE(EdbGenerateAll(o, 3).ok);
  const auto clean = FilesOf(o.root);

  const auto order = EdbGenerationOrder(type, 2, 3);
  const TSlice a = order[3], b = order[10], c = order[20], d = order.back();
  ASSERT_FALSE(a == a.Mirror());
  auto final_of = [&](const TSlice& s) { return EdbFilePath(o.root, type, TEdbKind::Wdl, s); };
  auto work_of = [&](const TSlice& s) { return EdbWorkingPath(o.root, type, false, s); };
  // Pair a: one working file written, nothing else.
  fs::remove(work_of(a.Mirror()));
  fs::remove(final_of(a));
  fs::remove(final_of(a.Mirror()));
  std::ofstream(fs::path(final_of(a)) += ".tmp") << "partial";
  // Pair b: working files saved, the run died while compressing; its lock
  // names a process of this host that has ended.
  fs::remove(final_of(b));
  std::ofstream(EdbLockPath(o.root, type, false, b))
      << ThisLockHolder().host << " " << DeadPid() << "\n";
  // Pair c: a final file cut short.
  fs::resize_file(final_of(c), fs::file_size(final_of(c)) - 3);
  // Pair d: a working file that does not load, no final files.
  std::ofstream(work_of(d), std::ios::trunc) << "garbage";
  fs::remove(final_of(d));
  fs::remove(final_of(d.Mirror()));

  std::vector<std::string> notes;
  o.on_note = [&](const std::string& line) { notes.push_back(line); };
  const TEdbGenResult r = EdbGenerateAll(o, 3);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(FilesOf(o.root), clean);
  std::string all;
  for (const auto& n : notes) all += n + "\n";
  EXPECT_NE(all.find("took over the lock"), std::string::npos) << all;
  EXPECT_NE(all.find("incomplete"), std::string::npos) << all;
  EXPECT_NE(all.find("Error loading"), std::string::npos) << all;
}

// A pair another host is writing is skipped with skip_busy and waited for
// otherwise.
TEST_F(CrashedRun, BusyPairsAreSkippedOrWaitedFor) {
  const std::uint8_t type = 3;
  TEdbGenOptions o;
  o.type = type;
  o.root = dir_ / "ED";
  o.log_folder.clear();
  o.lock_poll = 10ms;
  ASSERT_TRUE(EdbGenerateAll(o, 3).ok);
  const TSlice last = EdbPartOrder(type, 2, 1).back();
  for (const TSlice& s : {last, last.Mirror()}) {
    fs::remove(EdbWorkingPath(o.root, type, false, s));
    fs::remove(EdbFilePath(o.root, type, TEdbKind::Wdl, s));
  }
  const fs::path lock = EdbLockPath(o.root, type, false, last);
  std::ofstream(lock) << "elsewhere 7\n";

  std::vector<std::string> notes;
  o.on_note = [&](const std::string& line) { notes.push_back(line); };
  o.skip_busy = true;
  TEdbGenResult r = EdbGenerateSlices(o, {last});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.stats.skipped, 1u);
  EXPECT_FALSE(fs::exists(EdbWorkingPath(o.root, type, false, last)));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("being written by elsewhere pid 7; skipped"), std::string::npos)
      << notes[0];

  // Waiting: the other process lets go of the pair once we wait for it
  // (without finishing it), and this run makes the pair itself.
  notes.clear();
  o.skip_busy = false;
  o.on_note = [&](const std::string& line) {
    notes.push_back(line);
    fs::remove(lock);
  };
  r = EdbGenerateSlices(o, {last});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(fs::exists(EdbWorkingPath(o.root, type, false, last)));
  EXPECT_FALSE(fs::exists(lock));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("being written by elsewhere pid 7; waiting for it"), std::string::npos)
      << notes[0];
}

}  // namespace
}  // namespace kelvra
