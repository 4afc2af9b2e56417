// FTP settings: the password stays out of the configuration unless the user
// asked to remember it; upload errors are reported.

#include <gtest/gtest.h>

#include "export/ftp_upload.h"

namespace kelvra {
namespace {

TEST(FtpSettings, PasswordStoredOnlyWhenRemembered) {
  TFtpSettings s;
  s.site = "ftp.example.invalid";
  s.user = "me";
  s.password = "secret";
  s.file_name = "games.htm";
  auto has_pass = [](const auto& entries) {
    for (const auto& [key, value] : entries)
      if (key == "Pass") return true;
    return false;
  };
  EXPECT_FALSE(has_pass(FtpConfigEntries(s)));
  s.remember_password = true;
  const auto entries = FtpConfigEntries(s);
  EXPECT_TRUE(has_pass(entries));
  EXPECT_EQ(entries.size(), 6u);
}

TEST(FtpSettings, PublishedAddressAndFailures) {
  TFtpSettings s;
  s.web_folder = "http://example.invalid/games/";
  s.file_name = "a.htm";
  EXPECT_EQ(PublishedAddress(s), "http://example.invalid/games/a.htm");
  // No site, and a file that does not exist: errors, nothing reported as done.
  TFtpResult r = FtpUpload(s, {{"/nonexistent/file", "file"}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  s.site = "127.0.0.1:1";
  r = FtpUpload(s, {{"/nonexistent/file", "file"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("/nonexistent/file"), std::string::npos);
}

}  // namespace
}  // namespace kelvra
