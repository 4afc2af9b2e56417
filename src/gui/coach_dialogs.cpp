#include "gui/coach_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "gui/session.h"
#include "rules/game_types.h"

namespace kelvra::gui {
namespace {

QString Text(TSession& s, int n) {
  return QString::fromUtf8(s.ToUtf8(s.Text(n)));
}

QDialogButtonBox* OkCancel(QDialog* d) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

// The "Options for:" list.
constexpr std::array<const char*, kGameTypeCount> kTypeItems = {
    "Russian",       "English", "Brsilian", "Pool",    "Italian",
    "International", "Czech",   "Spanish",  "Frisian", "Spantsiretti (8*10)",
    "Canadian",      "Thai"};

// Engine list items with the generation each stands for.
struct TEngineItem {
  const char* text;
  std::uint8_t generation;
};
constexpr std::array<TEngineItem, 3> kEngineItems = {
    {{"Kelvra 2.11", kBoardSearch}, {"Kelvra 3.0", kMaskSearch}, {"Kelvra 4", kSearch2}}};

bool MaskSearchType(std::uint8_t type) {
  return type != kFrisian && type != kCanadian;
}

}  // namespace

// ------------------------------------------------------------ game analysis

GameAnalysisDialog::GameAnalysisDialog(TSession& s, const TGameAnalysisSettings& settings,
                                       std::function<void(const QString&)> message, QWidget* parent)
    : QDialog(parent), message_(std::move(message)) {
  setWindowTitle("Game Analysis");
  auto* layout = new QVBoxLayout(this);
  auto* time_row = new QHBoxLayout;
  time_row->addWidget(new QLabel(Text(s, 24), this));
  minutes = new QSpinBox(this);
  minutes->setObjectName("minutes");
  minutes->setRange(1, 1440);
  minutes->setValue(std::clamp(settings.minutes, 1, 1440));
  time_row->addWidget(minutes);
  time_row->addWidget(new QLabel("minutes", this));
  time_row->addStretch();
  layout->addLayout(time_row);
  // English and Pool call the first mover Black.
  const bool swapped = s.Type() == kEnglish || s.Type() == kPool;
  white = new QCheckBox(Text(s, swapped ? 66 : 65), this);
  black = new QCheckBox(Text(s, swapped ? 65 : 66), this);
  explode = new QCheckBox("Explode variations", this);
  variations = new QCheckBox(Text(s, 96), this);
  white->setChecked(settings.white);
  black->setChecked(settings.black);
  explode->setChecked(settings.explode);
  variations->setChecked(settings.variations);
  for (QCheckBox* box : {white, black, explode, variations}) layout->addWidget(box);
  // The moves range is not offered for choice: the whole game is analysed.
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(Text(s, 256) + ":", this));
  for (int i = 0; i < 2; ++i) {
    auto* spin = new QSpinBox(this);
    spin->setEnabled(false);
    range->addWidget(spin);
  }
  range->addStretch();
  layout->addLayout(range);
  layout->addWidget(OkCancel(this));
}

TGameAnalysisSettings GameAnalysisDialog::Settings() const {
  TGameAnalysisSettings out;
  out.minutes = minutes->value();
  out.white = white->isChecked();
  out.black = black->isChecked();
  out.explode = explode->isChecked();
  out.variations = variations->isChecked();
  return out;
}

void GameAnalysisDialog::accept() {
  if (!white->isChecked() && !black->isChecked()) {
    if (message_) message_("Select color(s)");
    return;
  }
  QDialog::accept();
}

// ----------------------------------------------------------- engine options

int DefaultThreadsCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 1, 64);
}

