/*
 * Searches a database by testing each index record's header fields and, for a position search, by
 * walking each game's move tree for a board pattern, material limits or a capture between two
 * squares. SearchDatabase builds TNameMatcher tables once, filters each record on them, and reads
 * the game block only when info.position is set. It passes the game to one reusable
 * TPositionWalker. The walker fills a TChildIndex of continuations, then walks the tree
 * depth-first with a board copy per stack frame. It tests the pattern as given and, when asked,
 * brdsearchrev. PrepareSearch must run on the settings first: it lowers the texts the matchers
 * compare against and fills brdsearchrev.
 */
#include "db/db_search.h"

#include <algorithm>

#include "game/codepage.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

constexpr std::size_t kMaxChildren = 255;  // as the continuation lists of a game

// Negates a cell's code for the colour-exchanged pattern; kAnyCell stays "any".
std::int8_t Exchanged(std::int8_t cell) {
  return cell == kAnyCell ? cell : -cell;
}

// An unused limit accepts any count; otherwise both bounds are inclusive, so min 2 and max 2
// accept exactly 2.
bool InLimit(const TMaterialLimit& limit, int count) {
  return !limit.on || (count >= limit.min && count <= limit.max);
}

// Which entries of a name list contain a text, computed once per search so
// that each record costs a table look-up.
class TNameMatcher {
 public:
  // An empty text matches every index without building a table. Otherwise each name is lowered and
  // compared against the text, which PrepareSearch has already lowered.
  TNameMatcher(const TNameList& list, const std::string& text) : any_(text.empty()) {
    if (any_) return;
    match_.reserve(static_cast<std::size_t>(list.Count()));
    for (const std::string& name : list.Names())
      match_.push_back(LowerCp1251(name).find(text) != std::string::npos);
    // What a reader shows for an index outside the list.
    outside_ = LowerCp1251(list.At(-1)).find(text) != std::string::npos;
  }
  bool operator()(int index) const {
    if (any_) return true;
    // A negative index or one past the list gets the precomputed answer for what a reader shows
    // there, so a damaged header neither faults nor always fails.
    if (index < 0 || index >= static_cast<int>(match_.size())) return outside_;
    return match_[static_cast<std::size_t>(index)];
  }

 private:
  bool any_;
  bool outside_ = false;
  std::vector<bool> match_;
};

}  // namespace

void PrepareSearch(TSearchInfo& info) {
  for (std::string* text : {&info.name[0], &info.name[1], &info.tourn, &info.site, &info.annot})
    *text = LowerCp1251(*text);
  // The clamp keeps every later loop over n inside the 72-cell arrays.
  info.board_squares = std::clamp(info.board_squares, 1, kMaxSquares);
  const int n = info.board_squares;
  info.brdsearchrev.fill(0);
  // Square i goes to square n+1-i with its cell negated: for n = 32, square 1 (cell 0) lands in
  // cell 31. Cells past n stay 0.
  for (int i = 1; i <= n; ++i)
    info.brdsearchrev[static_cast<std::size_t>(n - i)] =
        Exchanged(info.brdsearch[static_cast<std::size_t>(i - 1)]);
}

void ClearPattern(TSearchInfo& info) {
  info.brdsearch.fill(kAnyCell);
  info.CombFr = info.CombTo = -1;
}

TSearchInfo QuickSearchInfo(const TGame& game) {
  TSearchInfo info;
  // Widens the year range past the default 2100 so no game is dropped for its date.
  info.yearend = 65535;
  info.position = true;
  info.ignorecolboard = true;
  info.whitemovechecked = game.SideToMove == white;
  info.blackmovechecked = game.SideToMove == black;
  const std::uint8_t type = game.Header.TypeOfGame;
  // An unknown game type falls back to a 32-square board.
  info.board_squares = IsValidGameType(type) ? GameTypeRules[type].Squares : 32;
  for (int i = 1; i <= info.board_squares; ++i)
    info.brdsearch[static_cast<std::size_t>(i - 1)] = game.CurBoard[i];
  PrepareSearch(info);
  return info;
}

bool TPositionWalker::MaterialOk(const TBoard& board, const TSearchInfo& info,
                                 bool exchanged) const {
  // With no limit switched on, the pieces are not counted at all.
  if (!(info.tot.on || info.wm.on || info.bm.on || info.wk.on || info.bk.on)) return true;
  const TPieceCount c = CountPieces(board);
  // For the turned-round test, the limits for White are checked against Black's pieces and the
  // reverse; the total is unchanged.
  const int white_men = exchanged ? c.BlackMen : c.WhiteMen;
  const int black_men = exchanged ? c.WhiteMen : c.BlackMen;
  const int white_kings = exchanged ? c.BlackKings : c.WhiteKings;
  const int black_kings = exchanged ? c.WhiteKings : c.BlackKings;
  return InLimit(info.tot, c.All) && InLimit(info.wm, white_men) && InLimit(info.bm, black_men) &&
         InLimit(info.wk, white_kings) && InLimit(info.bk, black_kings);
}

