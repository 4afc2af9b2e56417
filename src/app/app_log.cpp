#include "app/app_log.h"

#include <algorithm>
#include <ctime>

namespace kelvra {

TAppLog::~TAppLog() {
  Close();
}

bool TAppLog::Open(const std::filesystem::path& path) {
  Close();
  file_ = std::fopen(path.c_str(), "ab");
  return file_ != nullptr;
}

void TAppLog::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::string LogEntryText(std::string_view text, std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = "[" + std::string(stamp) + "] " + std::string(text);
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

bool TAppLog::Write(std::string_view text, bool blank_line_after,
                    std::chrono::system_clock::time_point now) {
  if (!file_) return false;
  std::string entry = LogEntryText(text, now) + "\n";
  if (blank_line_after) entry += "\n";
  return std::fwrite(entry.data(), 1, entry.size(), file_) == entry.size() &&
         std::fflush(file_) == 0;
}

}  // namespace kelvra
