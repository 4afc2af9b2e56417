/*
 * Builds the window of the endgame database generator and runs one generation at a time on a
 * worker thread. Start reads the controls into a TEdbGenOptions. The options' log, progress and
 * advance callbacks run on the worker and only store their data under mutex_. A 100 ms timer calls
 * Poll on the window thread, which moves that data into the memo and the progress label. When the
 * worker sets done_, Poll calls Done, which joins the thread, collects the last lines and
 * re-enables the controls; Cancel only raises the cancel_ flag that the generator receives through
 * the options.
 */
#include "gui/edb_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "endgame/edb_file.h"
#include "game/notation.h"
#include "gui/session.h"
#include "io/file.h"
#include "rules/game_types.h"

namespace kelvra::gui {

namespace fs = std::filesystem;

EdbWindow::EdbWindow(TSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session) {
  setObjectName("edb1");
  setWindowTitle("EDB1");
  auto* column = new QVBoxLayout(this);
  // Every input is a child of controls_, so disabling this one widget during a run locks all
  // settings, while the Cancel button, placed outside it, stays usable.
  controls_ = new QWidget(this);
  auto* grid = new QGridLayout(controls_);
  grid->setContentsMargins(0, 0, 0, 0);
  auto spin = [this](const char* name, int lo, int hi, int value) {
    auto* s = new QSpinBox(controls_);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
  };
  auto check = [this](const char* name, const char* text, bool on) {
    auto* c = new QCheckBox(text, controls_);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
  };
  gtype_ = new QComboBox(controls_);
  gtype_->setObjectName("gtype");
  gtype_->addItem("");  // the blank first item stands for Russian
  // Item i holds game type i for i from 1 to kGameTypeCount, which lets SelectedType use the index
  // as the type number.
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
    gtype_->addItem(QString("%1 %2 ").arg(t).arg(
        QString::fromLatin1(GameTypeName[t].data(), static_cast<int>(GameTypeName[t].size()))));
  gtype_->setCurrentIndex(1);
  grid->addWidget(new QLabel("Game", controls_), 0, 0);
  grid->addWidget(gtype_, 0, 1, 1, 3);

  cnt_ = spin("cnt", 2, 10, 2);
  auto* full = new QPushButton("Generate", controls_);
  full->setObjectName("Button1");
  connect(full, &QPushButton::clicked, this, &EdbWindow::GenerateFull);
  grid->addWidget(new QLabel("Full EDB", controls_), 1, 0);
  grid->addWidget(cnt_, 1, 1);
  grid->addWidget(full, 1, 3);

  w_ = spin("w", 0, 10, 0);
  b_ = spin("b", 0, 10, 0);
  auto* part = new QPushButton("Generate", controls_);
  part->setObjectName("Button4");
  connect(part, &QPushButton::clicked, this, &EdbWindow::GeneratePart);
  grid->addWidget(new QLabel("Part", controls_), 2, 0);
  grid->addWidget(w_, 2, 1);
  grid->addWidget(b_, 2, 2);
  grid->addWidget(part, 2, 3);

  rng_ = check("rng", "Ranged", false);
  threads_ = spin("SpinEdit1", 1, 16, 1);
  grid->addWidget(rng_, 3, 0);
  grid->addWidget(new QLabel("Threads", controls_), 3, 1);
  grid->addWidget(threads_, 3, 2);

  generate_ = check("Generate", "Generate", true);
  compress_ = check("Compress", "Compress", true);
  skip_res_cnt_ = check("SkipResCnt", "SkipResCnt", false);
  grid->addWidget(generate_, 4, 0);
  grid->addWidget(compress_, 4, 1);
  grid->addWidget(skip_res_cnt_, 4, 2);
  auto* list = new QPushButton("List", controls_);
  list->setObjectName("Button2");
  connect(list, &QPushButton::clicked, this, &EdbWindow::ListInternational);
  grid->addWidget(list, 4, 3);
  column->addWidget(controls_);

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("memo");
  memo_->setReadOnly(true);
  memo_->setMinimumSize(520, 260);
  column->addWidget(memo_, 1);
  auto* bottom = new QHBoxLayout();
  progress_ = new QLabel(this);
  progress_->setObjectName("progress");
  bottom->addWidget(progress_, 1);
  cancel_button_ = new QPushButton("Cancel", this);
  cancel_button_->setObjectName("cancel");
  cancel_button_->setEnabled(false);
  connect(cancel_button_, &QPushButton::clicked, this, &EdbWindow::Cancel);
  bottom->addWidget(cancel_button_);
  column->addLayout(bottom);

  // Start starts the timer and Done stops it, so polling happens only while a run is active.
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &EdbWindow::Poll);

  show_error = [this](const QString& text) { QMessageBox::warning(this, "EDB1", text); };
}

// The worker's callbacks write into this object's fields, so the thread is told to stop and joined
// before any member is destroyed.
EdbWindow::~EdbWindow() {
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
}

void EdbWindow::closeEvent(QCloseEvent* event) {
  // Closing hides the window; a run goes on and can be watched again.
  event->accept();
}

std::uint8_t EdbWindow::SelectedType() const {
  const int i = gtype_->currentIndex();
  // Index 0 (the blank item) and -1 (no selection) both give type 1; any other index is the type
  // itself, e.g. index 4 gives type 4.
  return static_cast<std::uint8_t>(i <= 0 ? 1 : i);
}

