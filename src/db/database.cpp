#include "db/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "game/codepage.h"
#include "io/file.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  return io::ReadAt(fd, data, size, offset, {}).ok();
}

bool WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return io::WriteAt(fd, data, size, offset, {}).ok();
}

std::int64_t FileSize(int fd) {
  std::int64_t size = -1;
  return io::FileSize(fd, size, {}) ? size : -1;
}

void Message(const TKelvraDB& db, std::string_view text) {
  if (db.ui.show_message) db.ui.show_message(text);
}

std::size_t RecordBytes(const TKelvraDB& db) {
  return db.DBType < kDbVersion ? kOldHeaderBytes : kHeaderBytes;
}

void AssignPaths(std::string_view path, TKelvraDB& db) {
  const std::string base = DatabaseBase(path);
  db.DBNameIdx = base + ".ksd";
  db.DBNameNames = base + ".ksn";
  db.DBNameMain = base + ".ksm";
  db.DBNames.Clear();
  db.DBTourn.Clear();
  db.DBSites.Clear();
}

void CloseFiles(TKelvraDB& db) {
  if (db.idx_fd >= 0) ::close(db.idx_fd);
  if (db.main_fd >= 0) ::close(db.main_fd);
  db.idx_fd = db.main_fd = -1;
}

// A stored name is one line of the names file: line breaks become blanks.
std::string StorableName(std::string_view name) {
  std::string out(name);
  for (char& ch : out)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return out;
}

// Looks up (appending when missing) the five names of a header.
void IndexNames(TKelvraDB& db, TQuickGameHeader& q, bool& added) {
  q.Header.White.NameIndex = db.DBNames.Find(StorableName(q.WhiteName), added);
  q.Header.Black.NameIndex = db.DBNames.Find(StorableName(q.BlackName), added);
  q.Header.AnnotatorIndex = db.DBNames.Find(StorableName(q.AnnotatorName), added);
  q.Header.TournamentIndex = db.DBTourn.Find(StorableName(q.Tournament), added);
  q.Header.SiteIndex = db.DBSites.Find(StorableName(q.Site), added);
  if (added) db.DBChanged = true;
}

void FillNames(const TKelvraDB& db, const TGameHeader& h, TQuickGameHeader& q) {
  q.WhiteName = db.DBNames.At(h.White.NameIndex);
  q.BlackName = db.DBNames.At(h.Black.NameIndex);
  q.AnnotatorName = db.DBNames.At(h.AnnotatorIndex);
  q.Tournament = MaskGameNumber(db.DBTourn.At(h.TournamentIndex));
  q.Site = db.DBSites.At(h.SiteIndex);
}

TGameHeader ReadHeader(TKelvraDB& db, int n) {
  FlushAppends(db);
  if (!db.DBOpened || n < 1 || n > db.DBSize)
    throw DbError("game " + std::to_string(n) + " is not in the database");
  const std::size_t bytes = RecordBytes(db);
  THeaderBytes record{};
  if (!ReadAt(db.idx_fd, record.data(), bytes, static_cast<std::int64_t>(n - 1) * bytes))
    throw DbError("cannot read index record " + std::to_string(n) + " of " + db.DBNameIdx);
  return bytes == kHeaderBytes ? DecodeHeader(record) : DecodeOldHeader(record.data());
}

bool RenameFiles(const std::vector<std::pair<std::string, std::string>>& renames) {
  bool ok = true;
  for (const auto& [from, to] : renames) {
    std::error_code ec;
    fs::rename(from, to, ec);
    ok &= !ec;
  }
  return ok;
}

