/*
 * Implements the transposition table: a power-of-two array of slots, each of four atomic words
 * guarded by its own sequence number. Random keys per byte of the w, b and k masks are XORed into
 * a slot index. Readers retry until they see an even sequence number that is unchanged after their
 * loads, and writers make it odd to lock and even again to release. With Replace a record competes
 * by depth for its home slot; otherwise linear probing is used and new positions are taken only
 * while the table is under half full. Regrow keeps the old data in retired_ until ReleaseRetired,
 * while Recreate frees it at once.
 */
#include "engine/hash.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace kelvra {
namespace {

std::uint64_t PackInfo(const THashRec64& r) {
  // Layout: minval in bits 0-15, maxval 16-31, depth 32-39, bestmove 40-47, bestmove2 48-55, used
  // 56-63. The cast to 16 unsigned bits stops a negative score from spreading its sign into the
  // upper fields.
  return std::uint64_t{static_cast<std::uint16_t>(r.minval)} |
         std::uint64_t{static_cast<std::uint16_t>(r.maxval)} << 16 | std::uint64_t{r.depth} << 32 |
         std::uint64_t{r.bestmove} << 40 | std::uint64_t{r.bestmove2} << 48 |
         std::uint64_t{r.used} << 56;
}

void UnpackInfo(std::uint64_t info, THashRec64& r) {
  // Casting back through int16 restores the sign of the score.
  r.minval = static_cast<std::int16_t>(static_cast<std::uint16_t>(info));
  r.maxval = static_cast<std::int16_t>(static_cast<std::uint16_t>(info >> 16));
  r.depth = static_cast<std::uint8_t>(info >> 32);
  r.bestmove = static_cast<std::uint8_t>(info >> 40);
  r.bestmove2 = static_cast<std::uint8_t>(info >> 48);
  r.used = static_cast<std::uint8_t>(info >> 56);
}

// Busy-wait step: spin briefly, then give the processor away so that a
// writer preempted inside its few stores can finish.
void Backoff(int& spins) {
  // The first 64 retries only spin; after that each retry gives up the time slice.
  if (++spins > 64) std::this_thread::yield();
}

}  // namespace

std::int32_t HashSlotsForMegabytes(std::int64_t megabytes) {
  std::int64_t slots = 1;
  while (slots * 32 / 1048576 < megabytes && slots < kMaxHashSlots) slots *= 2;
  return static_cast<std::int32_t>(slots);
}

std::uint64_t GetMemoryTotalPhys() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0)
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  // Fallback: the MemTotal line of /proc/meminfo, in kB.
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  std::uint64_t kb = 0;
  while (in >> key >> kb >> unit)
    if (key == "MemTotal:") return kb * 1024;
  return 0;
}

std::int64_t MaxHashMegabytes() {
  // Half of physical memory, in MiB, and never less than 1.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(GetMemoryTotalPhys() / 2097152));
}

std::int64_t HashMegabytes(const THash& table) {
  return std::int64_t{table.MaxSize()} * 32 / 1048576;
}

int HashFillPercent(const THash& table) {
  // The factor 200 measures against half the slots, the most a probing table will claim: 512
  // claimed slots of 1024 read as 100.
  return static_cast<int>(std::lround(table.CurSize() * 200.0 / table.MaxSize()));
}

// ---------------------------------------------------------------------------
// Storage

THash::THash(std::int32_t max_size, bool replace, std::uint64_t seed)
    : Replace(replace),
      rng_(seed != 0 ? seed
                     : static_cast<std::uint64_t>(
                           std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}()) {
  // A seed of 0 draws one from the clock and random_device. An invalid size makes MakeData fail,
  // and the table then falls back to one slot.
  current_ = MakeData(max_size);
  if (!current_) current_ = MakeData(1);  // a bad size: the smallest table
  if (!current_) throw std::bad_alloc();
  // Published with release, so a thread that loads data_ with acquire sees the filled keys and
  // zeroed slots.
  data_.store(current_.get(), std::memory_order_release);
}

THash::~THash() = default;

void THash::TFree::operator()(void* p) const {
  std::free(p);
}

