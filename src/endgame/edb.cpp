#include "endgame/edb.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "endgame/edb_men.h"
#include "rules/maskgen.h"

namespace kelvra {

namespace {
// Epochs are unique across every cache of the program, so that a thread's
// memo of an inflated block never matches another cache's (or a later one
// at the same address).
std::atomic<std::uint64_t> epochs{0};
std::uint64_t NextEpoch() {
  return epochs.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

struct TEndgameDb::State {
  mutable std::shared_mutex mutex;
  std::unique_ptr<TEdbFileSlot[]> slots;  // allocated on first use
  std::shared_ptr<const TMenTable> men;
  // Every board size's table this cache has built: a type switched away and
  // back again finds its table ready (building one takes a fraction of a
  // second, which a search clock must not pay).
  std::shared_ptr<const TMenTable> built[3];
  std::atomic<std::uint8_t> type{0};              // type the cache and table belong to
  std::atomic<std::uint64_t> epoch{NextEpoch()};  // changes whenever a file is loaded or released
  std::atomic<std::uint64_t> hits{0}, files{0}, bytes{0};
  std::atomic<std::uint8_t> max_hit_pieces{0};
  std::vector<TEdbFileSlot*> loaded;  // slots that got a file since the last release
  bool folders_known = false;
  std::filesystem::path folders[2];
};

namespace {

using State = TEndgameDb::State;

std::size_t SlotStart(std::int32_t signature) {
  const std::uint64_t h =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(signature)) * 0x9E3779B97F4A7C15ull) >>
      32;
  return static_cast<std::size_t>((h * TEndgameDb::kSlots) >> 32);
}

// The slot of a signature, or nullptr when none holds it.
TEdbFileSlot* FindSlot(const State& st, std::int32_t signature) {
  if (!st.slots) return nullptr;
  std::size_t s = SlotStart(signature);
  for (std::size_t n = 0; n < TEndgameDb::kSlots; ++n) {
    TEdbFileSlot& slot = st.slots[s];
    if (slot.fMask == signature) return &slot;
    if (slot.fMask == 0) return nullptr;
    if (++s == TEndgameDb::kSlots) s = 0;
  }
  return nullptr;
}

// The slot of a signature, claiming an empty one (exclusive lock held);
// nullptr when every slot is taken.
TEdbFileSlot* ClaimSlot(State& st, std::int32_t signature) {
  if (!st.slots) st.slots = std::make_unique<TEdbFileSlot[]>(TEndgameDb::kSlots);
  std::size_t s = SlotStart(signature);
  for (std::size_t n = 0; n < TEndgameDb::kSlots; ++n) {
    TEdbFileSlot& slot = st.slots[s];
    if (slot.fMask == signature) return &slot;
    if (slot.fMask == 0) {
      slot.fMask = signature;
      return &slot;
    }
    if (++s == TEndgameDb::kSlots) s = 0;
  }
  return nullptr;
}

void FreeArrays(State& st, TEdbFileSlot& slot) {
  if (!slot.opened) return;
  st.files.fetch_sub(1, std::memory_order_relaxed);
  st.bytes.fetch_sub(static_cast<std::uint64_t>(slot.c.size() + 4 * slot.i.size()),
                     std::memory_order_relaxed);
  std::vector<std::uint8_t>().swap(slot.c);
  std::vector<std::int32_t>().swap(slot.i);
  slot.opened = false;
  st.epoch.store(NextEpoch(), std::memory_order_relaxed);
}

// Every loaded slot's arrays (the slots that got a file since the last
// release, rather than all 200 000).
void ReleaseAllLocked(State& st) {
  for (TEdbFileSlot* slot : st.loaded) FreeArrays(st, *slot);
  st.loaded.clear();
}

void ClearLocked(State& st) {
  if (st.slots)
    for (std::size_t s = 0; s < TEndgameDb::kSlots; ++s) {
      TEdbFileSlot& slot = st.slots[s];
      FreeArrays(st, slot);
      slot = TEdbFileSlot{};
    }
  st.loaded.clear();
  st.files = 0;
  st.bytes = 0;
  st.folders_known = false;
  st.epoch.store(NextEpoch(), std::memory_order_relaxed);
}

// Binds the men table and the cache to a type (exclusive lock held).
void BindTypeLocked(State& st, std::uint8_t type) {
  const TEdbBoard board = EdbBoardOf(type);
  if (board.squares == 0) return;
  ClearLocked(st);
  if (!st.men || st.men->board().squares != board.squares) {
    const std::size_t k = board.squares == 32 ? 0 : board.squares == 40 ? 1 : 2;
    if (!st.built[k]) st.built[k] = SharedMenTable(board.squares);
    st.men = st.built[k];
  }
  st.type = type;
}

// The men table for a probe of this type, binding the cache when the type
// changed; nullptr when the type has no databases.
const TMenTable* TableFor(State& st, std::uint8_t type) {
  if (st.type.load(std::memory_order_acquire) != type) {
    if (EdbBoardOf(type).squares == 0) return nullptr;
    std::unique_lock lock(st.mutex);
    if (st.type.load() != type) BindTypeLocked(st, type);
  }
  return st.men.get();
}

// Loads the file of a kind into a slot (exclusive lock held).
bool LoadFile(TEndgameDb& db, State& st, TEdbFileSlot& slot, TEdbKind kind,
              const TSliceShape& shape) {
  const int k = static_cast<int>(kind);
  if (slot.notexists[k]) return false;
  if (!st.folders_known) {
    const std::filesystem::path root = db.Root();
    st.folders[0] = EdbKindFolder(root, st.type, TEdbKind::Wdl);
    st.folders[1] = EdbKindFolder(root, st.type, TEdbKind::Mtw);
    st.folders_known = true;
  }
  TEdbFileData file;
  if (ReadEdbFile(st.folders[k] / SliceFileName(shape.slice), kind, shape.size, file) !=
      TEdbReadError::None) {
    slot.notexists[k] = true;
    return false;
  }
  if (st.bytes.load() > static_cast<std::uint64_t>(db.EDBMemory) * 1048576ull) ReleaseAllLocked(st);
  FreeArrays(st, slot);
  const std::uint64_t size = file.data.size() + 4 * file.index.size();
  slot.ranged = kind == TEdbKind::Mtw;
  slot.c = std::move(file.data);
  slot.i = std::move(file.index);
  slot.positions = shape.size;
  slot.opened = true;
  slot.fMask = shape.signature;
  slot.size = static_cast<std::int32_t>(std::min<std::uint64_t>(size, INT32_MAX));
  slot.time = 0;
  st.loaded.push_back(&slot);
  st.files.fetch_add(1, std::memory_order_relaxed);
  st.bytes.fetch_add(size, std::memory_order_relaxed);
  st.epoch.store(NextEpoch(), std::memory_order_relaxed);
  return true;
}

// The last MTW block inflated by this thread.
struct TBlockMemo {
  const State* state = nullptr;
  std::uint64_t epoch = 0;
  std::int32_t signature = 0;
  std::uint64_t block = ~0ull;
  std::uint8_t values[kMtwBlockPositions];
};
thread_local TBlockMemo block_memo;

enum class TDecode { Ok, Bad };

// The stored value of an index in a loaded slot (shared or exclusive lock held).
TDecode DecodeValue(const State& st, const TEdbFileSlot& slot, std::uint64_t index, int& value) {
  if (index >= slot.positions) return TDecode::Bad;
  const std::uint64_t per_block = slot.ranged ? kMtwBlockPositions : kWdlBlockPositions;
  const std::uint64_t b = index / per_block;
  const std::uint32_t offset = static_cast<std::uint32_t>(index % per_block);
  if (b >= slot.i.size()) return TDecode::Bad;
  const std::size_t from = static_cast<std::size_t>(slot.i[b]);
  const std::size_t to =
      b + 1 < slot.i.size() ? static_cast<std::size_t>(slot.i[b + 1]) : slot.c.size();
  if (from > to || to > slot.c.size()) return TDecode::Bad;
  if (!slot.ranged)
    return DecodeWdl(slot.c.data() + from, to - from, offset, value) ? TDecode::Ok : TDecode::Bad;
  const std::uint64_t epoch = st.epoch.load(std::memory_order_relaxed);
  TBlockMemo& memo = block_memo;
  if (memo.state != &st || memo.epoch != epoch || memo.signature != slot.fMask || memo.block != b) {
    const std::size_t expected = static_cast<std::size_t>(
        std::min<std::uint64_t>(per_block, slot.positions - b * per_block));
    memo.state = nullptr;
    if (!InflateBlock(slot.c.data() + from, to - from, memo.values, expected)) return TDecode::Bad;
    memo.state = &st;
    memo.epoch = epoch;
    memo.signature = slot.fMask;
    memo.block = b;
  }
  value = memo.values[offset];
  return value == 255 ? TDecode::Bad : TDecode::Ok;
}

// A file that failed to decode counts as missing from now on.
void DropBadFile(State& st, std::int32_t signature, bool ranged) {
  std::unique_lock lock(st.mutex);
  TEdbFileSlot* slot = FindSlot(st, signature);
  if (!slot || !slot->opened || slot->ranged != ranged) return;
  FreeArrays(st, *slot);
  slot->notexists[ranged ? 1 : 0] = true;
}

struct TProbeKey {
  TPosMaterial material;
  TSliceShape shape;
  std::uint64_t index = 0;
  int total = 0;
};

bool MakeKey(const TMenTable& men, const TBitBoard64& pos, TProbeKey& key) {
  if (!PositionMaterial(men, pos, key.material)) return false;
  if (!MakeSliceShape(men, key.material.slice, key.shape)) return false;
  key.index = PositionIndex(men.board(), pos, key.material);
  key.total = key.material.slice.Total();
  return true;
}

}  // namespace

TEndgameDb::TEndgameDb() : state_(std::make_unique<State>()) {}
TEndgameDb::~TEndgameDb() = default;

TEdbCounters TEndgameDb::Counters() const {
  TEdbCounters c;
  c.hits = state_->hits.load();
  c.files_in_memory = state_->files.load();
  c.bytes_in_memory = state_->bytes.load();
  c.max_hit_pieces = state_->max_hit_pieces.load();
  return c;
}

TEdbFileSlot TEndgameDb::SlotInfo(std::int32_t signature) const {
  std::shared_lock lock(state_->mutex);
  const TEdbFileSlot* slot = FindSlot(*state_, signature);
  if (!slot) return {};
  TEdbFileSlot copy;
  copy.fMask = slot->fMask;
  copy.size = slot->size;
  copy.time = std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(slot->time)).load();
  copy.ranged = slot->ranged;
  copy.notexists[0] = slot->notexists[0];
  copy.notexists[1] = slot->notexists[1];
  copy.opened = slot->opened;
  copy.positions = slot->positions;
  return copy;
}

