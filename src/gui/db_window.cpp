/*
 * Runs the database window: a dialog with a menu, a toolbar, the game list and a status line, all
 * over the browser b_. DbListView turns keys, clicks and the wheel into calls on DbWindow, which
 * moves cursor and scroll position as TListNav values: Nav() reads them from browser and view,
 * SetNav() writes them back and repaints the rows that changed. Commands open, import, search,
 * load, save and edit games through the browser, then call AfterChange or Repaint so the model's
 * caches and the status line follow. Messages, questions, header edits and file choices go through
 * std::function members set in the constructor. Long work runs under a progress window with the
 * model frozen.
 */
#include "gui/db_window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>
#include <mutex>

#include "db/db_tools.h"
#include "db/pdn_io.h"
#include "gui/db_dialogs.h"
#include "gui/db_model.h"
#include "gui/picture_image.h"
#include "gui/progress_window.h"
#include "gui/session.h"
#include "render/board_picture.h"

namespace kelvra::gui {

namespace {

// Steady-clock time in hundredths of a second for the click timing: 1234 ms gives 123.
std::int64_t NowCs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10;
}

// Pixel widths in Column order; the last column also stretches to the window's edge.
constexpr int kColumnWidths[DbListModel::kColumns] = {55, 309, 309, 100, 40, 30, 60};
// With more selected games than this, loading refuses to merge them and closes the window.
constexpr int kMaxLoadSelected = 500;

}  // namespace

// ------------------------------------------------------------ list view

namespace {

// The cursor line is drawn by the model's colours; the view's own focus
// frame around one cell would only confuse.
class NoFocusDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    // Only the focus flag is cleared, on a copy of the option, so the rest of the painting is
    // unchanged.
    o.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, o, index);
  }
};

}  // namespace

DbListView::DbListView(DbWindow* window, QWidget* parent) : QTableView(parent), w_(window) {
  // The view's own selection is off because selection lives in the entries' selected flags and the
  // cursor in b_.Cur(); per-item scrolling makes the scroll bar value a row number, which Nav()
  // uses as the top line.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  setItemDelegate(new NoFocusDelegate(this));
}

int DbListView::PageLines() const {
  const int h = verticalHeader()->defaultSectionSize();
  // Whole rows that fit the viewport, at least one: 400 pixels of rows 18 high give 22.
  return std::max(1, viewport()->height() / std::max(1, h));
}

void DbListView::keyPressEvent(QKeyEvent* e) {
  // The four keys below act only on the keypad; their main-keyboard counterparts are swallowed,
  // not passed on.
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  // Every navigation key goes to the window, so the view's own current index never moves the
  // cursor.
  switch (e->key()) {
    case Qt::Key_Up:
      w_->NavigateKey(TNavKey::kUp);
      return;
    case Qt::Key_Down:
      w_->NavigateKey(TNavKey::kDown);
      return;
    case Qt::Key_PageUp:
      w_->NavigateKey(TNavKey::kPageUp);
      return;
    case Qt::Key_PageDown:
      w_->NavigateKey(TNavKey::kPageDown);
      return;
    case Qt::Key_Home:
      w_->NavigateKey(TNavKey::kHome);
      return;
    case Qt::Key_End:
      w_->NavigateKey(TNavKey::kEnd);
      return;
    case Qt::Key_Insert:
      w_->ToggleSelectedAndDown();
      return;
    case Qt::Key_Delete:
      w_->DeleteKey();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      w_->LoadCommand(false, true);
      return;
    case Qt::Key_Escape:
      w_->accept();
      return;
    case Qt::Key_Asterisk:
      if (keypad) w_->SelectAllCommand(true);
      return;
    case Qt::Key_Slash:
      if (keypad) w_->SelectAllCommand(false);
      return;
    case Qt::Key_Plus:
      if (keypad) w_->SelectRangeCommand(true);
      return;
    case Qt::Key_Minus:
      if (keypad) w_->SelectRangeCommand(false);
      return;
    default:
      QTableView::keyPressEvent(e);
  }
}

void DbListView::mousePressEvent(QMouseEvent* e) {
  setFocus();
  // rowAt is -1 below the last row, and such presses do nothing.
  const int row = rowAt(e->position().toPoint().y());
  if (row < 0) return;
  w_->ClickLine(row + 1, e->button(), NowCs());
}

