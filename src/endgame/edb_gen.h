#pragma once

// The endgame database generator: slice pair by slice pair, in the
// order that puts every slice after the slices its moves lead into, it
// resolves the positions by retrograde analysis, keeps each slice's working
// array in a working file ("GEN" sub-folder: a 64-bit length and a zlib
// stream) and compresses it into the probe format (edb_file.h).
//
// WDL mode: pass 1 (positions with a capture), pass 2 (the
// others), then each worker's queue of changed positions, whose predecessors
// (found by un-moving kings) are handled again; a full queue brings another
// full pass. MTW mode computes exact distances (shortest win, longest loss,
// captures compulsory) by a retrograde analysis ordered by distance: every
// position of the pair is first valued from the moves that leave the pair,
// then positions are settled in increasing number of plies, each settled
// position updating its predecessors.
//
// Failures (a missing working file, a file that does not load, a file that
// cannot be written) end the run with a message and a log line; they never
// end the program.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "endgame/edb.h"
#include "endgame/edb_index.h"

namespace kelvra {

struct TEdbGenOptions {
  std::uint8_t type = 1;                   // game type (not Frisian or Canadian)
  std::filesystem::path root;              // database root (EdbRoot of the settings)
  bool mtw = false;                        // "Ranged": MTW files, else WDL files
  int threads = 1;                         // "Threads": workers 1..16
  bool generate = true;                    // "Generate"
  bool compress = true;                    // "Compress"
  bool skip_res_cnt = false;               // "SkipResCnt"
  std::filesystem::path log_folder = ".";  // where "log<n>.txt" is created; empty: none
  // Working arrays of earlier slices stay in memory between slice pairs until
  // they take more than this many megabytes (0: released after every pair,
  // the most frugal setting).
  std::size_t keep_mb = 600;
  std::uint64_t queue_limit = 29999999;                 // entries of a worker's queue (WDL)
  std::function<void(const std::string&)> on_log;       // every log line
  std::function<void(const std::string&)> on_progress;  // progress lines (one worker)
  // After every slice pair: positions of the pairs handled so far (generated,
  // compressed or found done) and of all pairs of the run.
  std::function<void(std::uint64_t done, std::uint64_t total)> on_advance;
  std::function<std::string(int square)> square_name;  // square notation (default: number)
  const std::atomic<bool>* cancel = nullptr;           // polled; a raised flag ends the run
  TEndgameDb* prober = nullptr;  // its cache is emptied after every slice pair
  // Several processes (on several machines) may write one database folder:
  // each slice pair is handled under a lock file in the "GEN" folder. A pair
  // another process holds is waited for, or skipped with skip_busy (a later
  // pair that needs its working file then waits for it). A lock whose
  // holder died is taken over: on this host at once, from another host once
  // it has not been refreshed for lock_stale.
  bool skip_busy = false;
  std::chrono::seconds lock_stale{600};
  std::chrono::milliseconds lock_poll{1000};
  // Waits, skipped pairs, stale locks taken over, damaged files redone.
  std::function<void(const std::string&)> on_note;
};

struct TEdbGenStats {
  int max_value = 0;             // longest MTW value stored
  std::string max_position;      // "W:..., WK:..., B:..., BK:..."
  std::uint64_t runout = 0;      // MTW values 254 and 255 stored
  std::uint64_t pairs = 0;       // slice pairs generated or compressed
  std::uint64_t positions = 0;   // positions of those slices
  std::uint64_t resolved = 0;    // nonzero entries counted
  std::uint64_t file_bytes = 0;  // bytes of the final files written
  std::uint64_t skipped = 0;     // pairs left to other processes (skip_busy)
};

struct TEdbGenResult {
  bool ok = true;
  std::string message;  // the failure, when !ok
  TEdbGenStats stats;
  std::filesystem::path log_path;
};

// "Generate" beside "Full EDB": every slice of 2..max_pieces pieces.
TEdbGenResult EdbGenerateAll(const TEdbGenOptions& options, int max_pieces);

// "Generate" beside "Part": the slices of w against b pieces (exchanged when
// w < b). The slices they lead into must have their working files.
TEdbGenResult EdbGeneratePart(const TEdbGenOptions& options, int w, int b);

// The given slice pairs, in this order (each with its mirror); the slices
// they lead into must come earlier or have their working files.
TEdbGenResult EdbGenerateSlices(const TEdbGenOptions& options, const std::vector<TSlice>& slices);

// Every slice pair of 2..max_pieces pieces in generation order,
// each once, the first slice of each pair as the order names it.
std::vector<TSlice> EdbGenerationOrder(std::uint8_t type, int min_pieces, int max_pieces);

// The generation split into levels that can run side by side: level T
// holds the parts "w against b" with w + b = T (w >= b). A part's moves lead
// into its own slices (handled in order inside the part, see EdbPartOrder)
// or, by captures, into levels below T; so the parts of one level are
// independent once every lower level is complete.
struct TEdbPlanPart {
  int level = 0;
  int w = 0, b = 0;
  std::vector<TSlice> slices;  // the part's slice pairs in generation order
};
std::vector<TEdbPlanPart> EdbGenerationPlan(std::uint8_t type, int max_pieces);

// The lock file of the slice pair of `slice` (the same for both slices).
std::filesystem::path EdbLockPath(const std::filesystem::path& root, std::uint8_t type, bool mtw,
                                  const TSlice& slice);

// The slices of w against b pieces in generation order.
std::vector<TSlice> EdbPartOrder(std::uint8_t type, int w, int b);

// The working array file of a slice (inside the kind's "GEN" folder).
std::filesystem::path EdbWorkingPath(const std::filesystem::path& root, std::uint8_t type, bool mtw,
                                     const TSlice& slice);

}  // namespace kelvra
