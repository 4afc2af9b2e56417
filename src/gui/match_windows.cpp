#include "gui/match_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/breed.h"
#include "gui/session.h"
#include "io/file.h"
#include "play/controller.h"

namespace kelvra::gui {

namespace fs = std::filesystem;

namespace {

QFont FixedFont() {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  return f;
}

std::string ReadText(const fs::path& path) {
  std::string bytes;
  if (!io::ReadFile(path, bytes).ok()) return {};
  return bytes;
}

// The highest r for which folder/Round<r><suffix> exists; 0 when none.
int LastRound(const fs::path& folder, const std::string& suffix) {
  int r = 0;
  std::error_code ec;
  while (fs::exists(folder / ("Round" + std::to_string(r + 1) + suffix), ec)) ++r;
  return r;
}

QSpinBox* NamedSpin(QWidget* parent, const char* name, int lo, int hi, int value) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

// The list of parameter files to breed from, with "Open" (files of the
// EvalFunc folder, handed to `add`) and "Clear".
QListWidget* AddEngineList(QWidget* owner, QFormLayout* form, const fs::path& program_folder,
                           int height, const std::function<void(const QStringList&)>& add) {
  auto* list = new QListWidget(owner);
  list->setObjectName("Engines");
  list->setMaximumHeight(height);
  form->addRow("Engines", list);
  auto* buttons = new QHBoxLayout();
  auto* open = new QPushButton("Open", owner);
  QObject::connect(open, &QPushButton::clicked, owner, [owner, program_folder, add] {
    add(QFileDialog::getOpenFileNames(
        owner, "Open Engines", QString::fromStdString((program_folder / "EvalFunc").string()),
        "Kelvra Sundaven Engine Parameters (*.ENG)"));
  });
  auto* clear = new QPushButton("Clear", owner);
  QObject::connect(clear, &QPushButton::clicked, list, &QListWidget::clear);
  buttons->addWidget(open);
  buttons->addWidget(clear);
  form->addRow("", buttons);
  return list;
}

}  // namespace

void TMutationControls::AddTo(QWidget* owner, QFormLayout* form) {
  stage = new QComboBox(owner);
  stage->setObjectName("MutateStage");
  stage->addItems({"0", "1", "2", "3", "All"});
  stage->setCurrentIndex(kBreedAllStages);
  form->addRow("Mutate stage:", stage);
  static_terms = new QCheckBox("Static", owner);
  static_terms->setChecked(true);
  dynamic_terms = new QCheckBox("Dynamic", owner);
  dynamic_terms->setChecked(true);
  auto* flags = new QHBoxLayout();
  flags->addWidget(static_terms);
  flags->addWidget(dynamic_terms);
  form->addRow("", flags);
  prefix = new QLineEdit("F", owner);
  prefix->setObjectName("FuncName");
  form->addRow("Name Prefix", prefix);
}

template <class TSettingsOf>
void TMutationControls::CopyTo(TSettingsOf& settings) const {
  settings.mutate_stage = stage->currentIndex();
  settings.mutate_static = static_terms->isChecked();
  settings.mutate_dynamic = dynamic_terms->isChecked();
  settings.name_prefix = prefix->text().toStdString();
}

namespace {}  // namespace

std::vector<TMatchRoundRow> ReadMatchRounds(const fs::path& folder) {
  std::vector<TMatchRoundRow> rows;
  static const std::regex block(R"(function (\d+)\n\+(\d+)-(\d+)=(\d+)\n(\d+)/(\d+) =)");
  for (int r = 1; r <= LastRound(folder, ".txt"); ++r) {
    const std::string text = ReadText(folder / ("Round" + std::to_string(r) + ".txt"));
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it) {
      const std::smatch& m = *it;
      rows.push_back({r, std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                      std::stoi(m[5]), std::stoi(m[6])});
    }
  }
  return rows;
}

// ---------------------------------------------------------------- run window

