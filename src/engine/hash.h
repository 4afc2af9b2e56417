#pragma once

// Position hashing and the hash table shared by the search threads. One table
// type serves two purposes: the transposition table and the learning store.
// Positions are stored as seen by the side to move (White after mirroring).
//
// Concurrency. Every slot is 32 bytes held as four 64-bit atomic words (the
// three masks and one word packing bounds, depth, moves and the learning
// mark), with a 32-bit sequence number per slot kept in a side array. The
// sequence number is a seqlock that also serves as the writers' per-slot
// lock:
//   - a writer moves the number from even to odd with a compare-exchange
//     (waiting while another writer holds the slot), writes the words and
//     makes the number even again (one higher than before it locked);
//   - a reader reads the number, the four words and the number again, and
//     retries while a writer holds the slot or the two numbers differ.
// So a reader always gets either the old or the new 32-byte record, never a
// mix, and two threads storing into one slot cannot interleave their
// read-compare-write steps. Readers never write shared memory, so probes do
// not bounce cache lines between threads. The words are atomics written with
// release stores and read with acquire loads (plain moves on x86), which keeps
// the scheme free of data races in the language sense and needs no fences.
//
// Growing a table while other threads probe it (the learning store does) is
// made safe by publishing the new storage through an atomic pointer and
// keeping the old storage alive until the caller releases it at a quiet
// moment (ReleaseRetired, Recreate) or the table is destroyed.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "rules/bitboard64.h"

namespace kelvra {

inline constexpr std::int16_t kNoLowerBound = -2000;
inline constexpr std::int16_t kNoUpperBound = 2000;

// One table entry; also the 32-byte record of the learning files.
struct THashRec64 {
  TBitBoard64 pos;                      // side to move = White; w = 0 marks a free slot
  std::int16_t minval = kNoLowerBound;  // lower bound of the score
  std::int16_t maxval = kNoUpperBound;  // upper bound; minval = maxval is exact
  std::uint8_t depth = 0;               // remaining depth of the search that produced it
  std::uint8_t bestmove = 0;            // 1-based place in the mask generator's list; 0 none
  std::uint8_t bestmove2 = 0;           // the slot's previous bestmove
  std::uint8_t used = 0;                // learning mark: 255 learnt this run, 0 loaded
  friend bool operator==(const THashRec64&, const THashRec64&) = default;
};
static_assert(sizeof(THashRec64) == 32);

// Smallest power-of-two slot count whose size in bytes is at least the given
// number of megabytes (1 MB -> 32768 slots). Capped at kMaxHashSlots.
inline constexpr std::int32_t kMaxHashSlots = std::int32_t{1} << 30;
std::int32_t HashSlotsForMegabytes(std::int64_t megabytes);

// Physical memory of the machine in bytes (0 when unknown).
std::uint64_t GetMemoryTotalPhys();

// Largest hash size the engine options offer: half the physical memory, in
// megabytes (at least 1).
std::int64_t MaxHashMegabytes();

class THash;
// Size of a table in megabytes (MaxSize x 32 div 1048576) and the fill of its
// usable half in percent (CurSize / MaxSize x 200, rounded).
std::int64_t HashMegabytes(const THash& table);
int HashFillPercent(const THash& table);

class THash {
 public:
  // Index keys: byte value x byte position (0 = most significant) x mask (w, b, k).
  using TKeys = std::array<std::array<std::array<std::int32_t, 3>, 8>, 256>;

  // seed 0 seeds the key generator from the clock.
  explicit THash(std::int32_t max_size = 1, bool replace = false, std::uint64_t seed = 0);
  ~THash();
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  // Replacement policy: true looks at the home slot only; false probes
  // linearly and stops taking new positions once half full.
  bool Replace;

  std::int32_t MaxSize() const { return data()->max_size; }
  std::int32_t CurSize() const { return cur_size_.load(std::memory_order_relaxed); }
  const TKeys& Keys() const { return data()->keys; }

  // New empty storage of max_size slots (a power of two) and a new key set.
  // The old storage is freed at once: no other thread may use the table.
  // Returns false, leaving the table as it was, when memory runs out.
  bool Recreate(std::int32_t max_size);
  // The same, but the old storage stays valid for threads still probing it
  // until ReleaseRetired. Other threads must not store into the table.
  bool Regrow(std::int32_t max_size);
  // Frees storage replaced by Regrow; no thread may be probing the table.
  void ReleaseRetired();

  // One consistent snapshot of the storage: use one view for an index and
  // the slots it leads to.
  class TView;
  TView View() const;

  // Counter of slots filled through the counting store paths.
  void AddCurSize(std::int32_t n) { cur_size_.fetch_add(n, std::memory_order_relaxed); }
  void ResetCurSize() { cur_size_.store(0, std::memory_order_relaxed); }
  // Counts one more filled slot unless CurSize x 2 >= MaxSize already; exact
  // under concurrent stores.
  bool ClaimSlotBelowHalf();

