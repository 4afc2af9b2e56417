#pragma once

// One progress line on stderr while long work runs: a bar, the percent, the
// rate and the time left. It is drawn only when stderr is a terminal (a
// redirected stderr stays quiet) and ends as one summary line.

#include <chrono>
#include <string>
#include <string_view>

#include "cli/registry.h"

namespace kelvra::cli {

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// The progress line for `done` of `total` (total 0: unknown, no bar and no
// estimate), with `count` things of `unit` handled so far (shown with their
// rate; an empty unit shows neither), `seconds` after the start, fitting
// `width` columns.
std::string FormatProgressLine(std::string_view label, double done, double total, double count,
                               std::string_view unit, double seconds, int width);

class TProgressBar {
 public:
  // `unit` names what is counted ("games", "positions"); `label` leads the line.
  TProgressBar(Streams s, std::string label, std::string unit);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  bool Shown() const { return shown_; }
  // Redraws at most ten times a second (and at 100%). `count` (the things
  // named by the unit) defaults to `done`, for work measured in bytes.
  void Update(double done, double total, double count = -1);
  void SetLabel(std::string label) { label_ = std::move(label); }
  // Erases the line, so that a message can be printed in its place; the next
  // Update draws it again.
  void Clear();
  // Replaces the line with `summary` and the time taken; nothing when the bar
  // is not shown. Later Updates draw nothing.
  void Finish(std::string_view summary);
  double Seconds() const;

 private:
  Streams s_;
  std::string label_, unit_;
  bool shown_;
  bool drawn_ = false, finished_ = false;
  std::size_t drawn_width_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

// True when stderr of `s` is the process's stderr and a terminal.
bool StderrIsTerminal(Streams s);

}  // namespace kelvra::cli
