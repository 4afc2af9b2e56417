#pragma once

// Internal to the endgame library: resolving the positions of one slice pair
// (WDL by passes and queues, MTW by distance).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "endgame/edb_work.h"

namespace kelvra {

struct TResolveContext {
  std::uint8_t type = 0;
  TEdbBoard board;
  const TMenTable* men = nullptr;
  TArrayStore* store = nullptr;  // arrays of the slices the pair's moves lead into
  bool mtw = false;
  int threads = 1;
  std::uint64_t queue_limit = 29999999;
  std::function<void(const std::string&)> on_progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct TResolveStats {
  int max_value = 0;         // longest MTW value stored
  TBitBoard64 max_position;  // a position with that value (its side to move as White)
  std::uint64_t runout = 0;  // values 254 and 255 stored
};

// Resolves a slice pair: s and its mirror (nullptr for a symmetric slice),
// both zeroed. False with the message on failure (a working file of a slice
// the moves lead into is missing or does not load, or the run was cancelled).
bool ResolvePair(const TResolveContext& context, TArray& s, TArray* mirror, TResolveStats& stats,
                 std::string& error);

}  // namespace kelvra
