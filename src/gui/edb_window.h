#pragma once

// The endgame database generator's window "EDB1": the game type, the full
// run up to a number of pieces or a partial run of one material split, the
// kind of files, the workers and the three stage boxes. A run goes on a
// worker thread; its log lines fill the memo, its progress line shows
// under it and Cancel stops it after the slice pair in work. The slice
// pairs that a run finished are skipped by the next one, so a new run
// carries on where a cancelled one stopped.

#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "endgame/edb_gen.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace kelvra::gui {

class TSession;

class EdbWindow : public QWidget {
  Q_OBJECT
 public:
  EdbWindow(TSession& session, QWidget* parent = nullptr);
  ~EdbWindow() override;

  // "Generate" beside "Full EDB" and beside "Part".
  void GenerateFull();
  void GeneratePart();
  // Button2: the file names of ed/International/wdl in list.txt.
  void ListInternational();
  void Cancel();
  bool Running() const { return worker_.joinable(); }
  const TEdbGenResult& LastResult() const { return result_; }

  QComboBox* TypeBox() { return gtype_; }
  QSpinBox* FullCount() { return cnt_; }
  QSpinBox* PartWhite() { return w_; }
  QSpinBox* PartBlack() { return b_; }
  QCheckBox* Ranged() { return rng_; }
  QSpinBox* Threads() { return threads_; }
  QCheckBox* GenerateBox() { return generate_; }
  QCheckBox* CompressBox() { return compress_; }
  QCheckBox* SkipResCntBox() { return skip_res_cnt_; }
  QPlainTextEdit* Memo() { return memo_; }
  QLabel* ProgressLine() { return progress_; }
  QPushButton* CancelButton() { return cancel_button_; }

  // Error lines are shown in a message box as well; tests replace it.
  std::function<void(const QString&)> show_error;
  // After every slice pair (on the window thread): positions done and total.
  std::function<void(std::uint64_t done, std::uint64_t total)> advanced;

 Q_SIGNALS:
  void Finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start(bool full);
  void Poll();
  void Done();
  std::uint8_t SelectedType() const;

  TSession& s_;
  QComboBox* gtype_ = nullptr;
  QSpinBox* cnt_ = nullptr;
  QSpinBox* w_ = nullptr;
  QSpinBox* b_ = nullptr;
  QCheckBox* rng_ = nullptr;
  QSpinBox* threads_ = nullptr;
  QCheckBox* generate_ = nullptr;
  QCheckBox* compress_ = nullptr;
  QCheckBox* skip_res_cnt_ = nullptr;
  QWidget* controls_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QLabel* progress_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer* timer_ = nullptr;

  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;  // guards the fields below while the worker runs
  std::vector<std::string> pending_lines_;
  std::string progress_line_;
  std::uint64_t advance_done_ = 0, advance_total_ = 0;
  bool advance_new_ = false;
  TEdbGenResult result_;
};

}  // namespace kelvra::gui
