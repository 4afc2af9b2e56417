#include "rules/movegen.h"

#include <algorithm>

namespace kelvra {
namespace {

// State of one GenerateCellMoves call. The board copy is changed in place
// while a capture is explored and every touched cell is restored on the way
// back, so nothing is allocated and guard cells end every walk.
struct TCellGenState {
  std::array<std::int8_t, kCellCount> c{};
  TMove cur{};
  TMoveList* out = nullptr;
  const TGameTypeRule* r = nullptr;
  std::int8_t own_man = 0, own_king = 0, enemy_man = 0, enemy_king = 0;
  std::array<int, 8> steps{};
  int man_dirs = 0, king_dirs = 0;  // number of capture directions
  // Bookkeeping of the captures recorded so far.
  int longest = 0;
  int most_kings = 0;
  std::uint64_t best_order = 0;
  int longest_king = 0;  // longest king capture, kept when the men's turn starts
  bool men_phase = false;

  bool IsEnemy(std::int8_t v) const { return v == enemy_man || v == enemy_king; }
  std::int8_t Mark(std::int8_t v) const {
    // A jumped piece turns own-coloured: it blocks and cannot be jumped again.
    return r->RemoveAtOnce ? std::int8_t{0} : static_cast<std::int8_t>(-v);
  }
  bool Promotes(int cell) const {
    return own_man > 0 ? cell > r->WhitePromotionAbove : cell < r->BlackPromotionBelow;
  }

  // Makes jump number `slot` of the move being built: the piece leaves
  // `from`, the piece on `over` is marked, `piece` stands on `land`.
  void Jump(int from, int over, int land, std::int8_t piece, std::size_t slot) {
    Set(from, kEmpty);
    Set(over, Mark(At(over)));
    Set(land, piece);
    cur.mv[slot] = static_cast<std::uint8_t>(over);
    cur.mv[slot + 1] = static_cast<std::uint8_t>(land);
  }
  // Takes the jump back, restoring the three cells and the move record.
  void Undo(int from, std::int8_t piece, int over, std::int8_t jumped, int land, std::size_t slot) {
    Set(land, kEmpty);
    Set(over, jumped);
    Set(from, piece);
    cur.mv[slot] = 0;
    cur.mv[slot + 1] = 0;
  }

