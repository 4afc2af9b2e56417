#pragma once

// Game databases: the index file (base.ksd, one 88-byte header per game),
// the names file (base.ksn) and the main file (base.ksm, a version byte and
// the game blocks), with the primitives every database operation uses.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/game.h"

namespace kelvra {

// An I/O error on the index or main file, raised to the caller.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint8_t kDbVersion = 30;
inline constexpr std::uint8_t kDbOldestVersion = 20;
inline constexpr std::size_t kOldHeaderBytes = 52;
// Most records an index file may hold (record numbers are int32).
inline constexpr std::int32_t kMaxDbGames = 0x7FFFFFFE;

// A list of names whose position is the stored index. Look-ups ignore
// letter case (Windows-1251), so the first spelling stored stands for all.
class TNameList {
 public:
  int IndexOf(std::string_view name) const;
  // The index of the name, appending it when missing; sets `added` then.
  int Find(std::string_view name, bool& added);
  int Add(std::string_view name);
  // "ERROR!!!" for an index outside the list.
  std::string_view At(int index) const;
  int Count() const { return static_cast<int>(names_.size()); }
  const std::vector<std::string>& Names() const { return names_; }
  void Clear();

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;
};

// How a database operation talks to the user; empty functions: no message,
// and every question answered with Cancel/No.
struct TDbUi {
  std::function<void(std::string_view)> show_message;
  std::function<bool(std::string_view)> confirm;
};

struct TDbOptions {
  bool LoadRusAsPool = false;  // Russian games are loaded as Pool
};

struct TKelvraDB {
  TKelvraDB() = default;
  ~TKelvraDB();
  TKelvraDB(const TKelvraDB&) = delete;
  TKelvraDB& operator=(const TKelvraDB&) = delete;

  bool DBOpened = false;
  std::string DBNameIdx, DBNameNames, DBNameMain;
  TNameList DBNames, DBTourn, DBSites;
  std::int32_t DBCurPos = 0;
  std::int32_t DBSize = 0;
  std::uint8_t DBType = 0;
  bool DBChanged = false;

  // Open file descriptors of the index and main files (-1 when closed), the
  // main file's size, and the buffer blocks are read and encoded in.
  int idx_fd = -1;
  int main_fd = -1;
  std::int64_t main_size = 0;
  std::vector<std::uint8_t> buffer;
  // Batched appends (set by bulk writers such as the PDN import): blocks and
  // index records collect in memory and are written by FlushAppends, the
  // blocks before their records. main_size and DBSize count them already.
  bool batch = false;
  std::vector<std::uint8_t> pending_main, pending_idx;
  std::int64_t pending_main_at = 0, pending_idx_at = 0;
  TDbUi ui;
  TDbOptions options;
};

// base = the path without its extension.
std::string DatabaseBase(std::string_view path);
bool DatabaseFilesExist(std::string_view path);

// Opens the three files; an old database (version 20..29) is converted when
// `convert` is set and left closed otherwise. Returns DBOpened.
bool OpenDatabase(std::string_view path, TKelvraDB& db, bool convert);
// Creates an empty database, replacing files of the same name.
bool CreateDatabase(std::string_view path, TKelvraDB& db);
// Opens, or after asking (ui.confirm) creates the database.
bool OpenOrCreateDatabase(std::string_view path, TKelvraDB& db);
void CloseDatabase(TKelvraDB& db);
// Rewrites the names file (through a temporary file) when a list grew.
bool SaveDBNames(TKelvraDB& db);
bool LoadDBNames(TKelvraDB& db);

// Reads game N (1-based). Throws DbError when the index record cannot be
// read; returns false (with the game cleared) when the block is damaged or
// the game type is unsupported.
bool ReadGame(TKelvraDB& db, int n, bool keep, TGame& game);
// Stores the game as record N, or appends it when N is 0. The block is
// written before the index record, so an interruption never leaves a record
// that points at missing data. Returns the record number, 0 on failure.
int WriteGame(TGame& game, int n, TKelvraDB& db, bool save_names);

// Writes the batched appends: the blocks first, then their index records.
// On failure the batched games are dropped and the database keeps the
// games written before them.
bool FlushAppends(TKelvraDB& db);

bool ReadIndexRecord(TKelvraDB& db, int n, TQuickGameHeader& header);
bool WriteIndexRecord(TKelvraDB& db, int n, TQuickGameHeader& header);

// Copies every game of an old database into a new one, then renames the
// old files to *.old and the new ones to the base's names.
bool ConvertDatabase(TKelvraDB& old_db, TKelvraDB& new_db, std::string_view base);

// Writes a new database under temporary names beside `path` (fill adds its
// games) and gives the files their final names only when everything was
// written; on failure the temporary files are removed and a database of that
// name stays as it was. Meant for databases made in one go (generated
// openings), not for replacing a database in use.
bool CreateDatabaseAtomically(std::string_view path, const std::function<bool(TKelvraDB&)>& fill);

// The game block of a game (version 30) and its decoding; Decode returns
// false on any malformed or truncated block.
void EncodeGameBlock(const TGame& game, std::vector<std::uint8_t>& out);
bool DecodeGameBlock(const std::uint8_t* data, std::size_t size, TGame& game, int version);

// The 52-byte header record of versions 20..29, widened.
TGameHeader DecodeOldHeader(const std::uint8_t* record);

}  // namespace kelvra
