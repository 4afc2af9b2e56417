/*
 * Builds the program's main window and keeps it in step with the session: the board with its drag
 * handle, the clock, navigation and setup controls, the search and book panels, the notation and
 * the menus. User input (board clicks, typed moves, notation clicks, menu commands) changes
 * s_.Game() or the session's modes, then calls the refresh methods, most often
 * AfterPositionChange, which redraws the board and rebuilds notation, book and status. A 25 ms
 * timer drives Tick: the session controller decides what to do, and Tick carries out each step,
 * taking the engine's result once it has finished. In setup mode, setup_ holds the board being
 * edited until SetupDone writes it into the game.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>
#include <random>

#include "app/move_sound.h"
#include "game/draw_rules.h"
#include "gui/board_widget.h"
#include "gui/book_grid_panel.h"
#include "gui/dialogs.h"
#include "gui/game_editor.h"
#include "gui/main_window_tools.h"
#include "gui/notation_widget.h"
#include "gui/picture_image.h"
#include "render/board_layout.h"

namespace kelvra::gui {

namespace {

std::int64_t NowCs() {
  using namespace std::chrono;
  // Centiseconds from the monotonic clock: 12345 ms gives 1234. Wall-clock changes therefore do
  // not disturb the game clocks.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10;
}

// The handle beside the board: dragging it asks for the board size that
// puts the handle where the mouse is (the layout then clamps it).
class BoardSplitter : public QWidget {
 public:
  std::function<void(int left)> dragged;  // the new left edge, in the parent's terms

  explicit BoardSplitter(QWidget* parent) : QWidget(parent) {
    setObjectName("board_splitter");
    setCursor(Qt::SplitHCursor);
    setFixedWidth(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // grab_ keeps the x offset inside the handle where the press happened, so the handle does not
    // jump to the mouse when the drag begins.
    if (event->button() == Qt::LeftButton) grab_ = event->position().toPoint().x();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || grab_ < 0) return;
    // Pressed at x 3 with the mouse now at the parent's x 503, the handle's new left edge is 500.
    if (dragged) dragged(mapToParent(event->position().toPoint()).x() - grab_);
  }
  // Resetting to -1 makes moves without a prior left press do nothing.
  void mouseReleaseEvent(QMouseEvent*) override { grab_ = -1; }
  // A column of dots in the middle shows that the handle can be grabbed.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    // Seven dots, 6 pixels apart, centred on the handle.
    for (int i = -3; i <= 3; ++i)
      painter.drawEllipse(QPoint(width() / 2, height() / 2 + i * 6), 1, 1);
  }

 private:
  int grab_ = -1;
};

// The window's smallest size, also the floor for a saved width and height.
constexpr int kMinWidth = 630;
constexpr int kMinHeight = 460;

}  // namespace

MainWindow::MainWindow(TSession& session, QWidget* parent) : QMainWindow(parent), s_(session) {
  setMinimumSize(kMinWidth, kMinHeight);
  setFocusPolicy(Qt::StrongFocus);
  show_message = [this](const QString& text) { QMessageBox::information(this, "Kelvra", text); };
  ask_save = [this](const QString& text) {
    const auto b = QMessageBox::question(this, "Kelvra", text,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes  ? TAnswer::kYes
           : b == QMessageBox::No ? TAnswer::kNo
                                  : TAnswer::kCancel;
  };
  // The pieces must exist before the first board is drawn, and the widgets before the menus, whose
  // actions call editor_ and board_. ApplyLanguage builds the menus again with the language's
  // texts and needs the setup buttons and logo made in BuildWidgets.
  LoadPieces();
  BuildWidgets();
  BuildMenus();
  ApplyLanguage();

  const TSettings& st = s_.settings;
  // A saved size below the minimum is raised to it. When the window is to be maximized, the 1100
  // by 800 size is the normal size it takes when restored.
  if (!st.Bool(TSetting::MainMaximized))
    setGeometry(st.Integer(TSetting::MainLeft), st.Integer(TSetting::MainTop),
                std::max(kMinWidth, st.Integer(TSetting::MainWidth)),
                std::max(kMinHeight, st.Integer(TSetting::MainHeight)));
  else
    resize(1100, 800);
  LayoutBoard(st.Integer(TSetting::BoardSize));

  // Problems the session found at start are listed in the info panel, one per line.
  for (const std::string& p : s_.Problems())
    info_panel_->setText(info_panel_->text() + U(p) + "\n");

  timer_ = new QTimer(this);
  timer_->setInterval(25);
  connect(timer_, &QTimer::timeout, this, &MainWindow::Tick);
  timer_->start();
  tick_clock_.start();
  // The first refresh draws the start position and fills the panels before the window is shown.
  AfterPositionChange();
  OpenLastDatabase();
}

MainWindow::~MainWindow() {
  // The engine is stopped and waited for before the session's game it may be working on goes away.
  if (s_.engine) s_.engine->StopAndWait();
}

QString MainWindow::T(int n) const {
  // ToUtf8 is not const, so the const method casts it away to convert a text.
  return QString::fromUtf8(const_cast<TSession&>(s_).ToUtf8(s_.Text(n)));
}

QString MainWindow::U(std::string_view text) const {
  return QString::fromUtf8(const_cast<TSession&>(s_).ToUtf8(text));
}

void MainWindow::LoadPieces() {
  // The piece set is cleared first, so a reload after a colour change never mixes old and new
  // figures.
  pieces_ = render::TPieceSet{};
  render::LoadFigures(s_.PieceFiles(), pieces_);
}

// ------------------------------------------------------------------ layout

void MainWindow::BuildWidgets() {
  auto* central = new QWidget(this);
  // Board on the left, drag handle in the middle, and a column of panels on the right that takes
  // all spare width.
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(4, 4, 4, 4);
  board_ = new BoardWidget(central);
  connect(board_, &BoardWidget::Clicked, this, &MainWindow::OnBoardClicked);
  row->addWidget(board_, 0, Qt::AlignTop);
  // The splitter's left edge, less the layout's gap, is where the board's
  // right edge goes.
  auto* splitter = new BoardSplitter(central);
  splitter->dragged = [this, splitter](int left) {
    // With the board at x 4 and 400 wide and the handle at x 410, the gap is 6; dragging the
    // handle's left edge to 510 asks for a board of 510 - 6 - 4 = 500.
    const int gap = splitter->x() - (board_->x() + board_->width());
    // Never below the smallest board: a drag to the far left must not
    // shrink it to nothing.
    LayoutBoard(std::max(render::kSmallBoard, left - gap - board_->x()));
  };
  row->addWidget(splitter);

  auto* column = new QVBoxLayout();
  row->addLayout(column, 1);
  clock_label_ = new QLabel(central);
  QFont clock_font = clock_label_->font();
  clock_font.setPointSize(18);
  clock_font.setBold(true);
  clock_label_->setFont(clock_font);
  column->addWidget(clock_label_);

  nav_row_ = new QWidget(central);
  auto* nav = new QHBoxLayout(nav_row_);
  nav->setContentsMargins(0, 0, 0, 0);
  stop_button_ = new QPushButton(nav_row_);
  connect(stop_button_, &QPushButton::clicked, this, &MainWindow::StopCommand);
  nav->addWidget(stop_button_);
  const std::pair<const char*, TNavigate> navs[] = {{"|<", TNavigate::kFirst},
                                                    {"<", TNavigate::kBack},
                                                    {">", TNavigate::kForward},
                                                    {">|", TNavigate::kLast}};
  for (const auto& [text, command] : navs) {
    auto* b = new QPushButton(text, nav_row_);
    b->setFixedWidth(36);
    b->setFocusPolicy(Qt::NoFocus);
    // The command is copied into the lambda, because the loop variable does not outlive the loop.
    connect(b, &QPushButton::clicked, this, [this, c = command] { Navigate(c); });
    nav->addWidget(b);
  }
  autoplay_button_ = new QPushButton(nav_row_);
  autoplay_button_->setFixedWidth(36);
  autoplay_button_->setFocusPolicy(Qt::NoFocus);
  connect(autoplay_button_, &QPushButton::clicked, this, &MainWindow::AutoplayCommand);
  nav->addWidget(autoplay_button_);
  nav->addStretch(1);
  // The logo is shown only for the Italian language (see ApplyLanguage).
  logo_ = MakeFederationLogo(nav_row_);
  nav->addWidget(logo_);
  stop_button_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(nav_row_);

  // Setup controls, shown only while a position is set up.
  setup_panel_ = new QWidget(central);
  auto* setup = new QGridLayout(setup_panel_);
  setup->setContentsMargins(0, 0, 0, 0);
  // The order of these four actions fixes the button indices 0 to 3, and ApplyLanguage sets their
  // texts in the same order.
  const std::array<void (MainWindow::*)(), 4> setup_actions = {
      &MainWindow::SetupDone, &MainWindow::SetupClear, &MainWindow::SetupStartPosition,
      &MainWindow::SetupPasteFen};
  for (int i = 0; i < 4; ++i) {
    setup_buttons_[i] = new QPushButton(setup_panel_);
    setup_buttons_[i]->setFocusPolicy(Qt::NoFocus);
    connect(setup_buttons_[i], &QPushButton::clicked, this,
            setup_actions[static_cast<std::size_t>(i)]);
    setup->addWidget(setup_buttons_[i], 0, i);
  }
  first_move_label_ = new QLabel(setup_panel_);
  first_move_ = new QSpinBox(setup_panel_);
  // The first move number can be set from 1 to TPositionSetup::kMaxFirstMoveNumber.
  first_move_->setRange(1, TPositionSetup::kMaxFirstMoveNumber);
  to_move_label_ = new QLabel(setup_panel_);
  // Button 0 is white to move and button 1 black to move, as SetupDone and EnterSetup read them.
  to_move_[0] = new QRadioButton(setup_panel_);
  to_move_[1] = new QRadioButton(setup_panel_);
  setup->addWidget(first_move_label_, 1, 0);
  setup->addWidget(first_move_, 1, 1);
  setup->addWidget(to_move_label_, 2, 0);
  setup->addWidget(to_move_[0], 2, 1);
  setup->addWidget(to_move_[1], 2, 2);
  setup_panel_->hide();
  column->addWidget(setup_panel_);

  info_panel_ = new QLabel(central);
  info_panel_->setWordWrap(true);
  info_panel_->setMinimumHeight(36);
  info_panel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  info_panel_->setFrameShape(QFrame::StyledPanel);
  column->addWidget(info_panel_);

  search_label_ = new QLabel(central);
  search_label_->setWordWrap(true);
  search_label_->setMinimumHeight(54);
  search_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(search_label_);

  // Three columns: a mark, the evaluation and the line. Row 0 column 2 holds the first line of the
  // search label, and the engine's lines start at row 1 (see ShowSearchInfo).
  root_grid_ = new QTableWidget(1, 3, central);
  root_grid_->horizontalHeader()->hide();
  root_grid_->verticalHeader()->hide();
  root_grid_->setColumnWidth(0, 16);
  root_grid_->setColumnWidth(1, 70);
  root_grid_->horizontalHeader()->setStretchLastSection(true);
  root_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root_grid_->setFocusPolicy(Qt::NoFocus);
  root_grid_->setMinimumHeight(90);
  root_grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(root_grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* extended = menu.addAction(T(42));
    extended->setCheckable(true);
    extended->setChecked(s_.ctl.modes.extended);
    connect(extended, &QAction::triggered, this, &MainWindow::ExtendedCommand);
    // The row under the mouse is taken when the menu opens, so "add variation" uses the line that
    // was right-clicked even if the grid is refilled meanwhile.
    const int grid_row = root_grid_->rowAt(at.y());
    connect(menu.addAction(T(176)), &QAction::triggered, this,
            [this, grid_row] { AddVariation(grid_row); });
    menu.exec(root_grid_->viewport()->mapToGlobal(at));
  });
  column->addWidget(root_grid_, 2);

  auto* book_row = new QHBoxLayout();
  book_label_ = new QLabel(central);
  book_row->addWidget(book_label_);
  column->addLayout(book_row);
  book_grid_ = new QTableWidget(0, 2, central);
  book_grid_->horizontalHeader()->hide();
  book_grid_->verticalHeader()->hide();
  book_grid_->setColumnWidth(0, 70);
  book_grid_->setColumnWidth(1, 170);
  book_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  book_grid_->setFocusPolicy(Qt::NoFocus);
  book_grid_->setMaximumHeight(110);
  book_grid_->hide();
  column->addWidget(book_grid_);
  book_panel_ = new BookGridPanel(s_, book_grid_, this);
  book_panel_->input_allowed = [this] { return InputAllowed(); };
  // A move chosen in the book grid sounds and is played like a move made on the board.
  book_panel_->play = [this](const TMove& m) {
    PlayMoveSound();
    PlayUserMove(m);
  };
  book_panel_->step = [this](bool forward) {
    Navigate(forward ? TNavigate::kForward : TNavigate::kBack);
  };
  // A changed book refreshes the panel, and restarts the engine only when the panel asks for it.
  book_panel_->book_changed = [this](bool restart) {
    RefreshBook();
    if (restart) StartThinking();
  };
  book_panel_->message = [this](const QString& text) { show_message(text); };

  notation_ = new NotationWidget(central);
  notation_->to_text = [this](std::string_view text) { return U(text); };
  connect(notation_, &NotationWidget::NodeClicked, this, &MainWindow::OnNotationClicked);
  editor_ = new GameEditor(s_, this);
  // Loading over a modified game goes through the save question, and Cancel keeps the current
  // game.
  editor_->may_replace_game = [this] { return AskSaveIfModified(true); };
  editor_->changed = [this](bool position) {
    if (position) {
      AfterPositionChange();
    } else {
      RefreshNotation();
    }
    // A loaded or pasted game can have another game type, so the type checks are set from the
    // session again.
    for (QAction* a : type_group_->actions()) a->setChecked(a->data().toInt() == s_.Type());
    RebuildWindowMenu();
  };
  connect(notation_, &NotationWidget::HeaderMenuRequested, editor_, &GameEditor::EditHeader);
  QFont notation_font(U(s_.settings.Text(TSetting::GameFontName)));
  // A saved font size outside 6 to 48 points is clamped into that range.
  notation_font.setPointSize(std::clamp(s_.settings.Integer(TSetting::GameFontSize), 6, 48));
  notation_->setFont(notation_font);
  column->addWidget(notation_, 3);

  setCentralWidget(central);
  // Three status panels: [0] the game type, [1] the material, [2] the draw text.
  for (auto*& panel : status_) {
    panel = new QLabel(this);
    panel->setMinimumWidth(120);
    statusBar()->addWidget(panel);
  }
}

QPoint MainWindow::SquareCentre(int square) const {
  const std::uint8_t type = s_.Type();
  render::TDrawOptions o;
  o.reversed = s_.ctl.modes.reversed;
  o.notation = s_.Notation();
  // The square's corner is in master-picture coordinates; the centre is half an edge further on
  // and is then scaled to the widget.
  const render::TPoint corner = render::SquareCorner(square, type, o);
  const int edge = render::GeometryOf(type).edge;
  // With board_size_ at half of kMasterSize, a corner at (100, 40) with edge 50 gives the centre
  // (62, 32), truncated from (62.5, 32.5).
  const double scale = static_cast<double>(board_size_) / render::kMasterSize;
  return {static_cast<int>((corner.x + edge / 2.0) * scale),
          static_cast<int>((corner.y + edge / 2.0) * scale)};
}

void MainWindow::LayoutBoard(int requested) {
  const int w = width();
  // The height left for the board does not count the menu bar.
  const int h = height() - (menuBar() ? menuBar()->height() : 0);
  // Before the first layout, board_size_ is 0 and the saved size is used as the current one.
  const int current = board_size_ > 0 ? board_size_ : s_.settings.Integer(TSetting::BoardSize);
  board_size_ = render::LayoutBoardSize(requested, current, w, h);
  // A request of 0 only fits the current size into the window and does not change the saved size;
  // any other request is stored after clamping.
  if (requested != 0) s_.settings.SetInteger(TSetting::BoardSize, board_size_);
  board_->setFixedSize(board_size_, board_size_);
  RedrawBoard();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Resize events can arrive before BuildWidgets has made the board.
  if (!board_) return;
  // The board keeps the size asked for, within what the window allows.
  LayoutBoard(s_.settings.Integer(TSetting::BoardSize) == render::kLargeBoard ? render::kLargeBoard
                                                                              : 0);
}

void MainWindow::BoardSizeCommand(int which) {
  const int w = width();
  const int h = height() - menuBar()->height();
  if (which == 0) LayoutBoard(render::kSmallBoard);
  // The average size is worked out from the window size in the same way as the board's space in
  // LayoutBoard.
  if (which == 1) LayoutBoard(render::AverageBoardSize(w, h));
  if (which == 2) {
    LayoutBoard(render::kLargeBoard);
    // LayoutBoard stores the clamped size. Storing kLargeBoard itself afterwards makes resizeEvent
    // keep asking for the large board when the window grows.
    s_.settings.SetInteger(TSetting::BoardSize, render::kLargeBoard);
  }
}

render::TBoardLook MainWindow::BoardLook() const {
  render::TBoardLook look;
  look.dark = s_.settings.Integer(TSetting::BoardDarkSquares);
  look.light = s_.settings.Integer(TSetting::BoardLightSquares);
  const QColor bg = palette().window().color();
  // Packed as 0x00BBGGRR: red 255, green 128, blue 0 gives 0x0080FF.
  look.window_background =
      static_cast<render::TColorRef>(bg.red() | bg.green() << 8 | bg.blue() << 16);
  look.pieces = &pieces_;
  return look;
}

render::TPicture MainWindow::MasterPicture() const {
  const TGame& g = s_.Game();
  render::TDrawOptions o;
  o.reversed = s_.ctl.modes.reversed;
  o.show_coords = s_.settings.Bool(TSetting::ShowCoords);
  o.blind = s_.ctl.modes.blind;
  o.notation = s_.Notation();
  // During setup no square is highlighted and the board being set up is drawn in place of the
  // game's board.
  if (!s_.ctl.modes.setup) o.highlighted = s_.Highlight();
  const TBoard& board = s_.ctl.modes.setup ? setup_.board : g.CurBoard;
  return render::DrawBoard(board, g.Header.TypeOfGame, o, BoardLook());
}

void MainWindow::RedrawBoard() {
  if (!board_ || board_size_ <= 0) return;
  // The picture is drawn at master size and scaled smoothly to the widget, ignoring aspect ratio,
  // as the board is square.
  board_->SetPicture(
      ToQImage(MasterPicture())
          .scaled(board_size_, board_size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ------------------------------------------------------------------- menus

void MainWindow::BuildMenus() {
  // BuildMenus runs again on every language change, so it first clears the menu bar and takes down
  // the old tool bar.
  menuBar()->clear();
  if (tool_bar_) {
    removeToolBar(tool_bar_);
    delete tool_bar_;
  }
  // `slot` may be a lambda or a MainWindow member function pointer; connect takes either.
  auto add = [this](QMenu* m, const QString& text, auto slot) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };

  QMenu* game = menuBar()->addMenu(T(1));
  QAction* new_action = add(game, T(2), [this] { NewGameCommand(); });
  QMenu* ballot = game->addMenu(T(213));
  add(ballot, T(211), [this] { NewGameCommand(1); });
  add(ballot, T(212), [this] { NewGameCommand(2); });
  add(game, T(3), [this] { editor_->EditHeader(); });
  game->addSeparator();
  add(game, T(109) + " (PDN)...", [this] { editor_->OpenPdnCommand(); });
  add(game, T(110) + " (PDN)...", [this] { editor_->SavePdnCommand(); });
  add(game, T(208), [this] { editor_->ShowImportWindow(); });
  QMenu* copy = game->addMenu(T(113));
  add(copy, T(303), [this] { editor_->CopyFen(); });
  add(copy, T(302), [this] { editor_->CopyTextDiagram(); });
  add(copy, T(195) + " (PDN)", [this] { editor_->CopyMainLine(); });
  add(copy, T(305), [this] { QApplication::clipboard()->setImage(board_->grab().toImage()); });
  add(game, T(240), [this] { editor_->Paste(); });
  game->addSeparator();
  QMenu* setup = game->addMenu(T(4));
  add(setup, T(310), [this] { EnterSetup(false); });
  add(setup, T(311), [this] { EnterSetup(true); });
  QMenu* types = game->addMenu(T(5));
  type_group_ = new QActionGroup(this);
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t) {
    // Each type's code is stored in its action's data, and the type checks are later set again by
    // comparing it with s_.Type().
    QAction* a = add(types, T(kGameTypeNameText[t]), [this, t] { SwitchTypeCommand(t); });
    a->setCheckable(true);
    a->setChecked(t == s_.Type());
    a->setData(t);
    type_group_->addAction(a);
  }
  game->addSeparator();
  // Quit closes the window, so closeEvent's save question and setting writes still run.
  add(game, T(12), &QWidget::close)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* view = menuBar()->addMenu(T(17));
  QMenu* board = view->addMenu(T(18));
  add(board, T(20), [this] { BoardSizeCommand(0); });
  add(board, T(21), [this] { BoardSizeCommand(1); });
  add(board, T(22), [this] { BoardSizeCommand(2); });
  add(view, T(23), &MainWindow::FontCommand);
  reversed_action_ = add(view, T(19), &MainWindow::ReversedCommand);
  reversed_action_->setCheckable(true);
  reversed_action_->setChecked(s_.ctl.modes.reversed);

  QMenu* time = menuBar()->addMenu(T(24));
  mode_group_ = new QActionGroup(this);
  QAction* analysis = add(time, T(25), [this] { SetPlayMode(false); });
  QAction* play = add(time, T(26), [this] { SetPlayMode(true); });
  analysis->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  play->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  for (QAction* a : {analysis, play}) {
    a->setCheckable(true);
    mode_group_->addAction(a);
  }
  (s_.ctl.modes.analysis ? analysis : play)->setChecked(true);
  time->addSeparator();
  time_group_ = new QActionGroup(this);
  const std::vector<std::string> game_times = GameTimeMenuTexts(s_.language);
  const std::vector<std::string> move_times = MoveTimeMenuTexts(s_.language);
  for (int i = 0; i < static_cast<int>(kTimeItems.size()); ++i) {
    // Items 0 to 4 are game times, 5 to 10 move times, and the rest "set time": item 7 takes
    // move_times[2]. A separator comes before item 5.
    QString text = i < 5    ? U(game_times[static_cast<std::size_t>(i)])
                   : i < 11 ? U(move_times[static_cast<std::size_t>(i - 5)])
                            : T(lang::kSetTime);
    if (i == 5) time->addSeparator();
    // The "set time" item opens a window; it does not select a time directly.
    QAction* a = i == kSetTimeItem ? add(time, text, &MainWindow::ShowSetTimeWindow)
                                   : add(time, text, [this, i] { SelectTime(i); });
    a->setCheckable(true);
    a->setChecked(i == s_.ctl.time_item);
    time_group_->addAction(a);
  }

  QMenu* play_menu = menuBar()->addMenu(T(29));
  QAction* compute = add(play_menu, T(30), &MainWindow::ComputeCommand);
  compute->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
  QMenu* level = play_menu->addMenu(T(108));
  level_group_ = new QActionGroup(this);
  for (int i = 0; i < static_cast<int>(kLevelItems.size()); ++i) {
    const TLevelItem& item = kLevelItems[static_cast<std::size_t>(i)];
    // Level items have either a text number or a literal text.
    QString text = item.text_number ? T(item.text_number) : U(item.text);
    QAction* a = add(level, text, [this, i] { SelectLevel(i); });
    a->setCheckable(true);
    a->setChecked(i == s_.ctl.level_item);
    level_group_->addAction(a);
  }
  add(play_menu, T(150), &MainWindow::OfferDrawCommand);
  tournament_action_ = add(play_menu, T(137), &MainWindow::TournamentCommand);
  tournament_action_->setCheckable(true);
  tournament_action_->setChecked(s_.ctl.modes.tournament);
  blind_action_ = add(play_menu, T(201), &MainWindow::BlindCommand);
  blind_action_->setCheckable(true);
  blind_action_->setChecked(s_.ctl.modes.blind);
  extended_action_ = add(play_menu, T(42), &MainWindow::ExtendedCommand);
  extended_action_->setCheckable(true);
  extended_action_->setChecked(s_.ctl.modes.extended);

  BuildDatabaseMenu(menuBar()->addMenu(T(37)), game);
  QMenu* coach = menuBar()->addMenu(T(31));
  BuildCoachMenu(coach);
  coach->addSeparator();
  // The tools object is made once and survives later menu rebuilds; only its menu entries are
  // added again.
  if (!tools_) tools_ = new MainWindowTools(*this, s_);
  tools_->FillCoachMenu(coach);

  QMenu* options = menuBar()->addMenu(T(33));
  add(options, T(139), &MainWindow::ShowInterfaceWindow);
  add(options, T(36), &MainWindow::ShowEngineWindow);
  add(options, T(158), &MainWindow::ShowColorsWindow);
  tools_->AddHiddenMenus(options);

  window_menu_ = menuBar()->addMenu(T(223));
  RebuildWindowMenu();

  QMenu* help = menuBar()->addMenu(T(40));
  QAction* help_action = add(help, T(40), &MainWindow::ShowHelp);
  help_action->setShortcut(QKeySequence::HelpContents);
  add(help, T(41), [this] {
    show_message("Kelvra " + QString(KELVRA_VERSION) + "\n" + T(kGameTypeNameText[s_.Type()]));
  });

  tool_bar_ = addToolBar("Tools");
  tool_bar_->setMovable(false);
  // The tool bar reuses the menu actions, so checks and shortcuts stay in step.
  tool_bar_->addAction(new_action);
  tool_bar_->addAction(reversed_action_);
  tool_bar_->addAction(compute);
  tools_->AddHiddenToolButton(tool_bar_);
  tool_bar_->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::RebuildWindowMenu() {
  if (!window_menu_) return;
  window_menu_->clear();
  for (const TWindowMenuItem& item : s_.WindowMenu()) {
    // A tag of -3 is a separator. Tags of 0 or more are checkable entries, and other negative tags
    // are plain commands.
    if (item.tag == -3) {
      window_menu_->addSeparator();
      continue;
    }
    QAction* a = window_menu_->addAction(U(item.text));
    a->setData(item.tag);
    if (item.tag >= 0) {
      a->setCheckable(true);
      a->setChecked(item.checked);
    }
    // The tag is copied into the lambda, because the menu items are rebuilt and `item` does not
    // outlive this loop.
    connect(a, &QAction::triggered, this, [this, tag = item.tag] { WindowMenuCommand(tag); });
  }
}

void MainWindow::ApplyLanguage() {
  BuildMenus();
  setup_buttons_[0]->setText(T(45));
  setup_buttons_[1]->setText(T(51));
  setup_buttons_[2]->setText(T(52));
  setup_buttons_[3]->setText("FEN");
  first_move_label_->setText(T(86));
  to_move_label_->setText(T(85));
  // The side labels of the setup panel depend on the game type and on which colour the settings
  // put at the bottom.
  const auto labels = ToMoveLabelTexts(s_.Type(), s_.settings.Bool(TSetting::PoolWhiteBottom));
  to_move_[0]->setText(T(labels[0]));
  to_move_[1]->setText(T(labels[1]));
  RefreshStopButton();
  RefreshStatus();
  setWindowTitle("Kelvra");
  // The logo is shown only when the stored language name is exactly "Italiano".
  logo_->setVisible(s_.settings.Text(TSetting::LanguageName) == "Italiano");
}

// -------------------------------------------------------------- refreshing

void MainWindow::RefreshStopButton() {
  const bool busy = s_.engine->Busy();
  stop_button_->setText(U(StopButtonText(s_.language, busy)));
  // Red text while the engine is busy, green otherwise.
  stop_button_->setStyleSheet(busy ? "color: red; font-weight: bold;"
                                   : "color: green; font-weight: bold;");
}

void MainWindow::RefreshNotation() {
  const TSettings& st = s_.settings;
  TNotationLayoutOptions o;
  o.notation_style = s_.NotationStyle();
  o.capture_sign = s_.CaptureSign();
  o.notation = s_.Notation();
  o.line3_inline = st.Bool(TSetting::Line3InLine);
  o.result_style = st.Integer(TSetting::ResType);
  notation_->SetLayoutOptions(o);
  NotationWidget::TLook look;
  const TSetting colours[4] = {TSetting::GameColorMainLine, TSetting::GameColorSecondLine,
                               TSetting::GameColorThirdLine, TSetting::GameColorComment};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint32_t>(st.Color(colours[i]));
    // Setting colours are packed as 0x00BBGGRR and are unpacked to red, green and blue.
    look.colours[i] = QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  look.composer_mode = st.Bool(TSetting::ComposerMode);
  notation_->SetLook(look);
  // The header is read before the moves are laid out, so the rebuilt notation includes it.
  notation_->ReadHeader(s_.Game());
  notation_->Rebuild(s_.Game());
}

void MainWindow::RefreshStatus() {
  const TBoard& board = s_.ctl.modes.setup ? setup_.board : s_.Game().CurBoard;
  status_[0]->setText(U(TypePanelText(s_.Type(), [this](int n) { return s_.Text(n); })));
  status_[1]->setText(U(MaterialText(board, s_.Type())));
}

void MainWindow::RefreshBook() {
  s_.RefreshBook();
  const TBookDisplay d =
      BookDisplay(s_.BookMoves(), s_.BookFileName(), s_.ctl.modes.analysis, s_.ctl.modes.tournament,
                  AtInitialPosition(s_.Game().CurBoard, s_.Type()));
  book_label_->setText(U(d.label));
  // The info panel is overwritten only when the book has a non-empty text for it; other messages
  // stay.
  if (d.info_panel && !d.info_panel->empty()) info_panel_->setText(U(*d.info_panel));
  book_grid_->setVisible(d.show_grid);
  book_panel_->Fill(d);
  RefreshStatus();
}

void MainWindow::AfterPositionChange() {
  RedrawBoard();
  RefreshNotation();
  RefreshBook();
  RefreshStatus();
  const TGame& g = s_.Game();
  // The draw panel shows the draw text when the current node is drawn by rule, and is cleared
  // otherwise.
  status_[2]->setText(IsDrawByRule(g, g.CurMovPos) ? T(lang::kDraw) : QString());
  // The graph, when one is open, follows the half-move count of the current node.
  if (graph_) graph_->SetCurrentPly(HalfMovesTo(g, g.CurMovPos));
  RefreshModeControls();
}

void MainWindow::RefreshModeControls() {
  const bool analysis = s_.ctl.modes.analysis;
  clock_label_->setVisible(!analysis);
  autoplay_button_->setVisible(analysis);
  // "||" while view autoplay runs, a play triangle when it does not.
  autoplay_button_->setText(s_.ctl.modes.view_autoplay ? "||" : QString::fromUtf8("\u25B6"));
}

void MainWindow::AutoplayCommand() {
  s_.ctl.ToggleViewAutoplay(s_.engine->Busy());
  RefreshModeControls();
}

void MainWindow::FontCommand() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, notation_->font(), this);
  if (!ok) return;
  notation_->setFont(font);
  RefreshNotation();
}

void MainWindow::ShowSearchInfo(const TStatusView& view) {
  QString label = U(view.label);
  // Lines in the status may end in CR; they become line breaks for the label.
  label.replace('\r', '\n');
  search_label_->setText(label.trimmed());
  // The label is painted at once rather than at the next event loop pass.
  search_label_->repaint();
  const qint64 now = tick_clock_.elapsed();
  if (last_label_ms_ >= 0)
    longest_label_gap_ms_ = std::max(longest_label_gap_ms_, now - last_label_ms_);
  last_label_ms_ = now;
  if (!view.fill_grid) return;
  // One grid row per engine line plus row 0: three lines make four rows.
  root_grid_->setRowCount(static_cast<int>(view.rows.size()) + 1);
  QString first = label.section('\n', 0, 0);
  root_grid_->setItem(0, 2, new QTableWidgetItem(first));
  for (int i = 0; i < static_cast<int>(view.rows.size()); ++i) {
    const TRootGridRow& r = view.rows[static_cast<std::size_t>(i)];
    root_grid_->setItem(i + 1, 0, new QTableWidgetItem(U(r.mark)));
    root_grid_->setItem(i + 1, 1, new QTableWidgetItem(U(r.eval)));
    root_grid_->setItem(i + 1, 2, new QTableWidgetItem(U(r.line)));
  }
}

void MainWindow::ResetMeasurements() {
  longest_gap_ms_ = 0;
  // A last time of -1 marks "none yet", so the next tick or label starts a fresh measure without a
  // gap.
  last_tick_ms_ = -1;
  longest_label_gap_ms_ = 0;
  last_label_ms_ = -1;
}

// ------------------------------------------------------------------- timer

void MainWindow::Tick() {
  // After the close has been accepted, ticks do nothing.
  if (closing_) return;
  const qint64 now_ms = tick_clock_.elapsed();
  if (last_tick_ms_ >= 0) longest_gap_ms_ = std::max(longest_gap_ms_, now_ms - last_tick_ms_);
  last_tick_ms_ = now_ms;

  TTickInput in;
  in.now = NowCs();
  in.side_to_move = s_.Game().SideToMove;
  // A repaint asked for (as by BlindCommand) is passed on once and then cleared.
  in.repaint = std::exchange(repaint_request_, false);
  // TakeFinished is taken once per tick, so a finished search is handled by exactly one tick.
  in.engine_finished = s_.engine->TakeFinished();
  in.info_updated = true;
  in.timeout_messages = s_.settings.Bool(TSetting::TimeoutMessages);
  const TTickResult r = s_.ctl.Tick(in, s_.Game());
  // With nothing to do and no finished search, the tick ends here, and TickDone still runs.
  if (r.actions == 0 && !in.engine_finished) {
    s_.ctl.TickDone();
    return;
  }
  // Each step is guarded: a failure is reported and the tick goes on.
  auto step = [this](TTickAction action, auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      show_message(U(TimerStepError(action)) + "\n" + QString::fromUtf8(e.what()));
    }
  };
  if (r.Has(kTickForward)) step(kTickForward, [this] { Navigate(TNavigate::kForward); });
  if (r.Has(kTickSearchInfo))
    step(kTickSearchInfo, [this] {
      if (auto view = s_.engine->TakeStatus(s_.ctl.modes.analysis, s_.ctl.modes.tournament,
                                            [this](int n) { return s_.Text(n); }))
        ShowSearchInfo(*view);
    });
  // The engine finished after the clock step, so its last moments count
  // against its own clock: its move, the end of the game, the button.
  TThinkOutcome outcome;
  if (in.engine_finished)
    step(kTickStartButton, [this, &outcome] {
      outcome = s_.FinishEngine();
      RefreshStopButton();
      if (outcome.moved) PlayMoveSound();
      if (outcome.moved || outcome.end.result_set) AfterPositionChange();
    });
  if (r.Has(kTickRepaint)) step(kTickRepaint, [this] { RedrawBoard(); });
  if (r.Has(kTickLostOnTime))
    step(kTickLostOnTime, [this, &r] {
      s_.engine->Stop();
      RefreshNotation();
      if (r.lost_on_time_in_box)
        show_message(T(lang::kLostByTime));
      else
        info_panel_->setText(T(lang::kLostByTime));
    });
  if (r.Has(kTickClockLabel))
    step(kTickClockLabel, [this, &r] { clock_label_->setText(U(r.clock_label)); });
  // An engine error takes the place of the end-of-game message.
  const std::string& message = outcome.error.empty() ? outcome.end.message : outcome.error;
  if (!message.empty())
    step(kTickThreadMessage, [this, &message, &outcome] {
      // An error is always shown in a box; an end-of-game message goes to the info panel when the
      // outcome asks for it.
      if (outcome.error.empty() && outcome.end.message_in_info_panel)
        info_panel_->setText(U(message));
      else
        show_message(U(message));
    });
  // TickDone runs on both ways out of the tick.
  s_.ctl.TickDone();
}

// ------------------------------------------------------------ board input

bool MainWindow::InputAllowed() const {
  // During setup the board always takes clicks, whatever the engine does.
  if (s_.ctl.modes.setup) return true;
  if (!BoardInputAllowed(s_.engine->Busy(), s_.ctl.modes.analysis)) return false;
  // A finished game takes no more moves in play mode.
  return s_.ctl.modes.analysis || s_.Game().Header.Result == kResultNone;
}

void MainWindow::OnBoardClicked(int x, int y, Qt::MouseButton button,
                                Qt::KeyboardModifiers /*modifiers*/) {
  TBoardView view;
  view.type = s_.Type();
  view.board_size = board_size_;
  view.reversed = s_.ctl.modes.reversed;
  view.show_jamaican = s_.settings.Bool(TSetting::ShowJamaican);
  // Clicks outside every square are ignored.
  const std::optional<int> square = ClickToSquare(x, y, view);
  if (!square) return;
  if (s_.ctl.modes.setup) {
    const TMouseButton b = button == Qt::RightButton    ? TMouseButton::kRight
                           : button == Qt::MiddleButton ? TMouseButton::kMiddle
                                                        : TMouseButton::kLeft;
    setup_.Click(*square, b, s_.Type());
    RedrawBoard();
    RefreshStatus();
    return;
  }
  if (!InputAllowed()) return;
  const TMoveList legal = s_.LegalMoves();
  // clicks_ gathers the clicked squares until they pick one legal move, which is then played.
  if (const std::optional<std::size_t> i = clicks_.Click(*square, legal)) PlayUserMove(legal[*i]);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (s_.ctl.modes.setup) return QMainWindow::keyPressEvent(event);
  // Arrow, Home and End keys without modifiers (keypad keys included) move through the notation
  // and do not reach the typed move.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && NotationKey(event->key()))
    return;
  char ch = 0;
  if (event->key() == Qt::Key_Backspace) {
    ch = TTypedMove::kBackspace;
  } else {
    const QString text = event->text();
    // Only one printable ASCII character (32 to 126) builds a typed move; any other key goes to
    // the base class.
    if (text.size() != 1 || text[0].unicode() < 32 || text[0].unicode() > 126)
      return QMainWindow::keyPressEvent(event);
    ch = static_cast<char>(text[0].unicode());
  }
  // A key while the engine thinks in play mode is ignored, not kept.
  if (!InputAllowed()) return;
  const TKeyEffect effect = typed_.Key(ch);
  if (effect == TKeyEffect::kTogglePositionSign) {
    // The key toggles the "=" position sign of the current node, not part of a move.
    ToggleEqualSign(s_.Game(), s_.Game().CurMovPos);
    RefreshNotation();
    return;
  }
  if (effect != TKeyEffect::kChanged) return;
  info_panel_->setText(U(typed_.Text()));
  const TMoveList legal = s_.LegalMoves();
  // As soon as the typed text matches a legal move, that move is played and the typed text is
  // cleared.
  if (const auto i = MatchTypedMove(typed_.Text(), legal, s_.Type(), s_.Notation())) {
    info_panel_->clear();
    typed_.Clear();
    PlayUserMove(legal[*i]);
  }
}