void DbListView::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click is a click of its own.
  mousePressEvent(e);
}

void DbListView::wheelEvent(QWheelEvent* e) {
  // One notch is 120 units; smaller high-resolution deltas give 0 steps and are dropped, though
  // still accepted. The sign is flipped so turning up scrolls toward the top.
  const int steps = e->angleDelta().y() / 120;
  if (steps != 0) w_->Wheel(-steps);
  e->accept();
}

// ------------------------------------------------------------ window

DbWindow::DbWindow(TSession& session, QWidget* parent) : QDialog(parent), s_(session) {
  // The callbacks below are the window's only way to show messages, ask questions, edit headers,
  // show logs and choose files.
  setWindowTitle(T(37));
  setSizeGripEnabled(true);
  show_message = [this](const QString& text) { QMessageBox::information(this, T(37), text); };
  ask = [this](const QString& text, bool with_cancel) {
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (with_cancel) buttons |= QMessageBox::Cancel;
    const auto b = QMessageBox::question(this, T(37), text, buttons);
    return b == QMessageBox::Yes  ? TAnswer::kYes
           : b == QMessageBox::No ? TAnswer::kNo
                                  : TAnswer::kCancel;
  };
  edit_header = [this](TQuickGameHeader& q) {
    return RunHeaderDialog(this, q, b_.IsOpen() ? &b_.Db() : nullptr, s_);
  };
  show_log = [this](const QString& title, const QStringList& lines) {
    ShowLogWindow(this, title, lines);
  };
  file_name = [this](const QString& title, const QString& filter, bool save) {
    // The last folder used is the start; when unset or gone, the Bases folder under the session's
    // folder is used instead.
    QString dir = QString::fromStdString(s_.settings.Text(TSetting::DefEBDir));
    if (dir.isEmpty() || !QDir(dir).exists())
      dir = QString::fromStdString((s_.folder / "Bases").string());
    return save ? QFileDialog::getSaveFileName(this, title, dir, filter)
                : QFileDialog::getOpenFileName(this, title, dir, filter);
  };

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  menu_ = new QMenuBar(this);
  box->setMenuBar(menu_);
  tools_ = new QToolBar(this);
  tools_->setFocusPolicy(Qt::NoFocus);
  box->addWidget(tools_);

  // The model turns the database's texts into display text through U, the same conversion as the
  // window's.
  model_ = new DbListModel(
      b_, [this](std::string_view text) { return U(text); }, this);
  view_ = new DbListView(this, this);
  view_->setModel(model_);
  box->addWidget(view_, 1);
  status_ = new QLabel(this);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addWidget(status_);

  QFont font = view_->font();
  const std::string family = s_.settings.Text(TSetting::DatabaseFontName);
  if (!family.empty()) font.setFamily(QString::fromStdString(family));
  // The saved size is used only when positive, so an unset size keeps the view's default.
  if (s_.settings.Integer(TSetting::DatabaseFontSize) > 0)
    font.setPointSize(s_.settings.Integer(TSetting::DatabaseFontSize));
  view_->setFont(font);
  model_->SetFont(font);
  // Row height is the font height plus two pixels; PageLines divides the viewport by this same
  // value.
  view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 2);
  model_->SetResultStyle(s_.settings.Integer(TSetting::ResType));
  model_->SetNotation(s_.NotationStyle(), s_.CaptureSign());
  model_->SetHeaderTexts({"N", T(120), T(76), T(121), T(122), "", ""});
  for (int c = 0; c < DbListModel::kColumns; ++c)
    view_->horizontalHeader()->resizeSection(c, kColumnWidths[c]);
  view_->horizontalHeader()->setStretchLastSection(true);

  BuildMenus();
  resize(1000, 600);
  UpdateCaption();
}

DbWindow::~DbWindow() = default;

QString DbWindow::T(int n) const {
  return QString::fromUtf8(s_.ToUtf8(s_.Text(n)));
}

QString DbWindow::U(std::string_view text) const {
  return QString::fromUtf8(s_.ToUtf8(text));
}