bool EdbProbe(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, std::uint8_t level,
              std::int32_t root_class_w, std::int32_t root_class_b, std::int16_t& score) {
  // 1. No pieces to move with: lost.
  if (pos.w == 0) {
    score = -2000;
    return true;
  }
  State& st = db.state();
  const TMenTable* men = TableFor(st, type);
  if (!men) return false;
  // 2-3. Material, signature and index.
  TProbeKey key;
  if (!MakeKey(*men, pos, key)) return false;
  const std::int32_t sig = key.material.signature;
  const TSlice& s = key.material.slice;
  // 4. Preferred kind: MTW near the root or with few pieces.
  const TEdbKind preferred = level < 4 || key.total < 6 ? TEdbKind::Mtw : TEdbKind::Wdl;

  int value = 0;
  bool ranged = false;
  TDecode decoded = TDecode::Bad;
  bool found = false;
  {
    std::shared_lock lock(st.mutex);
    const TEdbFileSlot* slot = FindSlot(st, sig);
    if (slot && slot->opened && (preferred == TEdbKind::Wdl || slot->ranged)) {
      ranged = slot->ranged;
      decoded = DecodeValue(st, *slot, key.index, value);
      found = true;
    }
  }
  if (!found) {
    std::unique_lock lock(st.mutex);
    TEdbFileSlot* slot = ClaimSlot(st, sig);
    if (!slot) return false;
    auto ensure = [&](TEdbKind kind) {
      if (slot->opened) {
        if (kind == TEdbKind::Mtw && !slot->ranged) LoadFile(db, st, *slot, kind, key.shape);
        return true;
      }
      if (!(key.total <= 7 || s.wk + s.bk <= 1 || level <= 15)) return false;
      return LoadFile(db, st, *slot, kind, key.shape);
    };
    const TEdbKind other = preferred == TEdbKind::Mtw ? TEdbKind::Wdl : TEdbKind::Mtw;
    if (!ensure(preferred) && !ensure(other)) return false;
    ranged = slot->ranged;
    decoded = DecodeValue(st, *slot, key.index, value);
  }
  if (decoded == TDecode::Bad) {
    DropBadFile(st, sig, ranged);
    return false;
  }

  std::int16_t result;
  if (ranged) {
    // 7. MTW: odd v lost in v plies, even v won in v plies, 0 draw.
    result = static_cast<std::int16_t>(value == 0 ? 0 : (value % 2 ? value - 2001 : 2001 - value));
  } else {
    // 5. WDL values hold only when the side not to move cannot capture.
    TBitBoard64 mirrored = pos;
    MirrorMasks(mirrored, type);
    if (CanCaptureMasks(mirrored, type)) return false;
    // 7. Inside the root's own material class WDL results are not used.
    if (value != 0 &&
        ((root_class_w != 0 && root_class_w == sig) || (root_class_b != 0 && root_class_b == sig)))
      return false;
    result = static_cast<std::int16_t>(value == 0 ? 0 : (value == 1 ? -1500 : 1500));
  }
  // 8. Count the hit.
  st.hits.fetch_add(1, std::memory_order_relaxed);
  {
    std::shared_lock lock(st.mutex);
    if (TEdbFileSlot* slot = FindSlot(st, sig)) {
      std::atomic_ref<std::int64_t> time(slot->time);
      std::int64_t t = time.load(std::memory_order_relaxed);
      while (t < 255 && !time.compare_exchange_weak(t, t + 1, std::memory_order_relaxed)) {
      }
    }
  }
  std::uint8_t most = st.max_hit_pieces.load(std::memory_order_relaxed);
  const auto total = static_cast<std::uint8_t>(key.total);
  while (total > most && !st.max_hit_pieces.compare_exchange_weak(most, total)) {
  }
  score = result;
  return true;
}