MatchRunWindow::MatchRunWindow(TMatchRunSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window), setup_(std::move(setup)) {
  setObjectName(setup_.tournament ? "engines_tourn" : "engines_match");
  setWindowTitle(setup_.tournament ? "Engines Tourn" : "Engines Match");
  auto* column = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  column->addWidget(status_);
  results_ = new QTableWidget(0, setup_.tournament ? 3 : 7, this);
  results_->setObjectName("results");
  results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_->verticalHeader()->hide();
  if (setup_.tournament)
    results_->setHorizontalHeaderLabels({"Place", "Name", "Points"});
  else
    results_->setHorizontalHeaderLabels({"Round", "Function", "+", "-", "=", "Score", "%"});
  results_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  column->addWidget(results_, 1);
  table_text_ = new QPlainTextEdit(this);
  table_text_->setObjectName("cross_table");
  table_text_->setReadOnly(true);
  table_text_->setFont(FixedFont());
  table_text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  column->addWidget(table_text_, 1);
  auto* row = new QHBoxLayout();
  run_next_ = new QCheckBox("Run next genetics functions", this);
  run_next_->setObjectName("RunNext");
  run_next_->setChecked(true);
  run_next_->setVisible(setup_.tournament);
  connect(run_next_, &QCheckBox::toggled, this, [this](bool on) { run_next_flag_.store(on); });
  row->addWidget(run_next_);
  row->addStretch(1);
  stop_ = new QPushButton("STOP!", this);
  stop_->setObjectName("stop");
  stop_->setStyleSheet("color: red; font-weight: bold;");
  stop_->setToolTip("Ends the match being played; the run goes on with the next one");
  connect(stop_, &QPushButton::clicked, this, &MatchRunWindow::StopMatch);
  row->addWidget(stop_);
  quit_button_ = new QPushButton("End run", this);
  quit_button_->setObjectName("quit");
  connect(quit_button_, &QPushButton::clicked, this, &MatchRunWindow::Quit);
  row->addWidget(quit_button_);
  column->addLayout(row);
  resize(560, 520);
  // While a game is played: its number and how long the run has taken.
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] {
    if (!running_.load()) return;
    const qint64 s = started_.elapsed() / 1000;
    status_->setText(QString("Game %1 in play, %2:%3 since the start%4")
                         .arg(games_played_.load() + 1)
                         .arg(s / 60)
                         .arg(s % 60, 2, 10, QChar('0'))
                         .arg(last_score_.isEmpty() ? QString() : "; last: " + last_score_));
  });
  timer->start();
}

MatchRunWindow::~MatchRunWindow() {
  quit_.store(true);
  if (driver_) driver_->StopEngineAndWait();
  driver_.reset();
  (void)openings_.Close();
  (void)games_.Close();
}

void MatchRunWindow::closeEvent(QCloseEvent* event) {
  // The window only hides: a run goes on until "End run".
  event->accept();
}

bool MatchRunWindow::Running() const {
  return running_.load();
}

bool MatchRunWindow::Start(std::string* error) {
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (running_.load()) return fail("a run is going on");
  if (!openings_.IsOpen() && !openings_.Open(setup_.openings, false).ok())
    return fail("cannot open " + setup_.openings);
  if (openings_.Size() < 1) return fail(setup_.openings + " holds no positions");
  if (!games_.IsOpen() && !games_.Open(setup_.games, false).ok() &&
      !games_.Create(setup_.games).ok())
    return fail("cannot open or create " + setup_.games);
  std::error_code ec;
  fs::create_directories(setup_.folder, ec);
  driver_ = std::make_unique<TEngineDriver>(
      TEngineOptions{.hash_megabytes = setup_.hash_megabytes, .threads = setup_.threads});
  quit_.store(false);
  run_next_flag_.store(run_next_->isChecked());
  games_played_.store(0);
  running_.store(true);
  started_.start();
  status_->setText(QString::fromStdString("Playing; round files in " + setup_.folder.string()));

  driver_->StartTool([this] {
    TMatchEnvironment env;
    env.driver = driver_.get();
    env.type = setup_.type;
    env.control = setup_.control;
    env.level = setup_.level;
    env.openings = openings_.Size();
    env.quit = &quit_;
    env.read_opening = [this](int n, TGame& g) { return openings_.ReadGame(n, false, g).ok(); };
    env.store_game = [this](TGame& g) { return games_.WriteGame(g, 0, true).ok(); };
    env.info = [this](const std::string& text) {
      games_played_.fetch_add(1);
      QMetaObject::invokeMethod(
          this, [this, t = QString::fromStdString(text)] { AfterGame(t); }, Qt::QueuedConnection);
    };
    try {
      if (setup_.tournament) {
        TEnginesTournSettings settings = setup_.tourn;
        settings.folder = setup_.folder;
        settings.run_next = [this](int) { return run_next_flag_.load() && !quit_.load(); };
        tourn_result_ = RunEnginesTourn(env, *setup_.reference, settings);
      } else {
        TEnginesMatchSettings settings = setup_.match;
        settings.folder = setup_.folder;
        RunEnginesMatch(env, *setup_.reference, settings);
      }
    } catch (const std::exception& e) {
      tourn_result_.error = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this] { RunEnded(); }, Qt::QueuedConnection);
  });
  return true;
}

