// The start-up greeting, the window style, the Interface window's Pool page
// and the learning options, on the offscreen platform.

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/greeting.h"
#include "gui/main_window.h"
#include "gui/session.h"

using namespace kelvra;
using namespace kelvra::gui;

namespace {

// A program folder with the shipped data, a session and its window.
struct Program {
  QTemporaryDir dir;
  std::filesystem::path folder;
  std::unique_ptr<TSession> session;
  std::unique_ptr<MainWindow> window;

  Program() {
    folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    session = std::make_unique<TSession>();
    session->Init(folder);
    window = std::make_unique<MainWindow>(*session);
    window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    window->resize(1000, 760);
    window->show();
  }
};

}  // namespace

class OptionsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The greeting follows the language name (kept in the language files'
  // 8-bit code page); it never blocks, stays on top and goes away on "OK".
  void GreetingByLanguage() {
    Program p;
    const struct {
      const char* language;  // as stored in the configuration
      const char* greeting;  // object name of the window, empty: none
    } cases[] = {
        {"English", ""},
        {"Italian", "greeting_italian"},
        {"Italiano", "greeting_italian"},
        {"Portuguese", "greeting_brazilian"},
        {"Portugues", "greeting_brazilian"},
        {"Portugu\xEAs", "greeting_brazilian"},
        {"Brazilian", ""},
        {"italiano", ""},
    };
    for (const auto& c : cases) {
      p.session->settings.SetText(TSetting::LanguageName, c.language);
      QPointer<QWidget> w = ShowStartGreeting(p.window.get(), *p.session);
      if (*c.greeting == '\0') {
        QVERIFY2(w.isNull(), c.language);
        continue;
      }
      QVERIFY2(!w.isNull(), c.language);
      QCOMPARE(w->objectName(), QString(c.greeting));
      QVERIFY(w->isVisible());
      QVERIFY(!w->isModal());
      QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      QCOMPARE(w->findChild<QLabel*>("federation_link") != nullptr,
               QString(c.greeting) == "greeting_italian");
      auto* ok = w->findChild<QPushButton*>();
      QVERIFY(ok);
      QCOMPARE(ok->text(), QString("OK"));
      ok->click();
      QTRY_VERIFY(w.isNull());  // closed and deleted
    }
  }
};

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
