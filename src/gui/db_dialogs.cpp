#include "gui/db_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "game/codepage.h"
#include "gui/session.h"
#include "rules/game_types.h"

namespace kelvra::gui {

namespace {

QString Display(TSession& s, std::string_view text) {
  return QString::fromUtf8(s.ToUtf8(text));
}

std::string Stored(const QString& text) {
  TCodePageConverter cp;
  std::uint64_t replaced = 0;
  return cp.FromUtf8(text.toStdString(), replaced);
}

QComboBox* NameBox(QWidget* parent, TSession& s, const std::string& value, const TNameList* list) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  if (list) {
    std::vector<std::string> names = list->Names();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names) box->addItem(Display(s, n));
  }
  box->setCurrentText(Display(s, value));
  box->setMinimumWidth(240);
  return box;
}

QSpinBox* Spin(QWidget* parent, int min, int max, int value) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(min, max);
  spin->setValue(std::clamp(value, min, max));
  return spin;
}

}  // namespace

// ------------------------------------------------------------ header

bool RunHeaderDialog(QWidget* parent, TQuickGameHeader& q, const TKelvraDB* db, TSession& s) {
  QDialog dialog(parent);
  dialog.setWindowTitle(Display(s, s.Text(3)));
  auto* form = new QFormLayout(&dialog);
  const TNameList* players = db ? &db->Players() : nullptr;
  QComboBox* white = NameBox(&dialog, s, q.WhiteName, players);
  QComboBox* black = NameBox(&dialog, s, q.BlackName, players);
  QComboBox* tourn = NameBox(&dialog, s, q.Tournament, db ? &db->Tournaments() : nullptr);
  QComboBox* site = NameBox(&dialog, s, q.Site, db ? &db->Sites() : nullptr);
  QComboBox* annot = NameBox(&dialog, s, q.AnnotatorName, players);
  TGameHeader& h = q.Header;
  QSpinBox* round = Spin(&dialog, 0, 9999, h.Round);
  QSpinBox* subround = Spin(&dialog, 0, 9999, h.Subround);
  QSpinBox* year = Spin(&dialog, 0, 9999, h.Date.Year);
  QSpinBox* month = Spin(&dialog, 0, 12, h.Date.Month);
  QSpinBox* day = Spin(&dialog, 0, 31, h.Date.Day);
  auto* result = new QComboBox(&dialog);
  for (int r = 0; r <= 5; ++r)
    result->addItem(QString::fromStdString(std::string(ResultText(r, 0))));
  result->setCurrentIndex(std::min<int>(h.Result, 5));
  form->addRow(Display(s, s.Text(57)), white);
  form->addRow(Display(s, s.Text(58)), black);
  form->addRow(Display(s, s.Text(76)), tourn);
  form->addRow(Display(s, s.Text(78)), site);
  form->addRow(Display(s, s.Text(79)), annot);
  auto* round_row = new QHBoxLayout;
  round_row->addWidget(round);
  round_row->addWidget(subround);
  form->addRow(Display(s, s.Text(77)), round_row);
  auto* date_row = new QHBoxLayout;
  date_row->addWidget(year);
  date_row->addWidget(month);
  date_row->addWidget(day);
  form->addRow(
      Display(s, s.Text(81)) + " / " + Display(s, s.Text(82)) + " / " + Display(s, s.Text(83)),
      date_row);
  form->addRow(Display(s, s.Text(80)), result);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  q.WhiteName = Stored(white->currentText());
  q.BlackName = Stored(black->currentText());
  q.Tournament = Stored(tourn->currentText());
  q.Site = Stored(site->currentText());
  q.AnnotatorName = Stored(annot->currentText());
  h.Round = round->value();
  h.Subround = subround->value();
  h.Date = {static_cast<std::uint8_t>(day->value()), static_cast<std::uint8_t>(month->value()),
            static_cast<std::uint16_t>(year->value())};
  h.Result = static_cast<std::uint8_t>(result->currentIndex());
  return true;
}

bool RunRangeDialog(QWidget* parent, const QString& title, int max, int& from, int& to) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  auto* row = new QHBoxLayout(&dialog);
  max = std::max(1, max);
  QSpinBox* a = Spin(&dialog, 1, max, std::min(from, max));
  QSpinBox* b = Spin(&dialog, 1, max, std::min(to, max));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  row->addWidget(a);
  row->addWidget(new QLabel("-", &dialog));
  row->addWidget(b);
  row->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  from = a->value();
  to = b->value();
  return true;
}

void ShowLogWindow(QWidget* parent, const QString& title, const QStringList& lines) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  auto* box = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setReadOnly(true);
  text->setPlainText(lines.join('\n'));
  box->addWidget(text);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  box->addWidget(close);
  dialog.resize(520, 380);
  dialog.exec();
}