void EdbWindow::GenerateFull() {
  Start(true);
}
void EdbWindow::GeneratePart() {
  Start(false);
}

void EdbWindow::Cancel() {
  cancel_.store(true);
}

void EdbWindow::ListInternational() {
  // Each call resolves one folder name below the program folder, matching names without regard to
  // case.
  const fs::path folder =
      ChildNoCase(ChildNoCase(ChildNoCase(s_.folder, "ed"), "International"), "wdl");
  std::vector<std::string> names;
  // With the error_code overloads, a missing or unreadable folder ends the loop quietly, and
  // list.txt is then written empty.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
  // Names are sorted by byte value, and each line ends with CR LF.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& n : names) text += n + "\r\n";
  if (!io::WriteFileAtomic(s_.folder / "list.txt", text).ok())
    show_error("Cannot write " + QString::fromStdString((s_.folder / "list.txt").string()));
}

void EdbWindow::Start(bool full) {
  // Running stays true until Done joins the worker, so a second click during a run does nothing.
  if (Running()) return;
  const std::uint8_t type = SelectedType();
  TEdbGenOptions o;
  o.type = type;
  o.root = EdbRoot(s_.settings.Text(TSetting::EDPath), s_.folder);
  o.mtw = rng_->isChecked();
  o.threads = threads_->value();
  o.generate = generate_->isChecked();
  o.compress = compress_->isChecked();
  o.skip_res_cnt = skip_res_cnt_->isChecked();
  o.log_folder = s_.folder;
  // The generator watches the same atomic that Cancel sets.
  o.cancel = &cancel_;
  // Square names follow the type chosen for this run, which is captured by value.
  o.square_name = [type](int square) { return SquareName(square, type, true); };
  // These three callbacks run on the worker thread and only store data under mutex_ for Poll to
  // pick up.
  o.on_log = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    pending_lines_.push_back(line);
  };
  o.on_progress = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    progress_line_ = line;
  };
  o.on_advance = [this](std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    advance_done_ = done;
    advance_total_ = total;
    advance_new_ = true;
  };
  int w = w_->value(), b = b_->value();
  // The larger count goes first: w 2 and b 5 are passed as 5 and 2.
  if (w < b) std::swap(w, b);
  const int cnt = cnt_->value();
  // Both flags are cleared before the thread exists, so a Cancel from the last run does not stop
  // this one and Poll does not see a stale finish; for the same reason result_ can be reset
  // without the lock.
  cancel_.store(false);
  done_.store(false);
  result_ = {};
  controls_->setEnabled(false);
  cancel_button_->setEnabled(true);
  progress_->clear();
  // The lambda holds its own copy of the options; an exception from the generator becomes a failed
  // result carrying its text, where an uncaught one would end the program.
  worker_ = std::thread([this, o, full, cnt, w, b] {
    TEdbGenResult r;
    try {
      r = full ? EdbGenerateAll(o, cnt) : EdbGeneratePart(o, w, b);
    } catch (const std::exception& e) {
      r.ok = false;
      r.message = e.what();
    }
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(r);
    }
    // done_ is set only after result_ is stored, so Done reads a complete result.
    done_.store(true);
  });
  timer_->start();
}

void EdbWindow::Poll() {
  std::vector<std::string> lines;
  std::string progress;
  bool advance = false;
  std::uint64_t done = 0, total = 0;
  {
    std::lock_guard lock(mutex_);
    // Swapping takes every queued line at once and leaves the shared vector empty, which keeps the
    // time spent under the lock short.
    lines.swap(pending_lines_);
    progress = progress_line_;
    advance = std::exchange(advance_new_, false);
    done = advance_done_;
    total = advance_total_;
  }
  for (const auto& l : lines) memo_->appendPlainText(QString::fromStdString(l));
  // The count line appears only when new counts arrived and the total is above zero; for example,
  // 250 of 1000 gives "250 / 1000 positions (25.00%)".
  if (advance && total > 0)
    progress_->setText(
        QString("%1 / %2 positions (%3%)")
            .arg(done)
            .arg(total)
            .arg(100.0 * static_cast<double>(done) / static_cast<double>(total), 0, 'f', 2));
  // A non-empty progress line from the generator is set after the count text and so replaces it.
  if (!progress.empty()) progress_->setText(QString::fromStdString(progress));
  if (advance && advanced) advanced(done, total);
  // exchange resets the flag, so Done runs once per run.
  if (done_.exchange(false)) Done();
}

void EdbWindow::Done() {
  timer_->stop();
  if (worker_.joinable()) worker_.join();
  // Lines queued between the last swap and the end of the worker are read only here, after the
  // join.
  Poll();  // the last lines
  controls_->setEnabled(true);
  cancel_button_->setEnabled(false);
  // A cancelled run is reported as cancelled and never as an error, whatever result_ says.
  if (cancel_.load()) {
    memo_->appendPlainText(
        "Cancelled: the finished slice pairs are kept; Generate goes on with "
        "the rest.");
  } else if (!result_.ok) {
    memo_->appendPlainText(QString::fromStdString(result_.message));
    if (show_error) show_error(QString::fromStdString(result_.message));
  }
  // Finished is emitted for every run that ends, whether it was cancelled, failed or succeeded.
  Q_EMIT Finished();
}

}  // namespace kelvra::gui
