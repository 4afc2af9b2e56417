#pragma once

// The program's log file: plain 8-bit text, one entry per line
// "[<local date and time>] <text>", appended to and never truncated. Every
// entry is flushed at once, so a crash loses nothing already logged.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvra {

class TAppLog {
 public:
  TAppLog() = default;
  ~TAppLog();
  TAppLog(const TAppLog&) = delete;
  TAppLog& operator=(const TAppLog&) = delete;

  // Opens the file for appending, creating it when missing. False when that
  // failed; the log is then off and Write does nothing.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Appends one entry stamped with the local time (`now`), followed by an
  // empty line when asked. Line breaks inside the text become blanks so
  // that every entry stays one line. False when the log is off or the write
  // failed.
  bool Write(std::string_view text, bool blank_line_after = false,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

 private:
  std::FILE* file_ = nullptr;
};

// "[YYYY-MM-DD HH:MM:SS] text" in local time.
std::string LogEntryText(std::string_view text, std::chrono::system_clock::time_point when);

}  // namespace kelvra
