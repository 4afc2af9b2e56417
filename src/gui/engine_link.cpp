#include "gui/engine_link.h"

#include <utility>

#include "endgame/edb.h"

namespace kelvra::gui {

TEngineLink::TEngineLink(std::int64_t hash_megabytes, TLearnStore* learn)
    : learn_(learn),
      driver_(std::make_unique<TEngineDriver>(hash_megabytes, learn)),
      work_(std::make_unique<TGame>()) {}

TEngineLink::~TEngineLink() {
  StopAndWait();
}

void TEngineLink::SetThreads(int threads) {
  driver_->Search.SetThreadsCount(threads);
}

void TEngineLink::SetEdb(const std::string& ed_path, const std::filesystem::path& program_folder) {
  driver_->Edb.EDPath = ed_path;
  driver_->Edb.ProgramFolder = program_folder;
}

void TEngineLink::SetBook(TBookHook hook) {
  driver_->BookHook = std::move(hook);
}

void TEngineLink::SetNotation(const TDriverNotation& notation) {
  driver_->Notation = notation;
}

void TEngineLink::SetLearning(bool root_learning) {
  driver_->RootLearning = root_learning;
}

void TEngineLink::SwitchType(std::uint8_t /*type*/) {
  EdbClearCache(driver_->Edb);
}

void TEngineLink::SetHashReplace(bool replace) {
  driver_->TransTable.Replace = replace;
}

void TEngineLink::ClearHash() {
  HashClear(driver_->TransTable);
}

void TEngineLink::Start(const TGame& game, const TEngineParams& params,
                        const TEngineRequest& request) {
  // The running search works on work_: it must end before the copy changes.
  driver_->StopEngineAndWait();
  *work_ = game;
  start_node_ = game.CurMovPos;
  start_size_ = game.Moves.size();
  driver_->AnalysisMode = request.analysis;
  driver_->Level = request.level;
  driver_->TimeControl = request.time;
  {
    const std::lock_guard lock(driver_->InfoLock);
    driver_->AnalysisInfo.AnalyseAll = request.analysis && request.extended;
  }
  driver_->StartThinking(*work_, params);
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
  return driver_->EngineFinished.exchange(false);
}

TEngineResult TEngineLink::Result() const {
  TEngineResult r;
  if (Busy()) return r;
  r.result = work_->Header.Result;
  const int node = work_->CurMovPos;
  if (node != start_node_ && node > 0 && static_cast<std::size_t>(node) < work_->Moves.size())
    r.move = work_->Moves[static_cast<std::size_t>(node)];
  return r;
}

std::optional<TStatusView> TEngineLink::TakeStatus(bool analysis_mode, bool tournament_mode,
                                                   const TTextOf& text_of) {
  const TEdbCounters c = driver_->Edb.Counters();
  const std::lock_guard lock(driver_->InfoLock);
  return TakeStatusView(driver_->AnalysisInfo, analysis_mode, tournament_mode, c.max_hit_pieces,
                        c.hits, text_of);
}

TEval TEngineLink::LastEval() {
  const std::lock_guard lock(driver_->InfoLock);
  return driver_->AnalysisInfo.Eval;
}

bool TEngineLink::TakeMessage(std::string& text, bool& info_panel) {
  return driver_->TakeThreadMessage(text, info_panel);
}

bool TEngineLink::TakeBookRefresh() {
  const bool repaint = driver_->RepaintRequest.exchange(false);
  driver_->NotationRequest.store(0);
  return driver_->BookRefreshRequest.exchange(false) || repaint;
}

}  // namespace kelvra::gui