void MainWindow::PlayUserMove(const TMove& move) {
  TGame& g = s_.Game();
  // A result of 0 means no move was played, for example when the "New move" question was
  // cancelled; nothing is then refreshed.
  if (kelvra::PlayUserMove(g, move, editor_->Ui()) == 0) return;
  KeepNodesValid(g);
  g.Modified = true;
  // The click and typed input are cleared, so a half-made move does not carry over to the new
  // position.
  clicks_.Clear();
  typed_.Clear();
  RedrawBoard();
  RefreshNotation();
  RefreshStatus();
  const TAfterUserMove after = AfterUserMove(g, s_.ctl.modes.analysis, s_.ctl.modes.analysis_paused,
                                             s_.settings.Bool(TSetting::AutoCapture));
  if (after.set_draw_panel)
    status_[2]->setText(after.draw_panel_text ? T(after.draw_panel_text) : QString());
  if (after.auto_capture) {
    // The forced move follows after a pause, if the position is still the same.
    const int node = g.CurMovPos;
    const std::size_t size = g.Moves.size();
    // The node and record size are copied so that a later change of position, a new line or setup
    // mode cancels the forced move. The move is made only if exactly one legal move is left.
    QTimer::singleShot(kAutoCaptureDelayMs, this, [this, node, size] {
      TGame& game = s_.Game();
      if (game.CurMovPos != node || game.Moves.size() != size || s_.ctl.modes.setup) return;
      const TMoveList legal = s_.LegalMoves();
      if (legal.size() == 1) PlayUserMove(legal.front());
    });
  }
  if (after.start_thinking) StartThinking();
  if (after.book_refresh) RefreshBook();
}