  bool CanCapture(int cell) const;
  void CaptureFrom(int cell, int step, int kings, std::uint64_t order);
  void Record(int n, int kings, std::uint64_t order);
  void AddPlain(int from, int to) {
    TMove& m = out->emplace_back();
    m.mv[0] = static_cast<std::uint8_t>(from);
    m.mv[1] = static_cast<std::uint8_t>(to);
  }
  std::int8_t At(int cell) const { return c[static_cast<std::size_t>(cell)]; }
  void Set(int cell, std::int8_t v) { c[static_cast<std::size_t>(cell)] = v; }
};

bool TCellGenState::CanCapture(int cell) const {
  const std::int8_t p = At(cell);
  if (p == own_man) {
    for (int i = 0; i < man_dirs; ++i) {
      const int d = steps[static_cast<std::size_t>(i)];
      const std::int8_t e = At(cell + d);
      if (IsEnemy(e) && At(cell + 2 * d) == kEmpty && (r->MenCaptureKings || e == enemy_man))
        return true;
    }
    return false;
  }
  for (int i = 0; i < king_dirs; ++i) {
    const int d = steps[static_cast<std::size_t>(i)];
    int x = cell + d;
    if (!r->ShortKings)
      while (At(x) == kEmpty) x += d;
    if (IsEnemy(At(x)) && At(x + d) == kEmpty) return true;
  }
  return false;
}

void TCellGenState::CaptureFrom(int cell, int step, int kings, std::uint64_t order) {
  const std::int8_t p = At(cell);
  const auto jump_slot = static_cast<std::size_t>(2 * step - 1);
  // A record holds kMaxJumps jumps; a longer capture is cut there rather than
  // written past the record.
  const bool room = step < kMaxJumps;

  if (p == own_man) {
    for (int i = 0; i < man_dirs; ++i) {
      const int d = steps[static_cast<std::size_t>(i)];
      const int cc = cell + d;
      const int l = cc + d;
      const std::int8_t e = At(cc);
      if (!IsEnemy(e) || At(l) != kEmpty || (!r->MenCaptureKings && e != enemy_man)) continue;
      const bool king_taken = e == enemy_king;
      Jump(cell, cc, l, (r->PromoteInCapture && Promotes(l)) ? own_king : own_man, jump_slot);
      const int kings2 = kings + (king_taken ? 1 : 0);
      if (room && CanCapture(l))
        CaptureFrom(l, step + 1, kings2, order * 2 + (king_taken ? 2 : 1));
      else
        Record(step, kings2, order);
      Undo(cell, p, cc, e, l, jump_slot);
    }
    return;
  }

  for (int i = 0; i < king_dirs; ++i) {
    const int d = steps[static_cast<std::size_t>(i)];
    int x = cell + d;
    if (!r->ShortKings)
      while (At(x) == kEmpty) x += d;
    const std::int8_t e = At(x);
    if (!IsEnemy(e)) continue;
    const bool king_taken = e == enemy_king;
    const int kings2 = kings + (king_taken ? 1 : 0);
    const std::size_t count_at_start = out->size();
    bool continued = false;
    for (int l = x + d; At(l) == kEmpty; l += d) {
      Jump(cell, x, l, p, jump_slot);
      if (room && CanCapture(l)) {
        // Once a landing square allows a further jump, only such landing
        // squares are legal: drop what this direction recorded before.
        if (!continued) {
          continued = true;
          if (out->size() > count_at_start) out->resize(count_at_start);
        }
        CaptureFrom(l, step + 1, kings2, order * 2 + (king_taken ? 2 : 1));
      } else if (!continued) {
        Record(step, kings2, order);
      }
      Undo(cell, p, x, e, l, jump_slot);
      if (r->ShortKings || r->RemoveAtOnce) break;
    }
  }
}

void TCellGenState::Record(int n, int kings, std::uint64_t order) {
  if (r->MaxCapture) {
    if (n < longest) return;
    if (n > longest) {
      out->clear();
    } else {
      if (r->CapturingKingTieBreak && men_phase && n == longest_king) return;
      bool still_equal = true;
      if (r->MostKingsTieBreak) {
        if (kings < most_kings) return;
        if (kings > most_kings) {
          out->clear();
          still_equal = false;
        }
      }
      if (r->CaptureOrderTieBreak && still_equal) {
        if (order < best_order) return;
        if (order > best_order) out->clear();
      }
    }
    longest = n;
    most_kings = kings;
    best_order = order;
  }
  cur.lt = static_cast<std::uint8_t>(n);
  out->push_back(cur);
}

}  // namespace

TCellBoard BoardToNewBoard(const TBoard& board, std::uint8_t type) {
  TCellBoard cells;
  cells.c.fill(kGuard);
  if (!IsValidGameType(type)) return cells;
  const int n = GameTypeRules[type].Squares;
  for (int s = 1; s <= n; ++s) cells.c[static_cast<std::size_t>(SquareToCell(s, type))] = board[s];
  for (int side = 0; side < 2; ++side) {
    const int sq = board.nmpiece[static_cast<std::size_t>(side)];
    cells.nmpiece[static_cast<std::size_t>(side)] =
        static_cast<std::uint8_t>(sq >= 1 && sq <= n ? SquareToCell(sq, type) : 0);
  }
  cells.nmcount = board.nmcount;
  return cells;
}

TBoard NewBoardToBoard(const TCellBoard& cells, std::uint8_t type) {
  TBoard board;
  if (!IsValidGameType(type)) return board;
  const int n = GameTypeRules[type].Squares;
  for (int s = 1; s <= n; ++s) board[s] = cells.c[static_cast<std::size_t>(SquareToCell(s, type))];
  for (std::size_t side = 0; side < 2; ++side)
    board.nmpiece[side] = static_cast<std::uint8_t>(CellToSquare(cells.nmpiece[side], type));
  board.nmcount = cells.nmcount;
  return board;
}

int GenerateCellMoves(const TCellBoard& board, bool black_to_move, TMoveList& out,
                      std::uint8_t type) {
  out.clear();
  if (!IsValidGameType(type)) return 0;
  TCellGenState g;
  g.c = board.c;
  g.out = &out;
  g.r = &GameTypeRules[type];
  const TGameTypeRule& r = *g.r;
  const int side = black_to_move ? 1 : 0;
  const int sign = black_to_move ? -1 : 1;
  g.own_man = static_cast<std::int8_t>(sign);
  g.own_king = static_cast<std::int8_t>(2 * sign);
  g.enemy_man = static_cast<std::int8_t>(-sign);
  g.enemy_king = static_cast<std::int8_t>(-2 * sign);
  g.steps = {sign * r.StepLeft,
             sign * r.StepRight,
             -sign * r.StepLeft,
             -sign * r.StepRight,
             13,
             -13,
             1,
             -1};
  g.man_dirs = r.ManCaptureDirs + 1;
  g.king_dirs = r.KingCaptureDirs + 1;

  // One scan collects the own pieces in ascending cell order.
  std::array<std::uint8_t, kMaxSquares> kings{}, men{};
  int nk = 0, nm = 0;
  for (int cell = r.FirstCell; cell <= r.LastCell; ++cell) {
    const std::int8_t p = g.At(cell);
    if (p == g.own_king)
      kings[static_cast<std::size_t>(nk++)] = static_cast<std::uint8_t>(cell);
    else if (p == g.own_man)
      men[static_cast<std::size_t>(nm++)] = static_cast<std::uint8_t>(cell);
  }
  const int pieces = nk + nm;

  // Kings' captures first.
  for (int i = 0; i < nk; ++i) {
    const int cell = kings[static_cast<std::size_t>(i)];
    if (!g.CanCapture(cell)) continue;
    g.cur = TMove{};
    g.cur.mv[0] = static_cast<std::uint8_t>(cell);
    g.CaptureFrom(cell, 1, 0, 0);
  }
  if (!out.empty() && r.KingCaptureFirst) return static_cast<int>(out.size());

  // Then the men's captures.
  g.men_phase = true;
  g.longest_king = g.longest;
  for (int i = 0; i < nm; ++i) {
    const int cell = men[static_cast<std::size_t>(i)];
    if (!g.CanCapture(cell)) continue;
    g.cur = TMove{};
    g.cur.mv[0] = static_cast<std::uint8_t>(cell);
    g.CaptureFrom(cell, 1, 0, 0);
  }
  if (!out.empty()) return static_cast<int>(out.size());

  // No capture: plain moves in ascending cell order.
  const bool frisian_limit =
      type == kFrisian && board.nmcount[static_cast<std::size_t>(side)] >= 3 && pieces != 1;
  const int nm_cell = board.nmpiece[static_cast<std::size_t>(side)];
  for (int cell = r.FirstCell; cell <= r.LastCell; ++cell) {
    const std::int8_t p = g.At(cell);
    if (p == g.own_man) {
      for (int i = 0; i < 2; ++i) {
        const int to = cell + g.steps[static_cast<std::size_t>(i)];
        if (g.At(to) == kEmpty) g.AddPlain(cell, to);
      }
    } else if (p == g.own_king) {
      // Frisian: a king with three plain moves in a row must rest while the
      // side has another piece.
      if (frisian_limit && cell == nm_cell) continue;
      for (int i = 0; i < 4; ++i) {
        const int d = g.steps[static_cast<std::size_t>(i)];
        for (int to = cell + d; g.At(to) == kEmpty; to += d) {
          g.AddPlain(cell, to);
          if (r.ShortKings) break;
        }
      }
    }
  }
  return static_cast<int>(out.size());
}

bool IsAlphanumericType(std::uint8_t type, bool pool_chess_notation) {
  return type == kRussian || type == kBrazilian || type == kCzech || type == kSpantsiretti ||
         (type == kPool && pool_chess_notation);
}

int SquareColumn(int square, std::uint8_t type) {
  const int per_row = SquaresPerRow(type);
  if (per_row == 0 || square < 1) return 0;
  const int d = square - 1;
  const int row = d / per_row;
  return 2 * (d % per_row) + (row % 2);
}

void SetNotationFlags(TMoveList& moves, bool black_to_move, std::uint8_t type,
                      bool pool_chess_notation) {
  const bool alnum = IsAlphanumericType(type, pool_chess_notation);
  for (auto& m : moves) {
    std::uint8_t flags = kFlagOnlyFromStart | kFlagOnlyToDest;
    for (const auto& o : moves) {
      if (&o == &m) continue;
      if (o.Start() == m.Start()) flags &= static_cast<std::uint8_t>(~kFlagOnlyFromStart);
      if (o.Destination() == m.Destination()) {
        flags &= static_cast<std::uint8_t>(~kFlagOnlyToDest);
        if (alnum && SquareColumn(o.Start(), type) == SquareColumn(m.Start(), type))
          flags |= kFlagFullForm;
      }
    }
    m.flags = flags;
  }
  if (black_to_move && moves.size() == 1) moves[0].flags |= kFlagHidden;
}

int GenerateMoves(const TBoard& board, bool black_to_move, TMoveList& out, std::uint8_t type,
                  bool pool_chess_notation) {
  if (!IsValidGameType(type)) {
    out.clear();
    return 0;
  }
  GenerateCellMoves(BoardToNewBoard(board, type), black_to_move, out, type);
  for (auto& m : out) {
    const int used = m.lt ? 2 * m.lt + 1 : 2;
    for (int i = 0; i < used; ++i) {
      auto& v = m.mv[static_cast<std::size_t>(i)];
      v = static_cast<std::uint8_t>(CellToSquare(v, type));
    }
  }
  SetNotationFlags(out, black_to_move, type, pool_chess_notation);
  return static_cast<int>(out.size());
}

namespace {

// Shared body of MakeMove and MakeCellMove. Access maps a position of the
// move to the board's storage; valid tells whether a position is on the board;
// promotes tells whether a man of the given colour is crowned there.
template <typename Board, typename Access, typename Valid, typename Promotes>
bool ApplyMove(const TMove& move, Board& board, std::uint8_t type, Access at, Valid valid,
               Promotes promotes) {
  const int n = move.lt;
  const int used = n ? 2 * n + 1 : 2;
  if (n > kMaxJumps) return false;
  for (int i = 0; i < used; ++i)
    if (!valid(move.mv[static_cast<std::size_t>(i)])) return false;
  const int start = move.mv[0];
  const std::int8_t piece = at(board, start);
  if (piece == kEmpty) return false;
  const std::size_t side = piece > 0 ? 0 : 1;
  auto crown = [&](int pos) {
    std::int8_t& v = at(board, pos);
    if (v == kWhiteMan && promotes(pos, white))
      v = kWhiteKing;
    else if (v == kBlackMan && promotes(pos, black))
      v = kBlackKing;
  };

  if (n > 0) {
    board.nmpiece[side] = 0;
    int from = start;
    for (int i = 1; i <= n; ++i) {
      const int jumped = move.mv[static_cast<std::size_t>(2 * i - 1)];
      const int land = move.mv[static_cast<std::size_t>(2 * i)];
      const std::int8_t v = at(board, from);
      at(board, from) = kEmpty;
      at(board, land) = v;
      at(board, jumped) = kEmpty;
      from = land;
      if (i == n || GameTypeRules[type].PromoteInCapture) crown(land);
    }
    return true;
  }

  const int to = move.mv[1];
  at(board, start) = kEmpty;
  at(board, to) = piece;
  if (type == kFrisian) {
    if (piece == kWhiteMan || piece == kBlackMan) {
      board.nmpiece[side] = 0;
    } else {
      if (start != board.nmpiece[side])
        board.nmcount[side] = 1;
      else if (board.nmcount[side] < 255)
        ++board.nmcount[side];
      board.nmpiece[side] = static_cast<std::uint8_t>(to);
    }
  }
  crown(to);
  return true;
}

}  // namespace

bool MakeMove(const TMove& move, TBoard& board, std::uint8_t type) {
  if (!IsValidGameType(type)) return false;
  const int n = GameTypeRules[type].Squares;
  return ApplyMove(
      move, board, type, [](TBoard& b, int s) -> std::int8_t& { return b[s]; },
      [n](int s) { return s >= 1 && s <= n; },
      [type](int s, TDColor side) { return PromotionRow(s, side, type); });
}

bool MakeCellMove(const TMove& move, TCellBoard& board, std::uint8_t type) {
  if (!IsValidGameType(type)) return false;
  const TGameTypeRule& r = GameTypeRules[type];
  return ApplyMove(
      move, board, type,
      [](TCellBoard& b, int c) -> std::int8_t& { return b.c[static_cast<std::size_t>(c)]; },
      [&r](int c) { return c < kCellCount && (*r.Cells)[static_cast<std::size_t>(c)] != 0; },
      [&r](int c, TDColor side) {
        return side == white ? c > r.WhitePromotionAbove : c < r.BlackPromotionBelow;
      });
}

namespace {

// Removes duplicates given the positions after every move; positions[i] is
// the position after moves[i]. Follows the order of the stored algorithm:
// the last move fills a gap and the same place is tested again.
template <typename Position, typename Equal>
void RemoveDoubles(TMoveList& moves, std::vector<Position>& positions, Equal equal) {
  std::size_t count = moves.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t j = i + 1;
    while (j < count) {
      if (equal(positions[i], positions[j])) {
        moves[j] = moves[count - 1];
        positions[j] = positions[count - 1];
        --count;
      } else {
        ++j;
      }
    }
  }
  moves.resize(count);
}

// Only captures can reach the same position by different moves.
bool HasCapture(const TMoveList& moves) {
  return std::any_of(moves.begin(), moves.end(), [](const TMove& m) { return m.lt > 0; });
}

}  // namespace

