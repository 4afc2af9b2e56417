#pragma once

// Searching a database by header fields and by a position that must occur
// somewhere in a game's move tree (a pattern, material limits, or a
// multi-capture between two squares).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/db_list.h"

namespace kelvra {

// Pattern cell meaning "any piece or none".
inline constexpr std::int8_t kAnyCell = 3;

struct TMaterialLimit {
  bool on = false;
  std::uint8_t min = 0, max = 20;
};

struct TSearchInfo {
  // Header criteria. Texts are matched as lower-case substrings; empty = any.
  std::string name[2];  // White, Black
  std::string tourn, site, annot;
  std::uint16_t yearstart = 0, yearend = 2100;
  std::uint16_t movestart = 0, moveend = 255;
  std::array<bool, 6> rescheck{true, true, true, true, true, true};
  bool ignorecol = false;     // also accept the game with the players' roles exchanged
  bool deleted = false;       // only games with the deleted mark
  std::uint8_t gametype = 0;  // 0 = any type
  bool comments = false, variations = false, uncommented = false;

  // Position criteria (position = true).
  bool position = false;
  int board_squares = 32;  // N of the pattern: 32, 40, 50 or 72
  // Only games on a board of board_squares squares: a pattern is a picture
  // of one board, whose square numbers mean other places on another board.
  bool same_board_only = false;
  bool ignorecolboard = false;  // "Reversed": also the pattern turned round, colours exchanged
  bool onlyinitial = false;
  bool whitemovechecked = true, blackmovechecked = true;
  TMaterialLimit tot, wm, bm, wk, bk;
  std::array<std::int8_t, 72> brdsearch{};     // cell i-1 = square i; kAnyCell = any
  std::array<std::int8_t, 72> brdsearchrev{};  // filled by PrepareSearch
  bool Comb = false;
  int CombFr = -1, CombTo = -1;  // -1 = any square
  int CombCnt = 1;
};

// Lowers the texts and computes the turned pattern; call before searching.
void PrepareSearch(TSearchInfo& info);

// Every cell of the pattern set to "any".
void ClearPattern(TSearchInfo& info);

// The settings of a quick search for the current position of a game: no
// header criteria, the exact position (also turned round) with the side to
// move of the game.
TSearchInfo QuickSearchInfo(const TGame& game);

// The continuations of every node of a game in the order of the game's own
// lists (main continuation first), built into reusable flat arrays.
class TChildIndex {
 public:
  void Build(const TGame& game);
  const int* begin(int node) const {
    return children_.data() + offset_[static_cast<std::size_t>(node)];
  }
  const int* end(int node) const {
    return children_.data() + offset_[static_cast<std::size_t>(node) + 1];
  }

 private:
  std::vector<int> offset_, children_, count_;
};

// Reusable state of the position walk, so a search allocates nothing per
// node once the first games have been walked.
class TPositionWalker {
 public:
  // The node of the last hit in walk order, or -1 when the position does
  // not occur in the game.
  int Walk(const TGame& game, const TSearchInfo& info);

 private:
  struct Frame {
    int node;
    bool black;
    TBoard board;
  };
  bool MaterialOk(const TBoard& board, const TSearchInfo& info, bool exchanged) const;
  int CombHit(const TGame& game, int node, const TSearchInfo& info, bool mirrored) const;

  TChildIndex children_;
  std::vector<Frame> stack_;
};

struct TSearchResult {
  TDBList list;
  int unreadable = 0;  // games whose moves could not be read (not found)
  bool cancelled = false;
  TDbStatus error;  // an index record could not be read: the search stopped there
};

// Searches the open database (reading only: it may run on a worker while
// other threads read the same handle). Header criteria are tested on the index
// records; the game block is read only when a position is searched.
// Progress: every 1000 records, "Searching, found N...".
// `found` hears of every hit as it is found (the window shows them at once).
TSearchResult SearchDatabase(const TKelvraDB& db, const TSearchInfo& info,
                             const TDbProgress& progress = {},
                             const std::function<void(const TDBListRec&)>& found = {});

}  // namespace kelvra
