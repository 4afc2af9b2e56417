// The start-up greeting, the window style, the Interface window's Pool page
// and the learning options, on the offscreen platform.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gui/app_style.h"
#include "gui/board_widget.h"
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

// Runs `act` on the next modal window once it is open, then lets the
// caller's command go on.
void OnModal(const std::function<void(QDialog&)>& act) {
  QTimer::singleShot(0, [act] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(d);
    act(*d);
  });
}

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

  // "Cyan Night" in "Select colors" darkens every window at once; clearing
  // it gives back exactly the style and palette the program started with.
  void CyanNightStyle() {
    Program p;
    const QString plain_style = QApplication::style()->name();
    const QPalette plain = QApplication::palette();
    OnModal([](QDialog& d) {
      auto* box = d.findChild<QCheckBox*>("cyan_night");
      QVERIFY(box);
      QVERIFY(!box->isChecked());
      box->click();
      d.accept();
    });
    p.window->ShowColorsWindow();
    QVERIFY(CyanNight());
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 64);
    QTRY_VERIFY(p.window->palette().color(QPalette::Window).lightness() < 64);
    QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));

    OnModal([](QDialog& d) {
      auto* box = d.findChild<QCheckBox*>("cyan_night");
      QVERIFY(box && box->isChecked());  // the window shows the style in use
      box->click();
      d.accept();
    });
    p.window->ShowColorsWindow();
    QVERIFY(!CyanNight());
    QCOMPARE(QApplication::style()->name(), plain_style);
    QCOMPARE(QApplication::palette().color(QPalette::Window), plain.color(QPalette::Window));
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), plain.color(QPalette::Highlight));
  }

  // The Pool page writes its settings at once (a cancelled window keeps
  // them) and redraws the board; the quick settings set the three boxes.
  void PoolPageWritesSettings() {
    Program p;
    p.window->SwitchTypeCommand(kPool);
    QCOMPARE(p.session->Type(), kPool);
    TSettings& st = p.session->settings;
    const QImage before = p.window->Board()->Picture();
    OnModal([&](QDialog& d) {
      auto* quick = d.findChild<QComboBox*>("pool_quick");
      QVERIFY(quick);
      const struct {
        int item;
        bool chess, white_bottom, jamaican;
      } cases[] = {
          {1, true, true, false},    // Unified Pool
          {3, false, false, true},   // Jamaican Pool
          {0, false, false, true},   // Custom keeps what is ticked
          {2, false, false, false},  // American Pool
          {1, true, true, false},
      };
      for (const auto& c : cases) {
        Q_EMIT quick->activated(c.item);
        QCOMPARE(st.Bool(TSetting::PoolChessNotation), c.chess);
        QCOMPARE(st.Bool(TSetting::PoolWhiteBottom), c.white_bottom);
        QCOMPARE(st.Bool(TSetting::ShowJamaican), c.jamaican);
        QCOMPARE(d.findChild<QCheckBox*>("pool_chess_notation")->isChecked(), c.chess);
      }
      QVERIFY(p.window->Board()->Picture() != before);  // redrawn with White at the bottom
      auto* russian = d.findChild<QCheckBox*>("pool_load_russian");
      QVERIFY(russian && !russian->isChecked());
      russian->click();
      QVERIFY(st.Bool(TSetting::LoadRusAsPool));
      d.reject();
    });
    p.window->ShowInterfaceWindow();
    QVERIFY(st.Bool(TSetting::PoolChessNotation));
    QVERIFY(st.Bool(TSetting::PoolWhiteBottom));
    QVERIFY(!st.Bool(TSetting::ShowJamaican));
    QVERIFY(st.Bool(TSetting::LoadRusAsPool));
  }

  // "Select colors": a click on a piece picture takes a new file for that
  // piece (a file that is no picture is refused), the board shows it, and
  // "Default" brings the shipped set back, asking for a restart only when
  // its files are missing.
  void PiecePicturesAndDefaults() {
    Program p;
    TSettings& st = p.session->settings;
    const std::filesystem::path pics = p.folder / "Pics";
    // A plain red piece, also standing in for the shipped default set.
    QImage red(69, 69, QImage::Format_RGB32);
    red.fill(Qt::red);
    std::filesystem::create_directories(pics / "default");
    for (const char* name : {"ws.bmp", "wk.bmp", "bs.bmp", "bk.bmp", "red.bmp"})
      QVERIFY(red.save(
          QString::fromStdString((pics / (name[0] == 'r' ? "" : "default") / name).string()),
          "BMP"));
    const QString red_file = QString::fromStdString((pics / "red.bmp").string());
    const QString not_a_picture = QString::fromStdString((p.folder / "note.bmp").string());
    { std::ofstream(not_a_picture.toStdString()) << "not a picture"; }
    QStringList messages;
    p.window->show_message = [&](const QString& text) { messages << text; };
    QString picked, asked_in;
    p.window->pick_picture = [&](const QString& folder) {
      asked_in = folder;
      return picked;
    };
    const QImage before = p.window->Board()->Picture();
    OnModal([&](QDialog& d) {
      // Closes the window even when a check below fails.
      const std::unique_ptr<QDialog, void (*)(QDialog*)> closer(&d,
                                                                [](QDialog* w) { w->accept(); });
      auto* white_man = d.findChild<QPushButton*>("piece_ws");
      QVERIFY(white_man);
      picked = red_file;
      white_man->click();
      QCOMPARE(QString::fromStdString(st.Text(TSetting::FigWSName)), red_file);
      QCOMPARE(asked_in.toStdString(), pics.string());
      QVERIFY(p.window->Board()->Picture() != before);  // the white men are red now
      QVERIFY(messages.isEmpty());

      picked = not_a_picture;
      white_man->click();
      QCOMPARE(QString::fromStdString(st.Text(TSetting::FigWSName)), red_file);
      QCOMPARE(messages.size(), 1);

      auto* defaults = d.findChild<QPushButton*>("defaults");
      QVERIFY(defaults);
      defaults->click();
      QCOMPARE(st.Text(TSetting::FigWSName), st.DefaultText(TSetting::FigWSName));
      QCOMPARE(messages.size(), 1);  // the default files are there

      std::filesystem::remove(pics / "default" / "wk.bmp");
      defaults->click();
      QCOMPARE(messages.size(), 2);
      QCOMPARE(messages.back(), QString("To see changes for figures please restart application"));
    });
    p.window->ShowColorsWindow();
  }
};

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