void MatchRunWindow::StopMatch() {
  if (driver_) driver_->StopThinking();
}

void MatchRunWindow::Quit() {
  quit_.store(true);
  if (driver_) driver_->StopThinking();
}

void MatchRunWindow::AfterGame(const QString& text) {
  if (info) info(text);
  last_score_ = text;
  status_->setText(QString("Game %1: %2").arg(games_played_.load()).arg(text));
  RefreshTables();
  Q_EMIT GameFinished(games_played_.load());
}

void MatchRunWindow::RefreshTables() {
  if (setup_.tournament) {
    const int r = LastRound(setup_.folder, ".txt");
    const std::string table = ReadText(setup_.folder / ("Round" + std::to_string(r) + "tb.txt"));
    if (!table.empty()) table_text_->setPlainText(QString::fromLocal8Bit(table));
    return;
  }
  const auto rows = ReadMatchRounds(setup_.folder);
  results_->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const TMatchRoundRow& m = rows[static_cast<std::size_t>(i)];
    const int values[7] = {m.round,
                           m.candidate,
                           m.wins,
                           m.losses,
                           m.draws,
                           m.score,
                           m.out_of ? m.score * 100 / m.out_of : 0};
    for (int c = 0; c < 7; ++c) {
      QString text = QString::number(values[c]);
      if (c == 5) text += "/" + QString::number(m.out_of);
      results_->setItem(i, c, new QTableWidgetItem(text));
    }
  }
  const int r = LastRound(setup_.folder, ".txt");
  if (r > 0)
    table_text_->setPlainText(
        QString::fromLocal8Bit(ReadText(setup_.folder / ("Round" + std::to_string(r) + ".txt"))));
}

void MatchRunWindow::RunEnded() {
  running_.store(false);
  RefreshTables();
  if (setup_.tournament) {
    const auto& ranking = tourn_result_.ranking;
    results_->setRowCount(static_cast<int>(ranking.size()));
    for (int i = 0; i < static_cast<int>(ranking.size()); ++i) {
      const TCandidate& c = ranking[static_cast<std::size_t>(i)];
      results_->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
      results_->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(c.name)));
      results_->setItem(i, 2, new QTableWidgetItem(QString::number(c.score)));
    }
  }
  status_->setText(tourn_result_.error.empty()
                       ? QString("Finished after %1 games").arg(games_played_.load())
                       : QString::fromStdString(tourn_result_.error));
  stop_->setEnabled(false);
  quit_button_->setEnabled(false);
  (void)openings_.Close();
  (void)games_.Close();
  Q_EMIT Finished();
}

// ------------------------------------------------------ tournament set-up

