// Measures the database window on a large database (offscreen):
//
//   db_window_bench DB.ksd [jumps]
//
// prints the time until the first rows are painted, the paint time of every
// page while paging down from the top and while jumping with the scroll bar
// from top to bottom, the time until a header search has its first hit,
// and the memory the window took beyond the program's own.

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db_search.h"
#include "gui/db_model.h"
#include "gui/db_window.h"
#include "gui/session.h"

namespace {

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time and the window thread's CPU time per repaint (the machine may be
// shared: the CPU time shows the work itself).
struct Stats {
  double max = 0, sum = 0, cpu_max = 0, cpu_sum = 0;
  int n = 0;
  void Add(double ms, double cpu) {
    max = std::max(max, ms);
    sum += ms;
    cpu_max = std::max(cpu_max, cpu);
    cpu_sum += cpu;
    ++n;
  }
  void Print(const char* what) const {
    std::printf("%s x%d: wall mean %.2f ms, max %.2f ms; cpu mean %.2f ms, max %.2f ms\n", what, n,
                n ? sum / n : 0.0, max, n ? cpu_sum / n : 0.0, cpu_max);
  }
};

// Moves the list, then paints it at once; the time covers both.
template <typename Step>
void Measure(kelvra::gui::DbWindow& w, Stats& stats, Step step) {
  QElapsedTimer t;
  const double cpu = CpuMs();
  t.start();
  step();
  w.View()->viewport()->repaint();
  QApplication::processEvents();
  stats.Add(static_cast<double>(t.nsecsElapsed()) / 1e6, CpuMs() - cpu);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: db_window_bench DB.ksd [jumps]\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  const int jumps = argc > 2 ? std::atoi(argv[2]) : 2000;
  QTemporaryDir home;
  kelvra::gui::TSession session;
  session.Init(kelvra::gui::ResolveProgramFolder(home.path().toStdString()));
  const long base_kb = RssKb();

  QElapsedTimer open_timer;
  open_timer.start();
  kelvra::gui::DbWindow window(session);
  window.resize(1000, 700);
  window.show();
  if (!window.OpenDatabase(path, false)) {
    std::fprintf(stderr, "db_window_bench: cannot open %s\n", argv[1]);
    return 2;
  }
  window.View()->viewport()->repaint();
  QApplication::processEvents();
  const double open_ms = static_cast<double>(open_timer.nsecsElapsed()) / 1e6;
  const int games = window.Browser().Count();
  QScrollBar* bar = window.View()->verticalScrollBar();
  const int page = window.View()->PageLines();

  Stats paging;
  for (int i = 0; i < 2000 && i * page <= bar->maximum(); ++i) {
    Measure(window, paging, [&] { window.NavigateKey(kelvra::TNavKey::kPageDown); });
  }
  Stats jumping;
  for (int i = 0; i <= jumps; ++i) {
    Measure(window, jumping, [&] {
      bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / jumps));
    });
  }
  const long after_kb = RssKb();

  // A header search: time until the first hit and to the end.
  kelvra::TSearchInfo info;
  info.name[0] = "7";
  kelvra::PrepareSearch(info);
  QElapsedTimer search_timer;
  search_timer.start();
  double first_hit_ms = -1;
  int hits = 0;
  kelvra::SearchDatabase(window.Browser().Db(), info, {}, [&](const kelvra::TDBListRec&) {
    if (hits++ == 0) first_hit_ms = static_cast<double>(search_timer.nsecsElapsed()) / 1e6;
  });
  const double search_ms = static_cast<double>(search_timer.nsecsElapsed()) / 1e6;

  std::printf("games %d, %d lines a page\n", games, page);
  std::printf("open to first rows painted: %.1f ms\n", open_ms);
  paging.Print("page down");
  jumping.Print("scroll bar top to bottom in jumps");
  std::printf("header search (White contains \"7\"): first hit %.1f ms, %d hits in %.1f ms\n",
              first_hit_ms, hits, search_ms);
  std::printf("memory beyond the program's own: %.1f MB (index blocks read: %lld)\n",
              static_cast<double>(after_kb - base_kb) / 1024.0,
              static_cast<long long>(window.Model()->BlockReads()));
  return 0;
}
