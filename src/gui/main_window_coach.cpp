// The main window's "Coach" menu: "Extended analysis", "Game analysis ",
// "Autoplay", the evaluation graph of an analysed game and the parameter
// editor. A game analysis or autoplay runs as a job on the engine's thread
// over a copy of the game; the job hands a copy back after every move and
// a 100 ms timer shows it, so the window never waits on the engine.

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>
#include <optional>

#include "gui/coach_dialogs.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/param_editor.h"
#include "play/engine_game.h"

namespace kelvra::gui {

struct MainWindow::TCoachJob {
  std::mutex m;
  bool analysis = true;  // else autoplay
  int slot = 0;
  std::optional<TGame> game;  // the newest copy, not yet shown
  int done = 0, total = 0;
  bool finished = false;
  std::vector<TEvalPoint> points;
  TTimeControl clock{};
  std::string end_message;
};

void MainWindow::BuildCoachMenu(QMenu* coach) {
  QAction* extended = coach->addAction(T(42));
  extended->setCheckable(true);
  connect(extended, &QAction::triggered, this, &MainWindow::ExtendedCommand);
  // Enabled only in analysis mode, and showing the mode's state.
  connect(coach, &QMenu::aboutToShow, this, [this, extended] {
    extended->setEnabled(s_.ctl.modes.analysis);
    extended->setChecked(s_.ctl.modes.extended);
  });
  connect(coach->addAction(T(32) + " "), &QAction::triggered, this,
          &MainWindow::GameAnalysisCommand);
  connect(coach->addAction("Autoplay"), &QAction::triggered, this,
          &MainWindow::EngineAutoplayCommand);
  coach->addSeparator();
  connect(coach->addAction("Evaluation graph"), &QAction::triggered, this,
          &MainWindow::ShowGameGraph);
  connect(coach->addAction("EVFuncEdit"), &QAction::triggered, this, &MainWindow::ShowParamEditor);
}

void MainWindow::GameAnalysisCommand() {
  if (CoachRunning()) return;
  GameAnalysisDialog d(s_, analysis_settings_, show_message, this);
  if (d.exec() != QDialog::Accepted) return;
  analysis_settings_ = d.Settings();
  StartGameAnalysis(analysis_settings_);
}

void MainWindow::StartGameAnalysis(const TGameAnalysisSettings& settings) {
  if (CoachRunning() || MainLineLength(s_.Game()) == 0) return;
  s_.engine->StopAndWait();
  auto job = std::make_shared<TCoachJob>();
  job->slot = s_.CurrentSlot();
  job->total = AnalysisWork(s_.Game(), settings);
  coach_job_ = job;
  s_.ctl.modes.game_analysis = true;
  if (graph_) graph_->SetPoints({});

  TAnalysisWords words{s_.Text(60), s_.Text(24), s_.Text(61)};
  const TEngineParams params = s_.Params();
  s_.engine->RunJob([job, game = s_.Game(), settings, words, params](TEngineDriver& d) mutable {
    TGameAnalysisHooks hooks;
    hooks.stop = [&d] { return d.StopRequested(); };
    std::vector<TEvalPoint> points;
    hooks.scored = [&](int x, int score) { points.push_back({HalfMovesTo(game, x), score}); };
    hooks.progress = [&](const TGame& g, int done) {
      const std::lock_guard lock(job->m);
      job->game = g;
      job->done = done;
      job->points = points;
    };
    AnalyseGame(game, settings, EngineNodeSearch(d, params), words, hooks);
    const std::lock_guard lock(job->m);
    job->game = game;
    job->points = points;
    job->finished = true;
  });
  WatchCoachJob();
}

void MainWindow::EngineAutoplayCommand() {
  if (CoachRunning()) return;
  s_.engine->StopAndWait();
  SetPlayMode(true);
  ShowSetTimeWindow();
  StartEngineAutoplay();
}

void MainWindow::StartEngineAutoplay() {
  if (CoachRunning()) return;
  s_.engine->StopAndWait();
  auto job = std::make_shared<TCoachJob>();
  job->analysis = false;
  job->slot = s_.CurrentSlot();
  job->clock = s_.ctl.time;
  coach_job_ = job;
  const TEngineParams params = s_.Params();
  const int level = kLevelItems[static_cast<std::size_t>(s_.ctl.level_item)].depth;
  s_.engine->RunJob([job, game = s_.Game(), params, level](TEngineDriver& d) mutable {
    TTimeControl clock = job->clock;
    std::string message;
    PlayEngineGame(
        d, game, params, params, false, clock, level,
        [&message](const TGameEnd& end) { message = end.message; },
        [&](const TGame& g) {
          const std::lock_guard lock(job->m);
          job->game = g;
          job->clock = clock;
        });
    game.Modified = true;
    const std::lock_guard lock(job->m);
    job->game = game;
    job->clock = clock;
    job->end_message = message;
    job->finished = true;
  });
  WatchCoachJob();
}

// The job runs on the engine's thread; the window polls it for progress.
void MainWindow::WatchCoachJob() {
  RefreshStopButton();
  if (!coach_timer_) {
    coach_timer_ = new QTimer(this);
    connect(coach_timer_, &QTimer::timeout, this, &MainWindow::CoachPoll);
  }
  coach_timer_->start(100);
}

void MainWindow::CoachPoll() {
  const std::shared_ptr<TCoachJob> job = coach_job_;
  if (!job) {
    if (coach_timer_) coach_timer_->stop();
    return;
  }
  std::optional<TGame> game;
  bool finished = false;
  std::vector<TEvalPoint> points;
  int done = 0;
  TTimeControl clock{};
  std::string message;
  {
    const std::lock_guard lock(job->m);
    game = std::exchange(job->game, std::nullopt);
    finished = job->finished;
    points = job->points;
    done = job->done;
    clock = job->clock;
    message = job->end_message;
  }
  // The job's copy replaces the game it started from, as long as that game
  // is still the one shown.
  if (game && s_.CurrentSlot() == job->slot) {
    const bool closed = s_.Game().Closed;
    s_.Game() = std::move(*game);
    s_.Game().Closed = closed;
    AfterPositionChange();
  }
  if (job->analysis) {
    if (graph_) graph_->SetPoints(points);
    info_panel_->setText(T(32) + ": " + QString::number(done) + "/" + QString::number(job->total));
  } else {
    s_.ctl.time = clock;
    clock_label_->setText(U(kelvra::ClockLabel(clock)));
  }
  if (!finished) return;

  coach_timer_->stop();
  coach_job_.reset();
  if (job->analysis) {
    s_.ctl.modes.game_analysis = false;
    if (s_.CurrentSlot() == job->slot) s_.Game().Modified = true;
    ShowEvalGraph();
    if (graph_) graph_->SetPoints(points);
  } else if (!message.empty()) {
    info_panel_->setText(U(message));
  }
  RefreshStopButton();
  AfterPositionChange();
}

void MainWindow::ShowEvalGraph() {
  if (!graph_window_) {
    auto* w = new QDialog(this);
    w->setWindowTitle("Evaluation graph");
    auto* layout = new QVBoxLayout(w);
    graph_ = new EvalGraph(w);
    layout->addWidget(graph_);
    connect(graph_, &EvalGraph::PlyClicked, this, &MainWindow::GraphClicked);
    w->resize(520, 220);
    graph_window_ = w;
  }
  graph_window_->show();
  graph_window_->raise();
}

void MainWindow::ShowGameGraph() {
  ShowEvalGraph();
  // A game played by the engines carries its scores in the move comments;
  // without them the graph keeps what the last game analysis drew.
  const std::vector<TPlyScore> scores = CommentScores(s_.Game());
  if (scores.empty()) return;
  std::vector<TEvalPoint> points;
  points.reserve(scores.size());
  for (const TPlyScore& p : scores) points.push_back({p.ply, p.white_score});
  graph_->SetPoints(std::move(points));
  graph_->SetCurrentPly(HalfMovesTo(s_.Game(), s_.Game().CurMovPos));
}

void MainWindow::GraphClicked(int ply) {
  // The half-move counts along the main line.
  const TGame& g = s_.Game();
  int node = 0;
  for (int i = 0; i < ply; ++i) {
    const std::vector<int> next = GetChildren(g, node);
    if (next.empty()) break;
    node = next.front();
  }
  NavigateTo(node);
}

void MainWindow::ShowParamEditor() {
  auto* editor = new ParamEditor(s_, this);
  editor->show();
}

}  // namespace kelvra::gui
