#pragma once

// The learning store: deep search results kept across runs in a hash table of
// its own (linear probing, never replacing) and in learning files of 32-byte
// records per game type:
//
//   <learn>/<TypeName>.lrn                the base, loaded with mark 0
//   <learn>/Import/[<folder>/]<TypeName>*.lrn
//                                         merged into the base at the next load
//   <learn>/Export/<TypeName>.lrn         what this installation has learnt
//                                         (mark 255), loaded last
//
// Every step reports a line through the log sink; the caller adds the time
// stamp and writes the log file.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/hash.h"

namespace kelvra {

using TLogSink = std::function<void(std::string_view line)>;

// Size of the learning table for e bytes of files: at least twice as many
// slots as records, and at least 32768.
std::int32_t LearnSlotsForBytes(std::uint64_t bytes);

// True when a search result differs enough from the static evaluation e to be
// kept: e = -32000 (a root result), or the result lies more than half a man
// away from e and is not a decided win or loss in that direction.
bool WorthLearning(const THashRec64& r, int e);

// One 32-byte record of a learning file: the three masks, the two score
// bounds, depth, best moves and mark.
THashRec64 DecodeLearnRecord(const unsigned char* bytes);

// What the learning table holds, read slot by slot.
struct TLearnStats {
  std::int64_t size = 0;                     // slots of the table
  std::int64_t counted = 0;                  // occupied slots found
  std::int64_t taken = 0;                    // of them, records learnt in this run (mark 255)
  std::int64_t filled = 0;                   // the table's own fill counter
  std::array<std::int64_t, 65> by_pieces{};  // occupied slots by pieces on the board
  std::array<std::int64_t, 256> by_depth{};  // occupied slots by stored search depth
};

class TLearnStore;
// Walks the table; no search may regrow it meanwhile (call while the engine
// is idle).
TLearnStats LearnStats(const TLearnStore& store);

class TLearnStore {
 public:
  // learn_folder is the program's Learn folder; seed 0 seeds the table keys
  // from the clock.
  explicit TLearnStore(std::filesystem::path learn_folder, TLogSink log = {},
                       std::uint64_t seed = 0);

  // The table the search probes. Only this class stores into it.
  THash LearnTable;
  // Option "Self-teaching": LearnStore does nothing while it is off.
  std::atomic<bool> SelfTeaching{true};

  // Game type the table belongs to (0 before the first load).
  std::uint8_t Type() const { return type_; }

  std::filesystem::path BasePath(std::uint8_t type) const;
  std::filesystem::path ExportPath(std::uint8_t type) const;
  std::filesystem::path ImportFolder() const;

  // Builds the table from the type's files: base and imports (merged into a
  // new base when there are imports), then the export file. False for an
  // invalid type or when the table could not be allocated; the table then
  // belongs to no type and learns and writes nothing. No search may run.
  bool LoadLearning(std::uint8_t type);

  // Adds a file's records to their home slots (mark 0 when importing, else
  // 255): a free slot takes the record, an occupied one only a deeper record.
  // False when the file cannot be opened.
  bool LoadLearnFile(const std::filesystem::path& path, bool import);

  // Writes every occupied slot with (all or a non-zero mark) in slot order,
  // through a temporary file and a rename. Returns the record count, or
  // nothing when the file could not be written (the old file is kept).
  std::optional<std::int64_t> WriteLearnFile(const std::filesystem::path& path, bool all);

  // Stores one search result with the static evaluation e of its position.
  // A position already in the table is never changed; a new one is kept when
  // worth learning. Grows the table when it gets more than half full. Does
  // nothing before the first LoadLearning. Safe to call from several search
  // threads while others probe LearnTable.
  void LearnStore(THashRec64 r, int e);

  // When the types differ: writes the old type's export file (when the table
  // holds that type), then loads the new type. No search may run.
  void SwitchLearning(std::uint8_t old_type, std::uint8_t new_type);

  // Writes the current type's export file (at exit).
  std::optional<std::int64_t> WriteExport();

 private:
  void Log(std::string_view line) const;
  void Grow();

  std::filesystem::path learn_;
  TLogSink log_;
  std::uint8_t type_ = 0;
  std::mutex store_mutex_;
};

}  // namespace kelvra
