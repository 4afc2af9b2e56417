#include "app/app_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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
  // "[YYYY-MM-DD HH:MM:SS] ": digits where the pattern has 9.
  const std::string pattern = "[9999-99-99 99:99:99] ";
  ASSERT_EQ(stamp.size(), pattern.size()) << stamp;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    EXPECT_TRUE(pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0
                                  : stamp[i] == pattern[i])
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
