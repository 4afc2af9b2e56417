#include "rules/maskgen.h"

#include <array>

namespace kelvra {
namespace {

// Shift toward higher bits for a positive step, lower bits for a negative one.
constexpr std::uint64_t Sh(std::uint64_t x, int d) {
  return d > 0 ? x << d : x >> -d;
}

constexpr std::uint64_t BitsAbove(int bit, std::uint64_t mask) {
  return mask & ~((2ull << bit) - 1);
}

// Compile-time facts of one game type.
template <std::uint8_t T>
struct Traits {
  static constexpr int kSquares = T == kInternational ? 50 : (T == kSpantsiretti ? 40 : 32);
  static constexpr std::uint64_t kMask =
      kSquares == 50 ? kMask50 : (kSquares == 40 ? kMask40 : kMask32);
  static constexpr unsigned kMirrorShift = kSquares == 50 ? 9 : (kSquares == 40 ? 20 : 21);
  static constexpr bool kFlying = T != kEnglish && T != kItalian;
  static constexpr bool kMenBackward =
      T == kRussian || T == kBrazilian || T == kPool || T == kInternational || T == kSpantsiretti;
  static constexpr bool kPromoteInCapture = T == kRussian || T == kSpantsiretti;
  static constexpr bool kMajority =
      T == kBrazilian || T == kInternational || T == kItalian || T == kSpanish;
  static constexpr bool kIsItalian = T == kItalian;
  static constexpr bool kIsSpanish = T == kSpanish;
  static constexpr bool kIsCzech = T == kCzech;
  static constexpr bool kIsThai = T == kThai;
  // A man moving from above this bit is crowned; a capture ending above the
  // other is crowned.
  static constexpr std::uint64_t kPlainPromotionFrom = BitsAbove(kSquares == 50 ? 43 : 32, kMask);
  static constexpr std::uint64_t kCapturePromotionRow = BitsAbove(kSquares == 50 ? 49 : 38, kMask);

  static constexpr int kManDirCount = kMenBackward ? 4 : 2;
  static constexpr std::array<int, 4> kManDirs = (T == kInternational || T == kSpantsiretti)
                                                     ? std::array<int, 4>{-6, 6, -5, 5}
                                                 : kMenBackward ? std::array<int, 4>{-5, 5, -6, 6}
                                                                : std::array<int, 4>{5, 6, 0, 0};
  static constexpr std::array<int, 4> kFlyingDirs = {-6, -5, 5, 6};
  static constexpr std::array<int, 4> kShortDirs = {-5, 5, -6, 6};
};

// Where captures go: into a successor list, or only counted (bulk counting
// needs the number of legal captures, not the positions).
struct ListOut {
  TMaskMoveList* list;
  int size() const { return list->size(); }
  bool empty() const { return list->empty(); }
  void clear() { list->clear(); }
  void truncate(int n) { list->truncate(n); }
  void push(const TBitBoard64& q) { list->push(q); }
};

struct CountOut {
  int n = 0;
  int size() const { return n; }
  bool empty() const { return n == 0; }
  void clear() { n = 0; }
  void truncate(int m) {
    if (m < n) n = m;
  }
  void push(const TBitBoard64&) { ++n; }
};

template <std::uint8_t T, typename Out = ListOut>
struct MaskGen {
  using V = Traits<T>;

  Out out{};
  int longest = 0;
  int most_kings = 0;
  std::uint64_t best_order = 0;
  int longest_king = 0;  // Italian: longest king capture, kept for the men
  bool men_phase = false;

  static std::uint64_t Empty(const TBitBoard64& p) { return V::kMask & ~(p.w | p.b); }
  // Pieces a man may jump: Italian men never jump kings.
  static std::uint64_t ManTargets(const TBitBoard64& p) { return V::kIsItalian ? p.b & ~p.k : p.b; }

  static std::uint64_t MenCanCapture(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), x = ManTargets(p), wm = p.w & ~p.k;
    std::uint64_t can = (((e >> 6) & x) >> 6) | (((e >> 5) & x) >> 5);
    if constexpr (V::kMenBackward) can |= (((e << 6) & x) << 6) | (((e << 5) & x) << 5);
    return wm & can;
  }