// ------------------------------------------------------------ pattern board

PatternBoard::PatternBoard(TSearchControls& controls, QWidget* parent)
    : QWidget(parent), c_(controls) {
  setFixedSize(259, 259);
}

QPoint PatternBoard::SquareCentre(int square) const {
  const TCell c = PatternCell(c_.kind, square);
  return {c.x + c.size / 2, c.y + c.size / 2};
}

void PatternBoard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const int n = KindSquares(c_.kind);
  const TCell first = PatternCell(c_.kind, 1);
  const int edge = first.size;
  // Light squares as the frame, dark squares on top.
  int right = 0, bottom = 0, top = 259, left = 259;
  for (int sq = 1; sq <= n; ++sq) {
    const TCell c = PatternCell(c_.kind, sq);
    right = std::max(right, c.x + edge);
    bottom = std::max(bottom, c.y + edge);
    left = std::min(left, c.x);
    top = std::min(top, c.y);
  }
  p.fillRect(QRect(left, top, right - left, bottom - top), QColor(236, 220, 180));
  const bool english = c_.kind == TBoardKind::k64En;
  for (int sq = 1; sq <= n; ++sq) {
    const TCell c = PatternCell(c_.kind, sq);
    const QRect r(c.x, c.y, edge, edge);
    p.fillRect(r, QColor(120, 80, 50));
    const std::int8_t v = c_.pattern[static_cast<std::size_t>(sq - 1)];
    const QRect piece = r.adjusted(3, 3, -3, -3);
    if (c_.combination) {
      p.setPen(QPen(Qt::yellow, 2));
      if (sq == c_.comb_from) p.drawEllipse(piece);
      if (sq == c_.comb_to) p.drawRect(piece);
      continue;
    }
    if (v == kAnyCell) {
      p.setPen(QPen(QColor(200, 200, 200), 1));
      p.drawText(r, Qt::AlignCenter, "?");
    } else if (v != 0) {
      const bool white_piece = (v > 0) != english;
      p.setPen(Qt::black);
      p.setBrush(white_piece ? Qt::white : Qt::black);
      p.drawEllipse(piece);
      if (v == 2 || v == -2) {
        p.setPen(white_piece ? Qt::black : Qt::white);
        p.drawText(piece, Qt::AlignCenter, "K");
      }
      p.setBrush(Qt::NoBrush);
    }
  }
}

void PatternBoard::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  const int sq = PatternSquareAt(c_.kind, at.x(), at.y());
  if (sq == 0) return;
  TPatternButton button = TPatternButton::kLeft;
  if (e->button() == Qt::RightButton)
    button = TPatternButton::kRight;
  else if (e->button() == Qt::MiddleButton)
    button = TPatternButton::kMiddle;
  else if (e->button() != Qt::LeftButton)
    return;
  if (c_.combination) {
    ClickCombination(c_.comb_from, c_.comb_to, sq, button);
  } else {
    std::int8_t& v = c_.pattern[static_cast<std::size_t>(sq - 1)];
    v = NextPatternValue(v, button);
  }
  update();
}

// ------------------------------------------------------------ search window