EngineOptionsDialog::EngineOptionsDialog(TSession& s, QWidget* parent) : QDialog(parent), s_(s) {
  TSettings& st = s.settings;
  setWindowTitle(Text(s, 36));
  show_error = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
  auto* outer = new QVBoxLayout(this);

  // Per type, at once.
  auto* per_type = new QGroupBox(this);
  auto* form = new QFormLayout(per_type);
  type_box = new QComboBox(this);
  for (const char* item : kTypeItems) type_box->addItem(item);
  form->addRow(Text(s, 203), type_box);
  engine_box = new QComboBox(this);
  form->addRow(Text(s, 90), engine_box);
  file_box = new QComboBox(this);
  form->addRow("EvalFunc", file_box);
  auto* book_row = new QHBoxLayout;
  book_path = new QLineEdit(this);
  book_browse = new QPushButton(Text(s, 93), this);
  book_row->addWidget(book_path);
  book_row->addWidget(book_browse);
  form->addRow(Text(s, 91), book_row);
  use_book = new QCheckBox(Text(s, 92), this);
  form->addRow(use_book);
  self_teaching = new QCheckBox("Self-teaching", this);
  self_teaching->setChecked(st.Bool(TSetting::Learning));
  use_learning = new QCheckBox(Text(s, 255), this);
  use_learning->setChecked(st.Bool(TSetting::UseLearning));
  form->addRow(self_teaching);
  form->addRow(use_learning);
  outer->addWidget(per_type);

  // On "OK".
  auto* on_ok = new QGroupBox(this);
  auto* form2 = new QFormLayout(on_ok);
  book_level = new QComboBox(this);
  book_level->addItems({Text(s, 235), Text(s, 236), Text(s, 237)});
  book_level->setCurrentIndex(std::clamp(st.Integer(TSetting::BookLevel), 0, 2));
  form2->addRow(Text(s, 108), book_level);
  book_moves = new QSpinBox(this);
  book_moves->setRange(0, 999);
  book_moves->setValue(st.Integer(TSetting::BookMaxMoves));
  form2->addRow("Moves up to:", book_moves);
  book_min_pieces = new QSpinBox(this);
  book_min_pieces->setRange(0, 99);
  book_min_pieces->setValue(st.Integer(TSetting::BookMinDraughts));
  form2->addRow(Text(s, 313), book_min_pieces);
  auto* ed_row = new QHBoxLayout;
  ed_path = new QLineEdit(QString::fromUtf8(s.ToUtf8(st.Text(TSetting::EDPath))), this);
  auto* ed_browse = new QPushButton(Text(s, 93), this);
  ed_row->addWidget(ed_path);
  ed_row->addWidget(ed_browse);
  form2->addRow(Text(s, 288), ed_row);
  edb_memory = new QSpinBox(this);
  edb_memory->setRange(16, 65536);
  edb_memory->setValue(st.Integer(TSetting::EDBMemory));
  form2->addRow(Text(s, 291) + " " + Text(s, 94), edb_memory);
  auto* hash_row = new QHBoxLayout;
  hash = new QSpinBox(this);
  hash->setRange(1, 65536);
  hash->setValue(st.Integer(TSetting::KelvraMemory));
  replace = new QCheckBox(Text(s, 101), this);
  replace->setChecked(st.Bool(TSetting::HashReplace));
  hash_row->addWidget(hash);
  hash_row->addWidget(replace);
  form2->addRow(Text(s, 290) + " " + Text(s, 94), hash_row);
  threads = new QSpinBox(this);
  threads->setObjectName("threads");
  threads->setRange(1, 64);
  threads->setValue(std::clamp(st.Integer(TSetting::ThreadsCount), 1, 64));
  form2->addRow(Text(s, 289), threads);
  outer->addWidget(on_ok);
  outer->addWidget(OkCancel(this));

  connect(type_box, &QComboBox::currentIndexChanged, this,
          [this](int index) { ShowType(static_cast<std::uint8_t>(index + 1)); });
  connect(engine_box, &QComboBox::currentIndexChanged, this, &EngineOptionsDialog::EngineChosen);
  connect(file_box, &QComboBox::textActivated, this, &EngineOptionsDialog::FileChosen);
  connect(book_path, &QLineEdit::editingFinished, this, &EngineOptionsDialog::BookChanged);
  connect(book_browse, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), book_path->text(),
                                                      "Kelvra Book/Tree (*.cbk *.CBK)");
    if (path.isEmpty()) return;
    book_path->setText(path);
    BookChanged();
  });
  connect(use_book, &QCheckBox::toggled, this, [this](bool on) {
    book_level->setEnabled(on);
    if (filling_) return;
    s_.ParamsOf(Shown()).UseBook = on;
  });
  connect(self_teaching, &QCheckBox::toggled, this, [this](bool on) {
    s_.settings.SetBool(TSetting::Learning, on);
    s_.engine->SetLearning(on);
    if (s_.learn) s_.learn->SelfTeaching.store(on);
  });
  connect(use_learning, &QCheckBox::toggled, this, [this](bool on) {
    s_.settings.SetBool(TSetting::UseLearning, on);
    s_.engine->SetUseLearning(on);
  });
  connect(ed_browse, &QPushButton::clicked, this, [this] {
    const QString dir =
        QFileDialog::getExistingDirectory(this, "Select ED directory location", ed_path->text());
    if (!dir.isEmpty()) ed_path->setText(dir);
  });

  type_box->setCurrentIndex(s.Type() - 1);
  ShowType(s.Type());
}