  static std::uint64_t KingsCanCapture(const TBitBoard64& p) {
    const std::uint64_t kings = p.w & p.k;
    if (!kings) return 0;
    const std::uint64_t e = Empty(p);
    if constexpr (!V::kFlying) {
      return kings & ((((e >> 5) & p.b) >> 5) | (((e >> 6) & p.b) >> 6) | (((e << 5) & p.b) << 5) |
                      (((e << 6) & p.b) << 6));
    } else {
      std::uint64_t can = 0;
      for (int d : V::kFlyingDirs) {
        // Walk back from every black piece with an empty square behind it
        // over empty squares; a king met on the way can take it.
        std::uint64_t t = Sh(p.b & Sh(e, -d), -d);
        while (t) {
          can |= t & kings;
          t = Sh(t & e, -d);
        }
      }
      return can;
    }
  }

  static bool ManCanJumpFrom(const TBitBoard64& p, std::uint64_t f) {
    const std::uint64_t e = Empty(p), x = ManTargets(p);
    for (int i = 0; i < V::kManDirCount; ++i) {
      const int d = V::kManDirs[static_cast<std::size_t>(i)];
      if ((Sh(f, d) & x) && (Sh(f, 2 * d) & e)) return true;
    }
    return false;
  }

  // Can the king on f jump again? Pieces jumped so far stay on the board as
  // blockers (except in Thai, where they are gone at once).
  static bool KingCanJumpFrom(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped) {
    const std::uint64_t e = V::kMask & ~(p.w | p.b | (V::kIsThai ? 0 : jumped));
    if constexpr (!V::kFlying) {
      for (int d : V::kShortDirs)
        if ((Sh(f, d) & p.b) && (Sh(f, 2 * d) & e)) return true;
      return false;
    } else {
      for (int d : V::kFlyingDirs) {
        std::uint64_t s = Sh(f, d);
        while (s & e) s = Sh(s, d);
        if ((s & p.b) && (Sh(s, d) & e)) return true;
      }
      return false;
    }
  }

  void Record(const TBitBoard64& q, int n, int kings, std::uint64_t order) {
    if constexpr (V::kMajority) {
      if constexpr (V::kIsItalian) {
        if (men_phase && n <= longest_king) return;
      }
      if (n < longest) return;
      if (n > longest) {
        out.clear();
        longest = n;
        most_kings = kings;
        best_order = order;
      } else if constexpr (V::kIsSpanish || V::kIsItalian) {
        if (kings < most_kings) return;
        if (kings > most_kings) {
          out.clear();
          most_kings = kings;
          best_order = order;
        } else if constexpr (V::kIsItalian) {
          if (order < best_order) return;
          if (order > best_order) {
            out.clear();
            best_order = order;
          }
        }
      }
    }
    out.push(q);
  }

  // Every jump of the man on f, recursively; false when it has none (the
  // caller then records the sequence that ended on f).
  bool ManJumps(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped, int n, int kings,
                std::uint64_t order) {
    const std::uint64_t e = Empty(p), x = ManTargets(p);
    bool any = false;
    for (int i = 0; i < V::kManDirCount; ++i) {
      const int d = V::kManDirs[static_cast<std::size_t>(i)];
      const std::uint64_t over = Sh(f, d);
      if (!(over & x)) continue;
      const std::uint64_t land = Sh(over, d);
      if (!(land & e)) continue;
      any = true;
      // The jumped piece leaves at once: a man can never land on or pass a
      // square it jumped, so this changes none of its later jumps.
      TBitBoard64 q = p;
      q.w ^= f | land;
      q.b ^= over;
      const bool king_taken = (p.k & over) != 0;
      q.k &= ~over;
      const int kings2 = kings + (king_taken ? 1 : 0);
      const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
      if constexpr (V::kPromoteInCapture) {
        if (land & V::kCapturePromotionRow) {
          // Crowned on the way: goes on as a flying king.
          q.k |= land;
          if (KingCanJumpFrom(q, land, jumped | over))
            KingJumps(q, land, jumped | over, n + 1, kings2, order2);
          else
            Record(q, n + 1, kings2, order2);
          continue;
        }
      }
      if (!ManJumps(q, land, jumped | over, n + 1, kings2, order2)) {
        if (land & V::kCapturePromotionRow) q.k |= land;
        Record(q, n + 1, kings2, order2);
      }
    }
    return any;
  }