void DbWindow::BuildMenus() {
  // Connects each action to a member or lambda; checkable actions pass their new checked state as
  // the `on` argument of MovesListCommand and InitialPositionCommand.
  auto add = [this](QMenu* m, const QString& text, auto slot) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* db = menu_->addMenu(T(37));
  QAction* open = add(db, T(102), &DbWindow::OpenCommand);
  add(db, T(280), &DbWindow::CloseCommand);
  add(db, T(103) + " PDN", &DbWindow::ImportPdnCommand);
  MaintenanceMenu(db);
  db->addSeparator();
  add(db, T(105), &DbWindow::accept);

  QMenu* search = menu_->addMenu(T(49));
  QAction* find = add(search, T(106), &DbWindow::SearchCommand);
  find->setShortcut(QKeySequence(Qt::Key_F5));
  QAction* reset = add(search, T(107), &DbWindow::ResetCommand);

  QMenu* view = menu_->addMenu(T(17));
  QMenu* scroll = view->addMenu(T(216));
  add(scroll, T(217), &DbWindow::ToGameCommand)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  add(scroll, T(218), [this] { NavigateKey(TNavKey::kHome); });
  add(scroll, T(219), [this] { NavigateKey(TNavKey::kEnd); });
  add(scroll, T(221), [this] { NavigateKey(TNavKey::kPageDown); });
  add(scroll, T(220), [this] { NavigateKey(TNavKey::kPageUp); });
  moves_list_action_ = add(view, T(195), &DbWindow::MovesListCommand);
  moves_list_action_->setCheckable(true);
  moves_list_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  start_action_ = add(view, T(294), &DbWindow::InitialPositionCommand);
  start_action_->setCheckable(true);
  add(view, T(23), &DbWindow::FontCommand);

  QMenu* game = menu_->addMenu(T(1));
  QAction* load = add(game, T(109), [this] { LoadCommand(false, false); });
  add(game, T(222), [this] { LoadCommand(true, false); });
  QAction* replace = add(game, T(101), &DbWindow::ReplaceCommand);
  QAction* save = add(game, T(13), &DbWindow::SaveAsNewCommand);
  QAction* del = add(game, T(111), &DbWindow::DeleteCommand);
  QAction* header = add(game, T(112), &DbWindow::EditHeaderCommand);
  game->addSeparator();
  add(game, T(152), [this] {
    SelectAllCommand(true);
  })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  add(game, T(153), [this] { SelectAllCommand(false); });

  QMenu* tools = menu_->addMenu(T(115));
  ToolsMenu(tools, game);

  // These actions are shared by menu and toolbar, so one trigger runs the same command from
  // either.
  for (QAction* a : {open, find, reset, load, replace, save, del, header}) tools_->addAction(a);
}

// ------------------------------------------------------------ status, list

QString DbWindow::Caption() const {
  return status_->text();
}

void DbWindow::UpdateCaption() {
  // The status line comes from the browser; the caption_changed listener, when set, gets the same
  // text, and the list is repainted since selection marks may have changed.
  const QString text = QString::fromUtf8(s_.ToUtf8(b_.StatusLine(s_.Text(37), s_.Text(135))));
  status_->setText(text);
  if (caption_changed) caption_changed(text);
  model_->Repaint();
}

void DbWindow::AfterChange(bool reset_list) {
  // Reset restores the browser's list before Touch and Reload; the cursor and top line are then
  // clamped, since the list may have shrunk.
  if (reset_list) b_.Reset();
  b_.Touch();
  model_->Reload();
  SetNav(Clamp(Nav()));
  UpdateCaption();
}

TListNav DbWindow::Nav() const {
  // top is the scroll bar's value, the first visible row counted from 0.
  return {b_.Count(), b_.Cur(), view_->verticalScrollBar()->value(), view_->PageLines()};
}

void DbWindow::SetNav(const TListNav& nav) {
  const int old = b_.Cur();
  b_.SetCur(nav.cur);
  view_->verticalScrollBar()->setValue(nav.top);
  if (old != b_.Cur()) {
    RedrawInitialPosition();
    for (int line : {old, b_.Cur()})
      if (line >= 1)
        Q_EMIT model_->dataChanged(model_->index(line - 1, 0),
                                   model_->index(line - 1, DbListModel::kColumns - 1));
  }
}

void DbWindow::NavigateKey(TNavKey key) {
  if (!b_.IsOpen()) return;
  SetNav(Navigate(Nav(), key));
}