// The combination test at a node: the move before the reply (the node's
// parent) captured enough pieces between the squares; the hit is reported at
// the position before that capture. -1 when there is none.
int TPositionWalker::CombHit(const TGame& game, int node, const TSearchInfo& info,
                             bool mirrored) const {
  if (node == 0) return -1;
  const int p = game.Moves[static_cast<std::size_t>(node)].parent;
  // A reply to the first move has no capture before it.
  if (p <= 0) return -1;
  const TMove& capture = game.Moves[static_cast<std::size_t>(p)];
  const int n = info.board_squares;
  // Mirrored squares map to n+1-s: on 32 squares, from-square 9 becomes 24.
  const int from = info.CombFr < 0 ? -1 : (mirrored ? n + 1 - info.CombFr : info.CombFr);
  const int to = info.CombTo < 0 ? -1 : (mirrored ? n + 1 - info.CombTo : info.CombTo);
  if (capture.lt < info.CombCnt) return -1;
  if (from >= 0 && capture.Start() != from) return -1;
  if (to >= 0 && capture.Destination() != to) return -1;
  // This may be 0, the start position, which still counts as a hit.
  return capture.parent;
}

void TChildIndex::Build(const TGame& game) {
  const std::size_t slots = game.Moves.size();
  // Slots past LastMove or past the array are ignored.
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(slots) - 1);
  // Continuations of every node in the order of the game's lists: ascending
  // slots (at most 255, a further one taking the last place), then each main
  // entry exchanged with the first.
  count_.assign(slots, 0);
  offset_.assign(slots + 1, 0);
  // Free slots, parents outside the array and self-parents are left out, so the walk cannot leave
  // the array or loop on itself.
  auto valid_child = [&](int s) {
    const TMove& m = game.Moves[static_cast<std::size_t>(s)];
    return !m.free && m.parent >= 0 && static_cast<std::size_t>(m.parent) < slots && m.parent != s;
  };
  for (int s = 1; s <= last; ++s)
    if (valid_child(s))
      ++count_[static_cast<std::size_t>(game.Moves[static_cast<std::size_t>(s)].parent)];
  // Each node's range is its count capped at 255, so offsets stay consistent with the fill below.
  for (std::size_t p = 0; p < slots; ++p)
    offset_[p + 1] = offset_[p] + static_cast<int>(std::min<std::size_t>(
                                      static_cast<std::size_t>(count_[p]), kMaxChildren));
  children_.resize(static_cast<std::size_t>(offset_[slots]));
  // count_ is reused as each parent's fill cursor.
  std::fill(count_.begin(), count_.end(), 0);
  for (int s = 1; s <= last; ++s) {
    if (!valid_child(s)) continue;
    const auto p = static_cast<std::size_t>(game.Moves[static_cast<std::size_t>(s)].parent);
    int& k = count_[p];
    // Once 255 children are placed, every later one overwrites place 254, so the last such slot
    // wins.
    const std::size_t at = static_cast<std::size_t>(offset_[p]) +
                           std::min<std::size_t>(static_cast<std::size_t>(k), kMaxChildren - 1);
    children_[at] = s;
    if (k < static_cast<int>(kMaxChildren)) ++k;
  }
  for (std::size_t p = 0; p < slots; ++p) {
    const auto begin = static_cast<std::size_t>(offset_[p]),
               end = static_cast<std::size_t>(offset_[p + 1]);
    // Each main child is swapped to the front in turn; with two main children, the later one ends
    // up first.
    for (std::size_t j = begin; j < end; ++j)
      if (game.Moves[static_cast<std::size_t>(children_[j])].main)
        std::swap(children_[begin], children_[j]);
  }
}

int TPositionWalker::Walk(const TGame& game, const TSearchInfo& info) {
  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type) || game.Moves.empty()) return -1;

  children_.Build(game);

  const int n = info.board_squares;
  // Returning before the walk keeps a pattern drawn for one board size from matching on another.
  if (info.same_board_only && GameTypeRules[type].Squares != n) return -1;
  auto pattern_ok = [n](const TBoard& board, const std::array<std::int8_t, 72>& pattern) {
    for (int i = 0; i < n; ++i) {
      const std::int8_t cell = pattern[static_cast<std::size_t>(i)];
      if (cell != kAnyCell && cell != board.b[static_cast<std::size_t>(i)]) return false;
    }
    return true;
  };

  int found = -1;
  stack_.clear();
  // The root's side to move comes from the header's first move, its board from the unpacked start
  // board.
  stack_.push_back({0, game.Header.FirstMove == black, UnpackBoard(game.StartBoard)});
  while (!stack_.empty()) {
    // Copied by value because pop_back and the pushes below would invalidate a reference.
    const Frame frame = stack_.back();
    stack_.pop_back();
    // With onlyinitial, the root's children are still pushed but are skipped here, so only the
    // start position is tested.
    if (frame.node != 0 && info.onlyinitial) continue;
    const bool black_moves = frame.black;
    if ((black_moves ? info.blackmovechecked : info.whitemovechecked) &&
        MaterialOk(frame.board, info, false)) {
      const int hit = info.Comb ? CombHit(game, frame.node, info, false)
                                : (pattern_ok(frame.board, info.brdsearch) ? frame.node : -1);
      // A hit ends the walk below this node, so found keeps the last hit in walk order among
      // branches.
      if (hit >= 0) {
        found = hit;
        continue;
      }
    }
    // The turned pattern exchanges colours, so it is tested when the opposite side is to move.
    if (info.ignorecolboard && (black_moves ? info.whitemovechecked : info.blackmovechecked) &&
        MaterialOk(frame.board, info, true)) {
      const int hit = info.Comb ? CombHit(game, frame.node, info, true)
                                : (pattern_ok(frame.board, info.brdsearchrev) ? frame.node : -1);
      if (hit >= 0) {
        found = hit;
        continue;
      }
    }
    // Children in reverse so that they are walked in list order.
    for (const int* c = children_.end(frame.node); c != children_.begin(frame.node);) {
      const int child = *--c;
      // Each child starts from its parent's board and applies its own move in place on the stack.
      stack_.push_back({child, !frame.black, frame.board});
      MakeMove(game.Moves[static_cast<std::size_t>(child)], stack_.back().board, type);
    }
  }
  return found;
}

TSearchResult SearchDatabase(const TKelvraDB& db, const TSearchInfo& info,
                             const TDbProgress& progress,
                             const std::function<void(const TDBListRec&)>& found) {
  TSearchResult result;
  if (!db.IsOpen()) return result;
  // The annotator text is looked up in the player list.
  const TNameMatcher white_in_white(db.Players(), info.name[0]),
      black_in_black(db.Players(), info.name[1]), tourn(db.Tournaments(), info.tourn),
      site(db.Sites(), info.site), annot(db.Players(), info.annot);
  TIndexReader reader(db);
  TPositionWalker walker;
  TGame game;
  ClearGame(game, kRussian);
  constexpr std::uint8_t kCommentBits = 16 | 32, kVariationBits = 4 | 8;
  // Gives the result code to check with the players' roles exchanged: code 1 is checked as 3, code
  // 4 as 5.
  static constexpr std::array<int, 6> kSwapped = {0, 3, 2, 1, 5, 4};

  for (int n = 1; n <= db.Size(); ++n) {
    // Progress and cancellation are handled at records 1, 1001, 2001 and so on, so a cancel takes
    // effect at the next such record.
    if (n % 1000 == 1) {
      progress.Report("Searching, found " + std::to_string(result.list.size()) + "...", n - 1,
                      db.Size());
      if (progress.Cancelled()) {
        result.cancelled = true;
        break;
      }
    }
    const TGameHeader* header = nullptr;
    // A failed index read stops the search but keeps the hits found so far.
    if (TDbStatus s = reader.Get(n, header); !s) {
      result.error = s;
      break;
    }
    const TGameHeader& h = *header;
    if (info.deleted && !(h.Flags & kFlagDeleted)) continue;
    if (info.gametype != 0 && h.TypeOfGame != info.gametype) continue;
    if (!tourn(h.TournamentIndex) || !annot(h.AnnotatorIndex) || !site(h.SiteIndex)) continue;
    if (h.Date.Year < info.yearstart || h.Date.Year > info.yearend) continue;
    if (h.GameLength < info.movestart || h.GameLength > info.moveend) continue;
    // The four flag bits mark comments and variations; uncommented rejects any of them.
    if (info.comments && !(h.Flags & kCommentBits)) continue;
    if (info.variations && !(h.Flags & kVariationBits)) continue;
    if (info.uncommented && (h.Flags & (kCommentBits | kVariationBits))) continue;
    const int result_code = h.Result;
    // Result codes 6 and above fail here and in the exchanged test below.
    const bool as_stored = result_code < 6 &&
                           info.rescheck[static_cast<std::size_t>(result_code)] &&
                           white_in_white(h.White.NameIndex) && black_in_black(h.Black.NameIndex);
    if (!as_stored) {
      if (!info.ignorecol || result_code >= 6) continue;
      const TNameMatcher& white_text = white_in_white;  // the White text ...
      const TNameMatcher& black_text = black_in_black;
      // ... sought in the Black player's name, and the Black text in White's.
      if (!info.rescheck[static_cast<std::size_t>(
              kSwapped[static_cast<std::size_t>(result_code)])] ||
          !white_text(h.Black.NameIndex) || !black_text(h.White.NameIndex))
        continue;
    }
    int node = 0;
    if (info.position) {
      // An unreadable game is counted and skipped; it does not end the search.
      if (!db.ReadGame(n, true, game)) {
        ++result.unreadable;
        continue;
      }
      node = walker.Walk(game, info);
      if (node < 0) continue;
    }
    // The record carries the node of the position found, 0 when no position was searched.
    result.list.push_back({n, false, node});
    if (found) found(result.list.back());
  }
  return result;
}

}  // namespace kelvra