SearchDialog::SearchDialog(QWidget* parent, TSearchControls& controls, TSession& session)
    : QDialog(parent), c_(controls), s_(session), work_(controls) {
  auto T = [this](int n) { return Display(s_, s_.Text(n)); };
  setWindowTitle(T(49));
  auto* box = new QVBoxLayout(this);

  auto* header = new QGridLayout;
  const int labels[5] = {57, 58, 76, 78, 79};
  const std::string* values[5] = {&work_.white, &work_.black, &work_.tournament, &work_.site,
                                  &work_.annotator};
  for (int i = 0; i < 5; ++i) {
    texts_[i] = new QLineEdit(Display(s_, *values[i]), this);
    header->addWidget(new QLabel(T(labels[i]), this), i, 0);
    header->addWidget(texts_[i], i, 1);
  }
  ignore_colors_ = new QCheckBox(T(124), this);
  ignore_colors_->setChecked(work_.ignore_colors);
  header->addWidget(ignore_colors_, 0, 2);
  years_[0] = Spin(this, 0, 65535, work_.year_from);
  years_[1] = Spin(this, 0, 65535, work_.year_to);
  moves_[0] = Spin(this, 0, 255, work_.moves_from);
  moves_[1] = Spin(this, 0, 255, work_.moves_to);
  auto* years = new QHBoxLayout;
  years->addWidget(years_[0]);
  years->addWidget(years_[1]);
  header->addWidget(new QLabel(T(81), this), 5, 0);
  header->addLayout(years, 5, 1);
  auto* moves = new QHBoxLayout;
  moves->addWidget(moves_[0]);
  moves->addWidget(moves_[1]);
  header->addWidget(new QLabel(T(256), this), 6, 0);
  header->addLayout(moves, 6, 1);
  auto* results = new QHBoxLayout;
  const char* result_names[6] = {"*", "1-0", "=", "0-1", "1-0t", "0-1t"};
  for (int i = 0; i < 6; ++i) {
    results_[i] = new QCheckBox(result_names[i], this);
    results_[i]->setChecked(work_.results[static_cast<std::size_t>(i)]);
    results->addWidget(results_[i]);
  }
  header->addWidget(new QLabel(T(80), this), 7, 0);
  header->addLayout(results, 7, 1);
  auto* flags = new QHBoxLayout;
  type_on_ = new QCheckBox(T(5), this);
  type_on_->setChecked(work_.type_on);
  type_ = new QComboBox(this);
  for (int t = 1; t <= kGameTypeCount; ++t)
    type_->addItem(QString::fromStdString(std::string(GameTypeName[static_cast<std::size_t>(t)])));
  type_->setCurrentIndex(std::clamp(work_.type, 1, 12) - 1);
  comments_ = new QCheckBox(T(126), this);
  variations_ = new QCheckBox(T(127), this);
  uncommented_ = new QCheckBox(T(265), this);
  deleted_ = new QCheckBox(T(165), this);
  comments_->setChecked(work_.comments);
  variations_->setChecked(work_.variations);
  uncommented_->setChecked(work_.uncommented);
  deleted_->setChecked(work_.deleted);
  connect(comments_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) uncommented_->setChecked(false);
  });
  connect(variations_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) uncommented_->setChecked(false);
  });
  connect(uncommented_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      comments_->setChecked(false);
      variations_->setChecked(false);
    }
  });
  for (QWidget* w : std::initializer_list<QWidget*>{type_on_, type_, comments_, variations_,
                                                    uncommented_, deleted_})
    flags->addWidget(w);
  box->addLayout(header);
  box->addLayout(flags);

  position_ = new QCheckBox(T(128), this);
  position_->setChecked(work_.position);
  box->addWidget(position_);
  position_panel_ = new QWidget(this);
  auto* pos = new QHBoxLayout(position_panel_);
  auto* left = new QVBoxLayout;
  auto* kinds_row = new QHBoxLayout;
  kinds_ = new QButtonGroup(this);
  const char* kind_names[6] = {"64", "64 it", "64 en", "100", "80", "144"};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QRadioButton(kind_names[i], position_panel_);
    kinds_->addButton(b, i);
    kinds_row->addWidget(b);
  }
  kinds_->button(static_cast<int>(work_.kind))->setChecked(true);
  connect(kinds_, &QButtonGroup::idClicked, this,
          [this](int id) { SetKind(static_cast<TBoardKind>(id)); });
  left->addLayout(kinds_row);
  board_ = new PatternBoard(work_, position_panel_);
  left->addWidget(board_);
  auto* board_buttons = new QHBoxLayout;
  const char* button_names[4] = {"Clear", "Clean", "Copy", "Start"};
  void (SearchDialog::*actions[4])() = {&SearchDialog::ClearCommand, &SearchDialog::CleanCommand,
                                        &SearchDialog::CopyCommand, &SearchDialog::StartCommand};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(button_names[i], position_panel_);
    connect(b, &QPushButton::clicked, this, actions[i]);
    board_buttons->addWidget(b);
  }
  left->addLayout(board_buttons);
  pos->addLayout(left);

  auto* right = new QVBoxLayout;
  reversed_ = new QCheckBox(T(132), position_panel_);
  only_initial_ = new QCheckBox(T(257), position_panel_);
  const bool english = work_.kind == TBoardKind::k64En;
  white_moves_ = new QCheckBox(T(english ? 130 : 129), position_panel_);
  black_moves_ = new QCheckBox(T(english ? 129 : 130), position_panel_);
  reversed_->setChecked(work_.reversed);
  only_initial_->setChecked(work_.only_initial);
  white_moves_->setChecked(work_.white_moves);
  black_moves_->setChecked(work_.black_moves);
  for (QWidget* w :
       std::initializer_list<QWidget*>{reversed_, only_initial_, white_moves_, black_moves_})
    right->addWidget(w);
  auto* material = new QGridLayout;
  const QString limit_names[5] = {T(260), T(261), T(262), T(263), T(264)};
  TSearchControls::Limit* limits[5] = {&work_.total, &work_.wmen, &work_.bmen, &work_.wkings,
                                       &work_.bkings};
  for (int i = 0; i < 5; ++i) {
    limit_on_[i] = new QCheckBox(limit_names[i], position_panel_);
    limit_on_[i]->setChecked(limits[i]->on);
    limit_min_[i] = Spin(position_panel_, 0, 20, limits[i]->min);
    limit_max_[i] = Spin(position_panel_, 0, 20, limits[i]->max);
    material->addWidget(limit_on_[i], i, 0);
    material->addWidget(limit_min_[i], i, 1);
    material->addWidget(limit_max_[i], i, 2);
  }
  right->addLayout(material);
  auto* comb = new QHBoxLayout;
  combination_ = new QCheckBox(T(258), position_panel_);
  combination_->setChecked(work_.combination);
  comb_count_ = Spin(position_panel_, 1, 99, work_.comb_count);
  comb_count_->setEnabled(work_.combination);
  comb->addWidget(combination_);
  comb->addWidget(new QLabel(T(259), position_panel_));
  comb->addWidget(comb_count_);
  right->addLayout(comb);
  right->addStretch(1);
  pos->addLayout(right);
  box->addWidget(position_panel_);
  connect(combination_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) CleanCommand();
    work_.combination = on;
    comb_count_->setEnabled(on);
    board_->update();
  });
  connect(position_, &QCheckBox::toggled, this, &SearchDialog::SetPositionShown);
  SetPositionShown(work_.position);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    c_ = Values();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  box->addWidget(buttons);
}

void SearchDialog::SetPositionShown(bool on) {
  position_panel_->setVisible(on);
  combination_->setEnabled(on);
  adjustSize();
}

void SearchDialog::SetKind(TBoardKind kind) {
  work_.kind = kind;
  if (QAbstractButton* b = kinds_->button(static_cast<int>(kind))) b->setChecked(true);
  const bool english = kind == TBoardKind::k64En;
  white_moves_->setText(Display(s_, s_.Text(english ? 130 : 129)));
  black_moves_->setText(Display(s_, s_.Text(english ? 129 : 130)));
  board_->update();
}

void SearchDialog::ClearCommand() {
  work_.pattern.fill(0);
  board_->update();
}

void SearchDialog::CleanCommand() {
  work_.pattern.fill(kAnyCell);
  work_.comb_from = work_.comb_to = -1;
  board_->update();
}

void SearchDialog::CopyCommand() {
  const TGame& g = s_.Game();
  work_.pattern.fill(0);
  const int n = std::min(KindSquares(work_.kind),
                         static_cast<int>(GameTypeRules[g.Header.TypeOfGame].Squares));
  for (int i = 1; i <= n; ++i) work_.pattern[static_cast<std::size_t>(i - 1)] = g.CurBoard[i];
  combination_->setChecked(false);
  board_->update();
}

void SearchDialog::StartCommand() {
  const std::uint8_t types[6] = {1, 5, 2, 6, 10, 11};
  const TBoard start = StartPosition(types[static_cast<int>(work_.kind)]);
  work_.pattern.fill(0);
  for (int i = 1; i <= KindSquares(work_.kind); ++i)
    work_.pattern[static_cast<std::size_t>(i - 1)] = start[i];
  combination_->setChecked(false);
  board_->update();
}

TSearchControls SearchDialog::Values() const {
  TSearchControls v = work_;
  std::string* texts[5] = {&v.white, &v.black, &v.tournament, &v.site, &v.annotator};
  for (int i = 0; i < 5; ++i) *texts[i] = Stored(texts_[i]->text());
  v.year_from = years_[0]->value();
  v.year_to = years_[1]->value();
  v.moves_from = moves_[0]->value();
  v.moves_to = moves_[1]->value();
  for (int i = 0; i < 6; ++i) v.results[static_cast<std::size_t>(i)] = results_[i]->isChecked();
  v.ignore_colors = ignore_colors_->isChecked();
  v.deleted = deleted_->isChecked();
  v.type_on = type_on_->isChecked();
  v.type = type_->currentIndex() + 1;
  v.comments = comments_->isChecked();
  v.variations = variations_->isChecked();
  v.uncommented = uncommented_->isChecked();
  v.position = position_->isChecked();
  v.reversed = reversed_->isChecked();
  v.only_initial = only_initial_->isChecked();
  v.white_moves = white_moves_->isChecked();
  v.black_moves = black_moves_->isChecked();
  TSearchControls::Limit* limits[5] = {&v.total, &v.wmen, &v.bmen, &v.wkings, &v.bkings};
  for (int i = 0; i < 5; ++i)
    *limits[i] = {limit_on_[i]->isChecked(), limit_min_[i]->value(), limit_max_[i]->value()};
  v.combination = combination_->isChecked();
  v.comb_count = comb_count_->value();
  return v;
}

bool RunSearchDialog(QWidget* parent, TSearchControls& controls, TSession& session) {
  SearchDialog dialog(parent, controls, session);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace kelvra::gui