std::uint8_t EngineOptionsDialog::Shown() const {
  return static_cast<std::uint8_t>(type_box->currentIndex() + 1);
}

void EngineOptionsDialog::ShowType(std::uint8_t type) {
  filling_ = true;
  if (type_box->currentIndex() != type - 1) type_box->setCurrentIndex(type - 1);
  const TEngineParams& p = s_.ParamsOf(type);
  engine_box->clear();
  const std::size_t items = MaskSearchType(type) ? kEngineItems.size() : 1;
  for (std::size_t i = 0; i < items; ++i) {
    engine_box->addItem(kEngineItems[i].text);
    if (kEngineItems[i].generation == p.Engine) engine_box->setCurrentIndex(static_cast<int>(i));
  }
  file_box->clear();
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(EvalFuncFolder(s_.folder, type), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec)) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) file_box->addItem(QString::fromUtf8(s_.ToUtf8(f)));
  file_box->setCurrentIndex(file_box->findText(QString::fromUtf8(s_.ToUtf8(p.EngineName))));
  book_path->setText(QString::fromUtf8(s_.ToUtf8(p.Book)));
  use_book->setChecked(p.UseBook);
  book_level->setEnabled(p.UseBook);
  filling_ = false;
}

void EngineOptionsDialog::EngineChosen(int index) {
  if (filling_ || index < 0 || index >= static_cast<int>(kEngineItems.size())) return;
  const std::uint8_t type = Shown();
  TEngineParams& p = s_.ParamsOf(type);
  const std::uint8_t generation = kEngineItems[static_cast<std::size_t>(index)].generation;
  if (generation == p.Engine) return;
  s_.engine->StopAndWait();
  p.Engine = generation;
  if (generation != kSearch2) return;
  // A damaged weights file leaves generation 1 in place: say so and show it.
  if (const std::string problem = LoadSearch2Weights(s_.folder, type, p); !problem.empty()) {
    show_error(QString::fromStdString(problem));
    ShowType(type);
  }
}

void EngineOptionsDialog::FileChosen(const QString& name) {
  if (filling_ || name.isEmpty()) return;
  const std::uint8_t type = Shown();
  TEngineParams& p = s_.ParamsOf(type);
  p.EngineName = name.toStdString();
  const TEvalFuncNew before = p.EvalFunc;
  const TEngReadStatus st = LoadEvalFunc(s_.folder, type, p);
  // A file read only in part would leave a mix: keep the set in use.
  if (st.found && !st.ok()) p.EvalFunc = before;
}

void EngineOptionsDialog::BookChanged() {
  if (filling_) return;
  const std::uint8_t type = Shown();
  TEngineParams& p = s_.ParamsOf(type);
  const std::string path = book_path->text().toStdString();
  if (path == p.Book) return;
  p.Book = path;
  if (type == s_.Type()) s_.ReopenBook();
}

void EngineOptionsDialog::Apply() {
  TSettings& st = s_.settings;
  s_.engine->StopAndWait();
  st.SetInteger(TSetting::BookLevel, book_level->currentIndex());
  st.SetInteger(TSetting::BookMaxMoves, book_moves->value());
  st.SetInteger(TSetting::BookMinDraughts, book_min_pieces->value());
  st.SetText(TSetting::EDPath, ed_path->text().toStdString());
  st.SetInteger(TSetting::EDBMemory, edb_memory->value());
  st.SetInteger(TSetting::KelvraMemory, hash->value());
  st.SetBool(TSetting::HashReplace, replace->isChecked());
  st.SetInteger(TSetting::ThreadsCount, threads->value());
  s_.engine->SetHashSize(hash->value());
  s_.engine->SetHashReplace(replace->isChecked());
  s_.engine->SetEdbMemory(edb_memory->value());
  s_.engine->SetEdb(st.Text(TSetting::EDPath), s_.folder);
  s_.engine->SetThreads(threads->value());
  s_.ReopenBook();
}

}  // namespace kelvra::gui