template <class T>
THash::TArray<T> THash::AllocateZeroed(std::size_t n) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes = n * sizeof(T);
  // Blocks of 2 MiB or more are aligned to the huge-page size; smaller ones to at least 64 bytes.
  const std::size_t align = bytes >= kHugePage ? kHugePage : alignof(T) < 64 ? 64 : alignof(T);
  // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 becomes 128.
  void* p = std::aligned_alloc(align, (bytes + align - 1) / align * align);
  if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
  if (align == kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
#endif
  std::uninitialized_value_construct_n(static_cast<T*>(p), n);
  return TArray<T>(static_cast<T*>(p));
}

std::unique_ptr<THash::TData> THash::MakeData(std::int32_t max_size) {
  // Indexing masks with max_size - 1, which only works for a power of two.
  if (max_size < 1 || (max_size & (max_size - 1)) != 0 || max_size > kMaxHashSlots) return nullptr;
  auto d = std::make_unique<TData>();
  d->max_size = max_size;
  const auto n = static_cast<std::size_t>(max_size);
  // Value-initialised: every word and sequence number starts at 0 (free).
  d->slots = AllocateZeroed<TSlot>(n);
  d->seq = AllocateZeroed<std::atomic<std::uint32_t>>(n);
  // If either allocation failed, d and whichever array was made are freed on return.
  if (!d->slots || !d->seq) return nullptr;
  FillKeys(*d);
  return d;
}

bool THash::Recreate(std::int32_t max_size) {
  auto d = MakeData(max_size);
  if (!d) return false;
  // Recreate frees the old data and every retired block at once, so no view of them may still be
  // in use.
  data_.store(d.get(), std::memory_order_release);
  current_ = std::move(d);
  retired_.clear();
  ResetCurSize();
  return true;
}

bool THash::Regrow(std::int32_t max_size) {
  auto d = MakeData(max_size);
  if (!d) return false;
  ResetCurSize();
  data_.store(d.get(), std::memory_order_release);
  // The old data stays allocated until ReleaseRetired, so a view taken before the swap still
  // points at live memory.
  retired_.push_back(std::move(current_));
  current_ = std::move(d);
  return true;
}