TournamentDialog::TournamentDialog(TSession& session, QWidget* parent)
    : QDialog(parent), s_(session) {
  setObjectName("engines_tournament");
  setWindowTitle("Engines Tournament");
  open_name = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(
        this, title, QString::fromStdString((s_.folder / "Bases").string()), filter);
  };
  show_message = [this](const QString& text) {
    QMessageBox::information(this, windowTitle(), text);
  };
  auto* form = new QFormLayout(this);
  auto line_with_browse = [this, form](const char* name, const QString& label, auto on_browse) {
    auto* row = new QHBoxLayout();
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    auto* browse = new QPushButton("Browse", this);
    connect(browse, &QPushButton::clicked, this, on_browse);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    form->addRow(label, row);
    return edit;
  };
  const QString db_filter = "Kelvra Sundaven Database (*.KSD)";
  sortdb_ = line_with_browse("sortdb", "Sortition positions", [this, db_filter] {
    const QString f = open_name("Open database", db_filter);
    if (!f.isEmpty()) SetSortitionDb(f);
  });
  gmcnt_ = new QLabel(this);
  gmcnt_->setObjectName("gmcnt");
  form->addRow("", gmcnt_);
  maxg_ = new QSpinBox(this);
  maxg_->setObjectName("maxg");
  maxg_->setRange(0, 0);
  form->addRow("Games for  match:", maxg_);
  savedb_ = line_with_browse("savedb", "Save games to", [this, db_filter] {
    const QString f = open_name("Save To Database", db_filter);
    if (!f.isEmpty()) SetSaveDb(f);
  });
  auto spin = [this](const char* name, int lo, int hi, int value) {
    return NamedSpin(this, name, lo, hi, value);
  };
  total_ = spin("TotF", 2, 100, 20);
  form->addRow("Total functions", total_);
  best_ = spin("BestRnd", 1, 99, 1);
  form->addRow("Best in round", best_);
  engines_ = AddEngineList(this, form, s_.folder, 90,
                           [this](const QStringList& files) { AddEngines(files); });
  mutation_.AddTo(this, form);
  const TSetTime& st = s_.ctl.set_time;
  const int values[5] = {st.white_minutes, st.white_seconds, st.black_minutes, st.black_seconds,
                         st.moves};
  const char* names[5] = {"Wmin", "Wsec", "Bmin", "Bsec", "wmvs"};
  auto* times = new QHBoxLayout();
  for (int i = 0; i < 5; ++i) {
    time_[i] = spin(names[i], 0, TSetTime::kMaxField, values[i]);
    times->addWidget(time_[i]);
  }
  // White's minutes and seconds are copied to Black's.
  connect(time_[0], &QSpinBox::valueChanged, time_[2], &QSpinBox::setValue);
  connect(time_[1], &QSpinBox::valueChanged, time_[3], &QSpinBox::setValue);
  form->addRow("Time (W min, s, B min, s, moves)", times);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TournamentDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

bool TournamentDialog::SetSortitionDb(const QString& path) {
  TKelvraDB db;
  if (!db.Open(path.toStdString(), false).ok()) {
    show_message("Cannot open " + path);
    return false;
  }
  positions_ = db.Size();
  (void)db.Close();
  sortdb_->setText(path);
  gmcnt_->setText(QString::number(positions_) + " positions");
  maxg_->setRange(0, positions_);
  maxg_->setValue(positions_);
  return true;
}

bool TournamentDialog::SetSaveDb(const QString& path) {
  TKelvraDB db;
  const std::string p = path.toStdString();
  if (!db.Open(p, false).ok() && !db.Create(p).ok()) {
    show_message("Cannot open or create " + path);
    return false;
  }
  (void)db.Close();
  savedb_->setText(path);
  save_open_ = true;
  return true;
}

void TournamentDialog::AddEngines(const QStringList& files) {
  engines_->addItems(files);
  if (engines_->count() > 0) total_->setValue(std::max(2, engines_->count()));
}

void TournamentDialog::accept() {
  if (sortdb_->text().isEmpty() || !save_open_ || positions_ < 1) {
    show_message("Open databases!");
    return;
  }
  QDialog::accept();
}

TMatchRunSetup TournamentDialog::Setup() const {
  TMatchRunSetup r;
  r.tournament = true;
  r.openings = sortdb_->text().toStdString();
  r.games = savedb_->text().toStdString();
  r.folder = fs::path(r.games).parent_path();
  if (r.folder.empty()) r.folder = ".";
  TSetTime st;
  st.white_minutes = time_[0]->value();
  st.white_seconds = time_[1]->value();
  st.black_minutes = time_[2]->value();
  st.black_seconds = time_[3]->value();
  st.moves = time_[4]->value();
  r.control = SetTimeControl(st);
  r.tourn.total = total_->value();
  r.tourn.best = std::min(best_->value(), total_->value() - 1);
  r.tourn.games = maxg_->value();
  for (int i = 0; i < engines_->count(); ++i)
    r.tourn.engines.emplace_back(engines_->item(i)->text().toStdString());
  mutation_.CopyTo(r.tourn);
  r.tourn.seed = std::random_device{}();
  return r;
}

// ------------------------------------------------------------------ EvFtest

