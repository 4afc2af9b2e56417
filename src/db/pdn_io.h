#pragma once

// PDN files and game databases: importing a PDN file into a database game
// by game, and exporting games of a database to a PDN file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "game/pdn.h"

namespace kelvra {

// Called every 100 games with the bytes (or games) done, the total and the
// games so far; returning false cancels after the current game.
using TProgress = std::function<bool(std::uint64_t done, std::uint64_t total, int games)>;

struct TImportResult {
  bool opened = false;         // the PDN file could be read
  bool write_failed = false;   // a game could not be stored
  int games = 0;               // games stored
  int unreadable = 0;          // games whose moves were not read to the end
  std::uint64_t replaced = 0;  // UTF-8 characters the code page lacks
  bool cancelled = false;
  std::string error;  // why a game could not be stored
};

// Appends every game of the PDN file to the open database, then saves the
// names. default_type is assumed for games without a GameType tag.
TImportResult ImportPDNDatabase(const std::string& pdn_path, TKelvraDB& db,
                                std::uint8_t default_type, const TProgress& progress = {},
                                const NotationOptions& options = {});

enum class TNewDatabaseStatus { kDone, kExists, kCannotCreate, kCannotRead, kWriteFailed };

// Imports a PDN file into a new database at base. Games are written to
// temporary files that replace the database's files only when the import
// is complete, so an existing database (kept unless `replace` is set) is
// never lost to a failed or interrupted import.
TNewDatabaseStatus ImportPDNAsNewDatabase(const std::string& pdn_path, const std::string& base,
                                          std::uint8_t default_type, bool replace,
                                          TImportResult& result, const TProgress& progress = {},
                                          const NotationOptions& options = {});

struct TExportResult {
  bool ok = false;
  int games = 0;
  int unreadable = 0;  // games that could not be read from the database
  std::string error;   // why the file could not be written
};

// Writes the given games (record numbers) to a PDN file: appended to an
// existing file, or replacing it (through a temporary file) with `overwrite`.
TExportResult ExportPDNGames(TKelvraDB& db, const std::vector<int>& games,
                             const std::string& out_path, bool overwrite,
                             const TPdnOptions& options = {}, const TProgress& progress = {});

}  // namespace kelvra