void MainWindow::StartThinking() {
  s_.StartThinking(NowCs());
  engine_was_busy_ = true;
  RefreshStopButton();
  // The grid's first engine line (row 1) is selected while the engine thinks.
  root_grid_->setCurrentCell(1, 0);
}

void MainWindow::PlayMoveSound() {
  if (!s_.settings.Bool(TSetting::Sound)) return;
  if (!sound_) {
    // The sound is written once to a temporary wave file that stays as long as the window. If the
    // file cannot be opened, no sound plays and the file is tried again on the next move.
    sound_file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/kelvra-move-XXXXXX.wav");
    if (!sound_file_->open()) return;
    const std::vector<std::uint8_t> wave = MoveSoundWave();
    sound_file_->write(reinterpret_cast<const char*>(wave.data()),
                       static_cast<qint64>(wave.size()));
    sound_file_->flush();
    sound_ = new QSoundEffect(this);
    sound_->setSource(QUrl::fromLocalFile(sound_file_->fileName()));
  }
  sound_->play();
}

// ---------------------------------------------------------------- commands

bool MainWindow::AskSaveIfModified(bool with_cancel) {
  // With an unmodified game, or with save questions turned off in the settings, the game may
  // always go.
  if (!s_.Game().Modified || !s_.settings.Bool(TSetting::SaveGameChanges)) return true;
  const TAnswer a = ask_save(T(117));
  // Without a Cancel choice, the result is always true; with one, Cancel or a failed save keeps
  // the game.
  if (a == TAnswer::kCancel) return !with_cancel;
  // A save that did not happen must not let the game go unasked.
  if (a == TAnswer::kYes && !SaveCurrentGame()) return !with_cancel;
  return true;
}

