// The database window's maintenance, batch, analysis and export commands:
// each asks what it needs, runs the library command on a worker with the
// progress window and shows the outcome.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

#include "db/db_maintenance.h"
#include "db/db_tools.h"
#include "db/pdn_io.h"
#include "engine/book.h"
#include "export/ftp_upload.h"
#include "export/html_export.h"
#include "export/rtf_export.h"
#include "game/codepage.h"
#include "game/pdn.h"
#include "gui/db_dialogs.h"
#include "gui/db_model.h"
#include "gui/db_window.h"
#include "gui/session.h"
#include "io/status.h"

namespace kelvra::gui {

namespace {

// Each library string goes through the session's ToUtf8 conversion before it becomes a QString, so
// log lines show in the user's text; an empty vector gives an empty list.
QStringList Lines(const std::vector<std::string>& lines, TSession& s) {
  QStringList out;
  for (const std::string& l : lines) out << QString::fromUtf8(s.ToUtf8(l));
  return out;
}

// The games a command works on: the selection, else the cursor game.
std::vector<int> TargetGames(const TDbBrowser& b) {
  // The selection wins; only when nothing is selected and Entry returns a non-null entry for the
  // cursor line is that game's number used, so an empty list gives an empty vector, which
  // ExportCommand treats as nothing to do.
  std::vector<int> games = SelectedGames(b.List());
  if (games.empty() && b.Entry(b.Cur())) games.push_back(b.Entry(b.Cur())->num);
  return games;
}

}  // namespace

void DbWindow::MaintenanceMenu(QMenu* m) {
  // Each entry connects triggered to a lambda with the window as context object, so the connection
  // ends when the window is destroyed.
  auto add = [this, m](const QString& text, auto slot) {
    connect(m->addAction(text), &QAction::triggered, this, slot);
  };
  m->addSeparator();
  // Needs no open database: on success the message is the chosen path with ".pdn" appended, so
  // "games.txt" reports "games.txt.pdn"; on failure it is the status message.
  add(T(103) + " TXT", [this] {  // a text list of games becomes a PDN file beside it
    // An empty name from the file_name hook means the dialog was cancelled and the command stops
    // before RunTool.
    const QString path = file_name(T(102), "*.*", false);
    if (path.isEmpty()) return;
    io::Status status;
    // The status is captured by reference and read only after RunTool returns; io::Status tests as
    // true on success.
    RunTool(T(103), [&](const TDbProgress&) { status = ConvertTextToPDN(path.toStdString()); });
    show_message(status ? path + ".pdn" : U(status.Message()));
  });
  add(T(170), [this] {  // Merge databases
    if (!NeedOpen()) return;
    // Several files can be chosen at once; each becomes one source, converted with toStdString
    // (UTF-8).
    const QStringList files = QFileDialog::getOpenFileNames(
        this, T(170), QString(), "Databases and PDN (*.ksd *.KSD *.pdn *.PDN)");
    if (files.isEmpty()) return;
    std::vector<std::string> sources;
    for (const QString& f : files) sources.push_back(f.toStdString());
    TMergeResult r;
    RunTool(T(170),
            [&](const TDbProgress& p) { r = MergeDatabases(b_.Db(), sources, s_.Type(), p); });
    // The list is reset because the merge added games; the count shown comes from r.games.
    AfterChange(true);
    ShowResult(r, QString("%1 games added.").arg(r.games));
  });
  add(T(104), [this] {  // CleanUp database
    if (!NeedOpen()) return;
    bool ok = false;
    const QString how =
        QInputDialog::getItem(this, T(104), T(104), {T(283), T(284)}, 0, false, &ok);
    if (!ok) return;
    const bool quick = how == T(283);
    TToolResult r;
    int removed = 0;
    RunTool(T(104), [&](const TDbProgress& p) {
      // The quick form reports the number of removed games through `removed` and takes no
      // progress; the full form reports progress and ends with the generic done text T(45).
      if (quick)
        r = CleanUpQuick(b_.Db(), removed);
      else
        r = CleanUpFull(b_.Db(), p);
    });
    AfterChange(true);
    ShowResult(r, quick ? QString("%1 games removed.").arg(removed) : T(45));
  });
  add(T(215), [this] {  // Delete selected games (physically)
    if (!NeedOpen()) return;
    // With no selection this command returns without a message; unlike most others here it does
    // not fall back to the cursor game.
    if (SelectedCount(b_.List()) == 0) return;
    TToolResult r;
    // The list is copied before the worker starts, so the worker deletes from a fixed copy while
    // b_ is re-read afterwards.
    const TDBList list = b_.List();
    RunTool(T(215), [&](const TDbProgress&) { r = DeletePhysically(b_.Db(), list); });
    AfterChange(true);
    ShowResult(r, T(45));
  });
  add(T(154), [this] {  // Check database
    if (!NeedOpen()) return;
    TCheckResult r;
    RunTool(T(154), [&](const TDbProgress& p) { r = CheckDatabase(b_.Db(), p); });
    // Re-reads without resetting the list, because checking changes no game numbers.
    AfterChange(false);
    // A failed check still shows its log after the message; a cancelled run appends a line with
    // r.checked, e.g. "Cancelled after 120 games.".
    if (!r.ok) show_message(U(r.message));
    QStringList log = Lines(r.log, s_);
    if (r.cancelled) log << QString("Cancelled after %1 games.").arg(r.checked);
    show_log(T(154), log);
  });
  add(T(245), [this] {  // Repair database headers
    if (!NeedOpen()) return;
    TRepairResult r;
    RunTool(T(245), [&](const TDbProgress&) { r = RepairDatabase(b_.Db()); });
    AfterChange(false);
    // On success the repair messages are joined one per line into a single message.
    if (!r.ok)
      show_message(U(r.message));
    else
      show_message(Lines(r.messages, s_).join('\n'));
  });
  add(T(308), [this] {  // Backup database
    if (!NeedOpen()) return;
    const QDateTime now = QDateTime::currentDateTime();
    std::tm tm{};
    tm.tm_year = now.date().year() - 1900;
    tm.tm_mon = now.date().month() - 1;
    tm.tm_mday = now.date().day();
    tm.tm_hour = now.time().hour();
    tm.tm_min = now.time().minute();
    tm.tm_sec = now.time().second();
    // The proposed name is only the dialog's default; the user may choose another path.
    const QString proposed = U(ProposedBackupName(b_.Db(), tm));
    const QString path = QFileDialog::getSaveFileName(this, T(308), proposed, "ZIP (*.zip)");
    if (path.isEmpty()) return;
    TToolResult r;
    RunTool(T(308),
            [&](const TDbProgress& p) { r = BackupDatabase(b_.Db(), path.toStdString(), p); });
    AfterChange(false);
    ShowResult(r, T(45));
  });
}

void DbWindow::ToolsMenu(QMenu* tools, QMenu* game) {
  // Unlike the maintenance helper this one takes the menu per entry: game commands go to `game`,
  // list-wide tools to `tools`.
  auto add = [this](QMenu* m, const QString& text, auto slot) {
    connect(m->addAction(text), &QAction::triggered, this, slot);
  };
  game->addSeparator();
  add(game, T(113), [this] {  // Copy
    if (!NeedOpen()) return;
    const QString path = file_name(T(113), "Kelvra Sundaven Database (*.ksd *.KSD)", true);
    if (path.isEmpty()) return;
    // ".ksd" is appended unless the name already ends with it in any case, so "copy" becomes
    // "copy.ksd" while "COPY.KSD" is kept.
    const std::string p = path.endsWith(".ksd", Qt::CaseInsensitive) ? path.toStdString()
                                                                     : path.toStdString() + ".ksd";
    // Copying into the open database's own index path is refused without a message.
    if (p == b_.Db().IndexPath()) return;
    const std::vector<int> games = TargetGames(b_);
    TToolResult r;
    RunTool(T(113), [&](const TDbProgress& progress) {
      TKelvraDB target;
      // An existing target is opened, otherwise a new one is created; if that fails the status
      // becomes the result and no game is copied.
      TDbStatus s = DatabaseFilesExist(p) ? target.Open(p, true) : target.Create(p);
      if (!s) {
        r = DbFailure(s);
        return;
      }
      r = CopyGames(b_.Db(), games, target, progress);
      // The target is closed after copying; a close failure replaces the result only when the copy
      // succeeded, so the first error is the one shown.
      if (TDbStatus c = target.Close(); !c && r.ok) r = DbFailure(c);
    });
    AfterChange(false);
    // The count shown is the number of games asked for, not a count returned by CopyGames.
    ShowResult(r, QString("%1 games copied.").arg(games.size()));
  });
  add(game, T(202), [this] {  // Append
    if (!NeedOpen()) return;
    // Runs on the calling thread without RunTool, because it merges games into the session's
    // current game rather than writing the database; the result-type setting is passed along.
    const TAppendResult r = AppendToGame(b_.Db(), b_.List(), b_.Cur(), s_.Game(),
                                         s_.settings.Integer(TSetting::ResType));
    // The current game is marked modified only when at least one game was merged.
    if (r.merged > 0) s_.Game().Modified = true;
    ShowResult(r, QString("%1 games appended.").arg(r.merged));
    // The hook is tested first, since calling an empty std::function throws bad_function_call.
    if (game_loaded) game_loaded();
  });
  add(game, T(246), [this] {  // Remove comments
    if (!NeedOpen()) return;
    const std::vector<int> games = TargetGames(b_);
    TToolResult r;
    RunTool(T(246), [&](const TDbProgress&) { r = RemoveComments(b_.Db(), games); });
    AfterChange(false);
    ShowResult(r, {});
  });
  add(game, T(276), [this] {  // Remove variations
    if (!NeedOpen()) return;
    const std::vector<int> games = TargetGames(b_);
    TToolResult r;
    RunTool(T(276), [&](const TDbProgress&) { r = RemoveVariations(b_.Db(), games); });
    AfterChange(false);
    ShowResult(r, {});
  });
  // Export kinds are 0 PDN, 1 RTF, 2 HTML; the HTML action is connected by hand because it also
  // gets the Ctrl+H shortcut.
  QMenu* exports = game->addMenu(T(114));
  add(exports, "PDN", [this] { ExportCommand(0); });
  add(exports, "RTF", [this] { ExportCommand(1); });
  QAction* html = exports->addAction("HTML");
  html->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(html, &QAction::triggered, this, [this] { ExportCommand(2); });

  add(tools, T(116), [this] {  // Sort games list
    if (!NeedOpen()) return;
    std::vector<TSortKey> keys;
    bool save = false;
    // The dialog fills keys in priority order and the save flag; cancel ends the command.
    if (!RunSortDialog(keys, save)) return;
    TToolResult r;
    // The copy is sorted in the worker; the database order is written only when save is asked and
    // all games are shown.
    TDBList list = b_.List();
    const bool all = b_.AllShown();
    RunTool(T(116), [&](const TDbProgress&) { r = SortGames(b_.Db(), list, keys, save && all); });
    if (save && all) {
      AfterChange(true);
    } else {
      // When the order is not saved, the sorted copy becomes the shown list; when it is saved, the
      // list is reset and re-read from the database instead.
      b_.ShowFound(std::move(list));
      AfterChange(false);
    }
    ShowResult(r, {});
  });
  add(tools, T(119), [this] {  // Make tournaments list
    if (!NeedOpen()) return;
    TToolResult r;
    std::vector<TTournament> all;
    const TDBList list = b_.List();
    // TournamentsList returns the tournaments and reports success or failure through r.
    RunTool(T(119), [&](const TDbProgress&) { all = TournamentsList(b_.Db(), list, r); });
    AfterChange(false);
    if (!r.ok) {
      show_message(U(r.message));
      return;
    }
    bool ok = false;
    // The threshold runs from 0 to 1000000 with 0 as default; cancelling ends the command before
    // anything is shown.
    const int min_count =
        QInputDialog::getInt(this, T(180), T(189), 0, 0, 1000000, 1, &ok);  // "Show only more than"
    if (!ok) return;
    const bool no_blanks = ask(T(190) + "?", false) == TAnswer::kYes;  // "Don't show blanks"
    // Filtering makes a new vector, so `all` is untouched and only the shown tournaments are saved
    // later.
    const std::vector<TTournament> shown = FilterTournaments(all, min_count, no_blanks);
    // The text is converted as a whole and then split on '\n' into log lines.
    const QStringList lines = QString::fromUtf8(s_.ToUtf8(TournamentsText(shown))).split('\n');
    show_log(T(180), lines);
    // Saving is offered only after the list was shown and needs both a yes and a file name.
    if (ask(T(188) + "?", false) != TAnswer::kYes) return;  // "Save"
    const QString path = file_name(T(188), "Text (*.txt)", true);
    if (path.isEmpty()) return;
    ShowResult(SaveTournamentsList(shown, path.toStdString()), {});
  });
  add(tools, T(156), [this] {  // Headers: set fields of the selected games
    if (!NeedOpen()) return;
    QDialog d(this);
    d.setWindowTitle(T(156));
    auto* form = new QFormLayout(&d);
    QLineEdit* edits[5];
    const int labels[5] = {57, 58, 76, 78, 79};
    for (int i = 0; i < 5; ++i) {
      edits[i] = new QLineEdit(&d);
      edits[i]->setPlaceholderText("[#] [@] [$]");
      form->addRow(T(labels[i]), edits[i]);
    }
    // Numbers: the lowest value (shown blank) leaves the field unchanged.
    auto number = [&d, form](const QString& label, int max) {
      // A range starting at -1 with a blank special-value text shows -1 as empty; `take` copies
      // only values of 0 or more, so an untouched spin leaves its optional unset.
      auto* spin = new QSpinBox(&d);
      spin->setRange(-1, max);
      spin->setValue(-1);
      spin->setSpecialValueText(" ");
      form->addRow(label, spin);
      return spin;
    };
    QSpinBox* round = number(T(77), 9999);
    QSpinBox* game_no = number("Game", 9999);
    QSpinBox* year = number(T(81), 9999);
    QSpinBox* month = number(T(82), 12);
    QSpinBox* day = number(T(83), 31);
    auto* result = new QComboBox(&d);
    result->addItem(" ");
    for (int r = 0; r <= 5; ++r)
      result->addItem(QString::fromStdString(std::string(ResultText(r, 0))));
    form->addRow(T(80), result);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted) return;
    THeaderFields f;
    std::optional<std::string>* fields[5] = {&f.White, &f.Black, &f.Tournament, &f.Site,
                                             &f.Annotator};
    // Only non-empty edits are converted from UTF-8 and set; the count of replaced characters is
    // ignored, and empty edits leave their optional unset.
    TCodePageConverter cp;
    for (int i = 0; i < 5; ++i)
      if (!edits[i]->text().isEmpty()) {
        std::uint64_t replaced = 0;
        *fields[i] = cp.FromUtf8(edits[i]->text().toStdString(), replaced);
      }
    auto take = [](QSpinBox* spin, std::optional<int>& field) {
      if (spin->value() >= 0) field = spin->value();
    };
    take(round, f.Round);
    take(game_no, f.Game);
    take(year, f.Year);
    take(month, f.Month);
    take(day, f.Day);
    if (result->currentIndex() > 0) f.Result = result->currentIndex() - 1;
    TToolResult r;
    const TDBList list = b_.List();
    // The headers are written to every game of the copied list.
    RunTool(T(156), [&](const TDbProgress&) { r = SetHeaders(b_.Db(), list, f); });
    AfterChange(false);
    ShowResult(r, {});
  });
  add(tools, T(282), [this] {  // Edit tables: rename players
    if (!NeedOpen()) return;
    std::vector<std::pair<std::string, std::string>> rows;
    // The dialog returns only the names that were changed, as old/new pairs.
    if (!RunRenameDialog(rows)) return;
    TToolResult r;
    RunTool(T(282), [&](const TDbProgress&) { r = EditPlayerTable(b_.Db(), rows); });
    AfterChange(false);
    ShowResult(r, {});
  });
  add(tools, T(155), [this] {  // Match games
    if (!NeedOpen()) return;
    TMatchOptions o;
    if (!RunMatchDialog(o)) return;
    TMatchResult r;
    RunTool(T(155), [&](const TDbProgress& p) { r = MatchGames(b_.Db(), o, p); });
    // The matches replace the shown list; r.list is moved out, so it must not be read afterwards.
    b_.ShowFound(std::move(r.list));
    AfterChange(false);
    ShowResult(r, {});
  });
  add(tools, T(243), [this] {  // Search for draws
    if (!NeedOpen()) return;
    TMatchResult r;
    RunTool(T(243), [&](const TDbProgress& p) { r = SearchForDraws(b_.Db(), p); });
    b_.ShowFound(std::move(r.list));
    AfterChange(false);
    ShowResult(r, {});
  });
  add(tools, T(281), [this] {  // Transliterate names
    if (!NeedOpen()) return;
    TToolResult r;
    RunTool(T(281), [&](const TDbProgress&) { r = TransliterateNames(b_.Db()); });
    AfterChange(false);
    ShowResult(r, T(45));
  });
  add(tools, T(299), [this] {  // Number the games
    if (!NeedOpen()) return;
    // The chosen text is mapped back with indexOf, so the order of these labels must follow
    // TNumberField; index 6, "Game", is preselected.
    const QStringList fields{T(57), T(45), T(79), T(76), T(78), T(77), "Game"};
    bool ok = false;
    const QString field = QInputDialog::getItem(this, T(299), T(299), fields, 6, false, &ok);
    if (!ok) return;
    // The first number runs from 0 to 1000000 with 1 as default; `ok` is reused for the second
    // dialog.
    const int start = QInputDialog::getInt(this, T(299), T(300), 1, 0, 1000000, 1, &ok);
    if (!ok) return;
    TToolResult r;
    const TDBList list = b_.List();
    RunTool(T(299), [&](const TDbProgress&) {
      r = NumberGames(b_.Db(), list, static_cast<TNumberField>(fields.indexOf(field)), start);
    });
    AfterChange(false);
    ShowResult(r, {});
  });
  add(tools, T(118), [this] {  // Build tree
    if (!NeedOpen()) return;
    const QString path = QFileDialog::getSaveFileName(this, T(118), QString(), "Book (*.cbk)");
    if (path.isEmpty()) return;
    // The book is built from every game of the current list, not from the selection.
    const std::vector<int> games = ListGames(b_.List());
    TBookBuildResult r;
    RunTool(T(118), [&](const TDbProgress& p) {
      TBookSource source;
      source.count = static_cast<int>(games.size());
      // The reader returns whether ReadGame succeeded for entry i of the list; it captures `games`
      // by reference, which lives until RunTool returns.
      source.read = [&](int i, TGame& g) {
        return b_.Db().ReadGame(games[static_cast<std::size_t>(i)], false, g).ok();
      };
      TBookBuildOptions o;
      // Cancelling shares the progress window's flag, and the builder's percent is reported as a
      // value out of 100.
      o.cancel = p.cancel;
      o.progress = [&p](const std::string& text, int percent) { p.Report(text, percent, 100); };
      r = BuildBook(path.toStdString(), source, o);
    });
    AfterChange(false);
    // Success shows the numbers of positions and games; failure shows the error text.
    show_message(r.ok ? QString("%1 positions from %2 games.").arg(r.positions).arg(r.games)
                      : U(r.error));
  });
}

