#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace kelvra::cli {

bool StderrIsTerminal(Streams s) {
  return &s.err == &std::cerr && ::isatty(STDERR_FILENO);
}

std::string FormatDuration(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

namespace {

// "12.3k" style counts keep the line short.
std::string Short(double value) {
  char text[32];
  if (value >= 1e9)
    std::snprintf(text, sizeof text, "%.1fG", value / 1e9);
  else if (value >= 1e6)
    std::snprintf(text, sizeof text, "%.1fM", value / 1e6);
  else if (value >= 1e4)
    std::snprintf(text, sizeof text, "%.1fk", value / 1e3);
  else
    std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

int TerminalWidth() {
  winsize w{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col >= 40) return w.ws_col;
  return 80;
}

}  // namespace

std::string FormatProgressLine(std::string_view label, double done, double total, double count,
                               std::string_view unit, double seconds, int width) {
  const double rate = seconds > 0 ? count / seconds : 0;
  std::string tail;
  if (total > 0) {
    const double fraction = std::clamp(done / total, 0.0, 1.0);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    tail = std::string(" ") + percent;
  }
  std::string parts;
  if (!unit.empty()) {
    parts = Short(count) + " " + std::string(unit);
    if (seconds >= 0.5 && rate > 0) parts += ", " + Short(rate) + "/s";
  }
  if (total > 0 && done > 0 && done < total && seconds >= 1)
    parts +=
        (parts.empty() ? "" : ", ") + FormatDuration(seconds * (total - done) / done) + " left";
  if (!parts.empty()) tail += "  " + parts;
  std::string line(label);
  const int bar = width - 1 - static_cast<int>(line.size() + tail.size()) - 3;
  // A bar of fixed width, so that it does not jump as the numbers change.
  constexpr int cells = 30;
  if (total > 0 && bar >= cells) {
    const int full = static_cast<int>(std::clamp(done / total, 0.0, 1.0) * cells);
    line += " [" + std::string(static_cast<std::size_t>(full), '#') +
            std::string(static_cast<std::size_t>(cells - full), '.') + "]";
  }
  line += tail;
  if (static_cast<int>(line.size()) > width - 1) line.resize(static_cast<std::size_t>(width - 1));
  return line;
}

TProgressBar::TProgressBar(Streams s, std::string label, std::string unit)
    : s_(s),
      label_(std::move(label)),
      unit_(std::move(unit)),
      shown_(StderrIsTerminal(s)),
      start_(std::chrono::steady_clock::now()) {}

TProgressBar::~TProgressBar() {
  Clear();
}

double TProgressBar::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TProgressBar::Update(double done, double total, double count) {
  if (!shown_ || finished_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100) && !(total > 0 && done >= total))
    return;
  last_draw_ = now;
  const std::string line = FormatProgressLine(label_, done, total, count < 0 ? done : count, unit_,
                                              Seconds(), TerminalWidth());
  s_.err << '\r' << line;
  if (line.size() < drawn_width_) s_.err << std::string(drawn_width_ - line.size(), ' ');
  s_.err << std::flush;
  drawn_width_ = line.size();
  drawn_ = true;
}

void TProgressBar::Clear() {
  if (!drawn_) return;
  s_.err << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
  drawn_ = false;
  drawn_width_ = 0;
}

void TProgressBar::Finish(std::string_view summary) {
  if (!shown_ || finished_) return;
  Clear();
  finished_ = true;
  s_.err << summary << " in " << FormatDuration(Seconds()) << '\n' << std::flush;
}

}  // namespace kelvra::cli