void DbWindow::ToggleSelectedAndDown() {
  if (!b_.IsOpen() || b_.Cur() == 0) return;
  TDBListRec& e = b_.List()[static_cast<std::size_t>(b_.Cur() - 1)];
  e.selected = !e.selected;
  UpdateCaption();
  NavigateKey(TNavKey::kDown);
}

void DbWindow::DeleteKey() {
  if (!b_.IsOpen() || b_.Cur() == 0) return;
  // The delete mark is toggled in the database itself; an error is shown, but the cursor still
  // moves down.
  const TDBListRec e = b_.List()[static_cast<std::size_t>(b_.Cur() - 1)];
  if (TDbStatus s = MarkDeleted(b_.Db(), e.num, TMarkMode::kToggle); !s) ShowStatus(s);
  b_.Touch();
  model_->Repaint();
  NavigateKey(TNavKey::kDown);
}

void DbWindow::ClickLine(int line, Qt::MouseButton button, std::int64_t now_cs) {
  if (!b_.IsOpen() || line < 1 || line > b_.Count()) return;
  // Taken before SetNav moves the cursor, so it tells whether the click hit the line already
  // current; clicks_ gets this with the time and decides whether the click loads the game.
  const bool on_cursor = line == b_.Cur();
  TListNav nav = Nav();
  nav.cur = line;
  SetNav(nav);
  if (button == Qt::RightButton) {
    TDBListRec& e = b_.List()[static_cast<std::size_t>(line - 1)];
    e.selected = !e.selected;
    UpdateCaption();
  }
  if (button == Qt::LeftButton && clicks_.Click(now_cs, on_cursor)) LoadCommand(false, true);
}

void DbWindow::Wheel(int steps) {
  const TListNav nav = Nav();
  // One notch scrolls a page less one line: with 20 rows on screen, steps -1 scroll back 19; the
  // max keeps one line when a page holds one row.
  SetNav(ScrollBy(nav, steps * std::max(1, nav.page - 1)));
}

void DbWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  view_->setFocus();
  // Focus goes to the list so keys work at once; the start-position window comes back only if its
  // action is checked.
  if (start_window_ && start_action_->isChecked()) start_window_->show();
}

void DbWindow::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // The start-position window is a window of its own, so it is hidden with the list.
  if (start_window_) start_window_->hide();
}

void DbWindow::InitialPositionCommand(bool on) {
  start_action_->setChecked(on);
  // Made on first use; closing it by hand unchecks the action through finished.
  if (!start_window_) {
    start_window_ = new QDialog(this);
    start_window_->setObjectName("DBpos");
    start_window_->setWindowTitle(T(294));
    auto* box = new QVBoxLayout(start_window_);
    start_image_ = new QLabel(start_window_);
    start_image_->setFixedSize(230, 230);
    box->addWidget(start_image_);
    connect(start_window_, &QDialog::finished, this, [this] { start_action_->setChecked(false); });
  }
  start_window_->setVisible(on);
  RedrawInitialPosition();
}

