#include "gui/engine_link.h"

#include <chrono>
#include <cmath>
#include <thread>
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
  StopAndWait();
  *work_ = game;
  start_node_ = game.CurMovPos;
  start_size_ = game.Moves.size();
  start_board_ = game.CurBoard;
  start_side_ = game.SideToMove;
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
  // The search notices the stop flag within milliseconds: wait for it in
  // short steps rather than the driver's 100 ms ones, then let the driver
  // finish the handshake (and join its thread).
  driver_->StopThinking();
  while (driver_->EngineBusy()) {
    driver_->StopThinking();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  driver_->StopEngineAndWait();
}

bool TEngineLink::Busy() const {
  return driver_->EngineBusy();
}

bool TEngineLink::TakeFinished() {
  return driver_->EngineFinished.exchange(false);
}

TEngineResult TEngineLink::Result(const TGame& game) const {
  TEngineResult r;
  if (Busy()) return r;
  const bool same_position = game.CurMovPos == start_node_ && game.Moves.size() == start_size_ &&
                             game.CurBoard == start_board_ && game.SideToMove == start_side_;
  if (!same_position) return r;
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
  // The driver renews time and speed after each root move, which can take
  // seconds deep in a search: while it thinks, they are renewed here too, so
  // that the display moves at least every kLiveStatusCs.
  TAnalysisInfo& info = driver_->AnalysisInfo;
  const std::int64_t now = NowCentiseconds();
  if (info.Updated) {
    last_status_cs_ = now;
  } else if (Busy() && now - last_status_cs_ >= kLiveStatusCs && !info.Depth.empty()) {
    const TSearchEngine& se = driver_->Search;
    const std::int64_t elapsed =
        std::max<std::int64_t>(1, now - se.StartTime.load(std::memory_order_relaxed));
    const double nodes = static_cast<double>(se.Nodes.load(std::memory_order_relaxed));
    const std::int64_t hundredths = elapsed % 100;
    info.Time =
        std::to_string(elapsed / 100) + (hundredths < 10 ? ".0" : ".") + std::to_string(hundredths);
    info.Speed = std::to_string(std::llround(nodes / static_cast<double>(elapsed) / 10.0)) + "kN/s";
    info.Updated = true;
    last_status_cs_ = now;
  }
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