void MainWindow::NewGameCommand(int kind) {
  // The engine is stopped before the game it may be working on is replaced. The save question has
  // no Cancel, so a new game always follows.
  s_.engine->StopAndWait();
  AskSaveIfModified(false);
  // Kind 0 is a plain new game, 1 and 2 the two ballot items; a ballot that is not found is
  // reported.
  if (s_.NewGame(kind) == TBallotLoad::kNotFound) show_message(T(210));
  reversed_action_->setChecked(false);
  blind_action_->setChecked(false);
  search_label_->clear();
  root_grid_->setRowCount(1);
  root_grid_->clearContents();
  status_[2]->clear();
  RebuildWindowMenu();
  RefreshStopButton();
  clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
  AfterPositionChange();
}

void MainWindow::SetPlayMode(bool play) {
  if (play) {
    s_.ctl.EnterPlayMode();
    clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
  } else {
    s_.ctl.EnterAnalysisMode(s_.engine->Busy());
  }
  RefreshModeControls();
  for (QAction* a : mode_group_->actions())
    a->setChecked(a == mode_group_->actions()[play ? 1 : 0]);
}

void MainWindow::SelectLevel(int item) {
  s_.ctl.SelectLevel(item);
}

void MainWindow::SelectTime(int item) {
  s_.ctl.SelectTime(item);
  clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
}

