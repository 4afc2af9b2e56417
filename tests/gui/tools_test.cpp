// The diagram commands, the hidden "Temp" menu and the tool windows: the
// endgame generator, an engine match and the game-server test window, on
// the offscreen platform.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "db/database.h"
#include "db/openings.h"
#include "endgame/edb_gen.h"
#include "game/game_edit.h"
#include "game/pdn.h"
#include "gui/db_window.h"
#include "gui/edb_window.h"
#include "gui/export_diagram_window.h"
#include "gui/main_window.h"
#include "gui/main_window_tools.h"
#include "gui/match_windows.h"
#include "gui/server_test_window.h"
#include "gui/session.h"
#include "gui/tool_windows.h"
#include "render/picture_io.h"

using namespace kelvra;
using namespace kelvra::gui;
namespace fs = std::filesystem;

namespace {

struct Program {
  QTemporaryDir dir;
  fs::path folder;
  std::unique_ptr<TSession> session;
  std::unique_ptr<MainWindow> window;
  QStringList messages;
  QList<QUrl> opened;
  QString next_file;  // what the file dialogs answer

  Program() {
    folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    session = std::make_unique<TSession>();
    session->Init(folder);
    window = std::make_unique<MainWindow>(*session);
    window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    window->show_message = [this](const QString& m) { messages << m; };
    MainWindowTools* t = window->Tools();
    t->ask_size = [] { return std::optional<int>(230); };
    t->save_name = [this](const QString&, const QString&, const QString&) { return next_file; };
    t->open_name = t->save_name;
    t->open_url = [this](const QUrl& u) { opened << u; };
    window->resize(1000, 760);
    window->show();
  }
  MainWindowTools& Tools() { return *window->Tools(); }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }
};

// Runs `act` on the next modal window once it is open.
void OnModal(const std::function<void(QDialog&)>& act) {
  QTimer::singleShot(0, [act] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(d);
    act(*d);
  });
}

// A Russian game of `moves` half-moves along the main line.
TGame RussianGame(const char* moves) {
  TGame g;
  const auto texts = SplitPdnGames(std::string("[GameType \"25\"]\n") + moves + " *\n");
  if (!texts.empty()) ReadPDNGame(texts.front(), 1, g, {});
  return g;
}

