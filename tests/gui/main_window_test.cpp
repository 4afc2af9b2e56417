// The main window on the offscreen platform: moves by clicks and keys,
// a game against the engine to its end, position setup, clocks, the
// "Window" menu, start-up with broken files and closing while the engine
// thinks.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "game/fen.h"
#include "game/notation.h"
#include "gui/board_widget.h"
#include "gui/game_editor.h"
#include "gui/main_window.h"
#include "gui/notation_widget.h"
#include "gui/session.h"
#include "play/board_input.h"

using namespace kelvra;
using namespace kelvra::gui;

namespace {

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A program folder with the shipped data, a session and its window.
struct Program {
  QTemporaryDir dir;
  std::filesystem::path folder;
  std::unique_ptr<TSession> session;
  std::unique_ptr<MainWindow> window;
  QStringList messages;

  // `prepare` may write files into the folder before start-up.
  explicit Program(const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    if (prepare) prepare(folder);
    session = std::make_unique<TSession>();
    session->Init(folder);
    window = std::make_unique<MainWindow>(*session);
    window->show_message = [this](const QString& text) { messages << text; };
    window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    window->resize(1000, 760);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  TGame& Game() { return session->Game(); }
  void Click(int square, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(window->Board(), button, {}, window->SquareCentre(square));
  }
  // Sets the position through the setup mode and a FEN on the clipboard.
  void SetPosition(const QString& fen) {
    window->EnterSetup(true);
    QApplication::clipboard()->setText("[FEN \"" + fen + "\"]");
    window->SetupPasteFen();
    window->SetupDone();
  }
  std::string PathText(int node) {
    return MoveToPathText(Game().Moves[static_cast<std::size_t>(node)], Game().Header.TypeOfGame,
                          kStyleFull, ":");
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every route of a king capture is chosen by clicking its start and
  // landing squares in order (the move is played as soon as the clicks
  // single it out); the game gets exactly that route.
  void ClicksSelectCapturePath() {
    const QString fen = "W:WKc1:Bd2,d4,f6,b6";
    const auto pos = ParseFEN(fen.toStdString(), kRussian);
    const TMoveList legal = UserMoves(pos.board, false, kRussian);
    QVERIFY(legal.size() >= 2);
    for (const TMove& m : legal) {
      Program p;
      p.SetPosition(fen);
      p.Click(m.Start());
      QCOMPARE(p.Game().CurMovPos, 0);  // the start alone tells no route
      for (int j = 1; j <= m.lt && p.Game().CurMovPos == 0; ++j)
        p.Click(m.mv[static_cast<std::size_t>(2 * j)]);
      QVERIFY(p.Game().CurMovPos != 0);
      QCOMPARE(p.PathText(p.Game().CurMovPos), MoveToPathText(m, kRussian, kStyleFull, ":"));
    }
  }

  // A man with one move plays it on the first click; frame, light squares
  // and squares of no legal move change nothing.
  void ClicksNeverPlayIllegalMoves() {
    Program p;
    p.SetPosition("W:Wa1,c3:Bh8");
    QTest::mouseClick(p.window->Board(), Qt::LeftButton, {}, QPoint(2, 2));  // frame
    p.Click(32);                                                             // black's man
    p.Click(17);                                                             // empty square
    QCOMPARE(p.Game().CurMovPos, 0);
    p.Click(1);  // a1: its only move is a1-b2
    QVERIFY(p.Game().CurMovPos != 0);
    QCOMPARE(MoveToText(p.Game().Moves[1], kRussian, kStyleFull, "-"), std::string("a1-b2"));
  }

  void TypedMoves_data() {
    QTest::addColumn<QString>("fen");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("played");  // full notation with ":", empty: nothing
    QTest::newRow("full with dash") << "" << 1 << "c3-d4"
                                    << "c3-d4";
    QTest::newRow("without separator") << "" << 1 << "c3d4"
                                       << "c3-d4";
    QTest::newRow("upper case") << "" << 1 << "G3-H4"
                                << "g3-h4";
    QTest::newRow("short") << "" << 1 << "cd4"
                           << "c3-d4";
    QTest::newRow("numbers") << "" << 6 << "32-28"
                             << "32-28";
    QTest::newRow("capture with x") << "W:W32:B28" << 6 << "32x23"
                                    << "32:23";
    QTest::newRow("capture path") << "W:Wc3:Bd4,f6" << 1 << "c3:e5:g7"
                                  << "c3:g7";
    QTest::newRow("capture list") << "W:Wc3:Bd4,f6" << 1 << "c3xg7xd4xf6"
                                  << "c3:g7";
    QTest::newRow("illegal move") << "" << 1 << "c3-c4"
                                  << "";
    QTest::newRow("not a move") << "" << 1 << "zz!"
                                << "";
  }
  // Typed text in the accepted forms plays the move it names, and only a
  // legal move.
  void TypedMoves() {
    QFETCH(QString, fen);
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, played);
    Program p;
    if (type != kRussian) p.window->SwitchTypeCommand(static_cast<std::uint8_t>(type));
    if (!fen.isEmpty()) p.SetPosition(fen);
    QTest::keyClicks(p.window.get(), typed);
    if (played.isEmpty()) {
      QCOMPARE(p.Game().CurMovPos, 0);
      QCOMPARE(p.window->InfoPanel()->text(), typed);  // the buffer is shown
      return;
    }
    QVERIFY(p.Game().CurMovPos != 0);
    const TMove& move = p.Game().Moves[static_cast<std::size_t>(p.Game().CurMovPos)];
    QCOMPARE(
        QString::fromStdString(MoveToText(move, static_cast<std::uint8_t>(type), kStyleFull, ":")),
        played);
  }

  // In play mode the engine answers the user's move; when its capture
  // leaves White without pieces the game ends with Black's win in the
  // header and the notation, and no further move is taken.
  void GameAgainstEngineToItsEnd() {
    Program p;
    p.window->SetPlayMode(true);
    p.window->SelectLevel(5);  // "3"
    p.window->SelectTime(5);   // "1 sec"
    p.SetPosition("W:Wc3:BKa5,Ke5");
    QTest::keyClicks(p.window.get(), "c3-d4");
    QCOMPARE(p.Game().CurMovPos, 1);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(p.Game().Header.Result),
                              static_cast<int>(kResultBlackWins), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!p.session->engine->Busy(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(p.Game().CurMovPos, 2, 5000);
    QVERIFY(p.window->NotationView()->PlainText().endsWith("0-2"));
    QVERIFY(p.messages.contains("Black win!"));
    const int moves = static_cast<int>(p.Game().Moves.size());
    p.window->ComputeCommand();  // a finished game does not go on
    QTest::qWait(100);
    QCOMPARE(static_cast<int>(p.Game().Moves.size()), moves);
  }

  void EngineAnswersInEveryType_data() {
    QTest::addColumn<int>("type");
    for (int t = 1; t <= kGameTypeCount; ++t)
      QTest::newRow(std::string(GameTypeName[static_cast<std::size_t>(t)]).c_str()) << t;
  }
  // Play mode in every type (Frisian and Canadian through the board
  // search): the user's first move gets the engine's answer.
  void EngineAnswersInEveryType() {
    QFETCH(int, type);
    Program p;
    p.window->SetPlayMode(true);
    p.window->SelectLevel(5);  // "3"
    p.window->SelectTime(5);   // "1 sec"
    if (type != kRussian) p.window->SwitchTypeCommand(static_cast<std::uint8_t>(type));
    QCOMPARE(static_cast<int>(p.session->Type()), type);
    const TMoveList legal = p.session->LegalMoves();
    QVERIFY(!legal.empty());
    p.Click(legal.back().Start());
    p.Click(legal.back().Destination());
    QCOMPARE(p.Game().CurMovPos, 1);
    QTRY_COMPARE_WITH_TIMEOUT(p.Game().CurMovPos, 2, 20000);
    QCOMPARE(p.Game().SideToMove, white);
    QVERIFY(p.messages.isEmpty());
  }

  // Switching the type stores the old type's learning, loads the new one's
  // and starts a new game on the new board.
  void SwitchingTypeKeepsLearningPerType() {
    Program p;
    QTest::keyClicks(p.window.get(), "c3-d4");
    p.window->SwitchTypeCommand(kInternational);
    QCOMPARE(static_cast<int>(p.session->learn->Type()), static_cast<int>(kInternational));
    QVERIFY(std::filesystem::exists(p.folder / "Learn" / "Export" / "Russian.lrn"));
    QCOMPARE(p.Game().CurMovPos, 0);
    QCOMPARE(CountPieces(p.Game().CurBoard).All, 40);
    QCOMPARE(p.window->StatusPanel(0)->text(), QString(" International"));
  }

  // Setup clicks cycle the pieces, skip a man on its promotion row, and
  // "Done" makes the position the game's start with side and move number.
  void SetupCyclingAndDone() {
    Program p;
    p.window->EnterSetup(false);
    QVERIFY(p.window->InSetup());
    const TBoard& board = p.Game().CurBoard;
    struct Step {
      int square;
      Qt::MouseButton button;
    };
    // 13: white man, white king, back to the man with the right button;
    // 29 (top row): a left click gives a white king at once; 5: black man
    // by the right button, then emptied by the middle one.
    const Step steps[] = {{13, Qt::LeftButton}, {13, Qt::LeftButton}, {13, Qt::RightButton},
                          {29, Qt::LeftButton}, {5, Qt::RightButton}, {5, Qt::RightButton},
                          {6, Qt::RightButton}, {6, Qt::MiddleButton}};
    for (const Step& s : steps) p.Click(s.square, s.button);
    QCOMPARE(p.window->StatusPanel(1)->text().trimmed(), QString("1+1 vs 1+0  (+3)").trimmed());
    p.window->findChildren<QRadioButton*>()[1]->setChecked(true);  // Black to move
    p.window->findChildren<QSpinBox*>()[0]->setValue(5);
    p.window->SetupDone();
    QVERIFY(!p.window->InSetup());
    QCOMPARE(static_cast<int>(board[13]), 1);
    QCOMPARE(static_cast<int>(board[29]), 2);
    QCOMPARE(static_cast<int>(board[5]), -2);
    QCOMPARE(static_cast<int>(board[6]), 0);
    QCOMPARE(p.Game().SideToMove, black);
    QCOMPARE(static_cast<int>(p.Game().Header.NumerationFrom), 8);
    QVERIFY(p.Game().Modified);
  }

  void ClockLabels_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("label");
    QTest::newRow("3 sec") << 6 << "0:00:00 0:00:00";
    QTest::newRow("3 minutes") << 0 << "0:03:00 0:03:00";
  }
  void ClockLabels() {
    QFETCH(int, item);
    QFETCH(QString, label);
    Program p;
    p.window->SetPlayMode(true);
    p.window->SelectTime(item);
    p.window->NewGameCommand();
    QCOMPARE(p.window->ClockLabel()->text(), label);
  }

  // A flag that falls decides the game once: the result on time, "Lost by
  // time!" shown a single time, the clock stopped, no more moves taken.
  void FlagFallsOnce() {
    Program p;
    p.window->SetPlayMode(true);
    TSetTime one_second;
    one_second.white_minutes = one_second.black_minutes = 0;
    one_second.white_seconds = one_second.black_seconds = 1;
    p.session->ctl.ApplySetTime(one_second);
    p.window->NewGameCommand();
    QCOMPARE(p.window->ClockLabel()->text(), QString("0:00:01 0:00:01"));
    QTest::keyClicks(p.window.get(), "c3-d4");
    QTRY_VERIFY_WITH_TIMEOUT(p.Game().Header.Result == kResultWhiteOnTime ||
                                 p.Game().Header.Result == kResultBlackOnTime,
                             15000);
    QTest::qWait(300);
    QCOMPARE(p.messages.count("Lost by time!"), 1);
    QVERIFY(!p.session->ctl.clock.running);
    const auto moves = p.Game().Moves.size();
    const TMoveList legal = p.session->LegalMoves();
    QVERIFY(!legal.empty());
    QTest::keyClicks(p.window.get(),
                     QString::fromStdString(MoveToText(legal[0], kRussian, kStyleFull, "x")));
    QCOMPARE(p.Game().Moves.size(), moves);
  }

  // "New" adds a slot; "Close" closes the current one and makes the lowest
  // open slot current; with one slot left it starts a new game instead.
  void WindowMenuRules() {
    Program p;
    auto listed = [&p] {
      QList<int> tags;
      for (QAction* a : p.window->WindowMenu()->actions())
        if (!a->isSeparator() && a->data().toInt() >= 0) tags << a->data().toInt();
      return tags;
    };
    QCOMPARE(listed(), QList<int>({0}));
    p.window->WindowMenuCommand(-1);
    p.window->WindowMenuCommand(-1);
    QCOMPARE(listed(), QList<int>({0, 1, 2}));
    QCOMPARE(p.session->CurrentSlot(), 2);
    p.window->WindowMenuCommand(1);
    QTest::keyClicks(p.window.get(), "c3-d4");
    QCOMPARE(p.Game().CurMovPos, 1);
    p.window->WindowMenuCommand(-2);
    QCOMPARE(p.session->CurrentSlot(), 0);
    QCOMPARE(listed(), QList<int>({0, 2}));
    p.window->WindowMenuCommand(-1);  // a new slot still goes to the end
    QCOMPARE(p.session->CurrentSlot(), 3);
    p.window->WindowMenuCommand(-2);
    p.window->WindowMenuCommand(-2);
    QCOMPARE(listed(), QList<int>({2}));
    p.window->WindowMenuCommand(-2);  // the last one: a new game in it
    QCOMPARE(listed(), QList<int>({2}));
    for (QAction* a : p.window->WindowMenu()->actions())
      if (a->data().toInt() == 2) QVERIFY(a->isChecked());
  }

  // Broken configuration, language and parameter files never stop the
  // start-up: each is reported once (log and info panel), defaults apply.
  void BrokenFilesAtStartUp() {
    Program p([](const std::filesystem::path& folder) {
      WriteFile(folder / "kelvra36.ini", "\xff\xfe[\0M\0a\0i\0n\0]\0\n\0T\0y\0p\0e\0");
      WriteFile(folder / "Languages" / "English.txt", "[5\n[abc] \"x\"\n\"\"\"\n[999] \"y\"\n");
      WriteFile(folder / "EvalFunc" / "Russian" / "Russian.eng",
                "Broken\nthis is no parameter line\n");
    });
    QCOMPARE(p.session->Type(), kRussian);
    QCOMPARE(p.window->StatusPanel(0)->text(), QString(" Russian"));
    const QString info = p.window->InfoPanel()->text();
    QVERIFY2(info.contains("Russian.eng"), qPrintable(info));
    const std::string log = ReadFile(p.folder / "kelvra36.log");
    std::size_t count = 0;
    for (std::size_t at = log.find("Russian.eng"); at != std::string::npos;
         at = log.find("Russian.eng", at + 1))
      ++count;
    QCOMPARE(count, std::size_t{1});
    QTest::keyClicks(p.window.get(), "c3-d4");  // the program works
    QCOMPARE(p.Game().CurMovPos, 1);
  }

  // The engine's move is meant for the position it started from: a game
  // switched or changed meanwhile never receives it.
  void EngineMoveNeverLandsInAnotherGame() {
    Program p;
    p.window->SetPlayMode(true);
    QTest::keyClicks(p.window.get(), "c3-d4");
    QTRY_VERIFY(p.session->engine->Busy());
    p.window->WindowMenuCommand(-1);  // a new game in a new slot
    QTest::qWait(200);                // ticks run with the finished engine
    QCOMPARE(p.session->CurrentSlot(), 1);
    QCOMPARE(p.Game().CurMovPos, 0);
    QCOMPARE(static_cast<int>(p.Game().Moves.size()), 1);
    p.window->WindowMenuCommand(0);
    QCOMPARE(p.Game().CurMovPos, 1);  // the user's move, and no answer
  }

  // In analysis mode with "Auto capture" on, forced moves follow by
  // themselves until a position with a choice.
  void AutoCaptureFollowsForcedMoves() {
    Program p;
    // After a1-b2 Black's only move is the capture c3:a1, which follows by
    // itself; then White has a choice again.
    p.SetPosition("W:Wa1,e1:Bc3,h8");
    QTest::keyClicks(p.window.get(), "a1-b2");
    QTRY_VERIFY(p.Game().CurMovPos >= 2);
    const TMoveList legal = p.session->LegalMoves();
    QVERIFY(legal.size() != 1);
  }

  // The analysis fills the search label and one grid row per root move;
  // "Add variation" enters a row's line; a new position restarts a running
  // analysis, and a paused one stays paused.
  void AnalysisDisplayAndRestart() {
    Program p;
    p.window->ComputeCommand();
    QTRY_VERIFY_WITH_TIMEOUT(p.window->RootGrid()->rowCount() == 8, 10000);  // 7 root moves
    QVERIFY(p.window->SearchLabel()->text().contains("Depth"));
    QTest::keyClicks(p.window.get(), "c3-d4");  // restarts on the new position
    QCOMPARE(p.Game().CurMovPos, 1);
    QVERIFY(p.session->engine->Busy());
    QTRY_VERIFY_WITH_TIMEOUT(p.window->RootGrid()->item(1, 2) &&
                                 p.window->RootGrid()->item(1, 2)->text().startsWith("1..."),
                             10000);
    p.window->StopCommand();  // pauses
    QTRY_VERIFY(!p.session->engine->Busy());
    p.window->AddVariation(1);
    QVERIFY(!GetChildren(p.Game(), 1).empty());
    QCOMPARE(p.Game().CurMovPos, 1);
    p.window->Navigate(TNavigate::kForward);  // paused: moving does not restart it
    QCOMPARE(p.Game().CurMovPos, GetChildren(p.Game(), 1).front());
    QVERIFY(!p.session->engine->Busy());
  }

  // Dragging the handle beside the board sets the board's size and keeps it
  // in the configuration, within the smallest board and what the window
  // leaves room for.
  void SplitterDragSetsBoardSize() {
    Program p;
    auto* handle = p.window->findChild<QWidget*>("board_splitter");
    QVERIFY(handle);
    auto drag_by = [&](int dx) {
      const QPointF grab(handle->width() / 2.0, handle->height() / 2.0);
      const QPointF global = handle->mapToGlobal(grab);
      QMouseEvent press(QEvent::MouseButtonPress, grab, global, Qt::LeftButton, Qt::LeftButton, {});
      QApplication::sendEvent(handle, &press);
      const QPointF to = grab + QPointF(dx, 0);
      QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                       {});
      QApplication::sendEvent(handle, &move);
      QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton,
                          Qt::NoButton, {});
      QApplication::sendEvent(handle, &release);
      QApplication::processEvents();
    };
    const int start = p.window->Board()->width();
    QVERIFY(start > 400);
    drag_by(-80);
    QCOMPARE(p.window->Board()->width(), start - 80);
    QCOMPARE(p.session->settings.Integer(TSetting::BoardSize), start - 80);
    // The handle follows the board's edge, so the next drag starts there.
    QTRY_VERIFY(handle->x() >= p.window->Board()->x() + p.window->Board()->width());
    QVERIFY(handle->x() < p.window->Board()->x() + p.window->Board()->width() + 12);
    drag_by(-2000);
    QCOMPARE(p.window->Board()->width(), 300);
    drag_by(3000);
    QVERIFY(p.window->Board()->width() >= start);
    QCOMPARE(p.window->Board()->height(), p.window->Board()->width());
    QVERIFY(p.window->Board()->width() <= p.window->width() - 285);
  }