EvfuncTestWindow::EvfuncTestWindow(TSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session) {
  setObjectName("evftest");
  setWindowTitle("EvFtest");
  auto* form = new QFormLayout(this);
  positions_ = new QLineEdit(this);
  positions_->setObjectName("positions");
  auto* browse = new QPushButton("Browse", this);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(
        this, "Positions", QString::fromStdString((s_.folder / "Learn").string()),
        "Learning files (*.lrn);;All files (*)");
    if (!f.isEmpty()) positions_->setText(f);
  });
  auto* row = new QHBoxLayout();
  row->addWidget(positions_, 1);
  row->addWidget(browse);
  form->addRow("Positions file", row);
  folder_ =
      new QLineEdit(QString::fromStdString((s_.folder / "EvalFunc" / "genet").string()), this);
  folder_->setObjectName("folder");
  form->addRow("Output folder", folder_);
  engines_ = AddEngineList(this, form, s_.folder, 80, [this](const QStringList& files) {
    engines_->addItems(files);
    if (engines_->count() > 0) total_->setValue(std::max(2, engines_->count()));
  });
  auto spin = [this](const char* name, int lo, int hi, int value) {
    return NamedSpin(this, name, lo, hi, value);
  };
  total_ = spin("TotF", 2, 100, 20);
  form->addRow("Total functions", total_);
  best_ = spin("BestRnd", 1, 99, 1);
  form->addRow("Best in round", best_);
  shift_ = spin("EvalShift", 0, 32000, 0);
  form->addRow("Eval shift", shift_);
  mutation_.AddTo(this, form);
  run_next_ = new QCheckBox("Run next genetics functions", this);
  run_next_->setObjectName("RunNext");
  connect(run_next_, &QCheckBox::toggled, this, [this](bool on) { run_next_flag_.store(on); });
  form->addRow(run_next_);
  auto* buttons = new QHBoxLayout();
  run_ = new QPushButton("EvFunc Test", this);
  run_->setObjectName("run");
  connect(run_, &QPushButton::clicked, this, &EvfuncTestWindow::RunTest);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  connect(cancel, &QPushButton::clicked, this, &EvfuncTestWindow::Cancel);
  buttons->addWidget(run_);
  buttons->addWidget(cancel);
  form->addRow(buttons);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("memo");
  memo_->setReadOnly(true);
  memo_->setMinimumHeight(160);
  form->addRow(memo_);
  auto* timer = new QTimer(this);
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, &EvfuncTestWindow::Poll);
  timer->start();
}

EvfuncTestWindow::~EvfuncTestWindow() {
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
}

void EvfuncTestWindow::Cancel() {
  cancel_.store(true);
}

void EvfuncTestWindow::RunTest() {
  if (Running()) return;
  TEvfuncTestSettings settings;
  settings.positions = positions_->text().toStdString();
  settings.folder = folder_->text().toStdString();
  settings.type = s_.Type();
  settings.total = total_->value();
  settings.best = std::min(best_->value(), total_->value() - 1);
  settings.eval_shift = shift_->value();
  for (int i = 0; i < engines_->count(); ++i)
    settings.engines.emplace_back(engines_->item(i)->text().toStdString());
  mutation_.CopyTo(settings);
  settings.seed = std::random_device{}();
  settings.cancel = &cancel_;
  settings.run_next = [this](int) { return run_next_flag_.load() && !cancel_.load(); };
  settings.progress = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  };
  std::error_code ec;
  fs::create_directories(settings.folder, ec);
  auto reference = std::make_shared<TEngineParams>(s_.Params());
  cancel_.store(false);
  run_next_flag_.store(run_next_->isChecked());
  done_.store(false);
  run_->setEnabled(false);
  memo_->clear();
  worker_ = std::thread([this, settings, reference] {
    TEvfuncTestResult r;
    try {
      r = RunEvfuncTest(*reference, settings);
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    std::lock_guard lock(mutex_);
    result_ = std::move(r);
    done_.store(true);
  });
}

void EvfuncTestWindow::Poll() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(lines_);
  }
  for (const auto& l : lines) memo_->appendPlainText(QString::fromStdString(l));
  if (!done_.exchange(false)) return;
  if (worker_.joinable()) worker_.join();
  if (!result_.error.empty()) memo_->appendPlainText(QString::fromStdString(result_.error));
  for (std::size_t k = 0; k < result_.ranking.size(); ++k)
    memo_->appendPlainText(QString("%1.%2 = %3")
                               .arg(k + 1)
                               .arg(QString::fromStdString(result_.ranking[k].first))
                               .arg(result_.ranking[k].second));
  run_->setEnabled(true);
  Q_EMIT Finished();
}

}  // namespace kelvra::gui
