#pragma once

// Game databases: the handle on the three files, the name lists, and the
// coding of game blocks.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/game.h"
#include "io/file.h"

namespace kelvra {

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

struct TDbOptions {
  bool LoadRusAsPool = false;  // Russian games are loaded as Pool
};

// Why a database operation failed. Callers turn the code into the user's
// text (the library shows and prints nothing).
enum class TDbErrc {
  kOk,
  kNotOpen,          // no database is open, or it is of an old version
  kMissing,          // one of the three files does not exist
  kOpen,             // a file could not be opened or created
  kWrongVersion,     // the main file's version byte is not a database version
  kOldVersion,       // an old database (versions 20..29), not converted
  kConvertFailed,    // converting an old database failed; it is as it was
  kShortRead,        // a file ends before the record asked for
  kReadFailed,       // the system reported a read error
  kDamagedBlock,     // a game's block is missing, truncated or malformed
  kUnsupportedType,  // a game of a type this program does not know
  kWriteFailed,      // the system reported a write error
  kDiskFull,         // a write failed for lack of space
  kOutOfRange,       // no game of that number, or the files would grow too large
};

class TDbStatus {
 public:
  TDbStatus() = default;
  TDbStatus(TDbErrc code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  // An I/O failure: a full disk becomes kDiskFull, an early end kShortRead.
  static TDbStatus FromIo(const io::Status& status);

  bool ok() const { return code_ == TDbErrc::kOk; }
  explicit operator bool() const { return ok(); }
  TDbErrc code() const { return code_; }
  // The file, the record and the system's reason, for logs and messages.
  const std::string& detail() const { return detail_; }
  // True for the failures that concern one game only (its block is damaged
  // or of an unknown type); the rest of the database is still readable.
  bool GameUnreadable() const {
    return code_ == TDbErrc::kDamagedBlock || code_ == TDbErrc::kUnsupportedType;
  }

 private:
  TDbErrc code_ = TDbErrc::kOk;
  std::string detail_;
};

// A game database: the index file (base.ksd, one 88-byte header per game),
// the names file (base.ksn) and the main file (base.ksm, a version byte and
// the game blocks).
//
// Threads: any number of threads may call the const members of one open
// handle at once (reads use pread on the shared descriptors and buffers of
// their own), as long as no thread calls a non-const member meanwhile; a
// writer needs the handle to itself. Handles of their own (one per worker)
// may read the same files at the same time as well; a game written through
// one handle becomes visible to another that is opened afterwards.
class TKelvraDB {
 public:
  TKelvraDB() = default;
  ~TKelvraDB();  // closes, saving the names file when it changed
  TKelvraDB(const TKelvraDB&) = delete;
  TKelvraDB& operator=(const TKelvraDB&) = delete;

  // Opens the three files; an old database (version 20..29) is converted
  // when `convert` is set and refused with kOldVersion otherwise.
  [[nodiscard]] TDbStatus Open(std::string_view path, bool convert);
  // Creates an empty database, replacing files of the same name.
  [[nodiscard]] TDbStatus Create(std::string_view path);
  // Writes batched games and changed names, then closes the files.
  TDbStatus Close();

  bool IsOpen() const { return opened_; }
  std::int32_t Size() const { return size_; }
  std::uint8_t Version() const { return version_; }
  // The game the database window shows (1..Size()).
  std::int32_t CurPos() const { return cur_pos_; }
  void SetCurPos(std::int32_t n) { cur_pos_ = n; }
  const std::string& IndexPath() const { return idx_path_; }
  const std::string& NamesPath() const { return names_path_; }
  const std::string& MainPath() const { return main_path_; }

  const TNameList& Players() const { return players_; }
  const TNameList& Tournaments() const { return tournaments_; }
  const TNameList& Sites() const { return sites_; }
  // Changes the name lists in place (stored indices keep their meaning),
  // then rewrites the names file.
  [[nodiscard]] TDbStatus EditNames(
      const std::function<void(TNameList& players, TNameList& tournaments, TNameList& sites)>&
          edit);
  // Rewrites the names file (through a temporary file) when a list grew or
  // changed, or always with `force`.
  [[nodiscard]] TDbStatus SaveNames(bool force = false);

