/*
 * Wraps one TEngineDriver and keeps the TEngineOptions it was built from. Every setting change
 * writes options_, stops the engine and hands the whole set to the driver; only the hash size
 * builds a new driver instead. Start and RunJob record whether the last work was an analysis or a
 * job, and Finish uses this to decide whether a finished search may move in the window's game.
 * TakeStatus keeps the lines it last showed, so ShownLine can return them later by row.
 */
#include "gui/engine_link.h"

#include <utility>

#include "endgame/edb.h"
#include "engine/search.h"

namespace kelvra::gui {

TEngineLink::TEngineLink(std::int64_t hash_megabytes, TLearnStore* learn) {
  options_.hash_megabytes = hash_megabytes;
  options_.learn = learn;
  driver_ = std::make_unique<TEngineDriver>(options_);
}

TEngineLink::~TEngineLink() {
  StopAndWait();
}

void TEngineLink::Update() {
  // Every setter goes through here, and the engine is stopped first, so options never change under
  // a running search.
  driver_->StopEngineAndWait();
  driver_->UpdateOptions(options_);
}

void TEngineLink::SetThreads(int threads) {
  options_.threads = threads;
  Update();
}

void TEngineLink::SetEdb(const std::string& ed_path, const std::filesystem::path& program_folder) {
  options_.edb_folder = ed_path;
  options_.program_folder = program_folder;
  Update();
}

void TEngineLink::SetEdbMemory(int megabytes) {
  options_.edb_megabytes = megabytes;
  Update();
}

void TEngineLink::SetBook(TBookHook hook) {
  options_.book_hook = std::move(hook);
  Update();
}

void TEngineLink::SetNotation(const TDriverNotation& notation) {
  options_.notation = notation;
  Update();
}

void TEngineLink::SetLearning(bool root_learning) {
  options_.root_learning = root_learning;
  Update();
}

void TEngineLink::SetUseLearning(bool use) {
  options_.use_learning = use;
  Update();
}

void TEngineLink::SetHashReplace(bool replace) {
  options_.hash_replace = replace;
  Update();
}

void TEngineLink::SetHashSize(std::int64_t megabytes) {
  // Asking for the current size keeps the driver and its table as they are.
  if (megabytes == options_.hash_megabytes) return;
  driver_->StopEngineAndWait();
  options_.hash_megabytes = megabytes;
  // Assigning to the unique_ptr destroys the old, already stopped driver; the new one is built
  // from the full options.
  driver_ = std::make_unique<TEngineDriver>(options_);
}

void TEngineLink::RunJob(std::function<void(TEngineDriver&)> job) {
  driver_->StopEngineAndWait();
  // job_ makes Finish return an empty outcome, and analysing_ is cleared so an earlier analysis
  // flag does not carry over past the job.
  job_ = true;
  analysing_ = false;
  TEngineDriver* d = driver_.get();
  driver_->StartTool([d, job = std::move(job)] { job(*d); });
}

// The type is not used; the call has the same effect as ClearHash.
void TEngineLink::SwitchType(std::uint8_t /*type*/) {
  driver_->StopEngineAndWait();
  driver_->ClearTables();
}

void TEngineLink::ClearHash() {
  driver_->StopEngineAndWait();
  driver_->ClearTables();
}

void TEngineLink::Start(const TGame& game, const TEngineParams& params,
                        const TThinkRequest& request) {
  TEngineRequest rq;
  rq.task = request.analysis ? TEngineTask::Analyse : TEngineTask::PlayMove;
  rq.params = params;
  rq.time_control = request.time;
  rq.level = request.level;
  // An exact score for every root move is requested only in analysis with extended set.
  rq.analyse_all = request.analysis && request.extended;
  analysing_ = request.analysis;
  job_ = false;
  driver_->StartThinking(game, rq);
}

void TEngineLink::Stop() {
  driver_->StopThinking();
}

TEdbCounters TEngineLink::EdbCounters() const {
  return driver_->EdbCounters();
}

void TEngineLink::StopAndWait() {
  driver_->StopEngineAndWait();
}

bool TEngineLink::Busy() const {
  return driver_->EngineBusy();
}

bool TEngineLink::TakeFinished() {
  return driver_->TakeEngineFinished();
}

TThinkOutcome TEngineLink::Finish(TGame& game, bool play_mode) {
  TThinkOutcome out;
  if (job_) return out;
  const TEngineResult r = driver_->Result();
  out.error = r.error;
  // When the game has ended meanwhile, only the error is returned: no move is entered and no end
  // check runs.
  if (game.Header.Result != kResultNone) return out;  // the game ended meanwhile (time)
  // A move found in analysis is only shown; in play mode it is played, and
  // ApplyEngineMove refuses it when the game has left the position searched.
  if (play_mode && !analysing_ && r.task == TEngineTask::PlayMove && r.has_move &&
      ApplyEngineMove(game, r) != 0) {
    game.Modified = true;
    out.moved = true;
  }
  // searched_here means the game still stands on the node and board the engine worked on.
  const bool searched_here = game.CurMovPos == r.game_pos && game.CurBoard == r.position;
  // The end check runs after an entered move or while the window still shows the searched
  // position, and is skipped otherwise.
  if (out.moved || searched_here)
    out.end = driver_->CheckResult(game, false, true, true, play_mode);
  return out;
}

std::optional<TStatusView> TEngineLink::TakeStatus(bool analysis_mode, bool tournament_mode,
                                                   const TTextOf& text_of) {
  const TAnalysisInfo info = driver_->Snapshot();
  const std::int64_t now = NowCentiseconds();
  // Time and speed are live in the snapshot: show them again after a while
  // even when nothing else changed.
  if (info.Version == shown_version_ && Busy() && info.Depth > 0 &&
      now - last_shown_cs_ >= kLiveStatusCs)
    shown_version_ = info.Version - 1;
  std::optional<TStatusView> view =
      TakeStatusView(info, shown_version_, analysis_mode, tournament_mode, text_of);
  if (view) {
    last_shown_cs_ = now;
    shown_node_ = info.CurrentGamePos;
    // The lines are copied as shown, so ShownLine matches the screen even after the engine moves
    // on.
    shown_lines_.clear();
    for (const TRootMoveInfo& m : info.Moves) shown_lines_.push_back(m.PV.Mvs);
  }
  return view;
}

std::vector<TMove> TEngineLink::ShownLine(int row, int& from_node) const {
  from_node = shown_node_;
  // Row 0, a negative row or a row past the list gives an empty line; from_node is set in every
  // case.
  if (row < 1 || row > static_cast<int>(shown_lines_.size())) return {};
  return shown_lines_[static_cast<std::size_t>(row - 1)];
}

TEval TEngineLink::LastEval() const {
  // A fresh snapshot is taken on every call.
  return driver_->Snapshot().Eval;
}

}  // namespace kelvra::gui
