/*
 * A dialog that edits its own copy of the session's evaluation set. It shows a pattern table
 * (three 64-bit masks in hex plus one value per stage), a parameter table with one column per
 * stage, and a board of buttons on which the marks of a new pattern are set. Cell edits go
 * straight into the copy. The commands change the copy through the eval_edit operations and then
 * redraw both tables with ShowSet, which raises filling_ so that its own cell writes are not read
 * back as edits. Load and Save replace or write the copy. Only closing with auto load checked puts
 * it back into the session, after the engine is stopped.
 */
#include "gui/param_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/eval_edit.h"
#include "gui/session.h"

namespace kelvra::gui {
namespace {

// The condition codes of parameters 2, 3, 4 and 10.
constexpr std::array<const char*, 34> kConditions = {
    "0: never;",     "1: always;",     "2: n<mn/2;",    "3: n<=mn/2;",    "4: n=mn/2;",
    "5: n>mn/2;",    "6: n>=mn/2;",    "7: n<mn/3;",    "8: n<=mn/3;",    "9: n=mn/3;",
    "10: n>mn/3;",   "11: n>=mn/3;",   "12: n<mn/1.5;", "13: n<=mn/1.5;", "14: n=mn/1.5;",
    "15: n>mn/1.5;", "16: n>=mn/1.5;", "17: mn-n>1;",   "18: mn-n>2;",    "19: mn-n>3;",
    "20: mn-n>4;",   "21: mn-n>5;",    "22: mn-n<1;",   "23: mn-n<2;",    "24: mn-n<3;",
    "25: mn-n<4;",   "26: mn-n<5;",    "27: n>1;",      "28: n>2;",       "29: n>3;",
    "30: n>4;",      "31: n>5;",       "32: n>6;",      "33: n>7;"};

QString Hex(std::uint64_t v) {
  // Always 16 uppercase hex digits, zero-padded: 255 becomes 00000000000000FF.
  return QString("%1").arg(v, 16, 16, QChar('0')).toUpper();
}

QTableWidgetItem* Cell(const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  // A read-only cell has only its edit flag removed; it can still be selected.
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

ParamEditor::ParamEditor(TSession& s, QWidget* parent)
    : QDialog(parent), s_(s), set_(std::make_unique<TEvalFuncNew>(s.Params().EvalFunc)) {
  setWindowTitle("EVFuncEdit");
  // The dialog deletes itself once closed, so a pointer to it must not be kept past closing.
  setAttribute(Qt::WA_DeleteOnClose);
  // The default shows a message box titled like the window.
  show_message = [this](const QString& text) {
    QMessageBox::information(this, windowTitle(), text);
  };
  auto* outer = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* load = new QPushButton("Load engine", this);
  auto* save = new QPushButton("Save engine", this);
  name = new QLineEdit(this);
  auto_load = new QCheckBox("Auto load for current", this);
  top->addWidget(load);
  top->addWidget(save);
  top->addWidget(name, 1);
  top->addWidget(auto_load);
  outer->addLayout(top);

  auto* middle = new QHBoxLayout;
  patterns = new QTableWidget(0, 7, this);
  patterns->setHorizontalHeaderLabels({"w", "b", "k", "0", "1", "2", "3"});
  patterns->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row per parameter; column 0 holds the name and columns 1..4 the stages.
  params = new QTableWidget(kParamCount, 5, this);
  params->setHorizontalHeaderLabels({"", "0", "1", "2", "3"});
  // Narrow columns so the four stages stay in view beside the masks.
  for (int c = 0; c < 3; ++c) patterns->setColumnWidth(c, 118);
  for (int c = 3; c < 7; ++c) patterns->setColumnWidth(c, 44);
  params->setColumnWidth(0, 200);
  for (int c = 1; c < 5; ++c) params->setColumnWidth(c, 44);
  QFont mono("monospace");
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPointSize(std::max(7, font().pointSize() - 1));
  patterns->setFont(mono);
  middle->addWidget(patterns, 3);
  middle->addWidget(params, 2);

  auto* right = new QVBoxLayout;
  layout_box = new QComboBox(this);
  for (int l = 0; l < kEditorLayouts; ++l)
    layout_box->addItem(QString::fromUtf8(EditorLayoutName(l).data(),
                                          static_cast<int>(EditorLayoutName(l).size())));
  right->addWidget(layout_box);
  board_ = new QWidget(this);
  board_grid_ = new QGridLayout(board_);
  board_grid_->setSpacing(0);
  right->addWidget(board_);
  auto* row1 = new QHBoxLayout;
  auto* add = new QPushButton("Add", this);
  auto* remove = new QPushButton("Remove", this);
  auto* reverse = new QPushButton("Reverse", this);
  auto* clear = new QPushButton("Clear", this);
  for (QPushButton* b : {add, remove, reverse, clear}) row1->addWidget(b);
  right->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  auto* sort = new QPushButton("Sort column#", this);
  sort_column = new QSpinBox(this);
  sort_column->setRange(0, kStages - 1);
  auto* copy = new QPushButton("Copy stage # to all:", this);
  copy_stage = new QSpinBox(this);
  copy_stage->setRange(0, kStages - 1);
  row2->addWidget(sort);
  row2->addWidget(sort_column);
  row2->addWidget(copy);
  row2->addWidget(copy_stage);
  right->addLayout(row2);
  conditions = new QComboBox(this);
  for (const char* c : kConditions) conditions->addItem(QString("   ") + c);
  right->addWidget(conditions);
  right->addStretch();
  middle->addLayout(right);
  outer->addLayout(middle, 1);
  resize(1240, 640);

  connect(add, &QPushButton::clicked, this, &ParamEditor::AddCommand);
  connect(remove, &QPushButton::clicked, this, &ParamEditor::RemoveCommand);
  connect(reverse, &QPushButton::clicked, this, &ParamEditor::ReverseCommand);
  connect(clear, &QPushButton::clicked, this, &ParamEditor::ClearCommand);
  connect(sort, &QPushButton::clicked, this, &ParamEditor::SortCommand);
  connect(copy, &QPushButton::clicked, this, &ParamEditor::CopyStageCommand);
  connect(layout_box, &QComboBox::currentIndexChanged, this, &ParamEditor::SetLayout);
  // textEdited fires only for user typing, not for the setText in ShowSet, so the name is copied
  // on each keystroke without a filling_ check.
  connect(name, &QLineEdit::textEdited, this,
          [this](const QString& text) { set_->Name = text.toStdString(); });
  // cellChanged also fires for every setItem in ShowSet, which is why both handlers check
  // filling_.
  connect(patterns, &QTableWidget::cellChanged, this, &ParamEditor::PatternEdited);
  connect(params, &QTableWidget::cellChanged, this, &ParamEditor::ParamEdited);
  // Both file dialogs open in the session folder's EvalFunc subfolder.
  const QString start = QString::fromStdString((s.folder / "EvalFunc").string());
  connect(load, &QPushButton::clicked, this, [this, start] {
    const QString path = QFileDialog::getOpenFileName(this, "Open Engine", start,
                                                      "Evaluation Function (*.ENG *.eng)");
    if (!path.isEmpty()) LoadFrom(path);
  });
  connect(save, &QPushButton::clicked, this, [this, start] {
    const QString path = QFileDialog::getSaveFileName(this, "Open Engine", start,
                                                      "Evaluation Function (*.ENG *.eng)");
    if (!path.isEmpty()) SaveTo(path);
  });

  // The board of the current type's size.
  const int squares = GameTypeRules[s.Type()].Squares;
  // Picks layout 4 for 50 squares and 3 for 40. Otherwise it picks 1 for Italian, 2 for English
  // and 0 for the rest, so the size test comes before the type test.
  SetLayout(squares == 50          ? 4
            : squares == 40        ? 3
            : s.Type() == kItalian ? 1
            : s.Type() == kEnglish ? 2
                                   : 0);
  // If this changes the index, currentIndexChanged calls SetLayout again with the same value,
  // which rebuilds the same board.
  layout_box->setCurrentIndex(layout_);
  ShowSet();
}

ParamEditor::~ParamEditor() = default;

void ParamEditor::ShowSet() {
  // Raised while the cells are rewritten; see the cellChanged connections.
  filling_ = true;
  name->setText(QString::fromStdString(set_->Name));
  // The row count follows Patt, so rows dropped by a removal disappear here.
  patterns->setRowCount(static_cast<int>(set_->Patt.size()));
  for (int r = 0; r < static_cast<int>(set_->Patt.size()); ++r) {
    const TPattern& p = set_->Patt[static_cast<std::size_t>(r)];
    patterns->setItem(r, 0, Cell(Hex(p.B.w), false));
    patterns->setItem(r, 1, Cell(Hex(p.B.b), false));
    patterns->setItem(r, 2, Cell(Hex(p.B.k), false));
    for (int st = 0; st < kStages; ++st)
      patterns->setItem(r, 3 + st,
                        Cell(QString::number(p.value[static_cast<std::size_t>(st)]), true));
  }
  for (int i = 0; i < kParamCount; ++i) {
    params->setItem(i, 0,
                    Cell(QString::number(i) + ". " +
                             QString::fromUtf8(
                                 kParamNames[static_cast<std::size_t>(i)].data(),
                                 static_cast<int>(kParamNames[static_cast<std::size_t>(i)].size())),
                         false));
    for (int st = 0; st < kStages; ++st)
      params->setItem(i, 1 + st, Cell(QString::number(set_->P(st, i)), true));
  }
  filling_ = false;
}

void ParamEditor::PatternEdited(int row, int column) {
  // Columns 0-2 hold the masks and are not parsed back. Column c maps to stage c-3.
  if (filling_ || column < 3 || row < 0 || row >= static_cast<int>(set_->Patt.size())) return;
  bool ok = false;
  const int v = patterns->item(row, column)->text().toInt(&ok);
  // Unparsable text leaves the stored value as it was, while the cell keeps showing the typed text
  // until the next ShowSet.
  if (ok) set_->Patt[static_cast<std::size_t>(row)].value[static_cast<std::size_t>(column - 3)] = v;
}

void ParamEditor::ParamEdited(int row, int column) {
  if (filling_ || column < 1 || row < 0 || row >= kParamCount) return;
  bool ok = false;
  const int v = params->item(row, column)->text().toInt(&ok);
  // Values outside the 16-bit range are ignored; for example, 40000 keeps the old value. Param is
  // indexed by stage, then by parameter.
  if (ok && v >= -32768 && v <= 32767)
    set_->Param[static_cast<std::size_t>(column - 1)][static_cast<std::size_t>(row)] =
        static_cast<std::int16_t>(v);
}

void ParamEditor::SetLayout(int layout) {
  // Out-of-range indexes are ignored. Otherwise the marks are cleared, since a mark is kept by bit
  // and the bits come from the chosen layout.
  if (layout < 0 || layout >= kEditorLayouts) return;
  layout_ = layout;
  marks_ = {};
  BuildBoard();
}

void ParamEditor::BuildBoard() {
  // The old buttons are deleted, which also takes them out of the grid.
  for (auto& [bit, button] : squares_) delete button;
  squares_.clear();
  const std::uint8_t type = EditorLayoutType(layout_);
  const int rows = BoardRows(type);
  const int columns = BoardColumns(type);
  // Sized to fit the larger board dimension into 320 pixels, but never under 16: 10 rows give
  // 32-pixel squares and 8 give 40.
  const int edge = std::max(16, 320 / std::max(rows, columns));
  for (const TEditorSquare& sq : EditorSquares(layout_)) {
    auto* b = new QToolButton(board_);
    b->setFixedSize(edge, edge);
    b->setToolTip(QString::number(sq.square));
    b->setStyleSheet("background-color: #8b5a2b; color: white; font-weight: bold;");
    const int square = sq.square;
    // The lambda captures the square number, not the bit; ClickSquare maps it back through
    // EditorSquares.
    connect(b, &QToolButton::clicked, this, [this, square] { ClickSquare(square); });
    // Row 0 (White's side) at the bottom.
    board_grid_->addWidget(b, rows - 1 - sq.row, sq.column);
    squares_.emplace_back(sq.bit, b);
  }
  for (int c = 0; c < columns; ++c) board_grid_->setColumnMinimumWidth(c, edge);
  for (int r = 0; r < rows; ++r) board_grid_->setRowMinimumHeight(r, edge);
  RefreshBoard();
}

void ParamEditor::RefreshBoard() {
  for (auto& [bit, button] : squares_) {
    const TSquareMark m = MarkOf(marks_, bit);
    // Each mark is shown as a symbol, and an unmarked square gets empty text.
    button->setText(m == TSquareMark::kWhite         ? QString::fromUtf8("\u25CB")
                    : m == TSquareMark::kBlack       ? QString::fromUtf8("\u25CF")
                    : m == TSquareMark::kMustBeEmpty ? QString::fromUtf8("\u00D7")
                                                     : QString());
  }
}

void ParamEditor::ClickSquare(int square) {
  const std::vector<TEditorSquare> squares = EditorSquares(layout_);
  // Square n is the n-th entry of EditorSquares for the current layout; numbers outside 1..size
  // are ignored.
  if (square < 1 || square > static_cast<int>(squares.size())) return;
  const int bit = squares[static_cast<std::size_t>(square - 1)].bit;
  const TSquareMark m = MarkOf(marks_, bit);
  const TSquareMark next = m == TSquareMark::kNone    ? TSquareMark::kWhite
                           : m == TSquareMark::kWhite ? TSquareMark::kBlack
                           : m == TSquareMark::kBlack ? TSquareMark::kMustBeEmpty
                                                      : TSquareMark::kNone;
  SetMark(marks_, bit, next);
  RefreshBoard();
}

void ParamEditor::AddCommand() {
  // AddPattern returns a negative 1-based row for a pattern that already exists, 0 when nothing is
  // added, or the new pattern's 1-based row. For example, -3 shows "Exists, #3" and selects table
  // row 2.
  const int row = AddPattern(*set_, marks_);
  if (row < 0) {
    show_message("Exists, #" + QString::number(-row));
    patterns->selectRow(-row - 1);
    return;
  }
  if (row == 0) return;
  ShowSet();
  patterns->selectRow(row - 1);
}

void ParamEditor::RemoveCommand() {
  const int row = patterns->currentRow();
  if (row < 0) return;
  // RemovePattern counts rows from 1, so the table's 0-based row is shifted. With no current row,
  // nothing happens.
  RemovePattern(*set_, row + 1);
  ShowSet();
}

void ParamEditor::ReverseCommand() {
  // Only the marks change; the set is not touched until Add.
  marks_ = ReverseMarks(marks_, layout_);
  RefreshBoard();
}

void ParamEditor::SortCommand() {
  // The spin box limits the column to 0..kStages-1.
  SortPatterns(*set_, sort_column->value());
  ShowSet();
}

void ParamEditor::CopyStageCommand() {
  CopyStageToAll(*set_, copy_stage->value());
  ShowSet();
}

void ParamEditor::ClearCommand() {
  // Clears the board only; the patterns in the set stay.
  marks_ = {};
  RefreshBoard();
}

bool ParamEditor::LoadFrom(const QString& path) {
  // Reads into a fresh set, and set_ is replaced only on success, so a failed read leaves the
  // edited set as it was.
  auto loaded = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus st = ReadEngine(path.toStdString(), *loaded);
  if (!st.ok()) {
    show_message(
        path + ": " +
        QString::fromStdString(st.found ? st.error + " (line " + std::to_string(st.error_line) + ")"
                                        : "not found"));
    return false;
  }
  set_ = std::move(loaded);
  ShowSet();
  return true;
}

bool ParamEditor::SaveTo(const QString& chosen) {
  const std::filesystem::path path = EngineSavePath(chosen.toStdString());
  // Compared after EngineSavePath has adjusted the chosen path, so a changed extension cannot get
  // round the check.
  if (IsDefaultEngineFile(path)) {
    show_message("You cannot rewrite default engine!");
    return false;
  }
  // On success nothing is shown; true is the only sign.
  if (!WriteEngine(path, *set_)) {
    show_message(QString::fromStdString(path.string()) + ": not written");
    return false;
  }
  return true;
}

void ParamEditor::closeEvent(QCloseEvent* event) {
  if (auto_load->isChecked()) {
    // The engine is stopped first, so no running search uses the session's set while it is
    // replaced.
    s_.engine->StopAndWait();
    // The derived tables are filled in on the copy before it goes into the session.
    DeriveEvalTables(*set_);
    // The search copies the current type's set at the start of every root
    // search, so the next search evaluates with the edited one.
    s_.Params().EvalFunc = *set_;
  }
  // The close is always accepted; without auto load the session keeps its own set.
  event->accept();
}

}  // namespace kelvra::gui