int CountGames(const std::string& pdn) {
  int n = 0;
  for (std::size_t at = 0; (at = pdn.find("[GameType", at)) != std::string::npos; ++at) ++n;
  return n;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class ToolsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // "Size" offers 115..920 in steps of 115; only "OK" gives a size.
  void ExportDiagramWindow() {
    Program p;
    OnModal([](QDialog& d) {
      auto* size = d.findChild<QSpinBox*>("size");
      QVERIFY(size);
      QCOMPARE(size->minimum(), 115);
      QCOMPARE(size->maximum(), 920);
      QCOMPARE(size->singleStep(), 115);
      QCOMPARE(size->value(), 230);
      size->setValue(345);
      d.findChild<QPushButton*>("ok")->click();
    });
    QCOMPARE(RunExportDiagramDialog(p.window.get(), "Export diagram", "Size", 230),
             std::optional<int>(345));
    OnModal([](QDialog& d) { d.reject(); });
    QCOMPARE(RunExportDiagramDialog(p.window.get(), "Export diagram", "Size", 230),
             std::optional<int>());
  }

  // The clipboard texts of the current position.
  void ClipboardTexts() {
    Program p;
    p.Tools().CopyTextDiagram();
    const QStringList lines = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.front(), QString("5111111116"));
    QCOMPARE(lines.back(), QString("7222222228"));
    QCOMPARE(p.messages.last(), QString("Ok.\rUse Kelvra Draughts font!"));
    p.Tools().CopyFen();
    QCOMPARE(QApplication::clipboard()->text(),
             QString("[FEN \"W:Wa1,c1,e1,g1,b2,d2,f2,h2,a3,c3,e3,g3:"
                     "Bb6,d6,f6,h6,a7,c7,e7,g7,b8,d8,f8,h8.\"]"));
    p.Tools().CopyPieceList();
    QVERIFY(QApplication::clipboard()->text().startsWith("White moves: White a1,c1,"));
    QCOMPARE(p.messages.last(), QApplication::clipboard()->text());
    p.Tools().CopyPicture();
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(230, 230));
  }

  // GIF of the position (the extension becomes .gif), the GIF series of
  // the main line, RTF and PDN of the game (PDN appends to an existing
  // file); a cancelled dialog writes nothing.
  void FileExports() {
    Program p;
    p.session->LoadGame(RussianGame("1. c3-d4 f6-g5 2. b2-c3 g7-f6"));
    p.next_file = p.Path("pos.bmp");
    p.Tools().ExportGif();
    render::TPicture picture;
    QVERIFY(render::DecodeGif(p.Path("pos.gif").toStdString(), picture));
    QCOMPARE(picture.width, 230);
    QVERIFY(!QFileInfo::exists(p.Path("pos.bmp")));

    p.next_file = p.Path("line.gif");
    p.Tools().ExportGifSeries();
    for (int i = 1; i <= 5; ++i)
      QVERIFY(QFileInfo::exists(p.Path(QString("line_%1.gif").arg(i, 3, 10, QChar('0')))));
    QVERIFY(!QFileInfo::exists(p.Path("line_006.gif")));

    p.next_file = p.Path("game.doc");
    p.Tools().ExportGameRtf();
    QVERIFY(Slurp(p.Path("game.rtf").toStdString()).rfind("{\\rtf", 0) == 0);
    QCOMPARE(p.opened.size(), 2);  // the folder and the document
    QVERIFY(fs::is_directory(p.folder / "Export" / "RTF"));

    p.next_file = p.Path("games");
    p.Tools().ExportGamePdn();
    p.Tools().ExportGamePdn();
    QCOMPARE(CountGames(Slurp(p.Path("games.pdn").toStdString())), 2);

    p.next_file.clear();
    const int opened = static_cast<int>(p.opened.size());
    p.Tools().ExportGamePdn();
    p.Tools().ExportGif();
    QCOMPARE(p.opened.size(), opened);
    QVERIFY(p.messages.isEmpty());
  }

  // The upload asks for the server when none is set; a failed transfer
  // says why and leaves the clipboard and the browser alone; the password
  // reaches the configuration only with "Remember password".
  void UploadToUnreachableServer() {
    Program p;
    QApplication::clipboard()->setText("before");
    for (const bool remember : {false, true}) {
      p.Tools().DiagramServer().site.clear();
      OnModal([remember](QDialog& d) {
        d.findChild<QLineEdit*>("site")->setText("ftp://127.0.0.1:1");
        d.findChild<QLineEdit*>("user")->setText("me");
        d.findChild<QLineEdit*>("password")->setText("secret");
        d.findChild<QCheckBox*>("remember")->setChecked(remember);
        d.accept();
      });
      p.messages.clear();
      p.Tools().UploadDiagram();
      QCOMPARE(p.messages.size(), 1);
      QVERIFY(!p.messages.front().isEmpty());
      QCOMPARE(QApplication::clipboard()->text(), QString("before"));
      QVERIFY(p.opened.isEmpty());
      QCOMPARE(p.session->ini.ReadText(kDiagramFtpSection, "Site", ""),
               std::string("ftp://127.0.0.1:1"));
      QCOMPARE(p.session->ini.HasKey(kDiagramFtpSection, "Pass"), remember);
      QCOMPARE(p.Tools().DiagramServer().password, std::string("secret"));
    }
  }

  // A diagram sent to a real FTP server (pyftpdlib on 127.0.0.1) arrives
  // there as a GIF; the clipboard gets the picture's address as an image tag
  // and the browser is asked to show it.
  void UploadToLocalServer() {
    QTemporaryDir root;
    QDir(root.path()).mkdir("pub");
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("/usr/bin/python3", {"-c",
                                      "import sys, logging\n"
                                      "from pyftpdlib.authorizers import DummyAuthorizer\n"
                                      "from pyftpdlib.handlers import FTPHandler\n"
                                      "from pyftpdlib.servers import FTPServer\n"
                                      "logging.basicConfig(level=logging.WARNING)\n"
                                      "a = DummyAuthorizer()\n"
                                      "a.add_user('kelvra', 'pw', sys.argv[1], perm='elradfmwMT')\n"
                                      "FTPHandler.authorizer = a\n"
                                      "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
                                      "print(s.address[1], flush=True)\n"
                                      "s.serve_forever(timeout=0.5)\n",
                                      root.path()});
    if (!server.waitForStarted(5000)) QSKIP("python3 is not available");
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() != QProcess::Running, 10000);
    if (server.state() != QProcess::Running) QSKIP("pyftpdlib is not installed");
    const QString port = QString::fromLatin1(server.readLine()).trimmed();

    Program p;
    TFtpSettings& ftp = p.Tools().DiagramServer();
    ftp.site = "127.0.0.1:" + port.toStdString();
    ftp.user = "kelvra";
    ftp.password = "pw";
    ftp.folder = "pub";
    ftp.web_folder = "http://example.invalid/d";
    p.Tools().UploadDiagram();
    server.kill();
    server.waitForFinished();

    QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.join("; ")));
    const QStringList sent = QDir(root.path() + "/pub").entryList(QDir::Files);
    QCOMPARE(sent.size(), 1);
    QFile gif(root.path() + "/pub/" + sent.front());
    QVERIFY(gif.open(QIODevice::ReadOnly));
    QVERIFY(gif.read(6).startsWith("GIF8"));
    const QString address = "http://example.invalid/d/" + sent.front();
    QCOMPARE(QApplication::clipboard()->text(), "<img src=\"" + address + "\">");
    QCOMPARE(p.opened, QList<QUrl>{QUrl(address)});
  }

  // The "Temp" menu starts hidden; Ctrl+F11 shows it and the game-server
  // item, whose window talks to a server on 127.0.0.1.
  void TempMenuAndGameServer() {
    Program p;
    QVERIFY(!p.Tools().TempMenu()->menuAction()->isVisible());
    QVERIFY(!p.Tools().ServerItem()->isVisible());
    QApplication::setActiveWindow(p.window.get());
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
    QTest::keyClick(p.window.get(), Qt::Key_F11, Qt::ControlModifier);
    QVERIFY(p.Tools().TempMenu()->menuAction()->isVisible());
    QVERIFY(p.Tools().ServerItem()->isVisible());
    QVERIFY(p.Tools().TempMenu()->findChild<QAction*>("edit_engine"));
    p.Tools().CurrentEval();
    QVERIFY(p.messages.last().startsWith("Evaluation="));

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, kGameServerPort))
      QSKIP("port 2000 of 127.0.0.1 is taken");
    p.Tools().ServerItem()->trigger();
    ServerTestWindow* w = p.Tools().ShowServerTestWindow();
    w->NameBox()->setText(QString::fromUtf8("\xD0\x91ob"));  // Cyrillic capital Be
    w->TextBox()->setText("hello\r\nthere");
    w->findChild<QPushButton*>("connect")->click();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_COMPARE(w->Socket()->state(), QAbstractSocket::ConnectedState);
    w->findChild<QPushButton*>("auth")->click();
    QTRY_COMPARE(peer->bytesAvailable(), qint64(13));
    QCOMPARE(peer->readAll(), QByteArray("auth \xC1ob pass"));  // in Windows-1251
    w->findChild<QPushButton*>("send")->click();
    QTRY_COMPARE(peer->bytesAvailable(), qint64(12));
    QCOMPARE(peer->readAll(), QByteArray("hello\r\nthere"));
    peer->write("welcome");
    QTRY_VERIFY(w->Memo()->toPlainText().contains("welcome"));
  }

  // The generator runs off the window thread; Cancel stops it after a
  // slice pair and the next run goes on with the pairs still missing.
  void EdbWindowCancelAndResume() {
    Program p;
    const QString root = p.Path("ed");
    p.session->settings.SetText(TSetting::EDPath, root.toStdString());
    EdbWindow* w = p.Tools().ShowEdbWindow();
    w->show_error = [](const QString& text) { QFAIL(qPrintable(text)); };
    w->TypeBox()->setCurrentIndex(1);
    w->FullCount()->setValue(3);
    const auto total_pairs = EdbGenerationOrder(1, 2, 3).size();
    // Cancel once a pair with positions is made; the run may be inside the
    // next pair by then, which the second run makes again.
    w->advanced = [w](std::uint64_t done, std::uint64_t) {
      if (done > 0) w->Cancel();
    };
    QSignalSpy finished(w, &EdbWindow::Finished);
    w->GenerateFull();
    QVERIFY(w->Running());
    QVERIFY(!w->TypeBox()->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY(w->TypeBox()->isEnabled());
    const auto first = w->LastResult().stats.pairs;
    QVERIFY(first >= 1);
    QVERIFY(first < total_pairs);
    QVERIFY(!w->Memo()->toPlainText().isEmpty());

    w->advanced = nullptr;
    w->GenerateFull();
    QVERIFY(finished.wait(300000));
    QVERIFY(w->LastResult().ok);
    // Only the pairs the first run left were made.
    QCOMPARE(first + w->LastResult().stats.pairs, total_pairs);
  }

  // "Engines Match" on a 3-position database: six games per candidate, a
  // score out of 12 in the round file and in the result table, the score
  // after every game in the info panel.
  void EnginesMatchOnThreePositions() {
    Program p;
    const std::string openings = p.Path("open").toStdString();
    QVERIFY(MakeOpeningsDatabase(openings, {1, 4, 3, 5}).ok);
    p.session->ctl.time = PerMove(100);
    MainWindowTools::TMatchStart start;
    start.openings = QString::fromStdString(openings + ".ksd");
    start.games = p.Path("games");
    start.folder = p.Path("rounds");
    start.level = 5;
    MatchRunWindow* run = p.Tools().StartEnginesMatch(start);
    QVERIFY(run && run->Running());
    QVERIFY(p.Tools().ToolRunning());
    QSignalSpy finished(run, &MatchRunWindow::Finished);
    QTRY_VERIFY_WITH_TIMEOUT(run->GamesPlayed() >= 6, 300000);
    QTRY_VERIFY_WITH_TIMEOUT(run->Results()->rowCount() >= 1, 120000);
    QVERIFY(p.window->InfoPanel()->text().startsWith("+"));
    QVERIFY(p.window->InfoPanel()->text().endsWith("%)"));
    run->Quit();
    QVERIFY(finished.wait(120000));
    QVERIFY(!p.Tools().ToolRunning());
    const auto rows = ReadMatchRounds(start.folder.toStdString());
    QVERIFY(!rows.empty());
    QCOMPARE(rows.front().candidate, 1);
    QCOMPARE(rows.front().wins + rows.front().losses + rows.front().draws, 6);
    QCOMPARE(rows.front().out_of, 12);
    QCOMPARE(run->Results()->item(0, 5)->text(), QString::number(rows.front().score) + "/12");
    TKelvraDB games;
    QVERIFY(games.Open(start.games.toStdString(), false).ok());
    QVERIFY(games.Size() >= 6);
  }

  // "cound draughts" on the open database: every game is written back as a
  // new block of the same record, readable, with the jumped pieces of a
  // capture that had lost them counted again; the list still shows them all.
  void CountDraughtsRewritesTheOpenDatabase() {
    Program p;
    const std::string path = p.Path("count.ksd").toStdString();
    std::vector<TGame> games = {RussianGame("1. c3-d4 f6-e5 2. d4:f6 g7:e5"),
                                RussianGame("1. c3-d4 f6-g5"), RussianGame("1. a3-b4 b6-a5")};
    const TMove capture = games[0].Moves[4];
    QCOMPARE(int(capture.lt), 1);
    games[0].Moves[4].mv[1] = 0;  // the jumped man is lost
    std::vector<std::int32_t> offsets;
    {
      TKelvraDB db;
      QVERIFY(db.Create(path).ok());
      for (TGame& g : games) QVERIFY(db.WriteGame(g, 0, true).ok());
      for (int n = 1; n <= 3; ++n) {
        TQuickGameHeader q;
        QVERIFY(db.ReadHeader(n, q).ok());
        offsets.push_back(q.Header.Offset);
      }
      QVERIFY(db.Close().ok());
    }
    DbWindow* dbw = p.window->DatabaseWindow();
    dbw->show_message = [&p](const QString& m) { p.messages << m; };
    QVERIFY(dbw->OpenDatabase(QString::fromStdString(path), false));
    p.Tools().CountDraughts();
    QCOMPARE(p.messages.last(), QString("3 games rewritten, 1 moves recounted."));
    TKelvraDB& db = dbw->Browser().Db();
    QCOMPARE(db.Size(), 3);
    for (int n = 1; n <= 3; ++n) {
      TGame g;
      QVERIFY(db.ReadGame(n, false, g, true).ok());
      TQuickGameHeader q;
      QVERIFY(db.ReadHeader(n, q).ok());
      QVERIFY(q.Header.Offset != offsets[static_cast<std::size_t>(n - 1)]);
      QCOMPARE(MainLineLength(g), MainLineLength(games[static_cast<std::size_t>(n - 1)]));
      if (n == 1) {
        QCOMPARE(g.Moves[4].mv, capture.mv);
        GoToLineEnd(g);
        QCOMPARE(CountPieces(g.CurBoard).All, 22);  // two men taken
      }
    }
    QCOMPARE(dbw->Browser().Count(), 3);

    // Without an open database it says so and writes nothing.
    dbw->CloseCommand();
    p.Tools().CountDraughts();
    QCOMPARE(p.messages.last(), QString("Database not opened."));
  }

  // The hidden tool button shows only after Ctrl+F11 ("Visible") and
  // appends the 192 shifted Russian starts to the open database.
  void ShiftedStartsButton() {
    Program p;
    QAction* button = p.Tools().GeneratorButton();
    QVERIFY(button);
    QVERIFY(!button->isVisible());
    p.Tools().ShowHiddenMenus();
    QVERIFY(p.Tools().GeneratorButton()->isVisible());
    p.window->ApplyLanguage();  // the tool bar is built anew
    QVERIFY(p.Tools().GeneratorButton()->isVisible());

    DbWindow* dbw = p.window->DatabaseWindow();
    dbw->show_message = [&p](const QString& m) { p.messages << m; };
    dbw->ask = [](const QString&, bool) { return DbWindow::TAnswer::kYes; };
    QVERIFY(dbw->OpenDatabase(p.Path("gen.ksd"), true));
    p.Tools().GeneratorButton()->trigger();
    QCOMPARE(p.messages.last(), QString("192 games added."));
    QCOMPARE(dbw->Browser().Db().Size(), 192);
    QCOMPARE(dbw->Browser().Count(), 192);
  }

  // "lines info" goes to the Log window: used slots / highest slot.
  void LinesInfoToLog() {
    Program p;
    p.session->LoadGame(RussianGame("1. c3-d4 f6-g5 2. b2-c3 g7-f6"));
    p.Tools().LinesInfo();
    LogWindow* log = p.Tools().Log();
    QVERIFY(log->isVisible());
    QCOMPARE(log->Text()->toPlainText(), QString("Total=4/4"));
  }

  // "Test EB Eval" searches deeper by 2 each time, a line per search in the
  // Log window, on the engine's thread; STOP! ends it, closing the Log
  // window ends it without opening the window again, and so does closing
  // the program while it runs.
  void TestEbEvalRunsUntilStopped() {
    {
      Program p;
      p.Tools().TestEbEval();
      QVERIFY(p.Tools().EngineToolRunning());
      LogWindow* log = p.Tools().Log();
      QTRY_VERIFY_WITH_TIMEOUT(log->Text()->toPlainText().count("Depth=") >= 3, 60000);
      const QStringList lines = log->Text()->toPlainText().split('\n');
      QVERIFY(lines[0].startsWith("Test EB Eval: "));
      for (int i = 1; i <= 3; ++i)
        QVERIFY2(lines[i].startsWith(QString("Depth=%1 Eval=").arg(2 * i)), qPrintable(lines[i]));
      p.window->StopCommand();
      QTRY_VERIFY_WITH_TIMEOUT(!p.Tools().EngineToolRunning(), 60000);
      QVERIFY(!p.session->engine->Busy());
      QCOMPARE(log->Text()->toPlainText().split('\n').last(), QString("Stopped."));

      // Closing the Log window stops the next run and keeps it closed.
      p.Tools().TestEbEval();
      QTRY_VERIFY_WITH_TIMEOUT(log->Text()->toPlainText().count("Depth=") >= 4, 60000);
      QVERIFY(log->close());
      QTRY_VERIFY_WITH_TIMEOUT(!p.Tools().EngineToolRunning(), 60000);
      QTest::qWait(300);
      QVERIFY(!log->isVisible());

      // The program ends while a run goes on.
      p.Tools().TestEbEval();
      QTRY_VERIFY_WITH_TIMEOUT(log->Text()->toPlainText().count("Depth=") >= 5, 60000);
      QVERIFY(p.window->close());
      QVERIFY(!p.session->engine->Busy());
    }
    {
      Program p;  // destroyed without closing, the search still running
      p.Tools().TestEbEval();
      QTRY_VERIFY_WITH_TIMEOUT(p.Tools().Log()->Text()->toPlainText().contains("Depth="), 60000);
    }
  }

  // The read-outs of "getcomb", "TestPos", "HashStat" and "EBStat".
  void DeveloperReadouts() {
    Program p;
    p.session->LoadGame(RussianGame("1. c3-d4 d6-c5"));
    GoToLineEnd(p.session->Game());
    p.Tools().GetComb();
    QTRY_VERIFY_WITH_TIMEOUT(p.window->InfoPanel()->text().startsWith("Comb="), 60000);
    QTRY_VERIFY(!p.Tools().EngineToolRunning());

    const QStringList lines = p.Tools().TestPos()->Text()->toPlainText().split('\n');
    QCOMPARE(lines.size(), 10);  // eight rows, a blank line, the FEN
    QCOMPARE(lines[0], QString(" b b b b"));
    QCOMPARE(lines[3], QString(". b . . "));  // the man on c5
    QCOMPARE(lines[4], QString(" . w . ."));  // the man on d4
    QVERIFY(lines[9].contains("W:W"));

    p.Tools().HashStat();
    QVERIFY(p.messages.last().startsWith("LearnHashsize="));
    QVERIFY(p.messages.last().contains(", counted="));
    QVERIFY(p.messages.last().contains(", taked="));
    p.Tools().EbStat();
    QVERIFY(p.messages.last().startsWith("EDB cache: files="));
  }
};

QTEST_MAIN(ToolsTest)
#include "tools_test.moc"