bool THash::ClaimSlotBelowHalf() {
  const std::int64_t max_size = MaxSize();
  std::int32_t n = cur_size_.load(std::memory_order_relaxed);
  // A failed exchange reloads n and retries, and the loop ends once n reaches half. With 8 slots,
  // claims succeed only while n is 0 to 3, so at most 4 positions are stored.
  while (std::int64_t{n} * 2 < max_size)
    if (cur_size_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
  return false;
}

void THash::ReleaseRetired() {
  retired_.clear();
}

void THash::GenerateKeys() {
  FillKeys(*current_);
}

// Keys drawn in the order byte value, byte position, mask. The slot count is
// a power of two, so masking keeps the draw uniform.
void THash::FillKeys(TData& d) {
  // Every key is below max_size, and an XOR of numbers below a power of two stays below it, so
  // Index always lands inside the table.
  const auto mask = static_cast<std::uint64_t>(d.max_size - 1);
  for (auto& by_value : d.keys)
    for (auto& by_place : by_value)
      for (auto& key : by_place) key = static_cast<std::int32_t>(rng_() & mask);
}

// ---------------------------------------------------------------------------
// Slots

std::uint32_t THash::TView::Index(const TBitBoard64& pos) const {
  const TKeys& keys = d_->keys;
  std::uint32_t index = 0;
  for (int j = 0; j < 8; ++j) {
    const int shift = 56 - 8 * j;  // byte position 0 is the most significant byte
    // Keys are indexed [byte value][byte position][mask: 0 w, 1 b, 2 k].
    index ^= static_cast<std::uint32_t>(keys[(pos.w >> shift) & 255][j][0]);
    index ^= static_cast<std::uint32_t>(keys[(pos.b >> shift) & 255][j][1]);
    index ^= static_cast<std::uint32_t>(keys[(pos.k >> shift) & 255][j][2]);
  }
  return index;
}

THashRec64 THash::TView::Read(std::uint32_t i) const {
  const TSlot& slot = d_->slots[i];
  const std::atomic<std::uint32_t>& seq = d_->seq[i];
  THashRec64 r;
  for (int spins = 0;; Backoff(spins)) {
    const std::uint32_t before = seq.load(std::memory_order_acquire);
    if (before & 1) continue;  // a writer holds the slot
    // Acquire loads: if any word comes from a writer that locked the slot
    // after `before` was read, the sequence number read below shows it.
    r.pos.w = slot.w.load(std::memory_order_acquire);
    r.pos.b = slot.b.load(std::memory_order_acquire);
    r.pos.k = slot.k.load(std::memory_order_acquire);
    const std::uint64_t info = slot.info.load(std::memory_order_acquire);
    // An even sequence number that is unchanged after the loads means no writer touched the slot
    // in between, so the words belong together.
    if (seq.load(std::memory_order_relaxed) == before) {
      UnpackInfo(info, r);
      return r;
    }
  }
}

std::uint32_t THash::TView::Find(const TBitBoard64& pos, THashRec64* rec) const {
  return FindFrom(Index(pos), pos, rec);
}

std::uint32_t THash::TView::FindFrom(std::uint32_t home, const TBitBoard64& pos,
                                     THashRec64* rec) const {
  const std::uint32_t mask = Mask();
  std::uint32_t i = home;
  // Bounded by the slot count: a full table (which the half-full rule never
  // allows) ends the search at the last slot looked at.
  for (std::uint32_t n = 0;; ++n, i = (i + 1) & mask) {
    *rec = Read(i);
    // The search stops at a free slot (w == 0), at the position itself, or after all max_size
    // slots have been looked at.
    if (rec->pos.w == 0 || rec->pos == pos || n == mask) return i;
  }
}

THash::TView::TSlotLock::TSlotLock(const TData& d, std::uint32_t i)
    : slot_(d.slots[i]), seq_(d.seq[i]) {
  std::uint32_t s = seq_.load(std::memory_order_relaxed);
  // The exchange turns an even sequence number into an odd one, which locks the slot; its acquire
  // orders the relaxed loads below after the previous writer's release.
  for (int spins = 0;; Backoff(spins), s = seq_.load(std::memory_order_relaxed))
    if (!(s & 1) &&
        seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      break;
  locked_ = s + 1;
  current_.pos.w = slot_.w.load(std::memory_order_relaxed);
  current_.pos.b = slot_.b.load(std::memory_order_relaxed);
  current_.pos.k = slot_.k.load(std::memory_order_relaxed);
  UnpackInfo(slot_.info.load(std::memory_order_relaxed), current_);
}

THash::TView::TSlotLock::~TSlotLock() {
  // locked_ + 1 is even again, and its release store publishes the new words to the next reader or
  // locker.
  seq_.store(locked_ + 1, std::memory_order_release);
}

// Release stores keep the odd sequence number ahead of every new word: a
// reader that sees one of them also sees the slot as being written.
void THash::TView::TSlotLock::Write(const THashRec64& r) {
  slot_.w.store(r.pos.w, std::memory_order_release);
  slot_.b.store(r.pos.b, std::memory_order_release);
  slot_.k.store(r.pos.k, std::memory_order_release);
  slot_.info.store(PackInfo(r), std::memory_order_release);
  // Current() then shows the written record, for any later test under the same lock.
  current_ = r;
}

// The sequence numbers are not touched; only the contents of the slots go back to zero.
void THash::TView::ClearAll() const {
  // Whole slots are zeroed, so a free slot reads as an all-zero record.
  const auto n = static_cast<std::size_t>(d_->max_size);
  for (std::size_t i = 0; i < n; ++i) {
    TSlot& s = d_->slots[i];
    s.w.store(0, std::memory_order_relaxed);
    s.b.store(0, std::memory_order_relaxed);
    s.k.store(0, std::memory_order_relaxed);
    s.info.store(0, std::memory_order_relaxed);
  }
}

// ---------------------------------------------------------------------------
// Operations

std::uint32_t HashIndex(const THash& table, const TBitBoard64& pos) {
  return table.View().Index(pos);
}

bool HashProbe(const THash& table, const TBitBoard64& pos, THashRec64& out) {
  const THash::TView view = table.View();
  return HashProbeAt(table, view, view.Index(pos), pos, out);
}

bool HashProbeAt(const THash& table, const THash::TView& view, std::uint32_t index,
                 const TBitBoard64& pos, THashRec64& out) {
  // With Replace, a position can only be in its home slot; otherwise the search probes from there.
  if (table.Replace)
    out = view.Read(index);
  else
    view.FindFrom(index, pos, &out);
  // A record with w == 0 is a free slot, which is why HashStoreAt never stores a position without
  // white pieces.
  return out.pos.w != 0 && out.pos == pos;
}

namespace {

// The slot holds the same position as r: a new best move at the same or a
// greater depth keeps the old one as bestmove2.
void KeepOldBestMove(const THashRec64& slot, THashRec64& r) {
  // Example: the slot holds move 5 at depth 4 and the new record brings move 7 at depth 6, so
  // bestmove2 becomes 5.
  if (r.depth >= slot.depth && slot.bestmove != r.bestmove) r.bestmove2 = slot.bestmove;
}

void StoreReplacing(const THash::TView& view, std::uint32_t index, THashRec64& r) {
  auto lock = view.Lock(index);
  const THashRec64& slot = lock.Current();
  // A free home slot is taken at any depth.
  if (slot.pos.w == 0) {
    lock.Write(r);
    return;
  }
  const bool same = slot.pos == r.pos;
  if (same) KeepOldBestMove(slot, r);
  // A deeper result always replaces; at equal depth, only the same position does, so an
  // equal-depth entry of another position stays.
  if (r.depth > slot.depth || (r.depth == slot.depth && same)) lock.Write(r);
}

void StoreProbing(THash& table, const THash::TView& view, std::uint32_t index, THashRec64& r) {
  const std::uint32_t mask = view.Mask();
  std::uint32_t i = index;
  for (std::uint32_t n = 0; n <= mask; ++n, i = (i + 1) & mask) {
    // An unlocked look skips slots of other positions cheaply; the slot is tested again once it is
    // locked.
    const THashRec64 seen = view.Read(i);
    if (seen.pos.w != 0 && seen.pos != r.pos) continue;
    auto lock = view.Lock(i);
    const THashRec64& slot = lock.Current();
    if (slot.pos.w != 0 && slot.pos != r.pos) continue;  // taken meanwhile by another position
    if (slot.pos.w != 0) {
      KeepOldBestMove(slot, r);
      // At equal depth the two bounds are intersected: the higher lower bound and the lower upper
      // bound are kept.
      if (r.depth == slot.depth) {
        r.minval = std::max(r.minval, slot.minval);
        r.maxval = std::min(r.maxval, slot.maxval);
      }
      // A shallower result for the same position is dropped, together with its bestmove2.
      if (r.depth >= slot.depth) lock.Write(r);
      return;
    }
    // A free slot: the table takes no new positions once half full.
    if (table.ClaimSlotBelowHalf()) lock.Write(r);
    return;
  }
}

}  // namespace

void HashStore(THash& table, THashRec64 r) {
  const THash::TView view = table.View();
  HashStoreAt(table, view, view.Index(r.pos), r);
}

void HashStoreAt(THash& table, const THash::TView& view, std::uint32_t index, THashRec64 r) {
  if (r.pos.w == 0) return;
  if (table.Replace)
    StoreReplacing(view, index, r);
  else
    StoreProbing(table, view, index, r);
}

THashRec64 SearchResultRecord(const TBitBoard64& pos, int depth, int bestmove, int score, int alpha,
                              int beta) {
  THashRec64 r;
  r.pos = pos;
  r.depth = static_cast<std::uint8_t>(std::clamp(depth, 0, 255));
  r.bestmove = static_cast<std::uint8_t>(bestmove);
  // A fail high stores beta as the lower bound, not the score: with alpha 10, beta 50 and score
  // 60, minval is 50 and there is no upper bound.
  if (score >= beta) {
    r.minval = static_cast<std::int16_t>(beta);
    r.maxval = kNoUpperBound;
  } else if (score <= alpha) {
    r.minval = kNoLowerBound;
    r.maxval = static_cast<std::int16_t>(alpha);
  } else {
    r.minval = r.maxval = static_cast<std::int16_t>(score);
  }
  return r;
}

void HashClear(THash& table) {
  table.View().ClearAll();
  table.ResetCurSize();
}

void GenerateHashKeys(THash& table) {
  table.GenerateKeys();
}

bool HashResize(THash& table, std::int64_t megabytes) {
  // When the new size cannot be allocated, the old table keeps its size but is emptied, and the
  // call returns false.
  if (table.Recreate(HashSlotsForMegabytes(megabytes))) return true;
  HashClear(table);
  return false;
}

}  // namespace kelvra
