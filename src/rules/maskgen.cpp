#include "rules/maskgen.h"

#include <array>
#include <type_traits>
#include <utility>

namespace kelvra {
namespace {

// Shift toward higher bits for a positive step, lower bits for a negative one.
constexpr std::uint64_t Sh(std::uint64_t x, int d) {
  return d > 0 ? x << d : x >> -d;
}

// Calls f(std::integral_constant<int, I>{}) for I = 0..N-1, unrolled, so that
// every step inside is a constant shift.
template <int N, typename F>
inline void Unroll(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

// The same, stopping at the first call that returns true; true if one did.
template <int N, typename F>
inline bool UnrollAny(F&& f) {
  return [&]<int... I>(std::integer_sequence<int, I...>) {
    return (f(std::integral_constant<int, I>{}) || ...);
  }
  (std::make_integer_sequence<int, N>{});
}

// The last row of a 64-bit layout: the squares with no forward neighbour.
constexpr std::uint64_t LastRow(std::uint64_t mask) {
  return mask & ~(mask >> 5) & ~(mask >> 6);
}

// The last two rows: a man that steps forward from them reaches the last row.
constexpr std::uint64_t LastTwoRows(std::uint64_t mask) {
  const std::uint64_t last = LastRow(mask);
  return mask & (last | (last >> 5) | (last >> 6));
}

// Compile-time rule set of one game type, read from its rules table entry.
template <std::uint8_t T>
struct Traits {
  static constexpr const TGameTypeRule& R = GameTypeRules[T];
  static_assert(R.BitMask != 0, "the type has no 64-bit form");
  static_assert(R.ManCaptureDirs <= 3 && R.KingCaptureDirs == 3,
                "the 64-bit form has diagonal captures only");

  static constexpr std::uint64_t kMask = R.BitMask;
  static constexpr unsigned kMirrorShift = R.MirrorShift;
  static constexpr bool kFlying = !R.ShortKings;
  static constexpr bool kMenBackward = R.ManCaptureDirs == 3;
  // The kings a man's capture takes decide ties only where men may take kings.
  static constexpr bool kMenKingsTieBreak = R.MostKingsTieBreak && R.MenCaptureKings;
  // A man stepping from the row before the last is crowned; so is a capture
  // ending on the last row.
  static constexpr std::uint64_t kPlainPromotionFrom = LastTwoRows(kMask);
  static constexpr std::uint64_t kCapturePromotionRow = LastRow(kMask);

  static constexpr int kManDirCount = kMenBackward ? 4 : 2;
  // Men that capture backwards try opposite directions in pairs: the 8 x 8
  // board the 5-steps first, the wider boards the 6-steps (stored order).
  static constexpr std::array<int, 4> kManDirs = !kMenBackward ? std::array<int, 4>{5, 6, 0, 0}
                                                 : R.Squares == 32
                                                     ? std::array<int, 4>{-5, 5, -6, 6}
                                                     : std::array<int, 4>{-6, 6, -5, 5};
  static constexpr std::array<int, 4> kFlyingDirs = {-6, -5, 5, 6};
  static constexpr std::array<int, 4> kShortDirs = {-5, 5, -6, 6};
  // Plain moves of kings: flying kings ray by ray, short kings by direction.
  static constexpr std::array<int, 4> kFlyingMoveDirs = {6, -6, 5, -5};
  static constexpr std::array<int, 4> kShortMoveDirs = {5, 6, -5, -6};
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

// B: the side to move is Black in this frame, so every step is reversed and
// the colours swap roles. The stored successor order is that of White to move
// (B false); perft uses B to follow both sides without mirroring.
template <std::uint8_t T, typename Out = ListOut, bool B = false>
struct MaskGen {
  using V = Traits<T>;
  using Opponent = MaskGen<T, Out, !B>;

  static constexpr int S(int d) { return B ? -d : d; }
  static std::uint64_t Own(const TBitBoard64& p) { return B ? p.b : p.w; }
  static std::uint64_t Opp(const TBitBoard64& p) { return B ? p.w : p.b; }
  static std::uint64_t& OwnRef(TBitBoard64& p) { return B ? p.b : p.w; }
  static std::uint64_t& OppRef(TBitBoard64& p) { return B ? p.w : p.b; }
  static constexpr std::uint64_t ForSide(std::uint64_t white_mask) {
    return B ? ReverseBits(white_mask) >> V::kMirrorShift : white_mask;
  }
  static constexpr std::uint64_t kPlainPromotionFrom = ForSide(V::kPlainPromotionFrom);
  static constexpr std::uint64_t kCapturePromotionRow = ForSide(V::kCapturePromotionRow);

  Out out{};
  int longest = 0;
  int most_kings = 0;
  std::uint64_t best_order = 0;
  int longest_king = 0;  // longest king capture, kept for the men
  bool men_phase = false;

  static std::uint64_t Empty(const TBitBoard64& p) { return V::kMask & ~(p.w | p.b); }
  // Pieces a man may jump.
  static std::uint64_t ManTargets(const TBitBoard64& p) {
    return V::R.MenCaptureKings ? Opp(p) : Opp(p) & ~p.k;
  }

  static std::uint64_t MenCanCapture(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), x = ManTargets(p), wm = Own(p) & ~p.k;
    constexpr int f5 = S(5), f6 = S(6);
    std::uint64_t can = Sh(Sh(e, -f6) & x, -f6) | Sh(Sh(e, -f5) & x, -f5);
    if constexpr (V::kMenBackward) can |= Sh(Sh(e, f6) & x, f6) | Sh(Sh(e, f5) & x, f5);
    return wm & can;
  }

  static std::uint64_t KingsCanCapture(const TBitBoard64& p) {
    const std::uint64_t kings = Own(p) & p.k;
    if (!kings) return 0;
    const std::uint64_t e = Empty(p);
    if constexpr (!V::kFlying) {
      const std::uint64_t x = Opp(p);
      return kings & ((((e >> 5) & x) >> 5) | (((e >> 6) & x) >> 6) | (((e << 5) & x) << 5) |
                      (((e << 6) & x) << 6));
    } else {
      std::uint64_t can = 0;
      Unroll<4>([&](auto i) {
        constexpr int d = S(V::kFlyingDirs[i]);
        // Walk back from every black piece with an empty square behind it
        // over empty squares; a king met on the way can take it.
        for (std::uint64_t t = Sh(Opp(p) & Sh(e, -d), -d); t; t = Sh(t & e, -d)) can |= t & kings;
      });
      return can;
    }
  }

  // Can the king on f jump again? Pieces jumped so far stay on the board as
  // blockers (unless they are taken off at once).
  static bool KingCanJumpFrom(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped) {
    const std::uint64_t e = V::kMask & ~(p.w | p.b | (V::R.RemoveAtOnce ? 0 : jumped));
    if constexpr (!V::kFlying) {
      return UnrollAny<4>([&](auto i) {
        constexpr int d = S(V::kShortDirs[i]);
        return (Sh(f, d) & Opp(p)) && (Sh(f, 2 * d) & e);
      });
    } else {
      return UnrollAny<4>([&](auto i) {
        constexpr int d = S(V::kFlyingDirs[i]);
        std::uint64_t s = Sh(f, d);
        while (s & e) s = Sh(s, d);
        return (s & Opp(p)) && (Sh(s, d) & e);
      });
    }
  }

  void Record(const TBitBoard64& q, int n, int kings, std::uint64_t order) {
    if constexpr (V::R.MaxCapture) {
      if constexpr (V::R.CapturingKingTieBreak) {
        if (men_phase && n <= longest_king) return;
      }
      if (n < longest) return;
      if (n > longest) {
        out.clear();
        longest = n;
        most_kings = kings;
        best_order = order;
      } else if constexpr (V::R.MostKingsTieBreak) {
        if (kings < most_kings) return;
        if (kings > most_kings) {
          out.clear();
          most_kings = kings;
          best_order = order;
        } else if constexpr (V::R.CaptureOrderTieBreak) {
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

  // The jump of the man on f in direction d, and every sequence it starts;
  // false when the man has no jump that way.
  template <int d>
  bool JumpMan(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped, int n, int kings,
               std::uint64_t order) {
    const std::uint64_t over = Sh(f, d);
    if (!(over & ManTargets(p))) return false;
    const std::uint64_t land = Sh(over, d);
    if (!(land & Empty(p))) return false;
    // The jumped piece leaves at once: a man can never land on or pass a
    // square it jumped, so this changes none of its later jumps.
    TBitBoard64 q = p;
    OwnRef(q) ^= f | land;
    OppRef(q) ^= over;
    const bool king_taken = (p.k & over) != 0;
    q.k &= ~over;
    const int kings2 = kings + (king_taken ? 1 : 0);
    const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
    if constexpr (V::R.PromoteInCapture) {
      if (land & kCapturePromotionRow) {
        // Crowned on the way: goes on as a flying king.
        q.k |= land;
        if (KingCanJumpFrom(q, land, jumped | over))
          KingJumps(q, land, jumped | over, n + 1, kings2, order2);
        else
          Record(q, n + 1, kings2, order2);
        return true;
      }
    }
    if (!ManJumps(q, land, jumped | over, n + 1, kings2, order2)) {
      if (land & kCapturePromotionRow) q.k |= land;
      Record(q, n + 1, kings2, order2);
    }
    return true;
  }

  // Every jump of the man on f, recursively; false when it has none (the
  // caller then records the sequence that ended on f).
  bool ManJumps(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped, int n, int kings,
                std::uint64_t order) {
    bool any = false;
    Unroll<V::kManDirCount>(
        [&](auto i) { any |= JumpMan<S(V::kManDirs[i])>(p, f, jumped, n, kings, order); });
    return any;
  }

  void KingJumps(const TBitBoard64& p, std::uint64_t f, std::uint64_t jumped, int n, int kings,
                 std::uint64_t order) {
    if constexpr (!V::kFlying) {
      const std::uint64_t e = Empty(p);
      Unroll<4>([&](auto i) {
        constexpr int d = S(V::kShortDirs[i]);
        const std::uint64_t over = Sh(f, d);
        if (!(over & Opp(p))) return;
        const std::uint64_t land = Sh(over, d);
        if (!(land & e)) return;
        TBitBoard64 q = p;
        OwnRef(q) ^= f | land;
        q.k ^= f | land;
        OppRef(q) ^= over;
        const bool king_taken = (p.k & over) != 0;
        q.k &= ~over;
        const int kings2 = kings + (king_taken ? 1 : 0);
        const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
        if (KingCanJumpFrom(q, land, 0))
          KingJumps(q, land, 0, n + 1, kings2, order2);
        else
          Record(q, n + 1, kings2, order2);
      });
    } else {
      const std::uint64_t e = V::kMask & ~(p.w | p.b | (V::R.RemoveAtOnce ? 0 : jumped));
      Unroll<4>([&](auto i) {
        constexpr int d = S(V::kFlyingDirs[i]);
        std::uint64_t s = Sh(f, d);
        while (s & e) s = Sh(s, d);
        if (!(s & Opp(p))) return;
        std::uint64_t land = Sh(s, d);
        if (!(land & e)) return;
        const bool king_taken = (p.k & s) != 0;
        const int kings2 = kings + (king_taken ? 1 : 0);
        const std::uint64_t order2 = order * 2 + (king_taken ? 2 : 1);
        const int count_at_start = out.size();
        bool continued = false;
        do {
          TBitBoard64 q = p;
          OwnRef(q) ^= f | land;
          q.k ^= f | land;
          OppRef(q) ^= s;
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
          if constexpr (V::R.RemoveAtOnce) break;  // lands right behind the piece
          land = Sh(land, d);
        } while (land & e);
      });
    }
  }

  // Captures into out; true when there are any.
  bool Captures(const TBitBoard64& p) {
    out.clear();
    if (Own(p) & p.k) {
      for (std::uint64_t kc = KingsCanCapture(p); kc; kc &= kc - 1)
        KingJumps(p, kc & (0 - kc), 0, 0, 0, 0);
      if constexpr (V::R.KingCaptureFirst) {
        if (!out.empty()) return true;
      }
    }
    men_phase = true;
    longest_king = longest;
    for (std::uint64_t mc = MenCanCapture(p); mc; mc &= mc - 1)
      ManJumps(p, mc & (0 - mc), 0, 0, 0, 0);
    return !out.empty();
  }

  // Calls visit(successor) for every plain move, in the stored order.
  template <typename Visit>
  static void ForEachPlain(const TBitBoard64& p, Visit&& visit) {
    const std::uint64_t e = Empty(p), wm = Own(p) & ~p.k, kings = Own(p) & p.k;
    Unroll<2>([&](auto i) {
      constexpr int d = S(i == 0 ? 6 : 5);
      for (std::uint64_t m = wm & Sh(e, -d); m; m &= m - 1) {
        const std::uint64_t f = m & (0 - m), t = Sh(f, d);
        TBitBoard64 q = p;
        OwnRef(q) ^= f | t;
        if (f & kPlainPromotionFrom) q.k |= t;
        visit(q);
      }
    });
    if (!kings) return;
    if constexpr (V::kFlying) {
      for (std::uint64_t m = kings; m; m &= m - 1) {
        const std::uint64_t f = m & (0 - m);
        Unroll<4>([&](auto i) {
          constexpr int d = S(V::kFlyingMoveDirs[i]);
          for (std::uint64_t t = Sh(f, d); t & e; t = Sh(t, d)) {
            TBitBoard64 q = p;
            OwnRef(q) ^= f | t;
            q.k ^= f | t;
            visit(q);
          }
        });
      }
    } else {
      Unroll<4>([&](auto i) {
        constexpr int d = S(V::kShortMoveDirs[i]);
        for (std::uint64_t m = kings & Sh(e, -d); m; m &= m - 1) {
          const std::uint64_t f = m & (0 - m), t = Sh(f, d);
          TBitBoard64 q = p;
          OwnRef(q) ^= f | t;
          q.k ^= f | t;
          visit(q);
        }
      });
    }
  }

  void PlainMoves(const TBitBoard64& p) {
    ForEachPlain(p, [this](const TBitBoard64& q) { out.push(q); });
  }

  int Generate(const TBitBoard64& p, TMaskMoveList& list) {
    out.list = &list;
    list.captures = Captures(p);
    if (!list.captures) PlainMoves(p);
    return list.size();
  }

  // Number of plain moves of flying kings on the empty squares e.
  static int FlyingKingMoves(std::uint64_t kings, std::uint64_t e) {
    int count = 0;
    Unroll<4>([&](auto i) {
      constexpr int d = S(V::kFlyingMoveDirs[i]);
      for (std::uint64_t t = Sh(kings, d) & e; t; t = Sh(t, d) & e) count += PopCount(t);
    });
    return count;
  }

  static int CountPlain(const TBitBoard64& p) {
    const std::uint64_t e = Empty(p), wm = Own(p) & ~p.k, kings = Own(p) & p.k;
    int count = PopCount(wm & Sh(e, -S(6))) + PopCount(wm & Sh(e, -S(5)));
    if (!kings) return count;
    if constexpr (V::kFlying) {
      count += FlyingKingMoves(kings, e);
    } else {
      count += PopCount(kings & (e >> 5)) + PopCount(kings & (e >> 6)) +
               PopCount(kings & (e << 5)) + PopCount(kings & (e << 6));
    }
    return count;
  }

  static bool AnyCapture(const TBitBoard64& p) {
    return MenCanCapture(p) != 0 || KingsCanCapture(p) != 0;
  }

  // The number of captures, counted without forming positions where the
  // masks tell it: a man jump after which the man cannot go on is one
  // capture. After such a jump the board differs only by the man's start
  // square (reachable again only by jumping straight back) and the jumped
  // piece (behind the man), so whether the man can go on is decided on the
  // board before the jump. Jumps that go on are followed one by one.
  // Returns -1 when kings can capture (or duplicates must be dropped and some
  // jump goes on): the caller then generates every capture.
  static int FastCaptureCount(const TBitBoard64& p, bool unique) {
    if (KingsCanCapture(p)) return -1;
    const std::uint64_t e = Empty(p), x = ManTargets(p), wm = Own(p) & ~p.k;
    std::array<std::uint64_t, 4> from{};  // squares with a jump in direction i
    Unroll<V::kManDirCount>([&](auto i) {
      constexpr int d = S(V::kManDirs[i]);
      from[i] = Sh(x & Sh(e, -d), -d);
    });
    // Directions come in opposite pairs (0, 1) and (2, 3) for men that
    // capture backwards; a man may go on in any direction but straight back.
    const std::uint64_t crown = V::R.PromoteInCapture ? kCapturePromotionRow : 0;
    const std::uint64_t pair01 = from[0] | from[1] | crown, pair23 = from[2] | from[3] | crown;
    std::array<std::uint64_t, 4> going_on{};  // men whose jump in direction i goes on
    bool any_going_on = false;
    int singles = 0, king_singles = 0;
    Unroll<V::kManDirCount>([&](auto i) {
      constexpr int d = S(V::kManDirs[i]);
      const std::uint64_t jumpers = wm & from[i];
      if (!jumpers) return;
      const std::uint64_t onward =
          !V::kMenBackward ? pair01 : (from[i] | (i < 2 ? pair23 : pair01));
      const std::uint64_t on = jumpers & Sh(onward, -2 * d);
      going_on[i] = on;
      any_going_on |= on != 0;
      singles += PopCount(jumpers & ~on);
      if constexpr (V::kMenKingsTieBreak) king_singles += PopCount(Sh(jumpers & ~on, d) & p.k);
    });
    if (!any_going_on) {
      if constexpr (V::kMenKingsTieBreak) {
        if (king_singles) return king_singles;  // taking a king beats taking a man
      }
      return singles;  // single jumps are all distinct
    }
    if (unique) return -1;
    return GoingOnCount(p, going_on, singles);
  }

  // Longer captures of the men in going_on (indexed like kManDirs): where
  // the longest is required they replace the single jumps, otherwise they
  // are added to them. -1 when a man is crowned on the way and goes on as a
  // king (the full search follows it). Kept out of line so
  // that the common case above stays small.
  [[gnu::noinline]] static int GoingOnCount(const TBitBoard64& p,
                                            const std::array<std::uint64_t, 4>& going_on,
                                            int singles) {
    const std::uint64_t e = Empty(p), x = ManTargets(p);
    PathCount best;
    bool crowned = false;
    Unroll<V::kManDirCount>([&](auto i) {
      constexpr int d = S(V::kManDirs[i]);
      for (std::uint64_t m = going_on[i]; m; m &= m - 1) {
        const std::uint64_t f = m & (0 - m), over = Sh(f, d), land = Sh(over, d);
        if constexpr (V::R.PromoteInCapture) {
          if (land & kCapturePromotionRow) {
            crowned = true;
            return;
          }
        }
        ManPaths(land, x & ~over, (e | f | over) & ~land, p.k, 1, (p.k & over) ? 1 : 0, best,
                 crowned);
      }
    });
    if (crowned) return -1;
    return V::R.MaxCapture ? best.count : singles + best.count;
  }

  // Capture sequences of a man counted without forming positions: the
  // longest (then most kings) and how many reach it where the
  // longest is required, else simply how many there are.
  struct PathCount {
    int length = 0;
    int kings = 0;
    int count = 0;
  };

  static void AddPath(PathCount& best, int length, int kings) {
    if constexpr (V::R.MaxCapture) {
      const int k = V::kMenKingsTieBreak ? kings : 0;
      if (length > best.length || (length == best.length && k > best.kings)) {
        best = {length, k, 1};
        return;
      }
      if (length < best.length || k < best.kings) return;
    }
    ++best.count;
  }

  // The man on f has taken `length` pieces; x are the pieces it may still
  // take and e the empty squares (pieces taken leave at once: a man can
  // never land on or pass a square it jumped). Sets crowned when the man
  // reaches the last row and is crowned at once, which this count does not
  // follow.
  static void ManPaths(std::uint64_t f, std::uint64_t x, std::uint64_t e, std::uint64_t kings_mask,
                       int length, int kings, PathCount& best, bool& crowned) {
    bool any = false;
    Unroll<V::kManDirCount>([&](auto i) {
      constexpr int d = S(V::kManDirs[i]);
      const std::uint64_t over = Sh(f, d) & x;
      if (!over) return;
      const std::uint64_t land = Sh(over, d) & e;
      if (!land) return;
      any = true;
      if constexpr (V::R.PromoteInCapture) {
        if (land & kCapturePromotionRow) {
          crowned = true;
          return;
        }
      }
      ManPaths(land, x & ~over, (e | f | over) & ~land, kings_mask, length + 1,
               kings + ((kings_mask & over) ? 1 : 0), best, crowned);
    });
    if (!any) AddPath(best, length, kings);
  }

  // Number of captures of a position that has some.
  int CountCaptures(const TBitBoard64& p, bool unique, TMaskMoveList& scratch) {
    const int fast = FastCaptureCount(p, unique);
    if (fast >= 0) return fast;
    if (unique) {
      MaskGen<T, ListOut, B> gen;
      gen.out.list = &scratch;
      gen.Captures(p);
      scratch.RemoveDuplicates();
      return scratch.size();
    }
    MaskGen<T, CountOut, B> gen;
    gen.Captures(p);
    return gen.out.size();
  }

  int Count(const TBitBoard64& p, bool unique, TMaskMoveList& scratch) {
    if (!AnyCapture(p)) return CountPlain(p);
    return CountCaptures(p, unique, scratch);
  }

  // The opponent's replies to a successor, counted in the same frame.
  static int CountReplies(const TBitBoard64& q, bool unique, TMaskMoveList& scratch) {
    if (!Opponent::AnyCapture(q)) return Opponent::CountPlain(q);
    return Opponent{}.CountCaptures(q, unique, scratch);
  }
};

// Perft over one type: one successor list per ply, allocated once.
template <std::uint8_t T>
struct MaskPerft {
  MaskPerftOptions options;
  std::vector<TMaskMoveList> lists;

  // Every node expanded with the stored-order generator, each successor
  // mirrored so that the side to move is White.
  std::uint64_t Expand(const TBitBoard64& p, int depth, std::size_t ply) {
    if (depth == 0) return 1;
    TMaskMoveList& list = lists[ply];
    MaskGen<T>{}.Generate(p, list);
    if (options.unique && list.captures) list.RemoveDuplicates();
    if (depth == 1) return static_cast<std::uint64_t>(list.size());
    std::uint64_t nodes = 0;
    for (const TBitBoard64& q : list)
      nodes += Expand(Mirrored(q, Traits<T>::kMirrorShift), depth - 1, ply + 1);
    return nodes;
  }

  // Bulk counting: the last ply is counted, not made. Both sides are
  // followed in one frame (B: Black to move), so no position is mirrored;
  // the counts are those of Expand.
  template <bool B>
  std::uint64_t Bulk(const TBitBoard64& p, int depth, std::size_t ply) {
    using G = MaskGen<T, ListOut, B>;
    if (depth == 0) return 1;
    TMaskMoveList& list = lists[ply];
    if (depth == 1) return static_cast<std::uint64_t>(G{}.Count(p, options.unique, list));
    std::uint64_t nodes = 0;
    if (depth == 2 && !G::AnyCapture(p)) {
      // Plain moves: count the replies to each without storing it.
      G::ForEachPlain(p, [&](const TBitBoard64& q) {
        nodes += static_cast<std::uint64_t>(G::CountReplies(q, options.unique, lists[ply + 1]));
      });
      return nodes;
    }
    G{}.Generate(p, list);
    if (options.unique && list.captures) list.RemoveDuplicates();
    for (const TBitBoard64& q : list)
      nodes += depth == 2
                   ? static_cast<std::uint64_t>(G::CountReplies(q, options.unique, lists[ply + 1]))
                   : Bulk<!B>(q, depth - 1, ply + 1);
    return nodes;
  }
};

// Calls f with the type as a compile-time constant; false for a type without
// a mask generator. The cases are every type code whose rules table entry has
// a 64-bit form.
template <std::uint8_t T, typename F>
bool CallIfMaskType(F& f) {
  if constexpr (GameTypeRules[T].BitMask != 0) {
    f(std::integral_constant<std::uint8_t, T>{});
    return true;
  } else {
    return false;
  }
}

template <typename F>
bool Dispatch(std::uint8_t type, F&& f) {
  return [&]<std::uint8_t... I>(std::integer_sequence<std::uint8_t, I...>) {
    bool done = false;
    ((type == I + 1 && (done = CallIfMaskType<I + 1>(f), true)) || ...);
    return done;
  }
  (std::make_integer_sequence<std::uint8_t, kGameTypeCount>{});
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
  std::uint64_t nodes = 0;
  Dispatch(type, [&](auto t) {
    MaskPerft<decltype(t)::value> run{
        options, std::vector<TMaskMoveList>(static_cast<std::size_t>(depth) + 1)};
    if (options.bulk) {
      nodes = black_to_move ? run.template Bulk<true>(start, depth, 0)
                            : run.template Bulk<false>(start, depth, 0);
    } else {
      if (black_to_move) MirrorMasks(start, type);
      nodes = run.Expand(start, depth, 0);
    }
  });
  return nodes;
}

}  // namespace kelvra
