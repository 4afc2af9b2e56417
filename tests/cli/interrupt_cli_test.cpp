// SIGINT sent to the real program: long commands end with exit code 130,
// keep what they computed and leave no temporary files behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_dir.h"

namespace {

namespace fs = std::filesystem;
using kelvra::testing::Slurp;

// Starts kelvra-cli with stdout and stderr in files.
pid_t Start(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv = {const_cast<char*>(KELVRA_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVRA_CLI, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to a minute for the condition; false when it never held.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Processes whose parent is pid (read from /proc).
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = Slurp(entry.path() / "stat");
    // pid (comm) state ppid ...: the command may hold blanks, so read after ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("cli-interrupt"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Interrupt, AnalyseKeepsItsLinesAndPrintsTheBestMoveSoFar) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string name = std::to_string(signal);
    const fs::path out = dir_ / (name + ".out"), err = dir_ / (name + ".err");
    const pid_t pid = Start({"analyse", "--type", "russian", "--time", "600"}, out, err);
    ASSERT_TRUE(WaitFor([&] { return Slurp(out).find("depth ") != std::string::npos; }));
    ::kill(pid, signal);
    EXPECT_EQ(ExitCode(pid), 130);
    const std::string text = Slurp(out);
    EXPECT_EQ(text.rfind("depth ", 0), 0u) << text;
    EXPECT_NE(text.find("\nbestmove "), std::string::npos) << text;
    EXPECT_EQ(text.find("bestmove none"), std::string::npos) << text;
    // One line says why the output ends there.
    EXPECT_NE(Slurp(err).find("analysis stopped"), std::string::npos) << Slurp(err);
    EXPECT_EQ(std::ranges::count(Slurp(err), '\n'), 1) << Slurp(err);
  }
}

TEST_F(Interrupt, AMatchWithOutsideEnginesLeavesNoEngineProcessBehind) {
  const std::string openings = (dir_ / "open").string();
  ASSERT_EQ(ExitCode(Start(
                {"make-openings", "--type", "international", "--count", "2", "--out", openings},
                dir_ / "open.out", dir_ / "open.err")),
            0);
  const fs::path out = dir_ / "match.out", err = dir_ / "match.err";
  // The first engine never answers, so the match waits inside a game; the
  // signal may also come while the engines start.
  const pid_t pid =
      Start({"match", "--type", "international", "--openings", openings, "--time-per-move", "30",
             "--engine", std::string("hub:") + KELVRA_TEST_DATA + "/hub/fake_engine.sh,hang",
             "--engine", std::string("hub:") + KELVRA_CLI + ",hub", "--hash", "8", "--out",
             (dir_ / "games").string()},
            out, err);
  std::vector<pid_t> children;
  ASSERT_TRUE(WaitFor([&] {
    children = ChildrenOf(pid);
    return children.size() == 2;
  }));
  ::kill(pid, SIGINT);
  EXPECT_NE(ExitCode(pid), 0);
  for (const pid_t child : children) EXPECT_NE(::kill(child, 0), 0) << "child " << child;
  EXPECT_NE(Slurp(err).find("interrupted"), std::string::npos) << Slurp(err);
}

TEST_F(Interrupt, ImportRemovesItsTemporaryFilesAndKeepsTheOldDatabase) {
  const std::string base = (dir_ / "games").string();
  const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
  ASSERT_EQ(ExitCode(Start(
                {"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base},
                out, err)),
            0)
      << Slurp(err);
  const std::string index = Slurp(base + ".ksd");

  // Long enough that the signal comes while the games are read.
  const fs::path big = dir_ / "big.pdn";
  {
    std::ofstream pdn(big);
    for (int i = 0; i < 200000; ++i)
      pdn << "[Event \"E" << i << "\"]\n[GameType \"20\"]\n\n1. 32-28 19-23 2. 28x19 14x23 *\n\n";
  }
  const pid_t pid = Start({"import-pdn", big.string(), "--db", base, "--force"}, out, err);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(base + "-importing.ksd"); }));
  ::kill(pid, SIGINT);
  EXPECT_EQ(ExitCode(pid), 130) << Slurp(err);
  EXPECT_NE(Slurp(err).find("import stopped"), std::string::npos) << Slurp(err);
  EXPECT_EQ(Slurp(base + ".ksd"), index);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("importing"), std::string::npos)
        << entry.path();
}

TEST_F(Interrupt, EndgameGenerationKeepsTheFinishedSlicesAndGoesOn) {
  const std::string root = (dir_ / "ED").string();
  const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
  const fs::path wdl = dir_ / "ED" / "Russian" / "WDL";
  const pid_t pid =
      Start({"egdb-gen", "--type", "russian", "--pieces", "6", "--dir", root}, out, err);
  // Stop it once the four-piece slices are under way.
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(wdl, ec))
      if (entry.path().filename().string().rfind("4-", 0) == 0) return true;
    return false;
  }));
  ::kill(pid, SIGINT);
  EXPECT_EQ(ExitCode(pid), 130) << Slurp(err);
  EXPECT_NE(Slurp(err).find("the same command goes on"), std::string::npos) << Slurp(err);
  // The slices of up to three pieces are done: running again finds nothing to do.
  ASSERT_EQ(
      ExitCode(Start({"egdb-gen", "--type", "russian", "--pieces", "3", "--dir", root}, out, err)),
      0)
      << Slurp(err);
  EXPECT_EQ(Slurp(out).rfind("total pairs 0 ", 0), 0u) << Slurp(out);
}

}  // namespace