void MainWindow::ShowSetTimeWindow() {
  TSetTime fields = s_.ctl.set_time;
  const auto labels = SideLabelTexts(s_.Type());
  if (RunSetTimeDialog(this, fields, T(lang::kSetTime), T(labels[0]), T(labels[1]), T(241),
                       T(242))) {
    s_.ctl.ApplySetTime(fields);
    clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
  }
  // The time checks are set again after the window closes, even after Cancel, so the checked item
  // matches s_.ctl.time_item.
  for (QAction* a : time_group_->actions())
    a->setChecked(a == time_group_->actions()[s_.ctl.time_item]);
}

void MainWindow::ComputeCommand() {
  SwapSidesOrThink(s_.ctl.Compute(s_.Game()));
}

void MainWindow::SwapSidesOrThink(std::uint32_t actions) {
  if (actions & kCmdSwapSides) {
    reversed_action_->setChecked(s_.ctl.modes.reversed);
    clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
    AfterPositionChange();
  }
  if (actions & kCmdStartThinking) {
    // In play mode a finished game makes no engine start.
    if (!s_.ctl.modes.analysis && s_.Game().Header.Result != kResultNone) return;
    StartThinking();
  }
}

void MainWindow::StopCommand() {
  // A running tool takes the Stop button first, before the controller.
  if (tools_->StopTool()) return;
  const std::uint32_t actions = s_.ctl.StopButton(s_.Game(), s_.engine->Busy());
  if (actions & kCmdStopThinking) {
    s_.engine->Stop();
    return;
  }
  SwapSidesOrThink(actions);
}

