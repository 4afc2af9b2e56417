#pragma once

// The shared progress window of the long database commands: a title, a
// text, a gauge, the estimated time left and a Cancel button. The work runs
// on a worker thread; the window thread keeps painting and answering.

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "db/db_list.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvra::gui {

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  ProgressWindow(QWidget* parent, const QString& title, const QString& text);
  ~ProgressWindow() override;

  // Runs `work` on a worker thread with a progress reporter whose Cancel
  // flag the button raises; returns when the work has returned. True when
  // it was neither cancelled nor failed.
  bool Run(const std::function<void(const TDbProgress&)>& work);

  QPushButton* CancelButton() { return cancel_; }
  QProgressBar* Gauge() { return gauge_; }
  QLabel* TextLabel() { return text_; }
  bool Cancelled() const { return cancel_flag_.load(); }
  // Why the work failed (an exception's text); empty when it did not.
  const std::string& Failure() const { return failure_; }
  // Called on the window thread at every look at the work's progress.
  std::function<void()> on_poll;

  // Called with every progress window once it shows, before the work
  // starts (tests press Cancel).
  static std::function<void(ProgressWindow*)> on_shown;

 protected:
  void reject() override;  // Esc and the close box cancel; the work ends the window

 private:
  void Poll();

  QLabel* text_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QLabel* estimate_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  std::atomic<bool> cancel_flag_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  std::string report_text_;
  std::string failure_;
  std::int64_t done_ = 0, total_ = 0;
  std::int64_t started_ms_ = 0;
};

// A progress window over `parent` running `work`; true when it was neither
// cancelled nor failed. `failure` receives an exception's text.
bool RunWithProgress(QWidget* parent, const QString& title, const QString& text,
                     const std::function<void(const TDbProgress&)>& work,
                     std::string* failure = nullptr);

}  // namespace kelvra::gui