// Renames in order; when one fails, the renames done so far are undone in
// reverse order, so the files are as they were before.
bool RenameFilesOrUndo(const std::vector<std::pair<std::string, std::string>>& renames) {
  std::size_t done = 0;
  std::error_code ec;
  for (; done < renames.size(); ++done) {
    fs::rename(renames[done].first, renames[done].second, ec);
    if (ec) break;
  }
  if (done == renames.size()) return true;
  while (done > 0) {
    --done;
    fs::rename(renames[done].second, renames[done].first, ec);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- names

int TNameList::IndexOf(std::string_view name) const {
  const auto it = index_.find(LowerCp1251(name));
  return it == index_.end() ? -1 : it->second;
}

int TNameList::Find(std::string_view name, bool& added) {
  const int i = IndexOf(name);
  if (i >= 0) return i;
  added = true;
  return Add(name);
}

int TNameList::Add(std::string_view name) {
  const int i = Count();
  names_.emplace_back(name);
  index_.emplace(LowerCp1251(name), i);  // keeps the first spelling's index
  return i;
}

std::string_view TNameList::At(int index) const {
  if (index < 0 || index >= Count()) return "ERROR!!!";
  return names_[static_cast<std::size_t>(index)];
}

void TNameList::Clear() {
  names_.clear();
  index_.clear();
}

// ---------------------------------------------------------------- files

TKelvraDB::~TKelvraDB() {
  if (DBOpened) CloseDatabase(*this);
  CloseFiles(*this);
}

std::string DatabaseBase(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    return std::string(path.substr(0, dot));
  return std::string(path);
}

bool DatabaseFilesExist(std::string_view path) {
  const std::string base = DatabaseBase(path);
  return Exists(base + ".ksd") && Exists(base + ".ksn") && Exists(base + ".ksm");
}

bool OpenDatabase(std::string_view path, TKelvraDB& db, bool convert) {
  if (db.DBOpened) CloseDatabase(db);
  CloseFiles(db);
  AssignPaths(path, db);
  if (!DatabaseFilesExist(path)) return false;
  db.main_fd = ::open(db.DBNameMain.c_str(), O_RDWR | O_CLOEXEC);
  if (db.main_fd < 0 || !ReadAt(db.main_fd, &db.DBType, 1, 0)) {
    CloseFiles(db);
    return false;
  }
  if (db.DBType < kDbOldestVersion || db.DBType > kDbVersion) {
    Message(db, "Wrong database type");
    CloseFiles(db);
    return false;
  }
  db.idx_fd = ::open(db.DBNameIdx.c_str(), O_RDWR | O_CLOEXEC);
  db.main_size = FileSize(db.main_fd);
  const std::int64_t idx_size = db.idx_fd >= 0 ? FileSize(db.idx_fd) : -1;
  if (idx_size < 0 || db.main_size < 1) {
    CloseFiles(db);
    return false;
  }
  db.DBCurPos = 1;
  // A record cut short by an interrupted append is not counted.
  const auto records = idx_size / static_cast<std::int64_t>(RecordBytes(db));
  db.DBSize = static_cast<std::int32_t>(std::min<std::int64_t>(records, kMaxDbGames));
  LoadDBNames(db);
  db.DBOpened = true;
  db.DBChanged = false;
  if (db.DBType == kDbVersion) return true;

  if (!convert) {
    CloseDatabase(db);
    return false;
  }
  const std::string base = DatabaseBase(path);
  TKelvraDB converted;
  converted.ui = db.ui;
  converted.options = db.options;
  bool ok = CreateDatabase(base + "_new.ksd", converted) && ConvertDatabase(db, converted, base);
  if (ok) return OpenDatabase(path, db, true);
  Message(db, "Error converting Database!");
  CloseDatabase(db);
  return false;
}

bool CreateDatabase(std::string_view path, TKelvraDB& db) {
  if (db.DBOpened) CloseDatabase(db);
  CloseFiles(db);
  AssignPaths(path, db);
  db.DBType = kDbVersion;
  db.idx_fd = ::open(db.DBNameIdx.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  db.main_fd = ::open(db.DBNameMain.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (db.idx_fd < 0 || db.main_fd < 0 || !WriteAt(db.main_fd, &db.DBType, 1, 0)) {
    CloseFiles(db);
    return false;
  }
  db.main_size = 1;
  db.DBCurPos = 1;
  db.DBSize = 0;
  db.DBOpened = true;
  db.DBChanged = true;  // closing writes the names file, which does not exist yet
  return true;
}

bool OpenOrCreateDatabase(std::string_view path, TKelvraDB& db) {
  if (OpenDatabase(path, db, true)) return true;
  if (DatabaseFilesExist(path)) {
    Message(db, "Cannot open the database.");
    return false;
  }
  if (db.ui.confirm && db.ui.confirm("Create new database?")) return CreateDatabase(path, db);
  return false;
}

void CloseDatabase(TKelvraDB& db) {
  if (!db.DBOpened) return;
  FlushAppends(db);
  db.batch = false;
  SaveDBNames(db);
  CloseFiles(db);
  db.DBNames.Clear();
  db.DBTourn.Clear();
  db.DBSites.Clear();
  db.DBOpened = false;
}

bool SaveDBNames(TKelvraDB& db) {
  if (!db.DBChanged) return true;
  std::string text;
  for (const auto& [marker, list] :
       {std::pair{'^', &db.DBNames}, std::pair{'*', &db.DBTourn}, std::pair{'@', &db.DBSites}})
    for (const std::string& name : list->Names()) {
      text += marker;
      text += name;
      text += "\r\n";
    }
  if (!io::WriteFileAtomic(db.DBNameNames, text)) return false;
  db.DBChanged = false;
  return true;
}

bool LoadDBNames(TKelvraDB& db) {
  std::ifstream in(db.DBNameNames, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string_view name = std::string_view(line).substr(1);
    switch (line[0]) {
      case '^':
        db.DBNames.Add(name);
        break;
      case '*':
        db.DBTourn.Add(name);
        break;
      case '@':
        db.DBSites.Add(name);
        break;
      default:
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------- games

bool ReadGame(TKelvraDB& db, int n, bool keep, TGame& game) {
  if (!keep) ClearGame(game, game.Header.TypeOfGame);
  game.DBGameNo = n;
  game.DBName = db.DBNameMain;
  game.Header = ReadHeader(db, n);
  TQuickGameHeader names;
  FillNames(db, game.Header, names);
  game.WhiteName = std::move(names.WhiteName);
  game.BlackName = std::move(names.BlackName);
  game.AnnotatorName = std::move(names.AnnotatorName);
  game.Tournament = std::move(names.Tournament);
  game.Site = std::move(names.Site);

  auto fail = [&] {
    ClearGame(game, IsValidGameType(game.Header.TypeOfGame) ? game.Header.TypeOfGame : kRussian);
    return false;
  };
  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type)) {
    Message(db, "Unsupported GameType.\nPlease, download new version!");
    return fail();
  }
  const std::int64_t offset = game.Header.Offset, length = game.Header.Length;
  if (offset < 1 || length < 0 || offset + length > db.main_size) return fail();
  const auto size = static_cast<std::size_t>(length);
  if (db.buffer.size() < size) db.buffer.resize(size + 1000);
  if (!ReadAt(db.main_fd, db.buffer.data(), size, offset)) return fail();
  if (!DecodeGameBlock(db.buffer.data(), size, game, db.DBType)) return fail();
  if (type == kRussian && db.options.LoadRusAsPool) game.Header.TypeOfGame = kPool;
  if (!keep) {
    DescribeOpeningShift(game);
    GoToMove(game, 0);
  }
  return true;
}

int WriteGame(TGame& game, int n, TKelvraDB& db, bool save_names) {
  if (!db.DBOpened || db.DBType != kDbVersion || n < 0 || n > db.DBSize) return 0;
  if (game.Moves.empty()) ClearGame(game, game.Header.TypeOfGame);
  TQuickGameHeader q{game.Header,        game.WhiteName,  game.BlackName,
                     game.AnnotatorName, game.Tournament, game.Site};
  bool added = false;
  IndexNames(db, q, added);
  game.Header = q.Header;
  if (added && save_names) SaveDBNames(db);
  RecomputeSummary(game);
  EncodeGameBlock(game, db.buffer);

  // The block always goes to the end of the main file, also when a game is
  // replaced: the old block stays intact until the new index record is
  // written, so an interrupted replacement keeps the old game readable.
  const auto length = static_cast<std::int64_t>(db.buffer.size());
  const std::int64_t offset = db.main_size;
  if (offset + length > std::numeric_limits<std::int32_t>::max()) return 0;
  if (n == 0 && db.DBSize >= kMaxDbGames) return 0;
  const int record = n == 0 ? db.DBSize + 1 : n;
  if (db.batch && n == 0) {
    if (db.pending_main.empty()) {
      db.pending_main_at = offset;
      db.pending_idx_at =
          static_cast<std::int64_t>(record - 1) * static_cast<std::int64_t>(kHeaderBytes);
    }
    db.pending_main.insert(db.pending_main.end(), db.buffer.begin(), db.buffer.end());
    db.main_size = offset + length;
    game.Header.Offset = static_cast<std::int32_t>(offset);
    game.Header.Length = static_cast<std::int32_t>(length);
    const THeaderBytes bytes = EncodeHeader(game.Header);
    db.pending_idx.insert(db.pending_idx.end(), bytes.begin(), bytes.end());
    db.DBSize = record;
    game.Modified = false;
    constexpr std::size_t kBatchBytes = 1 << 20;
    if (db.pending_main.size() >= kBatchBytes && !FlushAppends(db)) return 0;
    return record;
  }
  if (!FlushAppends(db)) return 0;
  if (!WriteAt(db.main_fd, db.buffer.data(), db.buffer.size(), offset)) return 0;
  db.main_size = offset + length;
  game.Header.Offset = static_cast<std::int32_t>(offset);
  game.Header.Length = static_cast<std::int32_t>(length);
  const THeaderBytes bytes = EncodeHeader(game.Header);
  if (!WriteAt(db.idx_fd, bytes.data(), bytes.size(),
               static_cast<std::int64_t>(record - 1) * static_cast<std::int64_t>(kHeaderBytes)))
    return 0;
  db.DBSize = std::max(db.DBSize, record);
  game.Modified = false;
  return record;
}

bool FlushAppends(TKelvraDB& db) {
  if (db.pending_main.empty() && db.pending_idx.empty()) return true;
  const bool ok =
      WriteAt(db.main_fd, db.pending_main.data(), db.pending_main.size(), db.pending_main_at) &&
      WriteAt(db.idx_fd, db.pending_idx.data(), db.pending_idx.size(), db.pending_idx_at);
  if (!ok) {
    db.main_size = db.pending_main_at;
    db.DBSize =
        static_cast<std::int32_t>(db.pending_idx_at / static_cast<std::int64_t>(kHeaderBytes));
  }
  db.pending_main.clear();
  db.pending_idx.clear();
  return ok;
}

bool ReadIndexRecord(TKelvraDB& db, int n, TQuickGameHeader& header) {
  header.Header = ReadHeader(db, n);
  FillNames(db, header.Header, header);
  return true;
}

bool WriteIndexRecord(TKelvraDB& db, int n, TQuickGameHeader& header) {
  if (!FlushAppends(db)) return false;
  if (!db.DBOpened || db.DBType != kDbVersion || n < 1 || n > db.DBSize) return false;
  bool added = false;
  IndexNames(db, header, added);
  SaveDBNames(db);
  const THeaderBytes bytes = EncodeHeader(header.Header);
  if (!WriteAt(db.idx_fd, bytes.data(), bytes.size(),
               static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(kHeaderBytes)))
    throw DbError("cannot write index record " + std::to_string(n) + " of " + db.DBNameIdx);
  return true;
}

bool ConvertDatabase(TKelvraDB& old_db, TKelvraDB& new_db, std::string_view base_view) {
  const std::string base(base_view);
  bool ok = true;
  TGame game;
  try {
    for (int i = 1; i <= old_db.DBSize && ok; ++i) {
      ClearGame(game, kRussian);
      if (!ReadGame(old_db, i, false, game)) {
        // The moves cannot be read: keep the header and names, mark the
        // game deleted so it can be found, and keep the numbering.
        TQuickGameHeader q;
        ReadIndexRecord(old_db, i, q);
        ClearGame(game, IsValidGameType(q.Header.TypeOfGame) ? q.Header.TypeOfGame : kRussian);
        game.Header = q.Header;
        game.Header.LastMove = 0;
        game.Header.ShowFrom = 0;
        game.Header.Flags |= kFlagDeleted;
        game.StartBoard = PackBoard(InitialPositionOfBoardSize(game.Header.TypeOfGame));
        game.WhiteName = q.WhiteName;
        game.BlackName = q.BlackName;
        game.AnnotatorName = q.AnnotatorName;
        game.Tournament = q.Tournament;
        game.Site = q.Site;
      }
      ok = WriteGame(game, 0, new_db, false) != 0;
    }
  } catch (const DbError&) {
    ok = false;
  }
  const std::string new_main = new_db.DBNameMain, new_idx = new_db.DBNameIdx,
                    new_names = new_db.DBNameNames;
  const std::string old_main = old_db.DBNameMain, old_idx = old_db.DBNameIdx,
                    old_names = old_db.DBNameNames;
  CloseDatabase(old_db);
  ok &= SaveDBNames(new_db);
  CloseDatabase(new_db);
  // A failed conversion leaves the old database as it was and no new files.
  ok = ok && RenameFilesOrUndo({{old_idx, old_idx + ".old"},
                                {old_names, old_names + ".old"},
                                {old_main, old_main + ".old"},
                                {new_idx, base + ".ksd"},
                                {new_names, base + ".ksn"},
                                {new_main, base + ".ksm"}});
  if (!ok) {
    std::error_code ec;
    for (const std::string& f : {new_idx, new_names, new_main}) fs::remove(f, ec);
  }
  return ok;
}

bool CreateDatabaseAtomically(std::string_view path, const std::function<bool(TKelvraDB&)>& fill) {
  const std::string base = DatabaseBase(path);
  const std::string temp = base + "~new";
  TKelvraDB db;
  bool ok = CreateDatabase(temp, db);
  try {
    ok = ok && fill(db);
  } catch (const DbError&) {
    ok = false;
  }
  ok = ok && FlushAppends(db);
  ok = SaveDBNames(db) && ok;
  for (int fd : {db.idx_fd, db.main_fd})
    if (fd >= 0) ok = ::fsync(fd) == 0 && ok;
  CloseDatabase(db);
  std::vector<std::pair<std::string, std::string>> renames;
  for (const char* ext : {".ksm", ".ksn", ".ksd"}) renames.push_back({temp + ext, base + ext});
  if (ok) ok = RenameFiles(renames);
  if (!ok) {
    std::error_code ec;
    for (const auto& r : renames) fs::remove(r.first, ec);
  }
  return ok;
}

}  // namespace kelvra