void DbWindow::RedrawInitialPosition() {
  // Nothing is drawn while the window is absent or unchecked; without a readable game at the
  // cursor the picture is cleared.
  if (!start_window_ || !start_action_->isChecked()) return;
  const TDBListRec* e = b_.Entry(b_.Cur());
  TGame game;
  if (!e || !b_.Db().ReadGame(e->num, false, game)) {
    start_image_->clear();
    return;
  }
  render::TDrawOptions o;
  o.notation = s_.Notation();
  render::TBoardLook look;
  // The board colours come from the settings; the picture is scaled to the label's 230 by 230
  // pixels, ignoring its aspect ratio.
  look.dark = static_cast<render::TColorRef>(s_.settings.Integer(TSetting::BoardDarkSquares));
  look.light = static_cast<render::TColorRef>(s_.settings.Integer(TSetting::BoardLightSquares));
  const render::TPicture p =
      render::DrawBoard(UnpackBoard(game.StartBoard), game.Header.TypeOfGame, o, look);
  start_image_->setPixmap(QPixmap::fromImage(
      ToQImage(p).scaled(start_image_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void DbWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A new height changes the page size, so cursor and top line are clamped again.
  SetNav(Clamp(Nav()));
}

// ------------------------------------------------------------ messages

void DbWindow::ShowStatus(const TDbStatus& status) {
  // Successful statuses show nothing; known codes get fixed texts, all others their own detail
  // text.
  if (status) return;
  QString text;
  switch (status.code()) {
    case TDbErrc::kNotOpen:
      text = T(87);
      break;
    case TDbErrc::kWrongVersion:
      text = "Wrong database type";
      break;
    case TDbErrc::kConvertFailed:
      text = "Error converting Database!";
      break;
    case TDbErrc::kUnsupportedType:
      text = "Unsupported GameType.\nPlease, download new version!";
      break;
    default:
      text = U(status.detail());
  }
  show_message(text);
}

void DbWindow::ShowResult(const TToolResult& result, const QString& done_text) {
  if (!result.ok) {
    show_message(U(result.message));
    return;
  }
  QString text = done_text;
  // Unreadable games are reported after the done text; with an empty done text and none unreadable
  // nothing is shown.
  if (result.unreadable > 0)
    text += QString("\n%1 unreadable games were left out.").arg(result.unreadable);
  if (!text.isEmpty()) show_message(text);
}

bool DbWindow::NeedOpen() {
  if (b_.IsOpen()) return true;
  show_message(T(87));
  return false;
}

// ------------------------------------------------------------ database

bool DbWindow::OpenDatabase(const QString& path, bool ask_create) {
  const std::string p = path.toStdString();
  TDbStatus s;
  // Three cases: existing files are opened, and closed again on failure; missing files are created
  // only if the caller allows it and the user agrees; otherwise the browser is closed.
  if (DatabaseFilesExist(p)) {
    s = b_.Open(p);
    if (!s) {
      show_message(s.code() == TDbErrc::kWrongVersion ? QString("Wrong database type") : T(307));
      b_.Close().ok();
    }
  } else if (ask_create && ask(T(306), false) == TAnswer::kYes) {
    s = b_.Create(p);
    if (!s) ShowStatus(s);
  } else {
    s = {TDbErrc::kMissing, p};
    b_.Close().ok();
  }
  // The path is remembered only when a database is open; the moves list is switched off, and the
  // list starts at its top.
  if (b_.IsOpen()) s_.settings.SetText(TSetting::Database, b_.Db().IndexPath());
  model_->SetMovesList(false);
  moves_list_action_->setChecked(false);
  AfterChange(false);
  SetNav({b_.Count(), b_.Cur(), 0, view_->PageLines()});
  return b_.IsOpen();
}

void DbWindow::OpenCommand() {
  const QString path = file_name(T(102), "Kelvra Sundaven Database (*.ksd *.KSD)", false);
  if (path.isEmpty()) return;
  // The chosen folder starts the next file dialog.
  s_.settings.SetText(TSetting::DefEBDir, QFileInfo(path).absolutePath().toStdString());
  OpenDatabase(path, true);
}

void DbWindow::CloseCommand() {
  if (!b_.IsOpen()) return;
  if (TDbStatus st = b_.Close(); !st) ShowStatus(st);
  AfterChange(false);
}

void DbWindow::RefreshCommand() {
  if (!b_.IsOpen()) return;
  model_->SetMovesList(false);
  moves_list_action_->setChecked(false);
  // Resetting through AfterChange(true) brings back the full list, then the view scrolls to its
  // top.
  AfterChange(true);
  SetNav({b_.Count(), b_.Cur(), 0, view_->PageLines()});
}

void DbWindow::ResetCommand() {
  RefreshCommand();
}

void DbWindow::ImportPdnCommand() {
  const QString path =
      file_name(T(102), "Portable Draughts Notation Database (*.pdn *.PDN)", false);
  if (!path.isEmpty()) ImportPdnFile(path);
}

bool DbWindow::ImportPdnFile(const QString& pdn_path) {
  const QFileInfo info(pdn_path);
  // The database takes the PDN's folder and name without its last extension: /x/club.games.pdn
  // gives /x/club.games.ksd.
  const std::string base = (info.absolutePath() + "/" + info.completeBaseName()).toStdString();
  const bool exists = DatabaseFilesExist(base + ".ksd");
  // Any answer but yes leaves everything as it was, before the open database is closed.
  if (exists &&
      ask(QString("The database %1.ksd exists. Replace it?").arg(U(base)), false) != TAnswer::kYes)
    return false;
  // The open database may be the one replaced: close it first (and open it
  // again when the import leaves no database of the new name).
  const std::string previous = b_.IsOpen() ? b_.Db().IndexPath() : std::string();
  if (TDbStatus st = b_.Close(); !st) ShowStatus(st);
  AfterChange(false);
  // The modal progress window keeps the list from input meanwhile (disabling
  // this window would disable its Cancel button too).
  TImportResult result;
  TNewDatabaseStatus status = TNewDatabaseStatus::kDone;
  const std::string pdn = pdn_path.toStdString();
  const std::uint8_t type = s_.Type();
  const std::string code_page = DatabaseCodePage(base);
  // Runs with the model frozen; the callback reports bytes done of total and games so far, and
  // returns false to stop once Cancel is pressed.
  RunTool(T(103), [&](const TDbProgress& progress) {
    status = ImportPDNAsNewDatabase(
        pdn, base, type, true, result,
        [&progress](std::uint64_t done, std::uint64_t total, int games) {
          progress.Report("Importing, games: " + std::to_string(games),
                          static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
          return !progress.Cancelled();
        },
        s_.Notation(), {}, code_page);
  });
  switch (status) {
    case TNewDatabaseStatus::kDone:
      break;
    case TNewDatabaseStatus::kCancelled:
      show_message("Import cancelled; nothing was replaced.");
      break;
    case TNewDatabaseStatus::kCannotRead:
      show_message("Cannot read " + pdn_path);
      break;
    default:
      show_message(QString("Import failed; nothing was replaced.") +
                   (result.error.empty() ? "" : "\n" + U(result.error)));
  }
  // The new database is opened if it exists; failing that, the one open before the import is
  // opened again. The result is true only when the import finished and its database opened.
  const bool opened = DatabaseFilesExist(base + ".ksd") &&
                      OpenDatabase(QString::fromStdString(base + ".ksd"), false);
  if (!opened && !previous.empty()) OpenDatabase(QString::fromStdString(previous), false);
  if (status == TNewDatabaseStatus::kDone && result.unreadable > 0)
    show_message(QString("%1 games were imported, %2 of them not to their end.")
                     .arg(result.games)
                     .arg(result.unreadable));
  return opened && status == TNewDatabaseStatus::kDone;
}

// ------------------------------------------------------------ games

void DbWindow::LoadCommand(bool in_new_slot, bool single) {
  if (!b_.IsOpen() || b_.Cur() == 0) {
    show_message(T(87));
    return;
  }
  // The engine is stopped before the session's game is replaced; before_load may still refuse a
  // load into the current slot.
  if (s_.engine) s_.engine->StopAndWait();
  if (!in_new_slot && before_load && !before_load()) return;
  const std::vector<int> selected = SelectedGames(b_.List());
  TGame game;
  // One game at the cursor when asked for one or when none is selected; otherwise the selected
  // games are loaded.
  if (single || selected.empty()) {
    if (TDbStatus st = b_.LoadGame(b_.Cur(), game); !st) {
      ShowStatus(st);
      return;
    }
  } else {
    if (static_cast<int>(selected.size()) > kMaxLoadSelected) {
      show_message("Too large quantity " + QString::number(selected.size()));
      accept();
      return;
    }
    // first_line is the first selected line in list order, counted from 1.
    int first_line = 0;
    for (int i = 0; i < b_.Count() && !first_line; ++i)
      if (b_.List()[static_cast<std::size_t>(i)].selected) first_line = i + 1;
    if (TDbStatus st = b_.LoadGame(first_line, game); !st) {
      ShowStatus(st);
      return;
    }
    // The further selected games are merged into the first as new lines
    // (with one selected game there is nothing to merge).
    if (selected.size() > 1) {
      // A copy of the list with the first game unselected, so AppendToGame merges only the others;
      // the current move is restored afterwards, and the game counts as modified only if something
      // was merged.
      TDBList rest = b_.List();
      rest[static_cast<std::size_t>(first_line - 1)].selected = false;
      const int node = game.CurMovPos;
      const TAppendResult r =
          AppendToGame(b_.Db(), rest, b_.Cur(), game, s_.settings.Integer(TSetting::ResType));
      if (!r.ok) show_message(U(r.message));
      game.Modified = r.merged > 0;
      GoToMove(game, node);
    }
  }
  if (in_new_slot) s_.WindowCommand(-1);
  // The move number is saved before the game is moved into the session, then clamped to the last
  // move: node 40 in a game of 31 moves goes to 30.
  const int node = game.CurMovPos;
  s_.Game() = std::move(game);
  s_.SwitchGameType(s_.Game().Header.TypeOfGame, true);
  GoToMove(s_.Game(), std::min(node, static_cast<int>(s_.Game().Moves.size()) - 1));
  if (game_loaded) game_loaded();
  accept();
}

void DbWindow::LoadNeighbour(int step) {
  if (!b_.IsOpen() || b_.Count() == 0) {
    show_message(T(87));
    return;
  }
  int line = b_.Cur() + step;
  if (line < 1) line = b_.Count();
  if (line > b_.Count()) line = 1;
  TListNav nav = Nav();
  nav.cur = line;
  SetNav(Clamp(nav));
  LoadCommand(false, true);
}

void DbWindow::ReplaceCommand() {
  if (!NeedOpen() || b_.Cur() == 0) return;
  const int num = b_.Entry(b_.Cur())->num;
  // The question names the record number; the cursor's record is then overwritten with the
  // session's game.
  if (ask(T(144) + QString::number(num) + T(145), false) != TAnswer::kYes) return;
  if (TDbStatus st = b_.Replace(b_.Cur(), s_.Game()); !st) ShowStatus(st);
  b_.Touch();
  model_->Repaint();
}

void DbWindow::SaveAsNewCommand() {
  if (!NeedOpen()) return;
  TQuickGameHeader q{s_.Game().Header,        s_.Game().WhiteName,  s_.Game().BlackName,
                     s_.Game().AnnotatorName, s_.Game().Tournament, s_.Game().Site};
  // The dialog edits a copy of the header; only on OK are the fields copied back and the game
  // saved as a new record.
  if (!edit_header(q)) return;
  TGame& g = s_.Game();
  g.Header = q.Header;
  g.WhiteName = q.WhiteName;
  g.BlackName = q.BlackName;
  g.AnnotatorName = q.AnnotatorName;
  g.Tournament = q.Tournament;
  g.Site = q.Site;
  g.Modified = true;
  if (TDbStatus st = b_.SaveAsNew(g); !st) ShowStatus(st);
  AfterChange(false);
  if (game_loaded) game_loaded();
}

bool DbWindow::SaveCurrentGame() {
  if (!b_.IsOpen()) {
    show_message(T(87));
    return false;
  }
  TGame& g = s_.Game();
  // A game from another database is saved as new; since SaveAsNewCommand returns nothing, success
  // is judged by the database growing.
  if (g.DBName != b_.Db().MainPath()) {
    const int before = b_.Db().Size();
    SaveAsNewCommand();
    return b_.Db().Size() > before;
  }
  const TDbStatus st = b_.SaveGame(g);
  if (!st) ShowStatus(st);
  b_.Touch();
  model_->Repaint();
  return st.ok();
}

void DbWindow::DeleteCommand() {
  if (!b_.IsOpen()) return;
  if (TDbStatus st = b_.DeleteMark(); !st) ShowStatus(st);
  model_->Repaint();
  // The cursor's game may have been deleted, so the start position is redrawn.
  RedrawInitialPosition();
}

void DbWindow::EditHeaderCommand() {
  if (!NeedOpen() || b_.Cur() == 0) return;
  TQuickGameHeader q;
  // The header is read from the record at the cursor, edited, and written back to that same
  // record.
  if (TDbStatus st = b_.Db().ReadHeader(b_.Entry(b_.Cur())->num, q); !st) {
    ShowStatus(st);
    return;
  }
  if (!edit_header(q)) return;
  if (TDbStatus st = b_.WriteHeader(b_.Cur(), q); !st) ShowStatus(st);
  model_->Repaint();
}

void DbWindow::SelectAllCommand(bool on) {
  if (!b_.IsOpen()) return;
  SelectAll(b_.List(), on);
  UpdateCaption();
}

void DbWindow::SelectRange(int from, int to, bool on) {
  const int size = b_.Db().Size();
  // Both ends are limited to the database size: with 120 games, 1 to 500 becomes 1 to 120.
  kelvra::SelectRange(b_.List(), std::min(from, size), std::min(to, size), on);
  UpdateCaption();
}

void DbWindow::SelectRangeCommand(bool on) {
  if (!b_.IsOpen()) return;
  int from = 1, to = b_.Db().Size();
  if (RunRangeDialog(this, on ? T(152) : T(153), b_.Db().Size(), from, to))
    SelectRange(from, to, on);
}

void DbWindow::ToGameCommand() {
  if (!b_.IsOpen() || b_.Count() == 0) return;
  bool ok = false;
  // The number is limited to the list's lines and starts at the cursor.
  const int n = QInputDialog::getInt(this, T(216), T(217), b_.Cur(), 1, b_.Count(), 1, &ok);
  if (ok) SetNav(ScrollTo(Nav(), n));
}

void DbWindow::MovesListCommand(bool on) {
  moves_list_action_->setChecked(on);
  model_->SetMovesList(on);
  // The third column's title follows its contents: the moves list or the header text.
  QStringList header{"N", T(120), on ? T(195) : T(76), T(121), T(122), "", ""};
  model_->SetHeaderTexts(header);
}

void DbWindow::FontCommand() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, view_->font(), this);
  if (!ok) return;
  view_->setFont(font);
  model_->SetFont(font);
  view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 2);
  // The chosen family and size are saved for the next opening of the window.
  s_.settings.SetText(TSetting::DatabaseFontName, font.family().toStdString());
  s_.settings.SetInteger(TSetting::DatabaseFontSize, font.pointSize());
  model_->Repaint();
}

// ------------------------------------------------------------ search

void DbWindow::SearchCommand() {
  if (!NeedOpen()) return;
  // The first search starts from the session's game type with every pattern square set to any;
  // later ones start from the last controls.
  if (!search_controls_set_) {
    search_controls_.kind = KindOfType(s_.Type());
    search_controls_.pattern.fill(kAnyCell);
    search_controls_set_ = true;
  }
  if (!RunSearchDialog(this, search_controls_, s_)) return;
  RunSearch(SearchInfoFromControls(search_controls_));
}

void DbWindow::RunSearch(const TSearchInfo& info) {
  if (!NeedOpen()) return;
  TSearchResult result;
  const TKelvraDB& db = b_.Db();
  // The list is emptied first so the hits can be appended to it as they come.
  b_.ShowFound({});
  AfterChange(false);
  // The hits appear in the list as the worker finds them: it queues them,
  // the window thread moves them into the list at every progress look.
  std::mutex mutex;
  std::vector<TDBListRec> pending;
  ProgressWindow progress(this, T(49), "Searching...");
  // Runs on the window thread: the pending hits are swapped out under the lock and appended
  // outside it, so the worker waits only for the swap.
  progress.on_poll = [&] {
    std::vector<TDBListRec> hits;
    {
      std::lock_guard lock(mutex);
      hits.swap(pending);
    }
    model_->Append(hits);
    if (!hits.empty()) UpdateCaption();
  };
  progress.Run([&](const TDbProgress& p) {
    // Runs on the worker, which only queues hits under the lock and never touches the model.
    result = SearchDatabase(db, info, p, [&](const TDBListRec& hit) {
      std::lock_guard lock(mutex);
      pending.push_back(hit);
    });
  });
  if (!progress.Failure().empty())
    show_message("Exception in " + T(49) + ": " + U(progress.Failure()));
  if (!result.error.ok()) ShowStatus(result.error);
  // The final result list replaces the rows appended during the search, and the view goes back to
  // the top.
  b_.ShowFound(std::move(result.list));
  AfterChange(false);
  SetNav({b_.Count(), b_.Cur(), 0, view_->PageLines()});
}

// ------------------------------------------------------------ tools

bool DbWindow::RunTool(const QString& title, const std::function<void(const TDbProgress&)>& work) {
  // Frozen, the model reads nothing while the work rewrites the database; unfreezing drops its
  // caches.
  model_->SetFrozen(true);
  std::string failure;
  const bool done = RunWithProgress(this, title, title, work, &failure);
  model_->SetFrozen(false);
  if (!failure.empty()) show_message("Exception in " + title + ": " + U(failure));
  return done;
}

}  // namespace kelvra::gui