  const TDbOptions& Options() const { return options_; }
  TDbOptions& Options() { return options_; }

  // Reads game N (1-based). kOutOfRange, kShortRead or kReadFailed when
  // its index record cannot be read; GameUnreadable() (with the game
  // cleared) when its block is damaged or its type unknown. `as_stored`
  // keeps the stored type whatever the options (for games written back).
  [[nodiscard]] TDbStatus ReadGame(int n, bool keep, TGame& game, bool as_stored = false) const;
  // The index record of game N with its names (tournament masked).
  [[nodiscard]] TDbStatus ReadHeader(int n, TQuickGameHeader& header) const;
  // The index records of games first..first+count-1 in one read.
  [[nodiscard]] TDbStatus ReadHeaders(int first, int count, std::vector<TGameHeader>& out) const;

  // Stores the game as record N, or appends it when N is 0; `record`
  // receives its number. The block is written before the index record, so
  // an interruption never leaves a record that points at missing data.
  [[nodiscard]] TDbStatus WriteGame(TGame& game, int n, bool save_names, int* record = nullptr);
  // Replaces the header of game N (names are looked up or added).
  [[nodiscard]] TDbStatus WriteIndexRecord(int n, TQuickGameHeader& header);
  // Rewrites the index file with the given records (old record numbers in
  // their new order) beside the old one, taking its name when complete.
  [[nodiscard]] TDbStatus ReplaceIndex(const std::vector<int>& records);

  // Batched appends (bulk writers such as the PDN import): blocks and index
  // records collect in memory and are written by FlushAppends, the blocks
  // before their records. Size() counts them already; reads see them.
  void SetBatch(bool on) { batch_ = on; }
  bool Batch() const { return batch_; }
  // On failure the batched games are dropped and the database keeps the
  // games written before them.
  [[nodiscard]] TDbStatus FlushAppends();
  // Flushes both files to the disk.
  [[nodiscard]] TDbStatus Sync();

 private:
  void AssignPaths(std::string_view path);
  void CloseFiles();
  void LoadNames();
  void IndexNames(TQuickGameHeader& q, bool& added);
  void FillNames(const TGameHeader& h, TQuickGameHeader& q) const;
  std::size_t RecordBytes() const;
  TDbStatus ReadRecord(int n, TGameHeader& header) const;
  TDbStatus ReadBytes(bool main, void* data, std::size_t size, std::int64_t offset) const;
  TDbStatus Fail(TDbErrc code, const std::string& what) const;
  TDbStatus ConvertFrom(TKelvraDB& old_db, const std::string& base);

  bool opened_ = false;
  std::string idx_path_, names_path_, main_path_;
  TNameList players_, tournaments_, sites_;
  std::int32_t cur_pos_ = 0;
  std::int32_t size_ = 0;
  std::uint8_t version_ = 0;
  bool names_changed_ = false;
  io::UniqueFd idx_fd_, main_fd_;
  std::int64_t main_size_ = 0;
  std::vector<std::uint8_t> write_buffer_;  // the block being written
  bool batch_ = false;
  std::vector<std::uint8_t> pending_main_, pending_idx_;
  std::int64_t pending_main_at_ = 0, pending_idx_at_ = 0;
  TDbOptions options_;
};

// base = the path without its extension.
std::string DatabaseBase(std::string_view path);
bool DatabaseFilesExist(std::string_view path);

// Writes a new database under temporary names beside `path` (fill adds its
// games) and gives the files their final names only when everything was
// written; on failure the temporary files are removed and a database of that
// name stays as it was. Meant for databases made in one go (generated
// openings), not for replacing a database in use.
[[nodiscard]] TDbStatus CreateDatabaseAtomically(std::string_view path,
                                                 const std::function<TDbStatus(TKelvraDB&)>& fill);

// The game block of a game (version 30) and its decoding; Decode returns
// false on any malformed or truncated block.
void EncodeGameBlock(const TGame& game, std::vector<std::uint8_t>& out);
bool DecodeGameBlock(const std::uint8_t* data, std::size_t size, TGame& game, int version);

// The 52-byte header record of versions 20..29, widened.
TGameHeader DecodeOldHeader(const std::uint8_t* record);

}  // namespace kelvra