// ------------------------------------------------------------ tool dialogs

bool DbWindow::RunSortDialog(std::vector<TSortKey>& keys, bool& save) {
  QDialog d(this);
  d.setWindowTitle(T(116));
  auto* box = new QVBoxLayout(&d);
  auto* list = new QListWidget(&d);
  // Nine keys; each item stores k + 1 in UserRole, so the first text maps to TSortKey 1 and value
  // 0 is never produced whatever the order.
  const int texts[9] = {76, 77, 121, 57, 58, 78, 79, 80, 298};
  for (int k = 0; k < 9; ++k) {
    auto* item = new QListWidgetItem(T(texts[k]), list);
    item->setData(Qt::UserRole, k + 1);
  }
  list->setCurrentRow(0);
  box->addWidget(list);
  auto* row = new QHBoxLayout;
  auto* up = new QPushButton(T(296), &d);
  auto* down = new QPushButton(T(297), &d);
  // Moves the current item one row by taking it out and reinserting it; with no current row or a
  // move past either end it does nothing, and the final row order becomes the key priority.
  auto move = [list](int step) {
    const int from = list->currentRow();
    const int to = from + step;
    if (from < 0 || to < 0 || to >= list->count()) return;
    list->insertItem(to, list->takeItem(from));
    list->setCurrentRow(to);
  };
  connect(up, &QPushButton::clicked, &d, [move] { move(-1); });
  connect(down, &QPushButton::clicked, &d, [move] { move(1); });
  row->addWidget(up);
  row->addWidget(down);
  box->addLayout(row);
  auto* save_box = new QCheckBox(T(295), &d);  // "Save to database": only for all games
  // Saving is offered only when all games are shown; the caller checks AllShown again before
  // writing.
  save_box->setEnabled(b_.AllShown());
  box->addWidget(save_box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  box->addWidget(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  keys.clear();
  for (int i = 0; i < list->count(); ++i)
    keys.push_back(static_cast<TSortKey>(list->item(i)->data(Qt::UserRole).toInt()));
  save = save_box->isChecked();
  return true;
}

bool DbWindow::RunMatchDialog(TMatchOptions& o) {
  QDialog d(this);
  d.setWindowTitle(T(155));
  auto* form = new QFormLayout(&d);
  auto* names = new QCheckBox(T(120), &d);
  auto* year = new QCheckBox(T(81), &d);
  auto* tournament = new QCheckBox(T(76), &d);
  auto* moves = new QCheckBox(T(125), &d);
  auto* initial = new QCheckBox(T(294), &d);
  auto* fast = new QCheckBox(T(186), &d);
  // Only moves, initial and fast start from the values in o; names, year and tournament start
  // unchecked and always overwrite o.
  moves->setChecked(o.moves);
  initial->setChecked(o.initial);
  fast->setChecked(o.fast);
  for (QCheckBox* c : {names, year, tournament, moves, initial, fast}) form->addRow(c);
  auto* exact = new QComboBox(&d);
  exact->addItems({T(182), T(183)});
  auto* length = new QComboBox(&d);
  length->addItems({T(184), T(185)});
  form->addRow(exact);
  form->addRow(length);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  o.names = names->isChecked();
  o.year = year->isChecked();
  o.tournament = tournament->isChecked();
  o.moves = moves->isChecked();
  o.initial = initial->isChecked();
  o.fast = fast->isChecked();
  // The first entry of each combo sets its flag: index 0 of the first gives with_captures, index 0
  // of the second gives complete.
  o.with_captures = exact->currentIndex() == 0;
  o.complete = length->currentIndex() == 0;
  return true;
}

bool DbWindow::RunRenameDialog(std::vector<std::pair<std::string, std::string>>& rows) {
  QDialog d(this);
  d.setWindowTitle(T(282));
  auto* box = new QVBoxLayout(&d);
  // One row per player: column 0 holds the old name read-only, column 1 an editable copy; rows
  // index Names() directly, so it needs Count() entries.
  auto* table = new QTableWidget(static_cast<int>(b_.Db().Players().Count()), 2, &d);
  table->setHorizontalHeaderLabels({T(123), T(123)});
  const std::vector<std::string>& names = b_.Db().Players().Names();
  for (int i = 0; i < table->rowCount(); ++i) {
    auto* old_name = new QTableWidgetItem(U(names[static_cast<std::size_t>(i)]));
    old_name->setFlags(old_name->flags() & ~Qt::ItemIsEditable);
    table->setItem(i, 0, old_name);
    table->setItem(i, 1, new QTableWidgetItem(U(names[static_cast<std::size_t>(i)])));
  }
  box->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  box->addWidget(buttons);
  d.resize(520, 420);
  if (d.exec() != QDialog::Accepted) return false;
  TCodePageConverter cp;
  rows.clear();
  for (int i = 0; i < table->rowCount(); ++i) {
    std::uint64_t replaced = 0;
    const std::string& from = names[static_cast<std::size_t>(i)];
    const std::string to = cp.FromUtf8(table->item(i, 1)->text().toStdString(), replaced);
    // Each new name is converted to the database's code page before comparing; unchanged rows are
    // skipped, so an accepted dialog with no edits returns true and an empty vector.
    if (to != from) rows.emplace_back(from, to);
  }
  return true;
}

// ------------------------------------------------------------ exports

void DbWindow::ExportCommand(int kind) {
  if (!NeedOpen()) return;
  // Exports the selection, else the cursor game; with neither the command ends silently.
  const std::vector<int> games = TargetGames(b_);
  if (games.empty()) return;
  // The filter is picked by kind, so kind must be 0, 1 or 2.
  const char* filters[3] = {"PDN (*.pdn)", "RTF (*.rtf)", "HTML (*.htm *.html)"};
  QDialog d(this);
  d.setWindowTitle(T(238));
  auto* form = new QFormLayout(&d);
  auto* file = new QLineEdit(&d);
  form->addRow("File", file);
  auto* overwrite = new QCheckBox("Replace the file", &d);
  auto* utf8 = new QCheckBox("UTF-8", &d);
  auto* title = new QLineEdit(&d);
  auto* names = new QCheckBox(T(168), &d);
  auto* diagrams = new QCheckBox(T(167), &d);
  auto* active = new QCheckBox("Move-by-move viewer", &d);
  auto* add_pdn = new QCheckBox("PDN beside the pages", &d);
  auto* ftp_site = new QLineEdit(&d);
  auto* ftp_user = new QLineEdit(&d);
  auto* ftp_pass = new QLineEdit(&d);
  ftp_pass->setEchoMode(QLineEdit::Password);
  auto* ftp_folder = new QLineEdit(&d);
  auto* web_folder = new QLineEdit(&d);
  auto* remember = new QCheckBox("Remember password", &d);
  // The FTP fields are prefilled from the "FTP" section, and "Remember password" is ticked when a
  // Pass key exists.
  ftp_site->setText(QString::fromStdString(s_.ini.ReadText("FTP", "Site", "")));
  ftp_user->setText(QString::fromStdString(s_.ini.ReadText("FTP", "User", "")));
  ftp_pass->setText(QString::fromStdString(s_.ini.ReadText("FTP", "Pass", "")));
  ftp_folder->setText(QString::fromStdString(s_.ini.ReadText("FTP", "Folder", "")));
  web_folder->setText(QString::fromStdString(s_.ini.ReadText("FTP", "WebFolder", "")));
  remember->setChecked(s_.ini.HasKey("FTP", "Pass"));
  // PDN shows the overwrite and UTF-8 boxes, HTML its options and the FTP fields, RTF only the
  // file; hidden widgets still exist and keep their defaults.
  if (kind == 0) {
    form->addRow(overwrite);
    form->addRow(utf8);
  } else if (kind == 2) {
    names->setChecked(true);
    diagrams->setChecked(true);
    active->setChecked(true);
    add_pdn->setChecked(true);
    form->addRow(T(166), title);
    for (QCheckBox* c : {names, diagrams, active, add_pdn}) form->addRow(c);
    form->addRow("FTP site", ftp_site);
    form->addRow("User", ftp_user);
    form->addRow("Password", ftp_pass);
    form->addRow("Folder", ftp_folder);
    form->addRow("Web address", web_folder);
    form->addRow(remember);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  if (d.exec() != QDialog::Accepted) return;
  // A typed name wins; when the field is empty the file_name hook asks with the kind's filter, and
  // an empty answer ends the command.
  QString path = file->text();
  if (path.isEmpty()) path = file_name(T(238), filters[kind], true);
  if (path.isEmpty()) return;

  // These notation options are used by the RTF and HTML exports; the PDN export does not take
  // them.
  TExportOptions options;
  options.notation_style = s_.NotationStyle();
  options.capture_sign = s_.CaptureSign();
  options.result_style = s_.settings.Integer(TSetting::ResType);
  options.notation = s_.Notation();
  // Each call builds a fresh source reading the target games by number; its progress callback
  // returns false once the user cancels, which stops the export.
  auto source = [this, &games](const TDbProgress& p) {
    TGameSource src;
    src.count = static_cast<int>(games.size());
    src.read = [this, &games](int i, TGame& g) {
      return b_.Db().ReadGame(games[static_cast<std::size_t>(i)], false, g).ok();
    };
    src.progress = [&p](int done, int total) {
      p.Report("Exporting...", done, total);
      return !p.Cancelled();
    };
    return src;
  };
  QString outcome;
  std::optional<TFtpSettings> ftp_used;
  RunTool(T(238), [&](const TDbProgress& p) {
    if (kind == 0) {
      // With UTF-8 ticked, the database's code page name is passed as the source code page;
      // otherwise an empty string.
      const std::string from =
          utf8->isChecked() ? DatabaseCodePage(DatabaseBase(b_.Db().IndexPath())) : std::string();
      const TExportResult r =
          ExportPDNGames(b_.Db(), games, path.toStdString(), overwrite->isChecked(), {}, {}, from);
      outcome = r.ok ? QString("%1 games written.").arg(r.games) : U(r.error);
    } else if (kind == 1) {
      std::string error;
      int written = 0;
      const bool ok = ExportRtf(source(p), path.toStdString(), options, &error, &written);
      outcome = ok ? QString("%1 games written.").arg(written) : U(error);
    } else {
      THtmlOptions html;
      html.title = title->text().toStdString();
      html.tournament_names = names->isChecked();
      html.static_diagrams = diagrams->isChecked();
      html.active = active->isChecked();
      html.add_pdn = add_pdn->isChecked();
      // The extension is stripped to get the base name, so "games.html" and "games.htm" both give
      // "games".
      QString base = path;
      if (base.endsWith(".htm", Qt::CaseInsensitive)) base.chop(4);
      if (base.endsWith(".html", Qt::CaseInsensitive)) base.chop(5);
      const THtmlResult r = ExportHtml(source(p), base.toStdString(), html, options);
      outcome = r.ok ? QString("%1 games written.").arg(r.games) : U(r.error);
      // The upload runs only when the pages were written and a site is given; the uploaded page is
      // the base's file name plus ".htm", so "/out/games" gives "games.htm".
      if (r.ok && !ftp_site->text().isEmpty()) {
        TFtpSettings ftp;
        ftp.site = ftp_site->text().toStdString();
        ftp.user = ftp_user->text().toStdString();
        ftp.password = ftp_pass->text().toStdString();
        ftp.folder = ftp_folder->text().toStdString();
        ftp.web_folder = web_folder->text().toStdString();
        ftp.remember_password = remember->isChecked();
        ftp.file_name = QFileInfo(base).fileName().toStdString() + ".htm";
        const TFtpResult up =
            FtpUpload(ftp, HtmlUploadItems(base.toStdString(), ftp.file_name, html.active));
        // A second line is added: the published address on success, the upload error otherwise.
        outcome += up.ok ? "\n" + QString::fromStdString(PublishedAddress(ftp))
                         : "\n" + QString::fromStdString(up.error);
        // The settings are kept here and written to the ini after RunTool returns, outside the
        // worker.
        ftp_used = ftp;
      }
    }
  });
  AfterChange(false);
  if (ftp_used) {
    // The fields are kept for the next export; the password only when asked.
    for (const auto& [key, value] : FtpConfigEntries(*ftp_used))
      s_.ini.WriteText("FTP", key, value);
    // The Pass key is removed after the entries are written whenever remembering is off.
    if (!ftp_used->remember_password) s_.ini.DeleteKey("FTP", "Pass");
  }
  show_message(outcome);
}

}  // namespace kelvra::gui
