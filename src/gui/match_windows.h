#pragma once

// The windows of the engine tuning tools: the run window of "Engines Match"
// and "Engines Tourn" (its own engine on its own thread, the score after
// every game, the result table and the cross table of the round), the
// "Engines Tournament" set-up window and the "EvFtest" window of "Test
// evfunc genet".

#include <QDialog>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/database.h"
#include "match/match.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvra::gui {

class TSession;

// The breeding controls of both tuning windows: the stage to mutate, static
// and dynamic terms, the name prefix of the new parameter files.
struct TMutationControls {
  QComboBox* stage = nullptr;
  QCheckBox* static_terms = nullptr;
  QCheckBox* dynamic_terms = nullptr;
  QLineEdit* prefix = nullptr;

  void AddTo(QWidget* owner, QFormLayout* form);
  // Into the tournament's or the evaluation test's settings.
  template <class TSettingsOf>
  void CopyTo(TSettingsOf& settings) const;
};

// What a run plays with.
struct TMatchRunSetup {
  bool tournament = false;       // "Engines Tourn", else "Engines Match"
  std::string openings;          // database of start positions
  std::string games;             // database the games are appended to (opened or created)
  std::filesystem::path folder;  // round files and candidates
  std::uint8_t type = 1;
  TTimeControl control{};
  int level = kLevelGrandmaster;
  std::int64_t hash_megabytes = 64;
  int threads = 1;
  std::shared_ptr<const TEngineParams> reference;
  TEnginesMatchSettings match;
  TEnginesTournSettings tourn;  // run_next is the window's "Run next" box
};

class MatchRunWindow : public QWidget {
  Q_OBJECT
 public:
  MatchRunWindow(TMatchRunSetup setup, QWidget* parent = nullptr);
  ~MatchRunWindow() override;

  // Opens the databases and starts the run on the window's engine thread;
  // false with the reason when a database does not open.
  bool Start(std::string* error);
  // STOP!: the match (or pair) being played ends quickly without score.
  void StopMatch();
  // Ends the whole run after the game in progress.
  void Quit();
  bool Running() const;
  int GamesPlayed() const { return games_played_.load(); }

  QTableWidget* Results() { return results_; }
  QPlainTextEdit* TableText() { return table_text_; }
  QCheckBox* RunNext() { return run_next_; }
  QLabel* Status() { return status_; }

  // The text after every game ("+w-l=d (p%)"), for the main window's info panel.
  std::function<void(const QString&)> info;

 Q_SIGNALS:
  void GameFinished(int games);
  void Finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AfterGame(const QString& text);
  void RunEnded();
  void RefreshTables();

  TMatchRunSetup setup_;
  std::unique_ptr<TEngineDriver> driver_;
  TKelvraDB openings_, games_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> run_next_flag_{true};
  std::atomic<int> games_played_{0};
  std::atomic<bool> running_{false};
  TEnginesTournResult tourn_result_;
  QElapsedTimer started_;
  QString last_score_;
  QLabel* status_ = nullptr;
  QTableWidget* results_ = nullptr;
  QPlainTextEdit* table_text_ = nullptr;
  QCheckBox* run_next_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* quit_button_ = nullptr;
};

// The rows of "Engines Match" round files: per candidate of each round its
// wins, losses, draws and score out of the most ("function i" blocks).
struct TMatchRoundRow {
  int round = 0, candidate = 0, wins = 0, losses = 0, draws = 0, score = 0, out_of = 0;
};
std::vector<TMatchRoundRow> ReadMatchRounds(const std::filesystem::path& folder);

// "Engines Tournament": the set-up of a tournament. On "Ok" with both
// databases open, Setup() holds the run.
class TournamentDialog : public QDialog {
  Q_OBJECT
 public:
  TournamentDialog(TSession& session, QWidget* parent = nullptr);

  // Opens the start-position database and shows its size.
  bool SetSortitionDb(const QString& path);
  // Opens or creates the database of the games.
  bool SetSaveDb(const QString& path);
  void AddEngines(const QStringList& files);
  // The run, after accept().
  TMatchRunSetup Setup() const;

  std::function<QString(const QString& title, const QString& filter)> open_name;
  std::function<void(const QString&)> show_message;

  QLabel* PositionCount() { return gmcnt_; }
  QSpinBox* GamesForMatch() { return maxg_; }
  QSpinBox* Total() { return total_; }
  QSpinBox* Best() { return best_; }
  QListWidget* Engines() { return engines_; }

  void accept() override;

 private:
  TSession& s_;
  QLineEdit* sortdb_ = nullptr;
  QLineEdit* savedb_ = nullptr;
  QLabel* gmcnt_ = nullptr;
  QSpinBox* maxg_ = nullptr;
  QSpinBox* total_ = nullptr;
  QSpinBox* best_ = nullptr;
  QListWidget* engines_ = nullptr;
  TMutationControls mutation_;
  QSpinBox* time_[5] = {};  // Wmin, Wsec, Bmin, Bsec, wmvs
  int positions_ = 0;
  bool save_open_ = false;
};

// "EvFtest": parameter sets scored on stored positions, on a worker thread.
class EvfuncTestWindow : public QWidget {
  Q_OBJECT
 public:
  EvfuncTestWindow(TSession& session, QWidget* parent = nullptr);
  ~EvfuncTestWindow() override;

  void RunTest();
  void Cancel();
  bool Running() const { return worker_.joinable(); }
  const TEvfuncTestResult& Result() const { return result_; }

  QLineEdit* PositionsFile() { return positions_; }
  QLineEdit* Folder() { return folder_; }
  QSpinBox* Total() { return total_; }
  QSpinBox* Best() { return best_; }
  QCheckBox* RunNext() { return run_next_; }
  QPlainTextEdit* Memo() { return memo_; }

 Q_SIGNALS:
  void Finished();

 private:
  void Poll();

  TSession& s_;
  QLineEdit* positions_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QListWidget* engines_ = nullptr;
  QSpinBox* total_ = nullptr;
  QSpinBox* best_ = nullptr;
  QSpinBox* shift_ = nullptr;
  TMutationControls mutation_;
  QCheckBox* run_next_ = nullptr;
  QPushButton* run_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> run_next_flag_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  TEvfuncTestResult result_;
};

}  // namespace kelvra::gui
