/*
 * Builds the database geometry of each board size and the men table. Every men set of one side is
 * enumerated once, appended to the index-ordered list of its class (men count, tempo) and entered
 * in an open-addressed hash, so that a mask finds its class, its index and the class size.
 * SharedMenTable hands out one table per size while any caller holds it.
 */
#include "endgame/edb_men.h"

#include <mutex>

namespace kelvra {

TEdbBoard EdbBoardOfSize(int squares) {
  TEdbBoard b;
  switch (squares) {
    case 32:
      b = {32, 4, 28, 7, 7, 21, kMask32, kBitOf32.data()};
      break;
    case 40:
      b = {40, 5, 35, 7, 6, 20, kMask40, kBitOf40.data()};
      break;
    case 50:
      b = {50, 5, 45, 9, 5, 9, kMask50, kBitOf50.data()};
      break;
    // Any other size leaves every field zero, and squares 0 marks a board without databases.
    default:
      break;
  }
  return b;
}

TEdbBoard EdbBoardOf(std::uint8_t type) {
  if (!HasMaskLayout(type)) return {};
  return EdbBoardOfSize(GameTypeRules[type].Squares);
}

int MinTempo(const TEdbBoard& board, int men) {
  if (men <= 0) return 0;
  // The men fill the lowest rows: a full first row at 1 each, the rest at 2; e.g. 32 squares and 6
  // men give 4 + 2*2 = 8.
  return men <= board.per_row ? men : 2 * men - board.per_row;
}

int MaxTempo(const TEdbBoard& board, int men) {
  if (men <= 0) return 0;
  const int p = board.per_row, r = board.man_rows;
  // The men fill the highest man rows: 32 squares and 7 men give 4*7 + 3*6 = 46.
  return men <= p ? men * r : p * r + (men - p) * (r - 1);
}

TMenTable::TMenTable(int squares) : board_(EdbBoardOfSize(squares)), slots_(kSlots) {
  const int n = board_.man_squares;
  const int max_men = board_.max_side;
  // Classes are indexed by tempo up to MaxTempo; tempi below MinTempo stay empty lists.
  classes_.resize(static_cast<std::size_t>(max_men) + 1);
  for (int m = 1; m <= max_men; ++m)
    classes_[static_cast<std::size_t>(m)].resize(static_cast<std::size_t>(MaxTempo(board_, m)) + 1);

  // Enumerate every set of m men with man squares p1 > p2 > ... > pm in
  // decreasing lexicographic order; idx counts earlier sets of the class.
  int p[8] = {};
  for (int m = 1; m <= max_men; ++m) {
    auto& classes = classes_[static_cast<std::size_t>(m)];
    // Recursive descent written as an explicit odometer.
    for (int i = 0; i < m; ++i) p[i] = n - 1 - i;
    for (;;) {
      std::uint64_t mask = 0;
      int tempo = 0;
      for (int i = 0; i < m; ++i) {
        mask |= 1ull << board_.bit_of[p[i] + 1];
        tempo += p[i] / board_.per_row + 1;
      }
      auto& list = classes[static_cast<std::size_t>(tempo)];
      // Linear probing with mask 0 as the empty marker works because every enumerated set has at
      // least one man; the largest table (40 squares, 2,007,327 sets) is smaller than kSlots, so
      // the probe always reaches a free slot.
      std::size_t slot = SlotOf(mask);
      while (slots_[slot].mask != 0)
        if (++slot == kSlots) slot = 0;
      slots_[slot] = {mask, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(tempo),
                      static_cast<std::uint32_t>(list.size()), 0};
      list.push_back(mask);
      // Next set: decrease the rightmost element that leaves room below it,
      // then put the elements to its right as high as possible.
      int i = m - 1;
      while (i >= 0 && p[i] - 1 < m - 1 - i) --i;
      if (i < 0) break;
      --p[i];
      // E.g. two men on 28 man squares run (27,26), (27,25) … (27,0), (26,25) … and stop after
      // (1,0).
      for (int j = i + 1; j < m; ++j) p[j] = p[j - 1] - 1;
    }
  }
  for (auto& e : slots_)
    if (e.mask != 0) e.cnt = static_cast<std::uint32_t>(classes_[e.count][e.tempo].size());
}

const std::vector<std::uint64_t>& TMenTable::ClassSets(int men, int tempo) const {
  // Out-of-range classes return the shared empty list, so callers test for emptiness rather than
  // bounds.
  if (men < 1 || men >= static_cast<int>(classes_.size())) return none_;
  const auto& classes = classes_[static_cast<std::size_t>(men)];
  if (tempo < 0 || tempo >= static_cast<int>(classes.size())) return none_;
  return classes[static_cast<std::size_t>(tempo)];
}

std::shared_ptr<const TMenTable> SharedMenTable(int squares) {
  if (squares != 32 && squares != 40 && squares != 50) return nullptr;
  static std::mutex mutex;
  static std::weak_ptr<const TMenTable> tables[3];
  const int slot = squares == 32 ? 0 : (squares == 40 ? 1 : 2);
  std::lock_guard lock(mutex);
  // The cache holds weak pointers: a table lives only while some caller keeps it, and the next
  // call after the last release builds it again; the mutex keeps two threads from building the
  // same size at once.
  auto table = tables[slot].lock();
  if (!table) {
    table = std::make_shared<const TMenTable>(squares);
    tables[slot] = table;
  }
  return table;
}

}  // namespace kelvra