void MainWindow::OfferDrawCommand() {
  // The generator is seeded once; each offer passes a fair 0 or 1 to OfferDraw.
  static std::mt19937 rng{std::random_device{}()};
  const int pieces = CountPieces(s_.Game().CurBoard).All;
  const TDrawOffer d = OfferDraw(s_.ctl.modes.analysis, s_.Game().Header.Result, pieces,
                                 s_.engine->LastEval().max, static_cast<int>(rng() % 2));
  if (d != TDrawOffer::kAccepted) return;
  // An accepted draw stops the engine and the clock and sets the game's result.
  s_.engine->StopAndWait();
  s_.Game().Header.Result = kResultDraw;
  s_.Game().Modified = true;
  s_.ctl.clock.Stop();
  show_message(T(lang::kDraw));
  RefreshNotation();
}

void MainWindow::SwitchTypeCommand(std::uint8_t code) {
  const TSwitchPlan plan = s_.SwitchGameType(code, false);
  (void)plan;
  for (QAction* a : type_group_->actions()) a->setChecked(a->data().toInt() == code);
  // The language texts are set again because the side labels depend on the type; this also
  // rebuilds the menus.
  ApplyLanguage();  // the side labels depend on the type
  RebuildWindowMenu();
  clock_label_->setText(U(kelvra::ClockLabel(s_.ctl.time)));
  AfterPositionChange();
}

