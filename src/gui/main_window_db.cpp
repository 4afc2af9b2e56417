// The main window's commands on the game database: its "Database" menu,
// the database items of the "Game" menu, and saving the current game.

#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include "gui/db_model.h"
#include "gui/db_window.h"
#include "gui/main_window.h"

namespace kelvra::gui {

// Creates the database window on first use and returns that same window on every later call, so
// the status-bar caption label and the three hooks are added only once; the hooks pass caption
// changes, finished loads and the save question before a load back to this window.
DbWindow* MainWindow::DatabaseWindow() {
  if (db_window_) return db_window_;
  db_window_ = new DbWindow(s_, this);
  db_window_->setModal(true);
  db_caption_ = new QLabel(this);
  statusBar()->addPermanentWidget(db_caption_);
  db_window_->caption_changed = [this](const QString& text) { db_caption_->setText(text); };
  db_window_->game_loaded = [this] { AfterGameLoaded(); };
  db_window_->before_load = [this] { return AskSaveIfModified(true); };
  db_window_->UpdateCaption();
  return db_window_;
}

void MainWindow::OpenLastDatabase() {
  const std::string path = s_.settings.Text(TSetting::Database);
  // An empty setting means no database was remembered, and nothing is opened.
  if (path.empty()) return;
  DatabaseWindow()->OpenDatabase(QString::fromStdString(path), false);
}

void MainWindow::BuildDatabaseMenu(QMenu* database, QMenu* game) {
  // Adds an item to the end of a menu and connects it to a slot, a member function or a lambda.
  auto add = [this](QMenu* m, const QString& text, auto slot) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add(database, T(38), &MainWindow::GoToDatabase)->setShortcut(QKeySequence(Qt::Key_F2));
  add(database, T(39), &MainWindow::QuickSearch);

  // The "Game" menu's database items go before its last separator ("Exit").
  QAction* exit = game->actions().isEmpty() ? nullptr : game->actions().constLast();
  // Finds the last separator; with none, items go before the last action, and with an empty menu
  // `before` stays null, so insertAction appends.
  QAction* before = nullptr;
  for (QAction* a : game->actions())
    if (a->isSeparator()) before = a;
  if (!before) before = exit;
  auto insert = [&](const QString& text, auto slot, const QKeySequence& key) {
    auto* a = new QAction(text, game);
    connect(a, &QAction::triggered, this, slot);
    if (!key.isEmpty()) a->setShortcut(key);
    game->insertAction(before, a);
    return a;
  };
  QAction* save = insert(T(110), &MainWindow::SaveCurrentGame, QKeySequence(Qt::CTRL | Qt::Key_S));
  // Checked each time the menu opens, so "Save" is enabled only while the game has unsaved
  // changes.
  connect(game, &QMenu::aboutToShow, save, [this, save] { save->setEnabled(s_.Game().Modified); });
  insert(T(13), [this] { DatabaseWindow()->SaveAsNewCommand(); }, {});
  insert(T(14), &MainWindow::SaveCurrentGame, {});
  insert(
      T(15), [this] { LoadNeighbourGame(-1); }, QKeySequence(Qt::Key_F3));
  insert(
      T(16), [this] { LoadNeighbourGame(1); }, QKeySequence(Qt::Key_F4));
  insert(T(111), &MainWindow::DeleteLoadedGame, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  insert(T(301), &MainWindow::SelectLoadedGame, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
}

void MainWindow::GoToDatabase() {
  // The main window steps aside while the database window is shown modally.
  // (Disabling it would disable the database window too, its child.)
  const bool shown = isVisible();
  if (shown) hide();
  // exec() blocks until the database window closes; only then does the main window come back and
  // take the focus.
  DatabaseWindow()->exec();
  if (shown) {
    show();
    activateWindow();
  }
}

void MainWindow::QuickSearch() {
  DbWindow* w = DatabaseWindow();
  // Searching needs an open database; otherwise the user gets a message and the window is not
  // shown.
  if (!w->Browser().IsOpen()) {
    show_message(T(87));
    return;
  }
  w->RunSearch(QuickSearchInfo(s_.Game()));
  GoToDatabase();
}

bool MainWindow::SaveCurrentGame() {
  // The window menu and the notation are refreshed whether or not the save succeeded.
  const bool saved = DatabaseWindow()->SaveCurrentGame();
  RebuildWindowMenu();
  RefreshNotation();
  return saved;
}

void MainWindow::LoadNeighbourGame(int step) {
  DbWindow* w = DatabaseWindow();
  if (!w->Browser().IsOpen()) {
    show_message(T(87));
    return;
  }
  w->LoadNeighbour(step);
}

void MainWindow::DeleteLoadedGame() {
  DbWindow* w = DatabaseWindow();
  TGame& g = s_.Game();
  // A game number of 0 means the game did not come from the database.
  if (g.DBGameNo == 0 || !w->Browser().IsOpen()) {
    show_message(T(275));
    return;
  }
  if (TDbStatus st = MarkDeleted(w->Browser().Db(), g.DBGameNo, TMarkMode::kToggle); !st) {
    show_message(U(st.detail()));
    return;
  }
  // Only after the database accepted the toggle does the game's own header flag flip, so both stay
  // in step.
  g.Header.Flags ^= kFlagDeleted;
  w->AfterChange(false);
  RefreshNotation();
}

void MainWindow::SelectLoadedGame() {
  DbWindow* w = DatabaseWindow();
  TDbBrowser& b = w->Browser();
  // Cur() counts from 1, so 0 means no current row, and the list index is Cur() - 1.
  if (s_.Game().DBGameNo == 0 || !b.IsOpen() || b.Cur() == 0) {
    show_message(T(275));
    return;
  }
  TDBListRec& e = b.List()[static_cast<std::size_t>(b.Cur() - 1)];
  e.selected = !e.selected;
  s_.Game().Selected = e.selected;
  w->UpdateCaption();
}

void MainWindow::AfterGameLoaded() {
  // Checks the type item that matches the loaded game's type and clears the others.
  for (QAction* a : type_group_->actions()) a->setChecked(a->data().toInt() == s_.Type());
  // The side labels depend on the type; the menus are rebuilt once the
  // command that loaded the game has returned.
  QTimer::singleShot(0, this, [this] { ApplyLanguage(); });
  RebuildWindowMenu();
  clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
  AfterPositionChange();
}

}  // namespace kelvra::gui
