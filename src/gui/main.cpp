// kelvra: the desktop program.
//
//   kelvra [--home DIR] [--startup-time] [GAME.pdn]
//
// --home names the program folder (also KELVRA_HOME); a fresh folder is
// seeded with the shipped data. --startup-time prints the time from the
// start to the first painted main window and quits. A PDN file opens its
// first game (or the one picked of several) as the current game.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/board_widget.h"
#include "gui/game_editor.h"
#include "gui/greeting.h"
#include "gui/main_window.h"
#include "gui/session.h"

namespace {

// Reports the first paint of a widget once.
class FirstPaint : public QObject {
 public:
  FirstPaint(QElapsedTimer& clock, bool quit) : clock_(clock), quit_(quit) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      const qint64 ms = clock_.elapsed();
      if (quit_) {
        std::printf("first painted window after %lld ms\n", static_cast<long long>(ms));
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QElapsedTimer& clock_;
  bool quit_;
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  std::string home;
  bool startup_time = false;
  std::string pdn_file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home = argv[++i];
    } else if (std::strncmp(argv[i], "--home=", 7) == 0) {
      home = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--startup-time") == 0) {
      startup_time = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: kelvra [--home DIR] [--startup-time] [GAME.pdn]\n");
      return 0;
    } else if (argv[i][0] != '-') {
      pdn_file = argv[i];
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kelvra");

  kelvra::gui::TSession session;
  session.Init(kelvra::gui::ResolveProgramFolder(home));
  kelvra::gui::MainWindow window(session);
  FirstPaint first_paint(clock, startup_time);
  window.Board()->installEventFilter(&first_paint);
  if (session.settings.Bool(kelvra::TSetting::MainMaximized))
    window.showMaximized();
  else
    window.show();
  kelvra::gui::ShowStartGreeting(&window, session);
  if (!startup_time) QTimer::singleShot(0, &window, [&window] { window.ShowFirstRunWindows(); });
  // A PDN file named on the command line opens as the current game.
  if (!pdn_file.empty())
    QTimer::singleShot(0, &window, [&window, pdn_file] {
      window.Editor()->OpenPdnFile(QString::fromLocal8Bit(pdn_file.c_str()));
    });
  return app.exec();
}