void MainWindow::ReversedCommand() {
  s_.ctl.modes.reversed = !s_.ctl.modes.reversed;
  reversed_action_->setChecked(s_.ctl.modes.reversed);
  RedrawBoard();
}

void MainWindow::BlindCommand() {
  s_.ctl.modes.blind = !s_.ctl.modes.blind;
  blind_action_->setChecked(s_.ctl.modes.blind);
  // The board is redrawn by the next tick rather than at once.
  repaint_request_ = true;
}

void MainWindow::TournamentCommand() {
  // When the toggle reports true, the search info and the book grid are cleared and hidden.
  if (s_.ctl.ToggleTournamentMode()) {
    search_label_->clear();
    book_grid_->setRowCount(0);
    book_grid_->hide();
  }
  tournament_action_->setChecked(s_.ctl.modes.tournament);
}

void MainWindow::AddVariation(int row) {
  int from = -1;
  const std::vector<TMove> line = s_.engine->ShownLine(row, from);
  TGame& g = s_.Game();
  // The line belongs to the position it was found for.
  if (line.empty() || from != g.CurMovPos) return;
  int parent = g.CurMovPos;
  for (const TMove& m : line) {
    // Each move is added under the one before; a result of 0 stops the chain, leaving the moves
    // added so far.
    parent = AddMove(g, m, parent, true);
    if (parent == 0) break;
  }
  g.Modified = true;
  RefreshNotation();
}

void MainWindow::ExtendedCommand() {
  const bool restart = s_.ctl.ToggleExtendedAnalysis(s_.engine->Busy());
  extended_action_->setChecked(s_.ctl.modes.extended);
  if (restart && s_.ctl.modes.analysis) StartThinking();
}

void MainWindow::Navigate(TNavigate command) {
  TGame& g = s_.Game();
  // -1 means "no target"; Navigate passes on whether a target exists.
  int target = -1;
  switch (command) {
    case TNavigate::kFirst:
      target = 0;
      break;
    case TNavigate::kBack:
      if (g.CurMovPos > 0) target = g.Moves[static_cast<std::size_t>(g.CurMovPos)].parent;
      break;
    case TNavigate::kForward: {
      const std::vector<int> c = GetChildren(g, g.CurMovPos);
      if (!c.empty()) target = c.front();
      break;
    }
    case TNavigate::kLast: {
      int node = 0;
      // The end of the main line is found by following the first child from the start position
      // until a node has none.
      for (std::vector<int> c = GetChildren(g, 0); !c.empty(); c = GetChildren(g, node))
        node = c.front();
      target = node;
      break;
    }
    case TNavigate::kToMove:
      // kToMove has no target here; NavigateTo handles moves to a chosen node.
      break;
  }
  const TNavigationPlan plan = s_.ctl.Navigate(command, s_.engine->Busy(), target >= 0);
  if (!plan.allowed || !plan.move) {
    RefreshModeControls();  // forward at the end of the line ends view autoplay
    return;
  }
  // The controller decides whether the engine is stopped before the move and restarted after it.
  if (plan.stop_first) s_.engine->Stop();
  GoToMove(g, target);
  clicks_.Clear();
  AfterPositionChange();
  if (plan.start_after) StartThinking();
}

bool MainWindow::NavigateTo(int node) {
  TGame& g = s_.Game();
  // Out-of-range nodes and freed nodes of the record are refused.
  if (node < 0 || static_cast<std::size_t>(node) >= g.Moves.size() ||
      g.Moves[static_cast<std::size_t>(node)].free)
    return false;
  const TNavigationPlan plan = s_.ctl.Navigate(TNavigate::kToMove, s_.engine->Busy(), true);
  if (!plan.allowed) return false;
  // A running search is asked to stop before the position changes under it.
  if (s_.engine->Busy()) s_.engine->Stop();
  GoToMove(g, node);
  clicks_.Clear();
  AfterPositionChange();
  if (plan.start_after) StartThinking();
  return true;
}

void MainWindow::OnNotationClicked(int node, Qt::MouseButton button, QPoint global_position) {
  if (!NavigateTo(node)) return;
  // The menu opens only after moving to the clicked node, so it acts on that node.
  if (button == Qt::RightButton) editor_->ShowMoveMenu(global_position);
}

