#include "gui/engine_link.h"

#include <utility>

namespace kelvra::gui {

namespace {

// While the engine thinks, the search label is renewed at least this often
// (centiseconds) with the live time and speed.
constexpr std::int64_t kLiveStatusCs = 20;

}  // namespace

TEngineLink::TEngineLink(std::int64_t hash_megabytes, TLearnStore* learn) {
  options_.hash_megabytes = hash_megabytes;
  options_.learn = learn;
  driver_ = std::make_unique<TEngineDriver>(options_);
}

TEngineLink::~TEngineLink() {
  StopAndWait();
}

void TEngineLink::ApplyOptions() {
  options_changed_ = true;
  if (driver_->EngineBusy()) return;  // applied when the next search starts
  driver_->UpdateOptions(options_);
  options_changed_ = false;
}

void TEngineLink::SetThreads(int threads) {
  options_.threads = threads;
  ApplyOptions();
}

void TEngineLink::SetEdb(const std::string& ed_path, const std::filesystem::path& program_folder) {
  options_.edb_folder = ed_path;
  options_.program_folder = program_folder;
  ApplyOptions();
}

void TEngineLink::SetBook(TBookHook hook) {
  options_.book_hook = std::move(hook);
  ApplyOptions();
}

void TEngineLink::SetNotation(const TDriverNotation& notation) {
  options_.notation = notation;
  ApplyOptions();
}

void TEngineLink::SetLearning(bool root_learning) {
  options_.root_learning = root_learning;
  ApplyOptions();
}

void TEngineLink::SetHashReplace(bool replace) {
  options_.hash_replace = replace;
  ApplyOptions();
}

void TEngineLink::SwitchType(std::uint8_t /*type*/) {
  StopAndWait();
  driver_->ClearTables();
}

void TEngineLink::ClearHash() {
  StopAndWait();
  driver_->ClearTables();
}

void TEngineLink::Start(const TGame& game, const TEngineParams& params,
                        const TLinkRequest& request) {
  StopAndWait();
  if (options_changed_) {
    driver_->UpdateOptions(options_);
    options_changed_ = false;
  }
  work_ = game;
  analysis_ = request.analysis;
  result_ = {};
  shown_elapsed_ = 0;
  TEngineRequest rq;
  rq.task = request.analysis ? TEngineTask::Analyse : TEngineTask::PlayMove;
  rq.params = params;
  rq.time_control = request.time;
  rq.level = request.level;
  rq.analyse_all = request.analysis && request.extended;
  driver_->StartThinking(work_, rq);
}

void TEngineLink::Stop() {
  driver_->StopThinking();
}

void TEngineLink::StopAndWait() {
  driver_->StopEngineAndWait();
}

bool TEngineLink::Busy() const {
  return driver_->EngineBusy();
}

bool TEngineLink::TakeFinished() {
  if (!driver_->TakeEngineFinished()) return false;
  Finish();
  return true;
}

void TEngineLink::Finish() {
  const TEngineResult r = driver_->Result();
  result_ = {};
  if (!r.error.empty()) {
    message_ = r.error;
    message_info_ = false;
    message_pending_ = true;
    return;
  }
  // The end-of-game check runs on the engine's copy after its move, so the
  // window gets the result code and the message the move brings.
  std::optional<TMove> played;
  if (!analysis_ && r.task == TEngineTask::PlayMove && r.has_move && ApplyEngineMove(work_, r) != 0)
    played = r.move;
  const TGameEnd end = driver_->CheckResult(work_, false, true, true, !analysis_);
  if (!end.message.empty()) {
    message_ = end.message;
    message_info_ = end.message_in_info_panel;
    message_pending_ = true;
  }
  result_.move = played;
  result_.result = work_.Header.Result;
  result_.game_pos = r.game_pos;
  result_.position = r.position;
  result_.side_to_move = r.side_to_move;
  if (!analysis_) book_refresh_ = true;
}

TLinkResult TEngineLink::Result(const TGame& game) const {
  // A game changed meanwhile (another game, a new one, a move taken back)
  // never gets a move or result meant for another position.
  if (Busy() || game.CurMovPos != result_.game_pos || game.CurBoard != result_.position ||
      game.SideToMove != result_.side_to_move)
    return {};
  return result_;
}

std::optional<TStatusView> TEngineLink::TakeStatus(bool analysis_mode, bool tournament_mode,
                                                   const TTextOf& text_of) {
  const TAnalysisInfo info = driver_->Snapshot();
  // Time and speed move while the engine thinks even when the record did not
  // change: show them again every kLiveStatusCs.
  if (Busy() && info.Depth > 0 && info.Elapsed - shown_elapsed_ >= kLiveStatusCs)
    shown_version_ = ~info.Version;
  auto view = TakeStatusView(info, shown_version_, analysis_mode, tournament_mode, text_of);
  if (view) shown_elapsed_ = info.Elapsed;
  return view;
}

TEval TEngineLink::LastEval() {
  return driver_->Snapshot().Eval;
}

bool TEngineLink::TakeMessage(std::string& text, bool& info_panel) {
  if (!message_pending_) return false;
  text = message_;
  info_panel = message_info_;
  message_pending_ = false;
  return true;
}

bool TEngineLink::TakeBookRefresh() {
  return std::exchange(book_refresh_, false);
}

}  // namespace kelvra::gui