  void KingJumps(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped, int n, int kings,
                 std::uint64_t order) {
    if constexpr (!V::kFlying) {
      const std::uint64_t e = Empty(p);
      for (int d : V::kShortDirs) {
        const std::uint64_t over = Sh(f, d);
        if (!(over & p.b)) continue;
        const std::uint64_t land = Sh(over, d);
        if (!(land & e)) continue;
        TBitBoard64 q = p;
        q.w ^= f | land;
        q.k ^= f | land;
        q.b ^= over;
        const bool king_taken = (p.k & over) != 0;
        q.k &= ~over;
        const int kings2 = kings + (king_taken ? 1 : 0);
        const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
        if (KingCanJumpFrom(q, land, 0))
          KingJumps(q, land, 0, n + 1, kings2, order2);
        else
          Record(q, n + 1, kings2, order2);
      }
    } else {
      const std::uint64_t e = V::kMask & ~(p.w | p.b | (V::kIsThai ? 0 : jumped));
      for (int d : V::kFlyingDirs) {
        std::uint64_t s = Sh(f, d);
        while (s & e) s = Sh(s, d);
        if (!(s & p.b)) continue;
        std::uint64_t land = Sh(s, d);
        if (!(land & e)) continue;
        const bool king_taken = (p.k & s) != 0;
        const int kings2 = kings + (king_taken ? 1 : 0);
        const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
        const int count_at_start = out.size();
        bool continued = false;
        do {
          TBitBoard64 q = p;
          q.w ^= f | land;
          q.k ^= f | land;
          q.b ^= s;
          q.k &= ~s;
          if (KingCanJumpFrom(q, land, jumped | s)) {
            // Only landing squares that allow a further jump are legal once
            // one does: drop what this direction recorded before.
            if (!continued) {
              continued = true;
              out.truncate(count_at_start);
            }
            KingJumps(q, land, jumped | s, n + 1, kings2, order2);
          } else if (!continued) {
            Record(q, n + 1, kings2, order2);
          }
          if constexpr (V::kIsThai) break;
          land = Sh(land, d);
        } while (land & e);
      }
    }
  }

  // Captures into out; true when there are any.
  bool Captures(const TBitBoard64& p) {
    out.clear();
    if (p.w & p.k) {
      for (std::uint64_t kc = KingsCanCapture(p); kc; kc &= kc - 1)
        KingJumps(p, kc & (0 - kc), 0, 0, 0, 0);
      if constexpr (V::kIsCzech) {
        if (!out.empty()) return true;
      }
    }
    men_phase = true;
    longest_king = longest;
    for (std::uint64_t mc = MenCanCapture(p); mc; mc &= mc - 1)
      ManJumps(p, mc & (0 - mc), 0, 0, 0, 0);
    return !out.empty();
  }

  void PlainMoves(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), wm = p.w & ~p.k, kings = p.w & p.k;
    for (int d : {6, 5}) {
      for (std::uint64_t m = wm & (e >> d); m; m &= m - 1) {
        const std::uint64_t f = m & (0 - m), t = f << d;
        TBitBoard64 q = p;
        q.w ^= f | t;
        if (f & V::kPlainPromotionFrom) q.k |= t;
        out.push(q);
      }
    }
    if (!kings) return;
    if constexpr (V::kFlying) {
      for (std::uint64_t m = kings; m; m &= m - 1) {
        const std::uint64_t f = m & (0 - m);
        for (int d : {6, -6, 5, -5}) {
          for (std::uint64_t t = Sh(f, d); t & e; t = Sh(t, d)) {
            TBitBoard64 q = p;
            q.w ^= f | t;
            q.k ^= f | t;
            out.push(q);
          }
        }
      }
    } else {
      for (int d : {5, 6, -5, -6}) {
        for (std::uint64_t m = kings & Sh(e, -d); m; m &= m - 1) {
          const std::uint64_t f = m & (0 - m), t = Sh(f, d);
          TBitBoard64 q = p;
          q.w ^= f | t;
          q.k ^= f | t;
          out.push(q);
        }
      }
    }
  }

