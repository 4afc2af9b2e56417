#pragma once

// Commands on a database as a whole: copying and merging games, clean-up,
// physical deletion, the integrity check, repair of the name tables, backup
// to a ZIP archive and sorting the game list.
//
// The commands that replace database files build the new files beside the
// old ones and put them in place by renaming only when they are complete;
// on any failure the old database stays as it was and the result says why.

#include <ctime>
#include <string>
#include <vector>

#include "db/db_list.h"

namespace kelvra {

// Appends the games (record numbers) of `db` to `target`. Unreadable games
// are counted and not copied.
TToolResult CopyGames(TKelvraDB& db, const std::vector<int>& games, TKelvraDB& target,
                      const TDbProgress& progress = {});

struct TMergeResult : TToolResult {
  int games = 0;    // games added
  int skipped = 0;  // files that are neither .ksd nor .pdn, or cannot be opened
};
// Appends every game of each source (".ksd" databases and ".pdn" files; the
// extension compared without case) to the open database, then saves its
// names. PDN games without a game type get default_type.
TMergeResult MergeDatabases(TKelvraDB& db, const std::vector<std::string>& sources,
                            std::uint8_t default_type, const TDbProgress& progress = {});

// Drops the index records of the games with the deleted mark. Returns the
// number removed in `removed` (the game data stays in the main file).
TToolResult CleanUpQuick(TKelvraDB& db, int& removed);
// Quick clean-up, then rewrites the whole database (names, index and main
// file) without unreferenced data, games numbered 1..Size().
TToolResult CleanUpFull(TKelvraDB& db, const TDbProgress& progress = {});
// Finishes or undoes a rewrite of the database's files that a crash
// interrupted while the files were being switched (the old files then carry
// a ".bak" ending, the new ones the base name + "_tmp"): when every new file
// is in place the old ones are removed, otherwise the old ones are put back.
// Returns true when it found such a state. Call before opening a database.
bool RecoverInterruptedRewrite(std::string_view path);

// Drops the index records of the selected games of the list; nothing
// happens without a selection.
TToolResult DeletePhysically(TKelvraDB& db, const TDBList& list);

struct TCheckResult : TToolResult {
  std::vector<int> damaged;      // games marked deleted because their moves are damaged
  int damaged_headers = 0;       // games with a name index outside its table
  int checked = 0;               // games looked at (fewer when cancelled)
  std::vector<std::string> log;  // "Damaged moves in Game: #n" ..., "Found ..."
};
// Replays every move tree; a game that cannot be read or holds an illegal
// move is marked deleted. Cancel ends it early with the results so far.
TCheckResult CheckDatabase(TKelvraDB& db, const TDbProgress& progress = {});

struct TRecountResult : TToolResult {
  int rewritten = 0;    // games written back
  int moves_fixed = 0;  // moves whose captured pieces were recounted
};
// Reads every game, recounts the pieces its captures take (RecountCaptures)
// and writes it back as the same record; writing recomputes the header's
// summary (length, start-material and note flags). Each game is written
// through the database's replace path (block first, then its index
// record), so an interruption leaves every game either old or new.
// Unreadable games are counted and left alone; Cancel stops between games.
TRecountResult RecountDatabase(TKelvraDB& db, const TDbProgress& progress = {});

struct TRepairResult : TToolResult {
  int names_added = 0, tournaments_added = 0, sites_added = 0;
  std::vector<std::string> messages;  // "Names are Ok", ..., "Done!"
};
// Appends "Player#n", "Event#n", "Site#n" placeholders until every index
// used by a header has its entry, and saves the names file.
TRepairResult RepairDatabase(TKelvraDB& db);

// The proposed archive name: the main file's name without extension + " " +
// "YYYYMMDD hhmmss" + ".zip".
std::string ProposedBackupName(const TKelvraDB& db, std::tm local_time);
// Writes the three database files into a ZIP archive (Deflate, index, names
// and main file in this order). Refuses a path that is one of the database's
// own files; the archive is written to a temporary name and renamed when
// complete, so a failure leaves no half archive and replaces nothing.
TToolResult BackupDatabase(TKelvraDB& db, const std::string& zip_path,
                           const TDbProgress& progress = {});

// Sort keys, by their codes.
enum TSortKey : int {
  kSortTournament = 1,
  kSortRound,
  kSortDate,
  kSortWhite,
  kSortBlack,
  kSortSite,
  kSortAnnotator,
  kSortResult,
  kSortLength
};
// Sorts the list ascending by the keys in priority order (ties keep their
// order). With `save` and a list of all games, the index records are then
// rewritten in list order and the list reset.
TToolResult SortGames(TKelvraDB& db, TDBList& list, const std::vector<TSortKey>& keys, bool save);

}  // namespace kelvra