  // Draws a new key set (uniform in 0 .. MaxSize - 1) for the current storage.
  // No other thread may use the table.
  void GenerateKeys();

 private:
  struct alignas(32) TSlot {
    std::atomic<std::uint64_t> w, b, k, info;
  };
  // Frees memory from AllocateZeroed.
  struct TFree {
    void operator()(void* p) const;
  };
  template <class T>
  using TArray = std::unique_ptr<T[], TFree>;
  // n value-initialised elements; big arrays are asked to sit on huge pages,
  // which saves most TLB misses of random probes. Null when out of memory.
  template <class T>
  static TArray<T> AllocateZeroed(std::size_t n);

  struct TData {
    std::int32_t max_size = 0;
    TKeys keys{};
    TArray<TSlot> slots;
    TArray<std::atomic<std::uint32_t>> seq;
  };

  const TData* data() const { return data_.load(std::memory_order_acquire); }
  std::unique_ptr<TData> MakeData(std::int32_t max_size);
  void FillKeys(TData& d);

  std::atomic<TData*> data_{nullptr};
  std::unique_ptr<TData> current_;
  std::vector<std::unique_ptr<TData>> retired_;
  // Written by every store of a new position: kept off the line of data_,
  // which every probe reads.
  alignas(64) std::atomic<std::int32_t> cur_size_{0};
  std::mt19937_64 rng_;

 public:
  class TView {
   public:
    std::int32_t MaxSize() const { return d_->max_size; }
    std::uint32_t Mask() const { return static_cast<std::uint32_t>(d_->max_size - 1); }
    std::uint32_t Index(const TBitBoard64& pos) const;
    // A consistent copy of slot i.
    THashRec64 Read(std::uint32_t i) const;
    // Linear probe from the home slot of pos to the slot holding pos or the
    // first free slot; returns that slot and its record in *rec.
    std::uint32_t Find(const TBitBoard64& pos, THashRec64* rec) const;
    // The same from a home slot already computed with Index(pos).
    std::uint32_t FindFrom(std::uint32_t home, const TBitBoard64& pos, THashRec64* rec) const;

    // Starts loading slot i into the cache (a hint; no effect on contents).
    void Prefetch(std::uint32_t i) const {
      __builtin_prefetch(&d_->slots[i]);
      __builtin_prefetch(&d_->seq[i]);
    }

    // Exclusive access to one slot for a read-compare-write.
    class TSlotLock {
     public:
      TSlotLock(const TData& d, std::uint32_t i);
      ~TSlotLock();
      TSlotLock(const TSlotLock&) = delete;
      TSlotLock& operator=(const TSlotLock&) = delete;
      const THashRec64& Current() const { return current_; }
      void Write(const THashRec64& r);

     private:
      TSlot& slot_;
      std::atomic<std::uint32_t>& seq_;
      std::uint32_t locked_;
      THashRec64 current_;
    };
    // Lock order: a thread holds at most one slot lock at a time.
    TSlotLock Lock(std::uint32_t i) const { return TSlotLock(*d_, i); }

    // Clears every slot; no other thread may use the table.
    void ClearAll() const;

   private:
    friend class THash;
    explicit TView(const TData* d) : d_(d) {}
    const TData* d_;
  };
};

inline THash::TView THash::View() const {
  return TView(data());
}

// Slot index of a position: exclusive-or of 24 keys, one per byte of w, b, k.
std::uint32_t HashIndex(const THash& table, const TBitBoard64& pos);

// Looks pos up. Without Replace: linear probing to pos or a free slot; with
// Replace: the home slot only. The record of the slot where the search ended
// is copied to out in every case.
bool HashProbe(const THash& table, const TBitBoard64& pos, THashRec64& out);

// HashProbe and HashStore with the slot index of the position already
// computed by view.Index (view taken from the same table, which must not be
// re-created in between): the search computes it once per node.
bool HashProbeAt(const THash& table, const THash::TView& view, std::uint32_t index,
                 const TBitBoard64& pos, THashRec64& out);
void HashStoreAt(THash& table, const THash::TView& view, std::uint32_t index, THashRec64 r);

// Stores a search result with both replacement policies, the half-full rule,
// bound narrowing at equal depth and the bestmove2 rule. A record whose w
// mask is 0 cannot be told from a free slot and is not stored.
void HashStore(THash& table, THashRec64 r);

// The record the search stores for a result: bounds from the score and the
// node's window (score >= beta: lower bound beta; score <= alpha: upper bound
// alpha; otherwise exact), no bestmove2, mark 0.
THashRec64 SearchResultRecord(const TBitBoard64& pos, int depth, int bestmove, int score, int alpha,
                              int beta);

// Frees every slot; CurSize := 0. No other thread may use the table.
void HashClear(THash& table);

// Draws a new key set for the table.
void GenerateHashKeys(THash& table);

// Re-creates the table with the slot count for the given megabytes, empty and
// with new keys. Returns false when the memory could not be had; the table
// then keeps its old storage, emptied.
bool HashResize(THash& table, std::int64_t megabytes);

}  // namespace kelvra
