#pragma once

// The database window's game list, the deleted mark, progress reporting for
// the long commands, and a fast reader of the index records.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"

namespace kelvra {

// One entry of the game list: the record number, the selection, and the node
// to show when the game is loaded (-1 or 0 for none).
struct TDBListRec {
  std::int32_t num = 0;
  bool selected = false;
  std::int32_t gotomove = -1;
  friend bool operator==(const TDBListRec&, const TDBListRec&) = default;
};

using TDBList = std::vector<TDBListRec>;

// Every game in database order, nothing selected, no node.
TDBList ResetList(const TKelvraDB& db);
// The record numbers of the selected entries, in list order.
std::vector<int> SelectedGames(const TDBList& list);
// The record numbers of all entries, in list order.
std::vector<int> ListGames(const TDBList& list);
// A list of the given record numbers, every entry selected.
TDBList SelectionList(const std::vector<int>& games);

enum class TMarkMode { kSet, kClear, kToggle };
// Sets, clears or flips the deleted mark (Flags bit 7) of game n in place.
[[nodiscard]] TDbStatus MarkDeleted(TKelvraDB& db, int n, TMarkMode mode);

// How a long command reports: `report` gets a text and the work done of a
// total; the command ends early, with the results so far, once `cancel` is
// set (only the commands whose description says so poll it).
struct TDbProgress {
  std::function<void(std::string_view text, std::int64_t done, std::int64_t total)> report;
  const std::atomic<bool>* cancel = nullptr;

  void Report(std::string_view text, std::int64_t done, std::int64_t total) const {
    if (report) report(text, done, total);
  }
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// The outcome of a command: ok (false: `message` says why and the database
// is as it was before, unless the command says otherwise), the number of
// games that could not be read, and whether it was cancelled.
struct TToolResult {
  bool ok = true;
  std::string message;
  int unreadable = 0;
  bool cancelled = false;
};

inline TToolResult ToolFailure(std::string message) {
  return {false, std::move(message), 0, false};
}
inline TToolResult DatabaseNotOpened() {
  return ToolFailure("Database not opened.");
}

// Reads the index records of a database in large blocks, for commands that
// look at every header (search, sort, lists).
class TIndexReader {
 public:
  explicit TIndexReader(const TKelvraDB& db);
  // The header of game n (1..Size()); ascending n reads each block once.
  // `header` stays valid until the next call.
  [[nodiscard]] TDbStatus Get(int n, const TGameHeader*& header);

 private:
  const TKelvraDB& db_;
  std::vector<TGameHeader> headers_;
  int first_ = 0;  // record number of headers_[0]; 0 = nothing loaded
};

// The names of a header as ReadHeader gives them (tournament masked).
struct THeaderNames {
  std::string_view White, Black, Annotator, Site;
  std::string Tournament;
};
THeaderNames NamesOf(const TKelvraDB& db, const TGameHeader& header);

// A failed database operation as a command's result.
inline TToolResult DbFailure(const TDbStatus& status) {
  return ToolFailure(status.detail());
}

// Replaces the entries of a name list (indices are kept).
void RenameEntries(TNameList& list, const std::function<std::string(const std::string&)>& rename);

}  // namespace kelvra
