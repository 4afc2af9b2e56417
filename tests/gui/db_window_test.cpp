// The database window on the offscreen platform: opening a small database,
// the status line, keyboard and mouse rules of the list, loading a game into
// the main window and saving it back, the search window's controls and
// pattern board, Import PDN with its question and its Cancel, and the list
// model checked by Qt's model tester.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "db/db_search.h"
#include "db/pdn_io.h"
#include "gui/db_dialogs.h"
#include "gui/db_model.h"
#include "gui/db_window.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/session.h"

using namespace kelvra;
using namespace kelvra::gui;

namespace {

// A PDN file of `games` International games; game i is played by "White i"
// and "Black i" in year 1900 + i % 100.
std::string MakePdn(int games) {
  std::string text;
  for (int i = 1; i <= games; ++i) {
    text += "[Event \"Cup\"]\n[White \"White " + std::to_string(i) + "\"]\n[Black \"Black " +
            std::to_string(i) + "\"]\n[Date \"" + std::to_string(1900 + i % 100) +
            ".01.02\"]\n[Result \"2-0\"]\n[GameType \"20\"]\n\n";
    text += i % 2 ? "1. 32-28 19-23 2. 28x19 14x23 2-0\n\n" : "1. 33-28 18-22 2-0\n\n";
  }
  return text;
}

// A program with its main window and the database window on a database of
// `games` games made from a PDN file.
struct Fixture {
  QTemporaryDir dir;
  std::filesystem::path folder;
  std::unique_ptr<TSession> session;
  std::unique_ptr<MainWindow> window;
  DbWindow* db = nullptr;
  QStringList messages;
  QStringList questions;
  DbWindow::TAnswer answer = DbWindow::TAnswer::kYes;

  explicit Fixture(int games = 12) {
    folder = ResolveProgramFolder(dir.path().toStdString() + "/home");
    session = std::make_unique<TSession>();
    session->Init(folder);
    session->settings.SetBool(TSetting::SaveGameChanges, false);
    window = std::make_unique<MainWindow>(*session);
    window->show_message = [this](const QString& t) { messages << t; };
    db = window->DatabaseWindow();
    db->show_message = [this](const QString& t) { messages << t; };
    db->ask = [this](const QString& t, bool) {
      questions << t;
      return answer;
    };
    std::ofstream(Pdn(), std::ios::binary) << MakePdn(games);
    db->file_name = [this](const QString&, const QString&, bool) {
      return QString::fromStdString(Pdn());
    };
    db->resize(900, 400);
    db->show();
    if (!QTest::qWaitForWindowExposed(db)) qWarning("database window not exposed");
  }
  std::string Pdn() const { return dir.path().toStdString() + "/games.pdn"; }
  std::string Ksd() const { return dir.path().toStdString() + "/games.ksd"; }
  bool Import() { return db->ImportPdnFile(QString::fromStdString(Pdn())); }
  TDbBrowser& B() { return db->Browser(); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(db->View(), static_cast<Qt::Key>(key), mods);
  }
  bool Deleted(int record) {
    TQuickGameHeader q;
    return B().Db().ReadHeader(record, q) && (q.Header.Flags & kFlagDeleted);
  }
};

}  // namespace

class DbWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

  void ImportOpensAndStatusLineFollowsTheList() {
    Fixture f;
    QVERIFY(f.Import());
    QVERIFY(f.questions.isEmpty());  // nothing to replace yet
    QCOMPARE(f.B().Count(), 12);
    const QString path = QString::fromStdString(f.Ksd());
    QCOMPARE(f.db->StatusLine()->text(), " Database " + path + " (12)");
    f.B().ShowFound(SelectionList({1, 2, 3}));
    f.db->AfterChange(false);
    QCOMPARE(f.db->StatusLine()->text(), " Database " + path + " (found 3/3)");
    f.db->ResetCommand();
    QCOMPARE(f.db->StatusLine()->text(), " Database " + path + " (12)");
    // The model shows the header texts of the games.
    const QModelIndex names = f.db->Model()->index(4, DbListModel::kNames);
    QCOMPARE(names.data().toString(), QString("White 5 - Black 5"));
    QCOMPARE(f.db->Model()->index(4, DbListModel::kDate).data().toString(), QString("1905.01.02"));
    f.db->CloseCommand();
    QCOMPARE(f.db->StatusLine()->text(), QString());
    QCOMPARE(f.db->Model()->rowCount(), 0);
  }

  void KeysSelectAndMarkGames() {
    Fixture f;
    QVERIFY(f.Import());
    f.db->InitialPositionCommand(true);  // follows the cursor
    QVERIFY(!f.db->InitialPositionImage()->pixmap().isNull());
    f.Key(Qt::Key_End);
    QCOMPARE(f.B().Cur(), 12);
    f.Key(Qt::Key_Insert);  // on the last line: selects it and stays there
    QCOMPARE(f.B().Cur(), 12);
    QVERIFY(f.B().List()[11].selected);
    QVERIFY(f.db->StatusLine()->text().endsWith("(1/12)"));
    f.Key(Qt::Key_Home);
    f.Key(Qt::Key_Delete);  // marks game 1 deleted and moves down
    QVERIFY(f.Deleted(1));
    QCOMPARE(f.B().Cur(), 2);
    f.Key(Qt::Key_Up);
    f.Key(Qt::Key_Delete);
    QVERIFY(!f.Deleted(1));
    f.Key(Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(SelectedCount(f.B().List()), 12);
    f.Key(Qt::Key_Slash, Qt::KeypadModifier);
    QCOMPARE(SelectedCount(f.B().List()), 0);
    f.Key(Qt::Key_Asterisk);  // only the keypad's * selects
    QCOMPARE(SelectedCount(f.B().List()), 0);
    f.db->SelectRange(3, 40, true);  // lowered to the database size
    QCOMPARE(SelectedCount(f.B().List()), 10);

    // Delete with a selection whose first game is unmarked: all marked.
    f.B().SetCur(3);
    f.db->DeleteCommand();
    for (int n = 3; n <= 12; ++n) QVERIFY(f.Deleted(n));
    SelectAll(f.B().List(), false);
    f.B().List()[3].selected = f.B().List()[4].selected = true;
    f.B().SetCur(4);
    QVERIFY(MarkDeleted(f.B().Db(), 5, TMarkMode::kClear));
    f.db->DeleteCommand();  // game 4 (first selected) is marked: both unmarked
    QVERIFY(!f.Deleted(4));
    QVERIFY(!f.Deleted(5));
    QVERIFY(f.Deleted(6));
  }

  void ClicksMoveLoadAndSelect() {
    Fixture f;
    QVERIFY(f.Import());
    f.db->ClickLine(5, Qt::LeftButton, 1000);
    QCOMPARE(f.B().Cur(), 5);
    f.db->ClickLine(5, Qt::LeftButton, 1030);  // 0.3 s later: only the cursor
    QVERIFY(f.db->isVisible());
    f.db->ClickLine(7, Qt::RightButton, 1100);  // cursor and selection
    QCOMPARE(f.B().Cur(), 7);
    QVERIFY(f.B().List()[6].selected);
    f.db->ClickLine(40, Qt::LeftButton, 1110);  // past the list: nothing
    QCOMPARE(f.B().Cur(), 7);
    f.db->ClickLine(7, Qt::LeftButton, 1200);
    f.db->ClickLine(7, Qt::LeftButton, 1229);  // quick second click loads
    QVERIFY(!f.db->isVisible());
    QCOMPARE(f.session->Game().DBGameNo, 7);
    QCOMPARE(f.session->Game().WhiteName, std::string("White 7"));
    QVERIFY(f.session->Game().Selected);
  }

  void LoadChangeSaveRoundTrip() {
    Fixture f;
    QVERIFY(f.Import());
    f.B().SetCur(2);
    f.db->LoadCommand(false, true);
    TGame& g = f.session->Game();
    QCOMPARE(g.DBGameNo, 2);
    QCOMPARE(g.Header.TypeOfGame, std::uint8_t{6});
    QCOMPARE(f.session->Type(), std::uint8_t{6});
    // Change the game: drop its last move, then save from the main window.
    const int moves = MainLineLength(g);
    GoToLineEnd(g);
    DeleteLineAfterMove(g);
    g.Modified = true;
    QVERIFY(f.window->SaveCurrentGame());
    QVERIFY(!g.Modified);
    QCOMPARE(f.B().Db().Size(), 12);
    TGame back;
    QVERIFY(f.B().Db().ReadGame(2, true, back));
    QCOMPARE(MainLineLength(back), moves - 1);

    // Replace game 1 with it after the question; No leaves game 1 alone.
    f.B().SetCur(1);
    f.answer = DbWindow::TAnswer::kNo;
    f.db->ReplaceCommand();
    QVERIFY(f.B().Db().ReadGame(1, true, back));
    QCOMPARE(back.WhiteName, std::string("White 1"));
    f.answer = DbWindow::TAnswer::kYes;
    f.db->ReplaceCommand();
    QCOMPARE(f.questions.last(), QString("Replace game No 1 with the current one?"));
    QVERIFY(f.B().Db().ReadGame(1, true, back));
    QCOMPARE(back.WhiteName, std::string("White 2"));
    QCOMPARE(g.DBGameNo, 2);

    // A new game is saved as new after the header window; it then belongs
    // to the database, and the main window's Delete marks it there.
    f.window->NewGameCommand();
    f.db->edit_header = [](TQuickGameHeader& q) {
      q.WhiteName = "Newcomer";
      return true;
    };
    f.session->Game().Modified = true;
    QVERIFY(f.window->SaveCurrentGame());
    QCOMPARE(f.session->Game().DBGameNo, 13);
    QVERIFY(!f.session->Game().Modified);
    QVERIFY(f.B().Db().ReadGame(13, true, back));
    QCOMPARE(back.WhiteName, std::string("Newcomer"));
    f.window->DeleteLoadedGame();
    QVERIFY(f.Deleted(13));
    QVERIFY(f.session->Game().Header.Flags & kFlagDeleted);
    f.db->edit_header = [](TQuickGameHeader&) { return false; };  // cancelled: nothing written
    f.window->NewGameCommand();
    f.session->Game().Modified = true;
    QVERIFY(!f.window->SaveCurrentGame());
    QCOMPARE(f.B().Db().Size(), 13);

    // Closing the main window saves the changed game when asked to; a save
    // that cannot be made keeps the window open.
    f.session->settings.SetBool(TSetting::SaveGameChanges, true);
    f.window->ask_save = [](const QString&) { return MainWindow::TAnswer::kYes; };
    f.db->CloseCommand();
    g.Modified = true;
    QVERIFY(!f.window->close());
    QCOMPARE(f.messages.last(), QString("Database not opened."));
    f.window->ask_save = [](const QString&) { return MainWindow::TAnswer::kNo; };
    f.session->settings.SetBool(TSetting::SaveGameChanges, false);
    QVERIFY(f.db->OpenDatabase(QString::fromStdString(f.Ksd()), false));

    // Load with a selection: the first selected game, the others merged in
    // as new lines; one selected game alone is loaded as it is.
    SelectAll(f.B().List(), false);
    f.B().List()[3].selected = true;
    f.B().SetCur(1);
    f.db->LoadCommand(false, false);
    QCOMPARE(f.session->Game().DBGameNo, 4);
    QVERIFY(!f.session->Game().Modified);
    const std::size_t alone = GetChildren(f.session->Game(), 0).size();
    f.B().List()[5].selected = true;  // game 6 opens like game 4: 1. 33-28
    f.B().List()[2].selected = true;  // game 3 opens with 1. 32-28
    f.db->LoadCommand(false, false);
    QCOMPARE(f.session->Game().DBGameNo, 3);
    QCOMPARE(GetChildren(f.session->Game(), 0).size(), alone + 1);
    QVERIFY(f.session->Game().Modified);

    // Load with too many selected games loads nothing.
    Fixture big(501);
    QVERIFY(big.Import());
    SelectAll(big.B().List(), true);
    const TGame before = big.session->Game();
    big.db->LoadCommand(false, false);
    QCOMPARE(big.messages.last(), QString("Too large quantity 501"));
    QCOMPARE(big.session->Game().DBGameNo, before.DBGameNo);
    QVERIFY(!big.db->isVisible());
  }

  void SearchWindowFillsTheRecord() {
    Fixture f;
    QVERIFY(f.Import());
    TSearchControls controls;
    controls.kind = TBoardKind::k100;
    controls.pattern.fill(kAnyCell);
    SearchDialog dialog(f.db, controls, *f.session);
    dialog.WhiteEdit()->setText("WHITE 1");
    dialog.PositionBox()->setChecked(true);
    // Square 28 cycles any -> white man -> white king with the left button;
    // square 23 gets a black man with the right button; the middle button
    // turns square 1 empty.
    PatternBoard* board = dialog.Board();
    QTest::mouseClick(board, Qt::LeftButton, {}, board->SquareCentre(28));
    QCOMPARE(dialog.Values().pattern[27], std::int8_t{1});
    QTest::mouseClick(board, Qt::LeftButton, {}, board->SquareCentre(28));
    QCOMPARE(dialog.Values().pattern[27], std::int8_t{2});
    QTest::mouseClick(board, Qt::LeftButton, {}, board->SquareCentre(28));
    QCOMPARE(dialog.Values().pattern[27], kAnyCell);
    QTest::mouseClick(board, Qt::RightButton, {}, board->SquareCentre(23));
    QTest::mouseClick(board, Qt::MiddleButton, {}, board->SquareCentre(1));
    TSearchControls v = dialog.Values();
    QCOMPARE(v.pattern[22], std::int8_t{-1});
    QCOMPARE(v.pattern[0], std::int8_t{0});
    // Combination mode: clean board, the buttons mark the two squares.
    dialog.CombinationBox()->setChecked(true);
    QTest::mouseClick(board, Qt::LeftButton, {}, board->SquareCentre(32));
    QTest::mouseClick(board, Qt::RightButton, {}, board->SquareCentre(23));
    v = dialog.Values();
    QCOMPARE(v.comb_from, 32);
    QCOMPARE(v.comb_to, 23);
    QCOMPARE(v.pattern[22], kAnyCell);
    const TSearchInfo info = SearchInfoFromControls(v);
    QCOMPARE(info.name[0], std::string("white 1"));
    QVERIFY(info.position && info.Comb);
    QCOMPARE(info.board_squares, 50);

    // A header search fills the list: "white 1" is in games 1 and 10..12.
    TSearchControls header;
    header.white = "white 1";
    f.db->RunSearch(SearchInfoFromControls(header));
    QCOMPARE(ListGames(f.B().List()), (std::vector<int>{1, 10, 11, 12}));
    QVERIFY(f.db->StatusLine()->text().endsWith("(found 4)"));

    // Quick search from the main window: the games through the position
    // after 1. 32-28 19-23 are the odd ones.
    f.B().SetCur(1);
    f.db->LoadCommand(false, true);
    GoToMove(f.session->Game(), 2);
    // Quick search ends in the window shown modally: close it once it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&f] {
      if (f.db->isVisible()) f.db->accept();
    });
    closer.start(20);
    f.window->QuickSearch();
    closer.stop();
    QCOMPARE(f.B().Count(), 6);
    QCOMPARE(f.B().List()[1].num, 3);
    QCOMPARE(f.B().List()[1].gotomove, 2);
  }

  void ImportAsksAndCancelKeepsTheDatabase() {
    Fixture f(3000);
    QVERIFY(f.Import());
    QCOMPARE(f.B().Count(), 3000);
    const auto size = std::filesystem::file_size(f.Ksd());
    // Asked before replacing: No keeps everything.
    f.answer = DbWindow::TAnswer::kNo;
    QVERIFY(!f.Import());
    QCOMPARE(f.questions.size(), 1);
    // Yes, then Cancel in the progress window: the old database stays.
    std::ofstream(f.Pdn(), std::ios::binary) << MakePdn(20000);
    f.answer = DbWindow::TAnswer::kYes;
    bool shown = false;
    ProgressWindow::on_shown = [&shown](ProgressWindow* w) {
      shown = true;
      QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    };
    QVERIFY(!f.Import());
    ProgressWindow::on_shown = nullptr;
    QVERIFY(shown);
    QCOMPARE(std::filesystem::file_size(f.Ksd()), size);
    QVERIFY(f.B().IsOpen());
    QCOMPARE(f.B().Count(), 3000);
  }

  void CheckRunsWithProgressAndCancel() {
    Fixture f(3000);
    QVERIFY(f.Import());
    QStringList log;
    f.db->show_log = [&log](const QString&, const QStringList& lines) { log = lines; };
    QAction* check = nullptr;
    for (QAction* a : f.db->findChildren<QAction*>())
      if (a->text() == "Check database") check = a;
    QVERIFY(check);
    check->trigger();
    QCOMPARE(log.last(), QString("Found 0 damaged games, 0 damaged headers."));
    // Cancelled at once: the log says so and no game was touched.
    const std::string before = [&f] {
      std::ifstream in(f.Ksd(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ProgressWindow::on_shown = [](ProgressWindow* w) {
      QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    };
    check->trigger();
    ProgressWindow::on_shown = nullptr;
    QVERIFY(log.last().startsWith("Cancelled after"));
    std::ifstream in(f.Ksd(), std::ios::binary);
    QVERIFY(std::string(std::istreambuf_iterator<char>(in), {}) == before);
    QCOMPARE(f.B().Count(), 3000);
  }

  void ListModelPassesTheTester() {
    Fixture f(300);
    QVERIFY(f.Import());
    QAbstractItemModelTester tester(f.db->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.db->MovesListCommand(true);
    QVERIFY(f.db->Model()->index(0, DbListModel::kThird).data().toString().startsWith("1."));
    f.db->MovesListCommand(false);
    f.B().ShowFound(SelectionList({5, 9}));
    f.db->AfterChange(false);
    f.db->ResetCommand();
    f.db->NavigateKey(TNavKey::kEnd);
    QApplication::processEvents();
    QCOMPARE(f.B().Cur(), 300);
    f.db->CloseCommand();
  }
};

QTEST_MAIN(DbWindowTest)
#include "db_window_test.moc"