  int Generate(const TBitBoard64& p, TMaskMoveList& list) {
    out.list = &list;
    list.captures = Captures(p);
    if (!list.captures) PlainMoves(p);
    return list.size();
  }

  static int CountPlain(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), wm = p.w & ~p.k, kings = p.w & p.k;
    int count = PopCount(wm & (e >> 6)) + PopCount(wm & (e >> 5));
    if (!kings) return count;
    if constexpr (V::kFlying) {
      for (int d : {6, -6, 5, -5})
        for (std::uint64_t t = Sh(kings, d) & e; t; t = Sh(t, d) & e) count += PopCount(t);
    } else {
      count += PopCount(kings & (e >> 5)) + PopCount(kings & (e >> 6)) +
               PopCount(kings & (e << 5)) + PopCount(kings & (e << 6));
    }
    return count;
  }

  // The same counts for Black to move, read off the position as it stands
  // (White has just moved), so the last ply needs no mirroring.
  static bool BlackCanCapture(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), x = V::kIsItalian ? p.w & ~p.k : p.w, bm = p.b & ~p.k;
    std::uint64_t can = (((e << 6) & x) << 6) | (((e << 5) & x) << 5);
    if constexpr (V::kMenBackward) can |= (((e >> 6) & x) >> 6) | (((e >> 5) & x) >> 5);
    if (bm & can) return true;
    const std::uint64_t kings = p.b & p.k;
    if (!kings) return false;
    if constexpr (!V::kFlying) {
      return (kings & ((((e >> 5) & p.w) >> 5) | (((e >> 6) & p.w) >> 6) | (((e << 5) & p.w) << 5) |
                       (((e << 6) & p.w) << 6))) != 0;
    } else {
      for (int d : V::kFlyingDirs) {
        for (std::uint64_t t = Sh(p.w & Sh(e, -d), -d); t; t = Sh(t & e, -d))
          if (t & kings) return true;
      }
      return false;
    }
  }

  static int CountPlainForBlack(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), bm = p.b & ~p.k, kings = p.b & p.k;
    int count = PopCount(bm & (e << 6)) + PopCount(bm & (e << 5));
    if (!kings) return count;
    if constexpr (V::kFlying) {
      for (int d : {6, -6, 5, -5})
        for (std::uint64_t t = Sh(kings, d) & e; t; t = Sh(t, d) & e) count += PopCount(t);
    } else {
      count += PopCount(kings & (e >> 5)) + PopCount(kings & (e >> 6)) +
               PopCount(kings & (e << 5)) + PopCount(kings & (e << 6));
    }
    return count;
  }

  static bool AnyCapture(const TBitBoard64& p) {
    return MenCanCapture(p) != 0 || KingsCanCapture(p) != 0;
  }

  int Count(const TBitBoard64& p, bool unique, TMaskMoveList& scratch) {
    if (!AnyCapture(p)) return CountPlain(p);
    if (unique) {
      MaskGen<T, ListOut> gen;
      gen.out.list = &scratch;
      gen.Captures(p);
      scratch.RemoveDuplicates();
      return scratch.size();
    }
    MaskGen<T, CountOut> gen;
    gen.Captures(p);
    return gen.out.size();
  }
};

// Perft over one type: one successor list per ply, allocated once.
template <std::uint8_t T>
struct MaskPerft {
  MaskPerftOptions options;
  std::vector<TMaskMoveList> lists;

  std::uint64_t Count(const TBitBoard64& p, int depth, std::size_t ply) {
    if (depth == 0) return 1;
    TMaskMoveList& list = lists[ply];
    if (options.bulk && depth == 1)
      return static_cast<std::uint64_t>(MaskGen<T>{}.Count(p, options.unique, list));
    MaskGen<T>{}.Generate(p, list);
    if (options.unique && list.captures) list.RemoveDuplicates();
    if (depth == 1) return static_cast<std::uint64_t>(list.size());
    std::uint64_t nodes = 0;
    if (options.bulk && depth == 2) {
      // Count Black's replies where they stand; mirror only for a capture.
      for (const TBitBoard64& q : list) {
        if (!MaskGen<T>::BlackCanCapture(q))
          nodes += static_cast<std::uint64_t>(MaskGen<T>::CountPlainForBlack(q));
        else
          nodes += static_cast<std::uint64_t>(MaskGen<T>{}.Count(
              Mirrored(q, Traits<T>::kMirrorShift), options.unique, lists[ply + 1]));
      }
      return nodes;
    }
    for (const TBitBoard64& q : list)
      nodes += Count(Mirrored(q, Traits<T>::kMirrorShift), depth - 1, ply + 1);
    return nodes;
  }
};

