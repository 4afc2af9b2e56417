#pragma once

// The open database of the database window with its game list and cursor,
// and the commands that load games from it and save games into it. No
// display: the window asks the questions and shows the messages.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db_list.h"

namespace kelvra {

class TDbBrowser {
 public:
  // Opens a database (an interrupted rewrite is finished or undone first;
  // an old database is converted). The list shows all games afterwards.
  [[nodiscard]] TDbStatus Open(const std::string& path);
  // Creates an empty database and opens it.
  [[nodiscard]] TDbStatus Create(const std::string& path);
  TDbStatus Close();
  bool IsOpen() const { return db_.IsOpen(); }

  TKelvraDB& Db() { return db_; }
  const TKelvraDB& Db() const { return db_; }
  const TDBList& List() const { return list_; }
  TDBList& List() { return list_; }
  int Count() const { return static_cast<int>(list_.size()); }
  // The cursor line, 1..Count() (0 with an empty list).
  int Cur() const { return cur_; }
  void SetCur(int line);
  // The list entry at a line (1-based), nullptr outside the list.
  const TDBListRec* Entry(int line) const;
  // True while the list shows every game in database order.
  bool AllShown() const { return all_shown_; }
  // Bumped whenever games or the list change, so views re-read.
  std::uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }

  // Every game, nothing selected, the cursor on line 1.
  void Reset();
  // The found games of a search (or an analysis) as the list.
  void ShowFound(TDBList list);

  // " Database path (found 3/12)" with the given words.
  std::string StatusLine(std::string_view database_word, std::string_view found_word) const;

  // Marks or unmarks games deleted: the cursor game without a selection,
  // else every selected game as the first selected one decides.
  [[nodiscard]] TDbStatus DeleteMark();

  // Reads the game at a list line into `game`: the node to show becomes the
  // current move, DBGameNo/DBName point back at the database, Selected
  // follows the list entry.
  [[nodiscard]] TDbStatus LoadGame(int line, TGame& game, bool keep = true) const;
  // Appends the game; it then belongs to this database (DBGameNo, DBName)
  // and is no longer modified. The list shows all games again.
  [[nodiscard]] TDbStatus SaveAsNew(TGame& game);
  // Writes the game back in place when it came from this database, else
  // appends it.
  [[nodiscard]] TDbStatus SaveGame(TGame& game);
  // Writes the game in place of the game at a list line; the game's own
  // number, name and modified mark stay.
  [[nodiscard]] TDbStatus Replace(int line, const TGame& game);
  // Writes an edited quick header of the game at a list line.
  [[nodiscard]] TDbStatus WriteHeader(int line, TQuickGameHeader& header);

 private:
  TKelvraDB db_;
  TDBList list_;
  int cur_ = 0;
  bool all_shown_ = true;
  std::uint64_t generation_ = 0;
};

}  // namespace kelvra