std::int32_t EdbMaterialClass(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type) {
  const TMenTable* men = TableFor(db.state(), type);
  if (!men) return 0;
  TPosMaterial m;
  if (!PositionMaterial(*men, pos, m)) return 0;
  return m.signature;
}

void EdbClearCache(TEndgameDb& db) {
  State& st = db.state();
  std::unique_lock lock(st.mutex);
  ClearLocked(st);
}

void EdbReleaseAll(TEndgameDb& db) {
  State& st = db.state();
  std::unique_lock lock(st.mutex);
  ReleaseAllLocked(st);
}

void EdbBuildMenTable(TEndgameDb& db, std::uint8_t type) {
  if (EdbBoardOf(type).squares == 0) return;
  State& st = db.state();
  std::unique_lock lock(st.mutex);
  st.men.reset();
  for (auto& t : st.built) t.reset();
  BindTypeLocked(st, type);
}

void EdbPrepareType(TEndgameDb& db, std::uint8_t type) {
  TableFor(db.state(), type);
}

const TMenTable* EdbBoundMenTable(const TEndgameDb& db) {
  State& st = db.state();
  std::shared_lock lock(st.mutex);
  return st.men.get();
}

TEdbLookup EdbLookup(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, TEdbKind kind,
                     int& value) {
  State& st = db.state();
  const TMenTable* men = TableFor(st, type);
  if (!men) return TEdbLookup::NoPosition;
  TProbeKey key;
  if (!MakeKey(*men, pos, key)) return TEdbLookup::NoPosition;
  const bool want_mtw = kind == TEdbKind::Mtw;
  TDecode decoded;
  {
    std::unique_lock lock(st.mutex);
    TEdbFileSlot* slot = ClaimSlot(st, key.material.signature);
    if (!slot) return TEdbLookup::NoFile;
    if (!(slot->opened && slot->ranged == want_mtw) && !LoadFile(db, st, *slot, kind, key.shape))
      return TEdbLookup::NoFile;
    decoded = DecodeValue(st, *slot, key.index, value);
  }
  if (decoded == TDecode::Bad) {
    DropBadFile(st, key.material.signature, want_mtw);
    return TEdbLookup::NoFile;
  }
  return TEdbLookup::Found;
}