void removedoublemoves(TMoveList& moves, const TBoard& board, std::uint8_t type) {
  if (moves.size() < 2 || !HasCapture(moves)) return;
  thread_local std::vector<TBoard> after;
  after.assign(moves.size(), board);
  for (std::size_t i = 0; i < moves.size(); ++i) MakeMove(moves[i], after[i], type);
  RemoveDoubles(moves, after, [](const TBoard& a, const TBoard& b) { return a.b == b.b; });
}

void removedoublemovesnew(TMoveList& moves, const TCellBoard& board, std::uint8_t type) {
  if (moves.size() < 2 || !HasCapture(moves)) return;
  thread_local std::vector<TCellBoard> after;
  after.assign(moves.size(), board);
  for (std::size_t i = 0; i < moves.size(); ++i) MakeCellMove(moves[i], after[i], type);
  RemoveDoubles(moves, after, [](const TCellBoard& a, const TCellBoard& b) { return a.c == b.c; });
}

void MirrorMove(TMove& move, std::uint8_t type) {
  if (!IsValidGameType(type)) return;
  const int n = GameTypeRules[type].Squares;
  const int used = move.lt ? std::min(2 * move.lt + 1, 51) : 2;
  for (int i = 0; i < used; ++i) {
    auto& s = move.mv[static_cast<std::size_t>(i)];
    s = static_cast<std::uint8_t>(n + 1 - s);
  }
}

