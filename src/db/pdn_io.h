#pragma once

// PDN files and game databases: importing a PDN file into a database game
// by game, and exporting games of a database to a PDN file.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "game/pdn.h"

namespace kelvra {

// Called every 100 games with the bytes (or games) done, the total and the
// games so far; returning false cancels after the current game.
using TProgress = std::function<bool(std::uint64_t done, std::uint64_t total, int games)>;

// Told about every game whose moves were not read to their end: its number
// in the file, the game as stored and where and why reading stopped.
using TUnreadReport = std::function<void(int number, const TGame& game, const TPdnStop& stop)>;

struct TImportResult {
  bool opened = false;               // the PDN file could be read
  bool write_failed = false;         // a game could not be stored
  int games = 0;                     // games stored
  int unreadable = 0;                // games whose moves were not read to the end
  int untyped_unreadable = 0;        // of these, games without a GameType tag
  std::uint64_t replaced = 0;        // UTF-8 characters the code page lacks (now "?")
  std::uint64_t transliterated = 0;  // UTF-8 characters written without their accents
  // Tag values that lost accents: as written (UTF-8) and as stored.
  std::vector<std::pair<std::string, std::string>> changed_values;
  bool cancelled = false;
  std::string error;  // why a game could not be stored
};

// Appends every game of the PDN file to the open database, then saves the
// names. default_type is assumed for games without a GameType tag.
// UTF-8 files are converted to `code_page` (the database's, see
// DatabaseCodePage).
TImportResult ImportPDNDatabase(const std::string& pdn_path, TKelvraDB& db,
                                std::uint8_t default_type, const TProgress& progress = {},
                                const NotationOptions& options = {},
                                const TUnreadReport& report = {},
                                const std::string& code_page = kDefaultCodePage);

enum class TNewDatabaseStatus {
  kDone,
  kExists,
  kCannotCreate,
  kCannotRead,
  kWriteFailed,
  kCancelled,  // the progress callback said stop: nothing was replaced
};

// Imports a PDN file into a new database at base. Games are written to
// temporary files that replace the database's files only when the import
// is complete, so an existing database (kept unless `replace` is set) is
// never lost to a failed or interrupted import.
TNewDatabaseStatus ImportPDNAsNewDatabase(const std::string& pdn_path, const std::string& base,
                                          std::uint8_t default_type, bool replace,
                                          TImportResult& result, const TProgress& progress = {},
                                          const NotationOptions& options = {},
                                          const TUnreadReport& report = {},
                                          const std::string& code_page = kDefaultCodePage);

// The code page a database keeps its texts in: the one noted in the small
// side file base + ".kcp" beside its three files, Windows-1251 when there is
// none (so every database made before reads as it always did).
std::string DatabaseCodePage(const std::string& base);
// Notes the code page of a database (removes the note for Windows-1251).
bool SetDatabaseCodePage(const std::string& base, const std::string& code_page);

// "game 12, White - Black: no legal move 4... 1x12": one line about a game
// that was not read whole (texts in the database's code page).
std::string UnreadLine(int number, const TGame& game, const TPdnStop& stop);

struct TExportResult {
  bool ok = false;
  int games = 0;
  int unreadable = 0;  // games that could not be read from the database
  std::string error;   // why the file could not be written
};

// Writes the given games (record numbers) to a PDN file: appended to an
// existing file, or replacing it (through a temporary file) with `overwrite`.
// With `utf8_from` the text is written in UTF-8, converted from that code
// page (the database's).
TExportResult ExportPDNGames(TKelvraDB& db, const std::vector<int>& games,
                             const std::string& out_path, bool overwrite,
                             const TPdnOptions& options = {}, const TProgress& progress = {},
                             const std::string& utf8_from = {});

}  // namespace kelvra