bool EdbSolve(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, TEdbKind kind, int& value,
              int depth) {
  if (pos.w == 0) {
    value = 1;  // nothing left to move: lost
    return true;
  }
  const TEdbBoard board = EdbBoardOf(type);
  if (board.squares == 0 || !HasMaskGenerator(type)) return false;
  const bool stored = !CanCaptureMasks(pos, type) &&
                      (kind == TEdbKind::Mtw || !CanCaptureMasks(Mirrored(pos, board.shift), type));
  if (stored) return EdbLookup(db, pos, type, kind, value) == TEdbLookup::Found;
  if (depth <= 0) return false;
  TMaskMoveList moves;
  GenerateMaskMoves(pos, type, moves);
  int min_win = 0, max_loss = 1;  // without a move: lost in 1
  bool draw = false;
  for (const TBitBoard64& q : moves) {
    int u;
    if (!EdbSolve(db, Mirrored(q, board.shift), type, kind, u, depth - 1)) return false;
    if (kind == TEdbKind::Wdl) u = u == 0 ? 0 : 2 - u % 2;  // keep WDL values at 1 and 2
    if (u == 0)
      draw = true;
    else if (u % 2)
      min_win = min_win ? std::min(min_win, u + 1) : u + 1;
    else
      max_loss = std::max(max_loss, u + 1);
  }
  value = min_win ? min_win : (draw ? 0 : max_loss);
  if (kind == TEdbKind::Wdl && value != 0) value = 2 - value % 2;
  return true;
}

}  // namespace kelvra
