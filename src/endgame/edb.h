#pragma once

// Probing the endgame databases: the exact value of positions with
// few pieces, read from one file per material slice and kept in a cache of
// file slots. Positions are given with the side to move as White (callers
// mirror a position with Black to move first).
//
// Files live under EdbRoot(EDPath, ProgramFolder) / type name / "WDL"|"MTW" /
// SliceFileName(slice). A file is read the first time a position of its slice
// is probed and kept until the bytes in memory pass EDBMemory megabytes (then
// every loaded file is released at once) or the cache is cleared. A missing,
// truncated or corrupt file counts as not found and is remembered as such.
//
// Threads: several search threads may probe one TEndgameDb at once (reading
// under a shared lock; loading and releasing files under an exclusive one).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "endgame/edb_file.h"
#include "rules/bitboard64.h"

namespace kelvra {

class TMenTable;

// Counters shown in the engine's status display.
struct TEdbCounters {
  std::uint64_t hits = 0;             // successful probes
  std::uint64_t files_in_memory = 0;  // loaded files
  std::uint64_t bytes_in_memory = 0;  // their index and data bytes
  std::uint8_t max_hit_pieces = 0;    // most pieces of a position that got a hit
};

// One file slot of the cache (EDBFileRec).
struct TEdbFileSlot {
  std::int32_t fMask = 0;       // signature of the slice held (0: empty slot)
  std::int32_t size = 0;        // bytes held (index part + data part)
  std::int64_t time = 0;        // successful probes of this file, counted up to 255
  bool ranged = false;          // the loaded file is the MTW file (false: WDL)
  bool notexists[2] = {};       // the WDL [0] / MTW [1] file was looked for and is missing or bad
  bool opened = false;          // a file is loaded into the slot
  bool current = false;         // cleared with the slot; not otherwise used
  std::uint8_t ask = 0;         // cleared with the slot; not otherwise used
  std::vector<std::uint8_t> c;  // the data part of the file
  std::vector<std::int32_t> i;  // the block index of the file
  std::uint64_t positions = 0;  // positions of the loaded file's slice
};

// The cache of loaded files, the men table and the hit counters of one
// engine, with the two settings that say where files are and how much memory
// they may take.
class TEndgameDb {
 public:
  static constexpr std::size_t kSlots = 200000;

  TEndgameDb();
  ~TEndgameDb();
  TEndgameDb(const TEndgameDb&) = delete;
  TEndgameDb& operator=(const TEndgameDb&) = delete;

  // Settings (configuration file and engine options). Call EdbClearCache
  // after changing them.
  std::string EDPath;                   // database root; empty: ProgramFolder / "ED"
  std::filesystem::path ProgramFolder;  // the program folder (empty: current folder)
  int EDBMemory = 600;                  // megabytes of loaded files before all are released

  std::filesystem::path Root() const { return EdbRoot(EDPath, ProgramFolder); }
  TEdbCounters Counters() const;

  // A copy of the slot holding a signature's slice, without its arrays;
  // fMask 0 when no slot holds it (for tests and the status display).
  TEdbFileSlot SlotInfo(std::int32_t signature) const;

  struct State;  // the cache itself (edb.cpp)
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Looks the position up. level is the ply in the search (1 for a root
// check); root_class_w/root_class_b are the root's material classes (0 for
// none). On true, score is exact: -2000 when White has no pieces, +/-1500
// for a database win/loss, 2001 - v / v - 2001 for a win/loss in v plies,
// 0 for a draw. The caller guarantees that White has no capture.
bool EdbProbe(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, std::uint8_t level,
              std::int32_t root_class_w, std::int32_t root_class_b, std::int16_t& score);

// The material signature of the position, or 0 when a side has more pieces
// than the board's limit (or the board has no databases).
std::int32_t EdbMaterialClass(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type);

// Empties every slot (notexists included) and sets the in-memory counters to 0.
void EdbClearCache(TEndgameDb& db);

// Releases the arrays of every loaded slot; notexists is kept.
void EdbReleaseAll(TEndgameDb& db);

// Rebuilds (binds) the men table of the type's board and empties the cache;
// nothing happens for a type without databases (72 squares, Frisian).
void EdbBuildMenTable(TEndgameDb& db, std::uint8_t type);

// Binds the cache to the type as a probe would (emptying it when the type
// changes), building the board's men table unless this cache built it
// before. Searches call it before their clock starts.
void EdbPrepareType(TEndgameDb& db, std::uint8_t type);

// The men table the cache is bound to (null before any type).
const TMenTable* EdbBoundMenTable(const TEndgameDb& db);

// The stored value of a position in the file of one kind, without the
// probe's rules (no level limits, no capture checks, no counters): MTW
// 0..254 (plies, odd lost, even won), WDL 0 draw, 1 loss, 2 win.
enum class TEdbLookup { Found, NoFile, NoPosition };
TEdbLookup EdbLookup(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, TEdbKind kind,
                     int& value);

// The value of any position of the files' material from one kind of file,
// also where the files hold nothing (a side to move that can capture, or for
// WDL either side able to capture): such positions are searched move by move
// down to positions the files hold, at most `depth` plies deep. Values as in
// EdbLookup (WDL 1 loss, 2 win; MTW exact plies). False when a file is
// missing or the search does not reach stored positions.
bool EdbSolve(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, TEdbKind kind, int& value,
              int depth = 12);

}  // namespace kelvra
