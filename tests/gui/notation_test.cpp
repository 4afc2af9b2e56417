// The notation panel and the game commands of the main window on the
// offscreen platform: clicks and keys in the notation, the move menu, the
// "New move" question, New (ballot), PDN files, the clipboard and import.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "db/ballots.h"
#include "engine/book.h"
#include "game/game_edit.h"
#include "game/notation.h"
#include "game/notation_layout.h"
#include "gui/book_grid_panel.h"
#include "gui/game_dialogs.h"
#include "gui/game_editor.h"
#include "gui/main_window.h"
#include "gui/notation_widget.h"
#include "gui/session.h"
#include "rules/movegen.h"

using namespace kelvra;
using namespace kelvra::gui;

namespace {

struct Program {
  QTemporaryDir dir;
  std::unique_ptr<TSession> session;
  std::unique_ptr<MainWindow> window;
  QStringList messages;

  explicit Program(const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    const auto folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    if (prepare) prepare(folder);
    session = std::make_unique<TSession>();
    session->Init(folder);
    window = std::make_unique<MainWindow>(*session);
    window->show_message = [this](const QString& text) { messages << text; };
    window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    Editor()->message = [this](const QString& text) { messages << text; };
    window->resize(1000, 760);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  TGame& Game() { return session->Game(); }
  GameEditor* Editor() { return window->Editor(); }
  NotationWidget* Notation() { return window->NotationView(); }

  // Adds a move written in full notation below `parent` and shows the game.
  int Play(int parent, std::string_view text) {
    TGame& g = Game();
    GoToMove(g, parent);
    const auto m = MatchMoveText(text, g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame);
    if (!m) return 0;
    const int node = AddMove(g, *m, parent, true);
    window->NavigateTo(node);
    return node;
  }
  void ClickItem(int node, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = Notation()->ItemCentre(node);
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(Notation(), button, {}, at);
  }
  void TriggerMenu(const QString& text) {
    QMenu menu;
    Editor()->FillMoveMenu(&menu);
    QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
      if (actions[i]->menu()) actions += actions[i]->menu()->actions();
      if (actions[i]->text() == text) {
        actions[i]->trigger();
        return;
      }
    }
    QFAIL(qPrintable("no menu item " + text));
  }
};

// 1.c3-d4 (a) f6-g5 (b) 2.g3-h4 (c), side line 1.e3-f4 (v) b6-a5 (w).
struct Tree {
  int a, b, c, v, w;
  explicit Tree(Program& p) {
    a = p.Play(0, "c3-d4");
    b = p.Play(a, "f6-g5");
    c = p.Play(b, "g3-h4");
    v = p.Play(0, "e3-f4");
    w = p.Play(v, "b6-a5");
    p.window->NavigateTo(0);
  }
};

TBoard BoardAt(const TGame& game, int node) {
  TGame copy = game;
  GoToMove(copy, node);
  return copy.CurBoard;
}

}  // namespace

class NotationTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A click on a move of a variation makes it current and the board shows
  // its position; the keys walk the tree from there.
  void ClicksAndKeysMoveThroughTheGame() {
    Program p;
    const Tree t(p);
    p.ClickItem(t.w);
    QCOMPARE(p.Game().CurMovPos, t.w);
    QVERIFY(p.Game().CurBoard == BoardAt(p.Game(), t.w));
    QVERIFY(p.Notation()->PlainText().contains("[ 1.e3-f4 b6-a5 ]"));

    const struct {
      Qt::Key key;
      int expected;
    } steps[] = {{Qt::Key_Left, t.v},  {Qt::Key_Right, t.w}, {Qt::Key_Home, 0},
                 {Qt::Key_End, t.c},   {Qt::Key_Home, 0},    {Qt::Key_Right, t.a},
                 {Qt::Key_Down, t.v},  {Qt::Key_Down, t.v},  {Qt::Key_Up, t.a},
                 {Qt::Key_Right, t.b}, {Qt::Key_Right, t.c}, {Qt::Key_Right, t.c}};
    for (const auto& s : steps) {
      QTest::keyClick(p.window.get(), s.key);
      QCOMPARE(p.Game().CurMovPos, s.expected);
      QVERIFY(p.Game().CurBoard == BoardAt(p.Game(), s.expected));
    }
    p.ClickItem(t.b);
    QCOMPARE(p.Game().CurMovPos, t.b);
    // "[#]" is the start position.
    QTest::mouseClick(p.Notation(), Qt::LeftButton, {},
                      QPoint(NotationWidget::kLeftMargin + 5, NotationWidget::kHeaderHeight + 4));
    QCOMPARE(p.Game().CurMovPos, 0);
  }

  // A right click on a move makes it current and opens the move menu.
  void RightClickOpensTheMoveMenu() {
    Program p;
    const Tree t(p);
    bool opened = false;
    QTimer::singleShot(200, [&opened] {
      if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        opened = true;
        m->close();
      }
    });
    p.ClickItem(t.b, Qt::RightButton);
    QVERIFY(opened);
    QCOMPARE(p.Game().CurMovPos, t.b);
  }

  // The menu's commands change the record and the text; the ones that throw
  // moves or comments away ask first.
  void MoveMenuCommands() {
    Program p;
    const Tree t(p);
    p.ClickItem(t.b);
    p.TriggerMenu("!?");
    p.TriggerMenu("+-");
    QVERIFY(p.Notation()->PlainText().contains("f6-g5!?+-"));
    QVERIFY(p.Game().Modified);

    bool answer = false;
    QStringList asked;
    p.Editor()->confirm = [&](const QString& q) {
      asked << q;
      return answer;
    };
    p.TriggerMenu("Delete line after move");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(p.Game().CurMovPos, t.b);
    answer = true;
    p.TriggerMenu("Delete line after move");
    QCOMPARE(p.Game().CurMovPos, t.a);
    QVERIFY(p.Game().Moves[static_cast<std::size_t>(t.c)].free);
    QVERIFY(!p.Notation()->PlainText().contains("g3-h4"));

    // Comments through the comment window, shown in the text.
    p.Editor()->edit_comment = [](bool at_start, std::string& before, std::string& after) {
      if (at_start) return false;
      before = "Opening";
      after += "Strong";
      return true;
    };
    p.TriggerMenu("Comment move");
    QVERIFY(p.Notation()->PlainText().contains("Opening 1.c3-d4 Strong"));
    p.TriggerMenu("Add diagram");
    QCOMPARE(p.Game().CommentsAft[static_cast<std::size_t>(t.a)], std::string("Strong[#]"));

    // Promote the side line, then remove the variations: the side line is
    // the main line now and the old main line is gone.
    p.ClickItem(t.w);
    p.TriggerMenu("Promote line");
    QCOMPARE(GetChildren(p.Game(), 0).front(), t.v);
    p.TriggerMenu("Remove variations");
    QVERIFY(p.Game().Moves[static_cast<std::size_t>(t.a)].free);
    QCOMPARE(p.Game().CurMovPos, t.w);
    p.TriggerMenu("Mark as Viewing start");
    QCOMPARE(p.Game().Header.ShowFrom, t.w);
    QCOMPARE(MoveTreeProblem(p.Game()), std::string());
  }

  // The header: a right click on it opens the game information, whose
  // changes show at once.
  void HeaderEditor() {
    Program p;
    int calls = 0;
    p.Editor()->edit_header = [&calls](TQuickGameHeader& q) {
      ++calls;
      q.WhiteName = "Anna";
      q.Tournament = "Club";
      q.Header.Result = kResultWhiteWins;
      return true;
    };
    QTest::mouseClick(p.Notation(), Qt::RightButton, {}, QPoint(5, 30));
    QCOMPARE(calls, 1);
    QCOMPARE(p.Game().WhiteName, std::string("Anna"));
    QVERIFY(p.Game().Modified);
    QVERIFY(p.Notation()->PlainText().endsWith("2-0"));
    bool listed = false;
    for (QAction* a : p.window->WindowMenu()->actions()) listed |= a->text().startsWith("Anna - ");
    QVERIFY(listed);
  }

  // A move played on the board where the game goes on asks: "Replace" with
  // the old move selected puts the new one in its place, "Cancel" keeps the
  // game as it was.
  void NewMoveQuestion() {
    Program p;
    const Tree t(p);
    p.window->NavigateTo(t.a);
    std::vector<int> listed;
    TNewMoveAnswer answer{TNewMoveAnswer::kCancel, 0};
    p.Editor()->ask_new_move = [&](const TGame&, const std::vector<int>& c) {
      listed = c;
      return answer;
    };
    QTest::keyClicks(p.window.get(), "h6-g5");
    QCOMPARE(listed, std::vector<int>{t.b});
    QCOMPARE(p.Game().CurMovPos, t.a);
    QCOMPARE(GetChildren(p.Game(), t.a).size(), std::size_t{1});
    answer = {TNewMoveAnswer::kReplace, t.b};
    QTest::keyClicks(p.window.get(), "h6-g5");
    QVERIFY(p.Game().Moves[static_cast<std::size_t>(t.c)].free);
    QCOMPARE(GetChildren(p.Game(), t.a), std::vector<int>{p.Game().CurMovPos});
  }

  // New (ballot): a type without the file says so and starts plain; a type
  // with it starts from a ballot opening with the new-game header.
  void NewFromBallots() {
    Program p([](const std::filesystem::path& folder) {
      std::string error;
      QVERIFY(MakeBallotDatabases(folder / "Ballots", error));
    });
    p.window->SwitchTypeCommand(kSpanish);
    p.window->NewGameCommand(2);
    QCOMPARE(p.messages, QStringList{"Not found Ballots database"});
    QCOMPARE(p.Game().CurMovPos, 0);
    QVERIFY(p.Game().CurBoard == StartPosition(kSpanish));

    p.messages.clear();
    p.window->SwitchTypeCommand(kRussian);
    p.window->NewGameCommand(1);
    QVERIFY(p.messages.isEmpty());
    QCOMPARE(MainLineLength(p.Game()), 2);
    QCOMPARE(p.Game().WhiteName, std::string("Player"));
    QVERIFY(p.Game().Tournament.rfind("New Game", 0) == 0);
    QCOMPARE(p.Game().DBGameNo, 0);
    QVERIFY(!p.Game().Modified);

    p.window->SwitchTypeCommand(kInternational);
    p.window->NewGameCommand(1);  // no ballots for this type: a plain new game
    QVERIFY(p.messages.isEmpty());
    QCOMPARE(MainLineLength(p.Game()), 0);
  }

  // A game with a variation and comments written to a PDN file and read
  // back; a second game appended to the file is picked from the two.
  void PdnOpenSaveRoundTrip() {
    Program p;
    const Tree t(p);
    p.Game().CommentsAft[static_cast<std::size_t>(t.a)] = "good";
    SetAnnotation(p.Game(), t.b, 1, 2);
    p.Game().WhiteName = "First";
    const TGame first = p.Game();
    const QString path = p.dir.path() + "/games.pdn";
    QVERIFY(p.Editor()->SavePdnFile(path, false));
    p.window->NewGameCommand();
    p.Play(0, "a3-b4");
    p.Game().WhiteName = "Second";
    QVERIFY(p.Editor()->SavePdnFile(path, true));

    QStringList offered;
    p.Editor()->pick_game = [&offered](const QStringList& names) {
      offered = names;
      return 0;
    };
    QVERIFY(p.Editor()->OpenPdnFile(path));
    QCOMPARE(offered.size(), 2);
    QVERIFY(offered[1].startsWith("Second"));
    const TGame& read = p.Game();
    QCOMPARE(read.WhiteName, first.WhiteName);
    QCOMPARE(MainLineLength(read), 3);
    QCOMPARE(GetChildren(read, 0).size(), std::size_t{2});
    const int a = GetChildren(read, 0).front();
    QCOMPARE(read.CommentsAft[static_cast<std::size_t>(a)], std::string("good"));
    QCOMPARE(read.Moves[static_cast<std::size_t>(GetChildren(read, a).front())].comm & 0x0F, 2);
    QVERIFY2(p.Notation()->PlainText().contains("1.c3-d4 good\n[ 1.e3-f4 b6-a5 ]\n1...f6-g5!"),
             qPrintable(p.Notation()->PlainText()));

    // Overwriting keeps one game.
    QVERIFY(p.Editor()->SavePdnFile(path, false));
    offered.clear();
    QVERIFY(p.Editor()->OpenPdnFile(path));
    QVERIFY(offered.isEmpty());
  }

  // FEN and main line through the clipboard; text typed into "Import from
  // text" becomes moves of the game.
  void ClipboardAndImport() {
    Program p;
    const Tree t(p);
    p.window->NavigateTo(t.b);
    const TBoard board = p.Game().CurBoard;
    p.Editor()->CopyFen();
    QVERIFY(QApplication::clipboard()->text().contains("FEN"));
    p.Editor()->CopyMainLine();
    const QString main_line = QApplication::clipboard()->text();
    QVERIFY(main_line.contains("g3-h4"));
    QVERIFY(!main_line.contains("e3-f4"));

    QVERIFY(p.Editor()->Paste());  // the PDN text
    QCOMPARE(MainLineLength(p.Game()), 3);
    QCOMPARE(GetChildren(p.Game(), 0).size(), std::size_t{1});

    p.window->NavigateTo(t.b);
    p.Editor()->CopyFen();
    p.window->NewGameCommand();
    QVERIFY(p.Editor()->Paste());  // the position
    QVERIFY(p.Game().CurBoard == board);
    QCOMPARE(p.Game().SideToMove, white);

    QApplication::clipboard()->setText("no game here");
    const TGame before = p.Game();
    QVERIFY(!p.Editor()->Paste());
    QVERIFY(p.Game().CurBoard == before.CurBoard);

    p.window->NewGameCommand();
    p.Editor()->ImportText("1. c3-d4 f6-g5\n2. g3-h4 *");
    QCOMPARE(MainLineLength(p.Game()), 3);
  }

  // The real windows: "OK" without changes gives back every header field
  // and both comments as they were (8-bit names included); the comment
  // window drops a trailing line break.
  void DialogsKeepWhatTheyShow() {
    Program p;
    auto accept_soon = [] {
      QTimer::singleShot(100, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
      });
    };
    TQuickGameHeader q;
    q.WhiteName = "\xc0\xed\xed\xe0";  // Anna in Windows-1251
    q.BlackName = "Boris";
    q.AnnotatorName = "Coach";
    q.Tournament = "Club";
    q.Site = "Riga";
    q.Header.TypeOfGame = kRussian;
    q.Header.White = {0, 3, 2350, 7};
    q.Header.Black = {0, 9, 65535, 0};
    q.Header.Round = 12;
    q.Header.Subround = 3;
    q.Header.Result = kResultBlackOnTime;
    q.Header.Date = {31, 12, 2026};
    const TQuickGameHeader before = q;
    accept_soon();
    QVERIFY(RunGameInfoDialog(p.window.get(), *p.session, q));
    QVERIFY(q.Header == before.Header);
    QCOMPARE(q.WhiteName, before.WhiteName);
    QCOMPARE(q.Site, before.Site);
    QCOMPARE(q.AnnotatorName, before.AnnotatorName);

    // "New move" with one continuation has it selected: "Replace" names it.
    const Tree t(p);
    QTimer::singleShot(100, [] {
      for (QPushButton* b : QApplication::activeModalWidget()->findChildren<QPushButton*>())
        if (b->text() == "Replace") b->click();
    });
    const TNewMoveAnswer answer = AskNewMove(p.window.get(), *p.session, p.Game(), {t.b});
    QCOMPARE(answer.choice, TNewMoveAnswer::kReplace);
    QCOMPARE(answer.selected, t.b);

    std::string bef = "first", aft = "second\n";
    accept_soon();
    QVERIFY(RunCommentDialog(p.window.get(), *p.session, false, bef, aft));
    QCOMPARE(bef, std::string("first"));
    QCOMPARE(aft, std::string("second"));
  }

  // The opening-tree grid: classes in colour, a click on a move plays it,
  // the sign menu writes into the book, "Add on click" enters new moves,
  // the wheel steps through the game.
  void BookGrid() {
    Program p;
    const std::filesystem::path book = p.dir.path().toStdString() + "/tree.cbk";
    {
      std::ofstream(book, std::ios::binary).flush();
      TBook b;
      QVERIFY(b.Open(book));
      TBoard next = StartPosition(kRussian);
      const auto m = MatchMoveText("c3-d4", next, false, kRussian);
      MakeMove(*m, next, kRussian);
      QVERIFY(b.SetSign(BookKey(next, black, kRussian), 2));  // "!"
    }
    p.window->SetPlayMode(false);
    p.session->ParamsOf(kRussian).Book = book.string();
    p.window->SwitchTypeCommand(kRussian);
    QTableWidget* grid = p.window->BookGrid();
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->item(0, 0)->text(), QString("c3-d4!"));
    QCOMPARE(grid->item(0, 0)->foreground().color(), QColor(0, 128, 0));
    const auto row_of = [grid](const QString& move) {
      for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text().startsWith(move)) return r;
      return -1;
    };

    // The sign menu: "?" on a3-b4 makes it a bad move in red.
    p.window->BookPanel()->Mark(row_of("a3-b4"), 4);
    QCOMPARE(grid->item(row_of("a3-b4"), 0)->text(), QString("a3-b4?"));
    QCOMPARE(grid->item(row_of("a3-b4"), 0)->foreground().color(), QColor(Qt::red));

    // "Add on click": a move from outside the book enters it as it is played.
    p.window->BookPanel()->SetAddOnClick(true);
    const int row = row_of("g3-h4");
    QVERIFY(row >= 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, 0)).center());
    QVERIFY(p.Game().CurMovPos != 0);
    QCOMPARE(MoveToText(p.Game().Moves[static_cast<std::size_t>(p.Game().CurMovPos)], kRussian,
                        kStyleFull, "-"),
             std::string("g3-h4"));
    QCOMPARE(p.session->Book().Count(), 3);

    // The wheel: up one move back, down one forward.
    const int played = p.Game().CurMovPos;
    const QPoint centre = grid->viewport()->rect().center();
    QWheelEvent up(centre, grid->viewport()->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &up);
    QCOMPARE(p.Game().CurMovPos, 0);
    QWheelEvent down(centre, grid->viewport()->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &down);
    QCOMPARE(p.Game().CurMovPos, played);
  }

  // The federation logo shows with the Italian language only.
  void FederationLogo() {
    Program p;
    QVERIFY(!p.window->FederationLogo()->isVisible());
    p.session->settings.SetText(TSetting::LanguageName, "Italiano");
    p.window->ApplyLanguage();
    QVERIFY(p.window->FederationLogo()->isVisible());
  }

  // How long a layout of a game with 2,000 nodes in variations takes (the
  // number is printed; set KELVRA_MEASURE=1).
  void MeasureNotationLayout() {
    if (qEnvironmentVariableIsEmpty("KELVRA_MEASURE")) QSKIP("set KELVRA_MEASURE=1 to measure");
    Program p;
    TGame& g = p.Game();
    std::mt19937 rng(5);
    int nodes = 0;
    // Side lines of up to 12 moves from random points of the tree, some
    // with comments, until the tree has 2,000 moves.
    while (nodes < 2000) {
      std::vector<int> used;
      for (std::size_t s = 0; s < g.Moves.size(); ++s)
        if (!g.Moves[s].free) used.push_back(static_cast<int>(s));
      int node = used[rng() % used.size()];
      for (int i = 0; i < 12 && nodes < 2000; ++i) {
        GoToMove(g, node);
        TMoveList legal;
        GenerateMoves(g.CurBoard, g.SideToMove == black, legal, g.Header.TypeOfGame);
        if (legal.empty()) break;
        const int added = AddMove(g, legal[rng() % legal.size()], node, true);
        if (added == 0) break;
        nodes = g.Header.LastMove;
        if (rng() % 8 == 0)
          g.CommentsAft[static_cast<std::size_t>(added)] = "a comment of a few words here";
        node = added;
      }
    }
    p.window->NavigateTo(node_of_last(g));
    qint64 worst = 0, total = 0, worst_rebuild = 0;
    const int runs = 20;
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
      clock.start();
      p.Notation()->Rebuild(g);
      worst_rebuild = std::max(worst_rebuild, clock.nsecsElapsed() / 1000);
      worst = std::max(worst, p.Notation()->LastLayoutMicroseconds());
      total += p.Notation()->LastLayoutMicroseconds();
    }
    qInfo(
        "notation layout of %d nodes, %d items: mean %.2f ms, worst %.2f ms; "
        "worst rebuild with the game copy %.2f ms",
        nodes, static_cast<int>(p.Notation()->Layout().items.size()), total / 1000.0 / runs,
        worst / 1000.0, worst_rebuild / 1000.0);
  }

 private:
  static int node_of_last(const TGame& g) {
    for (std::size_t s = g.Moves.size(); s-- > 1;)
      if (!g.Moves[s].free) return static_cast<int>(s);
    return 0;
  }
};

QTEST_MAIN(NotationTest)
#include "notation_test.moc"