// Calls f with the type as a compile-time constant; false for a type without
// a mask generator.
template <typename F>
bool Dispatch(std::uint8_t type, F&& f) {
  switch (type) {
    case kRussian:
      f(std::integral_constant<std::uint8_t, kRussian>{});
      return true;
    case kEnglish:
      f(std::integral_constant<std::uint8_t, kEnglish>{});
      return true;
    case kBrazilian:
      f(std::integral_constant<std::uint8_t, kBrazilian>{});
      return true;
    case kPool:
      f(std::integral_constant<std::uint8_t, kPool>{});
      return true;
    case kItalian:
      f(std::integral_constant<std::uint8_t, kItalian>{});
      return true;
    case kInternational:
      f(std::integral_constant<std::uint8_t, kInternational>{});
      return true;
    case kCzech:
      f(std::integral_constant<std::uint8_t, kCzech>{});
      return true;
    case kSpanish:
      f(std::integral_constant<std::uint8_t, kSpanish>{});
      return true;
    case kSpantsiretti:
      f(std::integral_constant<std::uint8_t, kSpantsiretti>{});
      return true;
    case kThai:
      f(std::integral_constant<std::uint8_t, kThai>{});
      return true;
    default:
      return false;
  }
}

}  // namespace

void TMaskMoveList::RemoveDuplicates() {
  int kept = 0;
  for (int i = 0; i < n_; ++i) {
    bool seen = false;
    for (int j = 0; j < kept && !seen; ++j)
      seen = v_[static_cast<std::size_t>(j)] == v_[static_cast<std::size_t>(i)];
    if (!seen) v_[static_cast<std::size_t>(kept++)] = v_[static_cast<std::size_t>(i)];
  }
  n_ = kept;
}

bool HasMaskGenerator(std::uint8_t type) {
  return Dispatch(type, [](auto) {});
}

std::uint64_t MenCanCapture(const TBitBoard64& p, std::uint8_t type) {
  std::uint64_t r = 0;
  Dispatch(type, [&](auto t) { r = MaskGen<decltype(t)::value>::MenCanCapture(p); });
  return r;
}

std::uint64_t KingsCanCapture(const TBitBoard64& p, std::uint8_t type) {
  std::uint64_t r = 0;
  Dispatch(type, [&](auto t) { r = MaskGen<decltype(t)::value>::KingsCanCapture(p); });
  return r;
}

bool CanCaptureMasks(const TBitBoard64& p, std::uint8_t type) {
  bool r = false;
  Dispatch(type, [&](auto t) { r = MaskGen<decltype(t)::value>::AnyCapture(p); });
  return r;
}

int GenerateMaskMoves(const TBitBoard64& p, std::uint8_t type, TMaskMoveList& out) {
  out.clear();
  out.captures = false;
  int n = 0;
  Dispatch(type, [&](auto t) { n = MaskGen<decltype(t)::value>{}.Generate(p, out); });
  return n;
}

int CountMaskMoves(const TBitBoard64& p, std::uint8_t type, bool unique, TMaskMoveList& scratch) {
  int n = 0;
  Dispatch(type, [&](auto t) { n = MaskGen<decltype(t)::value>{}.Count(p, unique, scratch); });
  return n;
}

std::uint64_t PerftMask(const TBoard& board, bool black_to_move, int depth, std::uint8_t type,
                        MaskPerftOptions options) {
  if (depth < 0) return 0;
  TBitBoard64 start = BoardToBit64(board, type);
  if (black_to_move) MirrorMasks(start, type);
  std::uint64_t nodes = 0;
  Dispatch(type, [&](auto t) {
    MaskPerft<decltype(t)::value> run{
        options, std::vector<TMaskMoveList>(static_cast<std::size_t>(depth) + 1)};
    nodes = run.Count(start, depth, 0);
  });
  return nodes;
}

}  // namespace kelvra