void MirrorBoard(TBoard& board, std::uint8_t type) {
  if (!IsValidGameType(type)) return;
  const int n = GameTypeRules[type].Squares;
  for (int k = 1; k <= n / 2; ++k) {
    const std::int8_t a = board[k];
    board[k] = static_cast<std::int8_t>(-board[n + 1 - k]);
    board[n + 1 - k] = static_cast<std::int8_t>(-a);
  }
}

TBoard GeneratePosition(int white_men, int black_men, int white_kings, int black_kings,
                        std::uint8_t type, std::mt19937& rng) {
  TBoard board;
  if (!IsValidGameType(type)) return board;
  const int n = GameTypeRules[type].Squares;
  std::uniform_int_distribution<int> pick(0, n - 1);
  int placed = 0;
  auto place = [&](int count, std::int8_t code) {
    for (int i = 0; i < count && placed < n; ++i, ++placed) {
      int s;
      do s = pick(rng) + 1;
      while (board[s] != kEmpty);
      board[s] = code;
    }
  };
  place(white_men, kWhiteMan);
  place(black_men, kBlackMan);
  place(white_kings, kWhiteKing);
  place(black_kings, kBlackKing);
  return board;
}

TBoard StartPosition(std::uint8_t type) {
  TBoard board;
  if (!IsValidGameType(type)) return board;
  const int n = GameTypeRules[type].Squares;
  const int men = type == kThai ? 8 : (n / SquaresPerRow(type) / 2 - 1) * SquaresPerRow(type);
  for (int s = 1; s <= men; ++s) {
    board[s] = kWhiteMan;
    board[n + 1 - s] = kBlackMan;
  }
  return board;
}

}  // namespace kelvra
