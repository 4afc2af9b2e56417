// The "Coach" menu's windows and the engine options, on the offscreen
// platform.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/pattern_eval.h"
#include "gui/coach_dialogs.h"
#include "gui/eval_graph.h"
#include "gui/main_window.h"
#include "gui/param_editor.h"
#include "gui/session.h"
#include "rules/game_types.h"
#include "rules/movegen.h"

using namespace kelvra;
using namespace kelvra::gui;

namespace {

struct Program {
  QTemporaryDir dir;
  std::filesystem::path folder;
  std::unique_ptr<TSession> session;

  Program() {
    folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    session = std::make_unique<TSession>();
    session->Init(folder);
  }
};

}  // namespace

class CoachTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Engine, parameter file and book change the type shown in "Options for:"
  // and no other; the threads box offers 1..64 and "OK" keeps its value.
  void EngineOptionsPerType() {
    Program p;
    TSession& s = *p.session;
    // A second parameter file for International.
    const auto folder = EvalFuncFolder(p.folder, kInternational);
    TEvalFuncNew mine = s.ParamsOf(kInternational).EvalFunc;
    mine.Name = "mine";
    mine.Param[0][0] = 123;
    QVERIFY(WriteEngine(folder / "Mine.eng", mine));
    const TEngineParams russian = s.ParamsOf(kRussian);

    EngineOptionsDialog d(s);
    QStringList errors;
    d.show_error = [&](const QString& m) { errors << m; };
    QCOMPARE(d.type_box->currentIndex(), s.Type() - 1);
    d.type_box->setCurrentIndex(kInternational - 1);
    QCOMPARE(d.engine_box->count(), 3);
    // International starts with generation 2 ("Kelvra 4").
    QCOMPARE(s.ParamsOf(kInternational).Engine, kSearch2);
    QCOMPARE(d.engine_box->currentText(), QString("Kelvra 4"));
    // Chosen again over a damaged weights file, generation 1 stays, and says why.
    d.engine_box->setCurrentIndex(1);
    std::filesystem::create_directories(p.folder / "Weights");
    std::ofstream(PatternWeightsFile(p.folder, kInternational), std::ios::binary) << "KPW1 damaged";
    d.engine_box->setCurrentIndex(2);
    QCOMPARE(s.ParamsOf(kInternational).Engine, kMaskSearch);
    QCOMPARE(d.engine_box->currentText(), QString("Kelvra 3.0"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("Kelvra 3.0 plays instead"));
    d.engine_box->setCurrentIndex(0);
    QCOMPARE(s.ParamsOf(kInternational).Engine, kBoardSearch);
    const int row = d.file_box->findText("Mine.eng");
    QVERIFY(row >= 0);
    Q_EMIT d.file_box->textActivated("Mine.eng");
    QCOMPARE(s.ParamsOf(kInternational).EngineName, std::string("Mine.eng"));
    QCOMPARE(s.ParamsOf(kInternational).EvalFunc.P(0, 0), 123);
    d.book_path->setText("/nowhere/book.cbk");
    Q_EMIT d.book_path->editingFinished();
    d.use_book->setChecked(!s.ParamsOf(kInternational).UseBook);
    QCOMPARE(s.ParamsOf(kInternational).Book, std::string("/nowhere/book.cbk"));
    // Russian keeps everything.
    QCOMPARE(s.ParamsOf(kRussian).Engine, russian.Engine);
    QCOMPARE(s.ParamsOf(kRussian).EngineName, russian.EngineName);
    QCOMPARE(s.ParamsOf(kRussian).Book, russian.Book);
    QCOMPARE(s.ParamsOf(kRussian).UseBook, russian.UseBook);
    // Frisian has the board search only.
    d.type_box->setCurrentIndex(kFrisian - 1);
    QCOMPARE(d.engine_box->count(), 1);

    QCOMPARE(d.threads->maximum(), 64);
    d.threads->setValue(48);
    d.hash->setValue(8);
    d.Apply();
    QCOMPARE(s.settings.Integer(TSetting::ThreadsCount), 48);
    QCOMPARE(s.settings.Integer(TSetting::KelvraMemory), 8);
  }

  // A configuration without a thread count starts with the machine's cores.
  void NewConfigurationUsesEveryCore() {
    Program p;
    QCOMPARE(p.session->settings.Integer(TSetting::ThreadsCount), DefaultThreadsCount());
  }

  // The engine setting's defaults and the engine's own defaults name the
  // same search for every type.
  void NewConfigurationUsesTheDefaultSearches() {
    Program p;
    for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
      QCOMPARE(p.session->ParamsOf(t).Engine, DefaultGeneration(t));
  }

  void GameAnalysisNeedsASide() {
    Program p;
    QStringList messages;
    GameAnalysisDialog d(*p.session, {}, [&](const QString& m) { messages << m; });
    d.show();
    d.white->setChecked(false);
    d.black->setChecked(false);
    d.accept();
    QCOMPARE(messages, QStringList{"Select color(s)"});
    QVERIFY(d.isVisible());
    d.black->setChecked(true);
    d.accept();
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.Settings().white, false);
    QCOMPARE(d.Settings().minutes, 5);
  }

  // STOP! ends a running game analysis; the game keeps its moves and the
  // notation is unlocked again.
  void StopEndsTheGameAnalysis() {
    Program p;
    MainWindow w(*p.session);
    w.show_message = [](const QString&) {};
    TSession& s = *p.session;
    TMoveList legal;
    for (int i = 0; i < 4; ++i) {
      legal = s.LegalMoves();
      QVERIFY(!legal.empty());
      const int node = AddMove(s.Game(), legal[0], s.Game().CurMovPos, true);
      GoToMove(s.Game(), node);
    }
    TGameAnalysisSettings settings;
    settings.minutes = 60;
    w.StartGameAnalysis(settings);
    QVERIFY(w.CoachRunning());
    QVERIFY(s.ctl.modes.game_analysis);
    QTRY_VERIFY(s.engine->Busy());
    w.StopCommand();
    QTRY_VERIFY_WITH_TIMEOUT(!w.CoachRunning(), 10000);
    QVERIFY(!s.ctl.modes.game_analysis);
    QCOMPARE(MainLineLength(s.Game()), 4);
    QVERIFY(!s.engine->Busy());
  }

  // Autoplay in a position where White has no move ends at once with
  // "lost" after the last move and hands the game back to the window.
  void AutoplayInADecidedPosition() {
    Program p;
    MainWindow w(*p.session);
    w.show_message = [](const QString&) {};
    TSession& s = *p.session;
    TBoard board;
    board[25] = kWhiteMan;
    board[29] = kBlackMan;
    TGame& g = s.Game();
    ClearGame(g, kRussian);
    g.StartBoard = PackBoard(board);
    g.CurBoard = board;
    g.SideToMove = white;
    g.Header.FirstMove = white;
    w.StartEngineAutoplay();
    QTRY_VERIFY_WITH_TIMEOUT(!w.CoachRunning(), 10000);
    QCOMPARE(s.Game().CommentsAft[0], std::string("lost"));
    QVERIFY(!s.engine->Busy());
  }

  void GraphClickGoesToThePly() {
    EvalGraph g;
    g.resize(400, 150);
    g.show();
    g.SetPoints({{3, 40}, {1, -20}, {2, 900}, {4, 0}});
    QCOMPARE(g.Points().front().ply, 1);
    QSignalSpy spy(&g, &EvalGraph::PlyClicked);
    QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(g.XOf(3) + 2, 20));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    QCOMPARE(g.PlyAt(0), 1);
    QCOMPARE(g.PlyAt(400), 4);
    EvalGraph empty;
    QCOMPARE(empty.PlyAt(10), -1);
  }

  // A stored engine game shows its comment scores in the graph, Black's
  // turned to White's side, and a click on a point goes to that move.
  void MatchGameGraph() {
    Program p;
    MainWindow w(*p.session);
    w.show();
    QTest::keyClicks(&w, "c3-d4");
    QTest::keyClicks(&w, "f6-g5");
    QTest::keyClicks(&w, "b2-c3");
    TGame& g = p.session->Game();
    QCOMPARE(MainLineLength(g), 3);
    g.CommentsAft.resize(g.Moves.size());
    std::vector<int> line;
    for (int node = 0; !GetChildren(g, node).empty();)
      line.push_back(node = GetChildren(g, node)[0]);
    g.CommentsAft[static_cast<std::size_t>(line[0])] = "0.10/9 - 0.10";
    g.CommentsAft[static_cast<std::size_t>(line[1])] = "0.25/9 - 0.10";  // Black's view
    g.CommentsAft[static_cast<std::size_t>(line[2])] = "a remark";
    w.ShowGameGraph();
    QVERIFY(w.Graph());
    const std::vector<TEvalPoint>& points = w.Graph()->Points();
    QCOMPARE(points.size(), std::size_t{2});
    QCOMPARE(points[0].ply, 1);
    QCOMPARE(points[0].score, 10);
    QCOMPARE(points[1].ply, 2);
    QCOMPARE(points[1].score, -25);
    QTest::mouseClick(w.Graph(), Qt::LeftButton, {}, QPoint(w.Graph()->XOf(1), 20));
    QCOMPARE(g.CurMovPos, line[0]);
  }

  // "Add" twice names the existing row; the default files are not
  // overwritten; a saved set loads back.
  void ParamEditorAddsSavesAndGuards() {
    Program p;
    auto* e = new ParamEditor(*p.session);
    QStringList messages;
    e->show_message = [&](const QString& m) { messages << m; };
    const int before = static_cast<int>(e->Set().Patt.size());
    e->ClickSquare(1);  // white man
    e->ClickSquare(6);
    e->ClickSquare(6);  // black man
    e->AddCommand();
    QCOMPARE(e->patterns->rowCount(), before + 1);
    e->AddCommand();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.back(), "Exists, #" + QString::number(before + 1));
    QCOMPARE(e->patterns->rowCount(), before + 1);

    const QString dir = QString::fromStdString((p.folder / "EvalFunc").string());
    QVERIFY(!e->SaveTo(dir + "/Russian/RUSSIAN.txt"));
    QCOMPARE(messages.back(), QString("You cannot rewrite default engine!"));
    QVERIFY(e->SaveTo(dir + "/mine.txt"));
    QVERIFY(std::filesystem::exists(p.folder / "EvalFunc" / "mine.eng"));
    e->RemoveCommand();  // nothing selected after a fresh load: no change
    QVERIFY(e->LoadFrom(dir + "/mine.eng"));
    QCOMPARE(e->patterns->rowCount(), before + 1);
    e->close();
  }
};

QTEST_MAIN(CoachTest)
#include "coach_test.moc"