// Left/Right step back and forward along the line, Home/End go to the start
// and to the end of the current line, Up/Down to the neighbouring
// continuation of the current move.
bool MainWindow::NotationKey(int key) {
  const TGame& g = s_.Game();
  switch (key) {
    case Qt::Key_Left:
      Navigate(TNavigate::kBack);
      return true;
    case Qt::Key_Right:
      Navigate(TNavigate::kForward);
      return true;
    case Qt::Key_Home:
      Navigate(TNavigate::kFirst);
      return true;
    case Qt::Key_End: {
      int node = g.CurMovPos;
      // End follows first children from the current node, not from the start, and moves only when
      // a later node exists.
      for (std::vector<int> c = GetChildren(g, node); !c.empty(); c = GetChildren(g, node))
        node = c.front();
      if (node != g.CurMovPos) NavigateTo(node);
      return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // SiblingContinuation returns the current node when there is no neighbour, and then nothing
      // moves.
      const int node = SiblingContinuation(g, g.CurMovPos, key == Qt::Key_Down);
      if (node != g.CurMovPos) NavigateTo(node);
      return true;
    }
    default:
      return false;
  }
}

void MainWindow::WindowMenuCommand(int tag) {
  // Tags -1 and -2 wait for the engine to stop before the window command runs.
  if (tag == -1 || tag == -2) s_.engine->StopAndWait();
  s_.WindowCommand(tag);
  for (QAction* a : type_group_->actions()) a->setChecked(a->data().toInt() == s_.Type());
  RebuildWindowMenu();
  AfterPositionChange();
}

// ------------------------------------------------------------------- setup

void MainWindow::ShowSetupControls(bool on) {
  nav_row_->setVisible(!on);
  root_grid_->setVisible(!on);
  search_label_->setVisible(!on);
  setup_panel_->setVisible(on);
  // Menus that would change the game are off while it is set up.
  const QList<QAction*> menus = menuBar()->actions();
  for (QAction* a : menus) {
    // The Window menu is matched by pointer, the others by their title text. The View, database,
    // coach and help menus stay on.
    if (a->menu() && (a->menu() == window_menu_ || a->text() == T(1) || a->text() == T(24) ||
                      a->text() == T(29) || a->text() == T(33)))
      a->setEnabled(!on);
  }
  tool_bar_->setEnabled(!on);
}

void MainWindow::EnterSetup(bool keep_board) {
  // Setting up from the current board skips the save question. A Yes answer only shows text 87 and
  // setup goes on, and Cancel stays out of setup.
  if (!keep_board && s_.Game().Modified) {
    const TAnswer a = ask_save(T(117));
    if (a == TAnswer::kCancel) return;
    if (a == TAnswer::kYes) show_message(T(87));
  }
  s_.engine->StopAndWait();
  RefreshStopButton();
  // setup_ is the copy edited until SetupDone; the game itself is untouched until then.
  setup_ = BeginSetup(s_.Game(), keep_board);
  s_.ctl.modes.setup = true;
  first_move_->setValue(1);
  to_move_[setup_.to_move == black ? 1 : 0]->setChecked(true);
  ShowSetupControls(true);
  RedrawBoard();
  RefreshStatus();
}

void MainWindow::SetupDone() {
  if (!s_.ctl.modes.setup) return;
  // The side to move and the first move number are read from the controls only when setup is done.
  setup_.to_move = to_move_[1]->isChecked() ? black : white;
  setup_.first_move_number = first_move_->value();
  FinishSetup(s_.Game(), setup_);
  s_.ctl.modes.setup = false;
  ShowSetupControls(false);
  AfterPositionChange();
  // After setup, analysis resumes at once unless it is paused.
  if (s_.ctl.modes.analysis && !s_.ctl.modes.analysis_paused) StartThinking();
}

void MainWindow::SetupClear() {
  setup_.Clear();
  RedrawBoard();
  RefreshStatus();
}

void MainWindow::SetupStartPosition() {
  setup_.StartPosition(s_.Type());
  RedrawBoard();
  RefreshStatus();
}

void MainWindow::SetupPasteFen() {
  const QString text = QApplication::clipboard()->text();
  std::uint64_t replaced = 0;
  TCodePageConverter cp;
  const std::string bytes = cp.FromUtf8(text.toStdString(), replaced);
  // PasteFEN returns true when the text is not a position; such text is ignored.
  if (setup_.PasteFEN(bytes, s_.Type(), s_.Notation())) return;  // not a position: ignored
  to_move_[setup_.to_move == black ? 1 : 0]->setChecked(true);
  RedrawBoard();
  RefreshStatus();
}

// ------------------------------------------------------------ other windows

void MainWindow::ShowHelp() {
  ShowHelpWindow(this, s_.folder, s_.settings.Text(TSetting::LanguageName));
}

void MainWindow::ShowInterfaceWindow() {
  const std::string old_language = s_.settings.Text(TSetting::LanguageName);
  // Changes made in the window are applied while it is open through this callback.
  RunInterfaceDialog(this, s_, [this] {
    s_.engine->SetNotation({s_.NotationStyle(), s_.CaptureSign(), s_.Notation()});
    RedrawBoard();
    RefreshNotation();
  });
  // A new language rebuilds the menus and texts; the notation and board are refreshed whether or
  // not the window changed anything.
  if (s_.settings.Text(TSetting::LanguageName) != old_language) ApplyLanguage();
  s_.engine->SetNotation({s_.NotationStyle(), s_.CaptureSign(), s_.Notation()});
  RedrawBoard();
  RefreshNotation();
}

void MainWindow::ShowEngineWindow() {
  RunEngineDialog(this, s_);
}

void MainWindow::ShowColorsWindow() {
  TColorsHooks hooks;
  hooks.changed = [this] {
    LoadPieces();
    RedrawBoard();
    RefreshNotation();
  };
  hooks.pick_picture = pick_picture;
  hooks.show_message = show_message;
  RunColorsDialog(this, s_, hooks);
}

void MainWindow::ShowFirstRunWindows() {
  if (!s_.settings.Bool(TSetting::Tuning)) return;
  // The flag is cleared before the windows are shown, so they appear on the first run only.
  s_.settings.SetBool(TSetting::Tuning, false);
  ShowInterfaceWindow();
  ShowEngineWindow();
}

// ------------------------------------------------------------------ close

void MainWindow::closeEvent(QCloseEvent* event) {
  // Stop the engine first: it may be working on a copy of this game.
  s_.engine->StopAndWait();
  // The stop button is refreshed before the save question, so it shows the stopped engine.
  RefreshStopButton();
  if (!AskSaveIfModified(true)) {
    // A cancelled save question keeps the window open with the timer still running.
    event->ignore();
    return;
  }
  closing_ = true;
  timer_->stop();
  TSettings& st = s_.settings;
  // normalGeometry keeps the restored size and place, so a maximized window is stored with the
  // size it returns to.
  const QRect g = normalGeometry();
  st.SetInteger(TSetting::MainWidth, g.width());
  st.SetInteger(TSetting::MainHeight, g.height());
  st.SetInteger(TSetting::MainLeft, g.left());
  st.SetInteger(TSetting::MainTop, g.top());
  st.SetBool(TSetting::MainMaximized, isMaximized());
  st.SetText(TSetting::GameFontName, notation_->font().family().toStdString());
  st.SetInteger(TSetting::GameFontSize, notation_->font().pointSize());
  std::string error;
  // A failed session close is shown, but the window still closes.
  if (!s_.Close(&error)) show_message(QString::fromUtf8(error));
  event->accept();
}

}  // namespace kelvra::gui
