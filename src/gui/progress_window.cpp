/*
 * A modal dialog that runs a job on a worker thread while the window thread shows its progress.
 * The job's reporter stores its text and counts under the mutex. A 50 ms timer copies them to the
 * label, gauge and estimate, and closes the dialog once the worker has set finished_. Cancel only
 * raises the flag that the job reads through TDbProgress, so the window stays up until the job
 * returns.
 */
#include "gui/progress_window.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <thread>

#include "db/db_view.h"

namespace kelvra::gui {

std::function<void(ProgressWindow*)> ProgressWindow::on_shown;

ProgressWindow::ProgressWindow(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  auto* box = new QVBoxLayout(this);
  text_ = new QLabel(text, this);
  gauge_ = new QProgressBar(this);
  // The gauge counts tenths of a percent.
  gauge_->setRange(0, 1000);
  gauge_->setValue(0);
  estimate_ = new QLabel(QString::fromStdString(EstimateText(0, 0, 0)), this);
  cancel_ = new QPushButton("Cancel", this);
  box->addWidget(text_);
  box->addWidget(gauge_);
  box->addWidget(estimate_);
  box->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
  setMinimumWidth(360);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &ProgressWindow::Poll);
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::reject() {
  // Does not close the dialog. Poll closes it once the work has returned, with the Rejected
  // result.
  cancel_flag_ = true;
  cancel_->setEnabled(false);
}

void ProgressWindow::Poll() {
  std::string text;
  std::int64_t done = 0, total = 0;
  {
    std::lock_guard lock(mutex_);
    // Copies under the lock, then updates the widgets outside it.
    text = report_text_;
    done = done_;
    total = total_;
  }
  if (!text.empty()) text_->setText(QString::fromLocal8Bit(text.c_str()));
  // done 250 of 1000 sets the gauge to 250; done beyond total is clamped; a total of 0 leaves the
  // gauge as it was.
  if (total > 0) gauge_->setValue(static_cast<int>(1000 * std::min(done, total) / total));
  estimate_->setText(QString::fromStdString(
      EstimateText(QDateTime::currentMSecsSinceEpoch() - started_ms_, done, total)));
  if (on_poll) on_poll();
  if (finished_) QDialog::done(cancel_flag_ ? QDialog::Rejected : QDialog::Accepted);
}

bool ProgressWindow::Run(const std::function<void(const TDbProgress&)>& work) {
  TDbProgress progress;
  // The work reads the same atomic that Cancel, Esc and the close box raise.
  progress.cancel = &cancel_flag_;
  progress.report = [this](std::string_view text, std::int64_t done, std::int64_t total) {
    std::lock_guard lock(mutex_);
    report_text_.assign(text);
    done_ = done;
    total_ = total;
  };
  started_ms_ = QDateTime::currentMSecsSinceEpoch();
  // Reset so that a second Run starts clean.
  finished_ = false;
  failure_.clear();
  show();
  if (on_shown) on_shown(this);
  // Captures by reference: progress, work and the members stay alive because join waits for the
  // thread before Run returns.
  std::thread worker([&] {
    // A failure of the work ends it and is told by the caller; it never
    // takes the program down.
    try {
      work(progress);
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "unknown error";
    }
    finished_ = true;
  });
  timer_->start();
  // exec returns only after Poll sees finished_, so the join that follows waits very little.
  exec();
  worker.join();
  timer_->stop();
  return !cancel_flag_ && failure_.empty();
}

bool RunWithProgress(QWidget* parent, const QString& title, const QString& text,
                     const std::function<void(const TDbProgress&)>& work, std::string* failure) {
  ProgressWindow window(parent, title, text);
  const bool done = window.Run(work);
  // Empty when the work did not throw.
  if (failure) *failure = window.Failure();
  return done;
}

}  // namespace kelvra::gui