  // Speed figures (no assertion): KELVRA_MEASURE=1 prints the longest gap
  // between timer ticks and between search label updates during a 10 s
  // two-thread analysis, and the time of a board redraw at 920 pixels.
  void MeasureResponsiveness() {
    if (!qEnvironmentVariableIsSet("KELVRA_MEASURE")) QSKIP("set KELVRA_MEASURE=1 to measure");
    Program p;
    // The board edge is the smaller of width - 285 and the client height - 150.
    p.window->resize(920 + 285, 1200);
    p.window->BoardSizeCommand(2);
    auto measure = [&p](const char* what, const std::function<void()>& body) {
      constexpr int kRuns = 50;
      QElapsedTimer wall;
      qint64 longest = 0;
      const std::clock_t cpu = std::clock();
      wall.start();
      for (int i = 0; i < kRuns; ++i) {
        const qint64 before = wall.nsecsElapsed();
        body();
        longest = std::max(longest, wall.nsecsElapsed() - before);
      }
      qInfo("%s at %d px: %.2f ms average (%.2f ms processor time), %.2f ms longest", what,
            p.window->Board()->width(), wall.nsecsElapsed() / (kRuns * 1e6),
            (std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC / kRuns, longest / 1e6);
    };
    measure("board repaint", [&p] { p.window->Board()->repaint(); });
    measure("board redraw of a new position", [&p] {
      p.window->RedrawBoard();
      p.window->Board()->repaint();
    });
    p.session->engine->SetThreads(2);
    QTest::keyClicks(p.window.get(), "c3-d4");
    p.window->ComputeCommand();
    p.window->ResetMeasurements();
    QTest::qWait(10000);
    qInfo("10 s analysis, 2 threads: longest tick gap %lld ms, longest search label gap %lld ms",
          p.window->LongestTickGap(), p.window->LongestLabelGap());
    QVERIFY(p.session->engine->Busy());
  }

  // Closing while the analysis runs stops the engine, then writes the
  // configuration; "Cancel" on the save question keeps the window and
  // leaves the file unwritten.
  void CloseWhileEngineThinks() {
    Program p;
    QTest::keyClicks(p.window.get(), "c3-d4");
    p.window->ComputeCommand();  // analysis mode: the analysis runs
    QTRY_VERIFY(p.session->engine->Busy());
    p.window->ask_save = [](const QString&) { return MainWindow::TAnswer::kCancel; };
    QVERIFY(!p.window->close());
    QVERIFY(!p.session->engine->Busy());
    QVERIFY(!std::filesystem::exists(p.folder / "kelvra36.ini"));
    p.window->ComputeCommand();
    QTRY_VERIFY(p.session->engine->Busy());
    p.window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    QVERIFY(p.window->close());
    QVERIFY(!p.session->engine->Busy());
    QVERIFY(std::filesystem::exists(p.folder / "kelvra36.ini"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
