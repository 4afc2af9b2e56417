#include "app/app_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/test_dir.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

TEST(AppLog, EntriesAreAppendedAcrossRunsOneLineEach) {
  const fs::path dir = kelvra::testing::FreshTestDir("log");
  const fs::path path = dir / "kelvra36.log";
  const auto when = std::chrono::system_clock::now();
  {
    TAppLog log;
    ASSERT_TRUE(log.Open(path));
    EXPECT_TRUE(log.Write(".", false, when));
    EXPECT_TRUE(log.Write("Program started.", true, when));
  }
  {
    TAppLog log;
    ASSERT_TRUE(log.Open(path));
    EXPECT_TRUE(log.Write("two\nlines", false, when));
  }
  const std::string text = kelvra::testing::Slurp(path);
  const std::string stamp = LogEntryText("", when);  // "[date time] "
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )")))
      << stamp;
  EXPECT_EQ(text, stamp + ".\n" + stamp + "Program started.\n\n" + stamp + "two lines\n");
  fs::remove_all(dir);
}

TEST(AppLog, ALogThatCannotBeOpenedIsOff) {
  const fs::path dir = kelvra::testing::FreshTestDir("log");
  TAppLog log;
  EXPECT_FALSE(log.Open(dir));  // a folder
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(log.Write("lost"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvra
