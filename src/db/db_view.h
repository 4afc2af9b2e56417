#pragma once

// What the database window shows and how its list reacts, without a
// display: the texts of a list line, the status line, the cursor and
// scrolling rules of the keys, the double-click rule, the selection and
// deleted-mark rules, a small cache of index records read in blocks, the
// progress estimate, and the search window's pattern board and controls.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db_list.h"
#include "db/db_search.h"

namespace kelvra {

// ------------------------------------------------------------ list lines

// "1999.03.07", "0000.03.00", "1999", or "" when the date is unknown.
std::string DateText(const TGameDate& date);
// "P"/"p" start position, "V"/"v" variations, "C"/"c" comments.
std::string SummaryLetters(std::uint8_t flags);
// Tournament, ", " site, " [" round "." sub-round "]", " (" annotator ")".
std::string TournamentColumn(const THeaderNames& names, const TGameHeader& header);

// The texts of one list line.
struct TListLine {
  int num = 0;
  std::string names;  // "White - Black"
  std::string third;  // tournament column, or the moves in the moves-list view
  std::string date, result, length, letters;
  bool deleted = false;
};
TListLine MakeListLine(const TKelvraDB& db, int record, const TGameHeader& header,
                       int result_style);

// The moves of a game from node gotomove (-1 counts as 0): the numbered main
// line from there, while the text is shorter than 200 characters. At node 0
// the comment before the first move leads. Style: kStyleShort in the list.
std::string MovesListText(const TGame& game, int gotomove, int style,
                          std::string_view capture_sign);

// " Database path (found 3/12)": the words come from the language table;
// empty without a database.
std::string StatusLineText(bool open, std::string_view database_word, std::string_view path,
                           bool all_shown, std::string_view found_word, int selected, int count);

// ------------------------------------------------------------ cursor rules

// The cursor line (1..count, 0 with an empty list), the first shown line
// minus one, and the number of whole lines the panel shows.
struct TListNav {
  int count = 0;
  int cur = 0;
  int top = 0;
  int page = 1;
  friend bool operator==(const TListNav&, const TListNav&) = default;
};

enum class TNavKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };
// Moves the cursor and scroll position as the key does; the cursor stays
// within the list and the last page stays full.
TListNav Navigate(TListNav nav, TNavKey key);
// The cursor to line n, scrolled so that it is the last line shown.
TListNav ScrollTo(TListNav nav, int n);
// Scrolls by `lines` (negative up) without moving the cursor.
TListNav ScrollBy(TListNav nav, int lines);
// Cursor and scroll position kept within a list that changed size.
TListNav Clamp(TListNav nav);

// Two left clicks on the cursor line less than 0.3 s apart load the game.
class TClickRule {
 public:
  // now_cs: hundredths of a second; on_cursor_line: the line clicked
  // already had the cursor. True when the click loads the game.
  bool Click(std::int64_t now_cs, bool on_cursor_line);

 private:
  std::int64_t previous_ = -1;
};

// ------------------------------------------------------------ selection

int SelectedCount(const TDBList& list);
void SelectAll(TDBList& list, bool on);
// Every entry whose game number lies in from..to (either order) is selected
// or deselected.
void SelectRange(TDBList& list, int from, int to, bool on);

// What "Delete" marks: without a selection the cursor game (toggled); with
// one, every selected game, set or cleared as the first selected one
// (in list order) is unmarked or marked.
struct TDeletePlan {
  std::vector<int> records;
  TMarkMode mode = TMarkMode::kToggle;
};
TDeletePlan PlanDeleteMark(const TDBList& list, int cursor, bool first_selected_deleted);

// ------------------------------------------------------------ index cache

// The index records the list shows, read in blocks of consecutive record
// numbers; the few blocks used last are kept, so scrolling reads each block
// once and memory stays small whatever the database size.
class TRecordCache {
 public:
  explicit TRecordCache(int block_records = 256, std::size_t blocks = 16)
      : block_(block_records), max_blocks_(blocks) {}
  // The header of record n; an unreadable block is reported each time.
  [[nodiscard]] TDbStatus Get(const TKelvraDB& db, int n, TGameHeader& header);
  void Clear();
  std::size_t Blocks() const { return blocks_.size(); }
  // Blocks read since the cache was made (for measurements).
  std::int64_t Reads() const { return reads_; }

 private:
  struct Block {
    std::vector<TGameHeader> headers;
    std::list<int>::iterator age;
  };
  int block_;
  std::size_t max_blocks_;
  std::unordered_map<int, Block> blocks_;  // by first record number
  std::list<int> ages_;                    // most recently used first
  std::int64_t reads_ = 0;
};

// ------------------------------------------------------------ progress

// "Estimated time 00:01:23" from the time spent and the work done of a
// total; "Estimated time " alone while nothing is done yet.
std::string EstimateText(std::int64_t elapsed_ms, std::int64_t done, std::int64_t total);

// ------------------------------------------------------------ search window

// Board kinds of the pattern board, with their squares and geometry.
enum class TBoardKind { k64, k64It, k64En, k100, k80, k144 };
int KindSquares(TBoardKind kind);
// The kind that shows a game type's board.
TBoardKind KindOfType(std::uint8_t type);
// The dark square under a point of the 259 x 259 picture, or 0.
int PatternSquareAt(TBoardKind kind, int x, int y);
// The top left corner of a square in the picture and the square size.
struct TCell {
  int x = 0, y = 0, size = 0;
};
TCell PatternCell(TBoardKind kind, int square);

enum class TPatternButton { kLeft, kRight, kMiddle };
// The next value of a pattern cell under a mouse button.
std::int8_t NextPatternValue(std::int8_t value, TPatternButton button);
// Combination mode: the left button sets or clears the start square, the
// right the end square; the middle clears whichever names the square.
void ClickCombination(int& from, int& to, int square, TPatternButton button);

// The values of the search window's controls.
struct TSearchControls {
  std::string white, black, tournament, site, annotator;
  int year_from = 0, year_to = 2100;
  int moves_from = 0, moves_to = 255;
  std::array<bool, 6> results{true, true, true, true, true, true};
  bool ignore_colors = false, deleted = false;
  bool type_on = false;
  int type = 1;  // 1..12
  bool comments = false, variations = false, uncommented = false;
  bool position = false, reversed = false, only_initial = false;
  bool white_moves = true, black_moves = true;
  struct Limit {
    bool on = false;
    int min = 0, max = 20;
  } total, wmen, bmen, wkings, bkings;
  TBoardKind kind = TBoardKind::k64;
  std::array<std::int8_t, 72> pattern{};
  bool combination = false;
  int comb_from = -1, comb_to = -1, comb_count = 1;
};
// The search record the controls ask for, ready to search (texts lowered,
// the turned pattern computed).
TSearchInfo SearchInfoFromControls(const TSearchControls& c);

}  // namespace kelvra
