// Where the program writes: the --home folder, a writable folder of the
// shipped data, else the user's data folder seeded with the shipped data.

#include "app/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "common/test_dir.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestDir;
using testing::Slurp;
using testing::WriteBytes;

TEST(ProgramFolder, GeneratedFilesStayOutOfBuildAndSourceTrees) {
  const fs::path dir = FreshTestDir("program-folder");
  const fs::path source = dir / "source" / "data", build = dir / "build", plain = dir / "plain";
  fs::create_directories(source);
  fs::create_directories(build / "CMakeFiles");
  fs::create_directories(plain);
  EXPECT_FALSE(MayWriteInto(source, source));
  EXPECT_FALSE(MayWriteInto(build, source));
  EXPECT_TRUE(MayWriteInto(plain, source));
  EXPECT_FALSE(MayWriteInto(dir / "missing", source));
  fs::remove_all(dir);
}

TEST(ProgramFolder, UserDataFolderFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string kept = old ? old : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(UserDataFolder(), fs::path("/srv/data/kelvra"));
  // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(UserDataFolder(), fs::path("/home/user/.local/share/kelvra"));
  ::setenv("HOME", home.c_str(), 1);
  if (old)
    ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST(ProgramFolder, SeedingCopiesWhatIsMissingOrOlderAndKeepsTheRest) {
  const fs::path dir = FreshTestDir("program-seed");
  const fs::path shipped = dir / "shipped", home = dir / "home";
  fs::create_directories(shipped / "EvalFunc" / "Russian");
  WriteBytes(shipped / "EvalFunc" / "Russian" / "Russian.eng", "shipped v2");
  WriteBytes(shipped / "EvalFunc" / "Russian" / "New.eng", "new file");
  // Generation 2's weights come along, or it would play without them.
  fs::create_directories(shipped / "Weights");
  WriteBytes(shipped / "Weights" / "International.kpw", "weights");
  fs::create_directories(home / "EvalFunc" / "Russian");
  WriteBytes(home / "EvalFunc" / "Russian" / "Russian.eng", "shipped v1");
  WriteBytes(home / "EvalFunc" / "Russian" / "Mine.eng", "the user's own");
  // The copy in the home folder is older than the shipped file.
  fs::last_write_time(home / "EvalFunc" / "Russian" / "Russian.eng",
                      fs::last_write_time(shipped / "EvalFunc" / "Russian" / "Russian.eng") -
                          std::chrono::hours(1));
  SeedProgramFolder(home, shipped);
  EXPECT_EQ(Slurp(home / "EvalFunc" / "Russian" / "Russian.eng"), "shipped v2");
  EXPECT_EQ(Slurp(home / "EvalFunc" / "Russian" / "New.eng"), "new file");
  EXPECT_EQ(Slurp(home / "EvalFunc" / "Russian" / "Mine.eng"), "the user's own");
  EXPECT_EQ(Slurp(home / "Weights" / "International.kpw"), "weights");
  EXPECT_TRUE(fs::is_directory(home / "Learn" / "Import"));
  EXPECT_TRUE(fs::is_directory(home / "Bases"));

  // --home is used as given; seeded only when asked.
  EXPECT_EQ(ResolveProgramFolder((dir / "other").string(), shipped, false), dir / "other");
  EXPECT_FALSE(fs::exists(dir / "other"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvra
