/*
 * Dialogs for editing a game: the comments before and after a move, the game header, the choice
 * when a move is entered where continuations exist, and a modeless box for importing game text.
 * Text is converted between the session's stored encoding and Qt. Tx and U turn session texts and
 * game strings into UTF-8 for display, and Bytes turns edited text back before it is stored. Each
 * modal dialog lives on the stack and writes to its output arguments only after OK.
 */
#include "gui/game_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "game/game_edit.h"
#include "game/notation.h"
#include "gui/session.h"
#include "play/controller.h"

namespace kelvra::gui {
namespace {

// Fetches the session text with number n and shows it as UTF-8.
QString Tx(TSession& s, int n) {
  return QString::fromUtf8(s.ToUtf8(s.Text(n)));
}
QString U(TSession& s, std::string_view text) {
  return QString::fromUtf8(s.ToUtf8(text));
}
// Converts dialog text back into the encoding stored in the game.
std::string Bytes(const QString& text) {
  std::uint64_t replaced = 0;
  TCodePageConverter cp;
  return cp.FromUtf8(text.toStdString(), replaced);
}

// A player's Title is an index into this list; index 0 is the blank entry.
constexpr const char* kTitles[] = {"", "IG", "G", "IM", "M", "C", "1", "2", "3", "4"};

}  // namespace

bool RunCommentDialog(QWidget* parent, TSession& s, bool at_start, std::string& before,
                      std::string& after) {
  QDialog d(parent);
  d.setWindowTitle(Tx(s, 89));
  auto* layout = new QVBoxLayout(&d);
  auto* before_label = new QLabel(Tx(s, 70), &d);
  auto* before_edit = new QPlainTextEdit(U(s, before), &d);
  auto* after_label = new QLabel(Tx(s, 214), &d);
  auto* after_edit = new QPlainTextEdit(U(s, after), &d);
  for (QPlainTextEdit* e : {before_edit, after_edit}) e->setMinimumSize(360, 80);
  layout->addWidget(before_label);
  layout->addWidget(before_edit);
  layout->addWidget(after_label);
  layout->addWidget(after_edit);
  // At the start of the game the field before the move is disabled, and its text is left untouched
  // on OK.
  before_edit->setEnabled(!at_start);
  // The lambdas below capture last_focus by reference; they run only during exec, while it is
  // still alive.
  QPlainTextEdit* last_focus = at_start ? after_edit : before_edit;
  // The diagram button writes "[#]" where the caret of the field that last
  // had the focus stands.
  QObject::connect(before_edit, &QPlainTextEdit::cursorPositionChanged, &d,
                   [&] { last_focus = before_edit; });
  QObject::connect(after_edit, &QPlainTextEdit::cursorPositionChanged, &d,
                   [&] { last_focus = after_edit; });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QPushButton* diagram = buttons->addButton(Tx(s, 159), QDialogButtonBox::ActionRole);
  QObject::connect(diagram, &QPushButton::clicked, &d, [&] {
    last_focus->insertPlainText("[#]");
    last_focus->setFocus();
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  layout->addWidget(buttons);
  (at_start ? after_edit : before_edit)->setFocus();
  if (d.exec() != QDialog::Accepted) return false;
  // Both texts pass through CommentFromEditor before they replace the caller's strings.
  if (!at_start) before = CommentFromEditor(Bytes(before_edit->toPlainText()));
  after = CommentFromEditor(Bytes(after_edit->toPlainText()));
  return true;
}

bool RunGameInfoDialog(QWidget* parent, TSession& s, TQuickGameHeader& q) {
  QDialog d(parent);
  d.setWindowTitle(Tx(s, 3));
  auto* grid = new QGridLayout(&d);
  TGameHeader& h = q.Header;
  const std::uint8_t type = h.TypeOfGame;
  // English and Pool drawn the usual way call the first side Black.
  const bool swapped =
      type == kEnglish || (type == kPool && !s.settings.Bool(TSetting::PoolWhiteBottom));
  const int first_label = swapped ? 58 : 57;
  const int second_label = swapped ? 57 : 58;

  auto name_box = [&](const std::string& value) {
    auto* c = new QComboBox(&d);
    c->setEditable(true);
    c->setMinimumWidth(220);
    c->setEditText(U(s, value));
    return c;
  };
  auto number_box = [&](int lo, int hi, int value) {
    auto* b = new QSpinBox(&d);
    b->setRange(lo, hi);
    b->setValue(value);
    return b;
  };
  struct PlayerRow {
    QComboBox* name;
    QComboBox* title;
    QSpinBox* rating;
    QComboBox* country;
  };
  grid->addWidget(new QLabel(Tx(s, 166), &d), 0, 2);
  grid->addWidget(new QLabel(Tx(s, 73), &d), 0, 3);
  grid->addWidget(new QLabel(Tx(s, 75), &d), 0, 4);
  auto player_row = [&](int row, int label, const std::string& name, const TPlayerInfo& p) {
    PlayerRow r;
    grid->addWidget(new QLabel(Tx(s, label), &d), row, 0);
    r.name = name_box(name);
    grid->addWidget(r.name, row, 1);
    r.title = new QComboBox(&d);
    for (const char* t : kTitles) r.title->addItem(t);
    // A stored title of 10 or more shows as blank and is saved as 0 on OK.
    r.title->setCurrentIndex(p.Title < 10 ? p.Title : 0);
    grid->addWidget(r.title, row, 2);
    // The range 0 to 65535 matches the 16-bit rating the value is written back to.
    r.rating = number_box(0, 65535, p.Rating);
    grid->addWidget(r.rating, row, 3);
    // The country list has no entries: the stored code is kept as it is.
    r.country = new QComboBox(&d);
    r.country->setEnabled(false);
    grid->addWidget(r.country, row, 4);
    return r;
  };
  PlayerRow white = player_row(1, first_label, q.WhiteName, h.White);
  PlayerRow black = player_row(2, second_label, q.BlackName, h.Black);

  auto* form = new QFormLayout();
  QComboBox* annotator = name_box(q.AnnotatorName);
  QComboBox* tournament = name_box(q.Tournament);
  QComboBox* site = name_box(q.Site);
  form->addRow(Tx(s, 79), annotator);
  form->addRow(Tx(s, 76), tournament);
  form->addRow(Tx(s, 78), site);
  auto* round_row = new QHBoxLayout();
  QSpinBox* round = number_box(0, 1000000, h.Round);
  QSpinBox* subround = number_box(0, 1000000, h.Subround);
  round_row->addWidget(round);
  round_row->addWidget(new QLabel(".", &d));
  round_row->addWidget(subround);
  form->addRow(Tx(s, 77), round_row);
  auto* result = new QComboBox(&d);
  const int style = s.settings.Integer(TSetting::ResType);
  // Result codes 0 to 5 map one-to-one to the items, worded according to the ResType setting.
  for (int code = 0; code <= 5; ++code) result->addItem(U(s, ResultText(code, style)));
  // A stored result above 5 shows as item 0 and is saved as 0 on OK.
  result->setCurrentIndex(h.Result <= 5 ? h.Result : 0);
  form->addRow(Tx(s, 80), result);
  auto* date_row = new QHBoxLayout();
  QSpinBox* day = number_box(0, 31, h.Date.Day);
  QSpinBox* month = number_box(0, 12, h.Date.Month);
  QSpinBox* year = number_box(0, 9999, h.Date.Year);
  date_row->addWidget(new QLabel(Tx(s, 83), &d));
  date_row->addWidget(day);
  date_row->addWidget(new QLabel(Tx(s, 82), &d));
  date_row->addWidget(month);
  date_row->addWidget(new QLabel(Tx(s, 81), &d));
  date_row->addWidget(year);
  form->addRow(Tx(s, 121), date_row);
  grid->addLayout(form, 3, 0, 1, 5);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  grid->addWidget(buttons, 4, 0, 1, 5);
  if (d.exec() != QDialog::Accepted) return false;

  // Names come from the edit text of the combo boxes, which hold no list items.
  q.WhiteName = Bytes(white.name->currentText());
  q.BlackName = Bytes(black.name->currentText());
  q.AnnotatorName = Bytes(annotator->currentText());
  q.Tournament = Bytes(tournament->currentText());
  q.Site = Bytes(site->currentText());
  h.White.Title = static_cast<std::uint8_t>(white.title->currentIndex());
  h.Black.Title = static_cast<std::uint8_t>(black.title->currentIndex());
  h.White.Rating = static_cast<std::uint16_t>(white.rating->value());
  h.Black.Rating = static_cast<std::uint16_t>(black.rating->value());
  h.Round = round->value();
  h.Subround = subround->value();
  h.Result = static_cast<std::uint8_t>(result->currentIndex());
  h.Date.Day = static_cast<std::uint8_t>(day->value());
  h.Date.Month = static_cast<std::uint8_t>(month->value());
  h.Date.Year = static_cast<std::uint16_t>(year->value());
  return true;
}

TNewMoveAnswer AskNewMove(QWidget* parent, TSession& s, const TGame& game,
                          const std::vector<int>& continuations) {
  QDialog d(parent);
  d.setWindowTitle(Tx(s, 99));
  auto* layout = new QVBoxLayout(&d);
  auto* list = new QListWidget(&d);
  for (int c : continuations)
    list->addItem(U(s, MoveToPathText(game.Moves[static_cast<std::size_t>(c)],
                                      game.Header.TypeOfGame, kStyleFull, ":", s.Notation())));
  // With a single continuation its row is preselected, so Replace works without a click.
  if (continuations.size() == 1) list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(&d);
  QPushButton* variation = buttons->addButton(Tx(s, 100), QDialogButtonBox::AcceptRole);
  QPushButton* replace = buttons->addButton(Tx(s, 101), QDialogButtonBox::ActionRole);
  buttons->addButton(Tx(s, 84), QDialogButtonBox::RejectRole);
  variation->setDefault(true);
  // The answer stays kCancel unless one of the two buttons sets it, so the return value of exec is
  // not needed.
  TNewMoveAnswer answer{TNewMoveAnswer::kCancel, 0};
  // The accept role only places the button; its click is handled here, because the box's accepted
  // signal is not connected.
  QObject::connect(variation, &QPushButton::clicked, &d, [&] {
    answer.choice = TNewMoveAnswer::kNewVariation;
    d.accept();
  });
  QObject::connect(replace, &QPushButton::clicked, &d, [&] {
    answer.choice = TNewMoveAnswer::kReplace;
    const int row = list->currentRow();
    // Without a selected row, selected stays 0.
    if (row >= 0 && row < static_cast<int>(continuations.size()))
      answer.selected = continuations[static_cast<std::size_t>(row)];
    d.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  layout->addWidget(buttons);
  d.exec();
  return answer;
}

QWidget* MakeImportTextWindow(QWidget* parent, TSession& s,
                              const std::function<void(const QString&)>& import) {
  // The window is owned by parent, is not modal and stays above other windows; the caller shows
  // it.
  auto* w = new QDialog(parent);
  w->setWindowTitle(Tx(s, 208));
  w->setModal(false);
  w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* layout = new QVBoxLayout(w);
  auto* text = new QPlainTextEdit(w);
  text->setObjectName("importText");
  text->setMinimumSize(360, 160);
  layout->addWidget(text);
  auto* button = new QPushButton(Tx(s, 209), w);
  button->setObjectName("importButton");
  QObject::connect(button, &QPushButton::clicked, w,
                   [text, import] { import(text->toPlainText()); });
  layout->addWidget(button);
  return w;
}

}  // namespace kelvra::gui
