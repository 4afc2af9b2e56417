#include "db/database.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "game/codepage.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A stored name is one line of the names file: line breaks become blanks.
std::string StorableName(std::string_view name) {
  std::string out(name);
  for (char& ch : out)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return out;
}

bool RenameFiles(const std::vector<std::pair<std::string, std::string>>& renames,
                 std::string& failed) {
  for (const auto& [from, to] : renames) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec && failed.empty()) failed = "cannot rename " + from + ": " + ec.message();
  }
  return failed.empty();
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

std::int64_t RecordOffset(int n, std::size_t bytes) {
  return static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(bytes);
}

}  // namespace

TDbStatus TDbStatus::FromIo(const io::Status& status) {
  switch (status.cause()) {
    case io::Cause::kNone:
      return {};
    case io::Cause::kOpen:
      return {TDbErrc::kOpen, status.Message()};
    case io::Cause::kEndOfFile:
      return {TDbErrc::kShortRead, status.Message()};
    case io::Cause::kRead:
    case io::Cause::kTooLarge:
      return {TDbErrc::kReadFailed, status.Message()};
    case io::Cause::kNoSpace:
      return {TDbErrc::kDiskFull, status.Message()};
    case io::Cause::kWrite:
    case io::Cause::kRename:
      return {TDbErrc::kWriteFailed, status.Message()};
  }
  return {TDbErrc::kWriteFailed, status.Message()};
}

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

TKelvraDB::~TKelvraDB() {
  // A destructor cannot report: callers that care call Close themselves.
  static_cast<void>(Close());
}

TDbStatus TKelvraDB::Fail(TDbErrc code, const std::string& what) const {
  return {code, what};
}

std::size_t TKelvraDB::RecordBytes() const {
  return version_ < kDbVersion ? kOldHeaderBytes : kHeaderBytes;
}

void TKelvraDB::AssignPaths(std::string_view path) {
  const std::string base = DatabaseBase(path);
  idx_path_ = base + ".ksd";
  names_path_ = base + ".ksn";
  main_path_ = base + ".ksm";
  players_.Clear();
  tournaments_.Clear();
  sites_.Clear();
}

void TKelvraDB::CloseFiles() {
  idx_fd_.Reset();
  main_fd_.Reset();
  pending_main_.clear();
  pending_idx_.clear();
}

TDbStatus TKelvraDB::Open(std::string_view path, bool convert) {
  static_cast<void>(Close());
  AssignPaths(path);
  if (!DatabaseFilesExist(path)) return Fail(TDbErrc::kMissing, DatabaseBase(path));
  if (io::Status s = io::OpenFile(main_path_, O_RDWR, main_fd_); !s) return TDbStatus::FromIo(s);
  if (io::Status s = io::ReadAt(main_fd_.Get(), &version_, 1, 0, main_path_); !s) {
    CloseFiles();
    return TDbStatus::FromIo(s);
  }
  if (version_ < kDbOldestVersion || version_ > kDbVersion) {
    CloseFiles();
    return Fail(TDbErrc::kWrongVersion,
                main_path_ + ": version " + std::to_string(static_cast<int>(version_)));
  }
  std::int64_t idx_size = 0;
  io::Status s = io::OpenFile(idx_path_, O_RDWR, idx_fd_);
  if (s) s = io::FileSize(idx_fd_.Get(), idx_size, idx_path_);
  if (s) s = io::FileSize(main_fd_.Get(), main_size_, main_path_);
  if (!s) {
    CloseFiles();
    return TDbStatus::FromIo(s);
  }
  cur_pos_ = 1;
  // A record cut short by an interrupted append is not counted.
  const auto records = idx_size / static_cast<std::int64_t>(RecordBytes());
  size_ = static_cast<std::int32_t>(std::min<std::int64_t>(records, kMaxDbGames));
  LoadNames();
  opened_ = true;
  names_changed_ = false;
  if (version_ == kDbVersion) return {};

  if (!convert) {
    static_cast<void>(Close());
    return Fail(TDbErrc::kOldVersion,
                main_path_ + ": version " + std::to_string(static_cast<int>(version_)));
  }
  const std::string base = DatabaseBase(path);
  TKelvraDB converted;
  converted.options_ = options_;
  TDbStatus made = converted.Create(base + "_new.ksd");
  if (made) made = converted.ConvertFrom(*this, base);
  if (made) return Open(path, true);
  static_cast<void>(Close());
  return Fail(TDbErrc::kConvertFailed, base + ": " + made.detail());
}

TDbStatus TKelvraDB::Create(std::string_view path) {
  static_cast<void>(Close());
  AssignPaths(path);
  version_ = kDbVersion;
  io::Status s = io::OpenFile(idx_path_, O_RDWR | O_CREAT | O_TRUNC, idx_fd_);
  if (s) s = io::OpenFile(main_path_, O_RDWR | O_CREAT | O_TRUNC, main_fd_);
  if (s) s = io::WriteAt(main_fd_.Get(), &version_, 1, 0, main_path_);
  if (!s) {
    CloseFiles();
    return TDbStatus::FromIo(s);
  }
  main_size_ = 1;
  cur_pos_ = 1;
  size_ = 0;
  opened_ = true;
  names_changed_ = true;  // closing writes the names file, which does not exist yet
  return {};
}

TDbStatus TKelvraDB::Close() {
  if (!opened_) {
    CloseFiles();
    return {};
  }
  TDbStatus status = FlushAppends();
  batch_ = false;
  if (TDbStatus saved = SaveNames(); status && !saved) status = saved;
  CloseFiles();
  players_.Clear();
  tournaments_.Clear();
  sites_.Clear();
  opened_ = false;
  return status;
}

TDbStatus TKelvraDB::SaveNames(bool force) {
  if (!names_changed_ && !force) return {};
  std::string text;
  for (const auto& [marker, list] :
       {std::pair{'^', &players_}, std::pair{'*', &tournaments_}, std::pair{'@', &sites_}})
    for (const std::string& name : list->Names()) {
      text += marker;
      text += name;
      text += "\r\n";
    }
  if (io::Status s = io::WriteFileAtomic(names_path_, text); !s) return TDbStatus::FromIo(s);
  names_changed_ = false;
  return {};
}

TDbStatus TKelvraDB::EditNames(
    const std::function<void(TNameList& players, TNameList& tournaments, TNameList& sites)>& edit) {
  if (!opened_) return Fail(TDbErrc::kNotOpen, idx_path_);
  edit(players_, tournaments_, sites_);
  names_changed_ = true;
  return SaveNames();
}

void TKelvraDB::LoadNames() {
  // A missing or unreadable names file leaves the lists empty: every name
  // then reads as "ERROR!!!", and the games stay readable.
  std::string text;
  if (!io::ReadFile(names_path_, text)) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string_view name = line.substr(1);
    switch (line[0]) {
      case '^':
        players_.Add(name);
        break;
      case '*':
        tournaments_.Add(name);
        break;
      case '@':
        sites_.Add(name);
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------- games

void TKelvraDB::IndexNames(TQuickGameHeader& q, bool& added) {
  q.Header.White.NameIndex = players_.Find(StorableName(q.WhiteName), added);
  q.Header.Black.NameIndex = players_.Find(StorableName(q.BlackName), added);
  q.Header.AnnotatorIndex = players_.Find(StorableName(q.AnnotatorName), added);
  q.Header.TournamentIndex = tournaments_.Find(StorableName(q.Tournament), added);
  q.Header.SiteIndex = sites_.Find(StorableName(q.Site), added);
  if (added) names_changed_ = true;
}

void TKelvraDB::FillNames(const TGameHeader& h, TQuickGameHeader& q) const {
  q.WhiteName = players_.At(h.White.NameIndex);
  q.BlackName = players_.At(h.Black.NameIndex);
  q.AnnotatorName = players_.At(h.AnnotatorIndex);
  q.Tournament = MaskGameNumber(tournaments_.At(h.TournamentIndex));
  q.Site = sites_.At(h.SiteIndex);
}

// Bytes of the index (main == false) or main file; batched bytes not yet
// written are served from memory.
TDbStatus TKelvraDB::ReadBytes(bool main, void* data, std::size_t size, std::int64_t offset) const {
  const std::vector<std::uint8_t>& pending = main ? pending_main_ : pending_idx_;
  const std::int64_t pending_at = main ? pending_main_at_ : pending_idx_at_;
  if (!pending.empty() && offset >= pending_at) {
    const auto from = static_cast<std::size_t>(offset - pending_at);
    if (from > pending.size() || size > pending.size() - from)
      return Fail(TDbErrc::kShortRead, main ? main_path_ : idx_path_);
    std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(from), size,
                static_cast<std::uint8_t*>(data));
    return {};
  }
  const io::Status s = main ? io::ReadAt(main_fd_.Get(), data, size, offset, main_path_)
                            : io::ReadAt(idx_fd_.Get(), data, size, offset, idx_path_);
  return TDbStatus::FromIo(s);
}

TDbStatus TKelvraDB::ReadRecord(int n, TGameHeader& header) const {
  if (!opened_) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (n < 1 || n > size_)
    return Fail(TDbErrc::kOutOfRange,
                "game " + std::to_string(n) + " is not in the database " + idx_path_);
  const std::size_t bytes = RecordBytes();
  THeaderBytes record{};
  if (TDbStatus s = ReadBytes(false, record.data(), bytes, RecordOffset(n, bytes)); !s)
    return {s.code(), "index record " + std::to_string(n) + ": " + s.detail()};
  header = bytes == kHeaderBytes ? DecodeHeader(record) : DecodeOldHeader(record.data());
  return {};
}

TDbStatus TKelvraDB::ReadHeader(int n, TQuickGameHeader& header) const {
  if (TDbStatus s = ReadRecord(n, header.Header); !s) return s;
  FillNames(header.Header, header);
  return {};
}

TDbStatus TKelvraDB::ReadHeaders(int first, int count, std::vector<TGameHeader>& out) const {
  if (!opened_) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (first < 1 || count < 0 || count > size_ - first + 1)
    return Fail(TDbErrc::kOutOfRange, "games " + std::to_string(first) + ".." +
                                          std::to_string(first + count - 1) + " of " + idx_path_);
  const std::size_t bytes = RecordBytes();
  // Each reading thread reads the records into a buffer of its own, kept
  // for the next block.
  thread_local std::vector<std::uint8_t> block;
  block.resize(static_cast<std::size_t>(count) * bytes);
  const std::int64_t at = RecordOffset(first, bytes);
  // Records partly batched are read one at a time.
  const bool in_memory =
      !pending_idx_.empty() && at + static_cast<std::int64_t>(block.size()) > pending_idx_at_;
  if (!in_memory) {
    if (TDbStatus s = ReadBytes(false, block.data(), block.size(), at); !s) return s;
  }
  out.resize(static_cast<std::size_t>(count));
  THeaderBytes record{};
  for (int i = 0; i < count; ++i) {
    if (in_memory) {
      if (TDbStatus s = ReadRecord(first + i, out[static_cast<std::size_t>(i)]); !s) return s;
      continue;
    }
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * bytes),
                bytes, record.begin());
    out[static_cast<std::size_t>(i)] =
        bytes == kHeaderBytes ? DecodeHeader(record) : DecodeOldHeader(record.data());
  }
  return {};
}

TDbStatus TKelvraDB::ReadGame(int n, bool keep, TGame& game, bool as_stored) const {
  if (!keep) ClearGame(game, game.Header.TypeOfGame);
  game.DBGameNo = n;
  game.DBName = main_path_;
  if (TDbStatus s = ReadRecord(n, game.Header); !s) return s;
  TQuickGameHeader names;
  FillNames(game.Header, names);
  game.WhiteName = std::move(names.WhiteName);
  game.BlackName = std::move(names.BlackName);
  game.AnnotatorName = std::move(names.AnnotatorName);
  game.Tournament = std::move(names.Tournament);
  game.Site = std::move(names.Site);

  auto fail = [&](TDbErrc code, const std::string& why) {
    ClearGame(game, IsValidGameType(game.Header.TypeOfGame) ? game.Header.TypeOfGame : kRussian);
    return TDbStatus(code, "game " + std::to_string(n) + " of " + main_path_ + ": " + why);
  };
  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type))
    return fail(TDbErrc::kUnsupportedType, "game type " + std::to_string(static_cast<int>(type)));
  const std::int64_t offset = game.Header.Offset, length = game.Header.Length;
  if (offset < 1 || length < 0 || offset + length > main_size_)
    return fail(TDbErrc::kDamagedBlock, "the block lies outside the file");
  // Each reading thread decodes in a buffer of its own.
  thread_local std::vector<std::uint8_t> buffer;
  const auto size = static_cast<std::size_t>(length);
  if (buffer.size() < size) buffer.resize(size + 1000);
  if (TDbStatus s = ReadBytes(true, buffer.data(), size, offset); !s)
    return fail(TDbErrc::kDamagedBlock, s.detail());
  if (!DecodeGameBlock(buffer.data(), size, game, version_))
    return fail(TDbErrc::kDamagedBlock, "the block is malformed");
  if (type == kRussian && options_.LoadRusAsPool && !as_stored) game.Header.TypeOfGame = kPool;
  if (!keep) {
    DescribeOpeningShift(game);
    GoToMove(game, 0);
  }
  return {};
}

TDbStatus TKelvraDB::WriteGame(TGame& game, int n, bool save_names, int* record_out) {
  if (!opened_ || version_ != kDbVersion) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (n < 0 || n > size_)
    return Fail(TDbErrc::kOutOfRange,
                "game " + std::to_string(n) + " is not in the database " + idx_path_);
  if (game.Moves.empty()) ClearGame(game, game.Header.TypeOfGame);
  TQuickGameHeader q{game.Header,        game.WhiteName,  game.BlackName,
                     game.AnnotatorName, game.Tournament, game.Site};
  bool added = false;
  IndexNames(q, added);
  game.Header = q.Header;
  if (added && save_names) {
    if (TDbStatus s = SaveNames(); !s) return s;
  }
  RecomputeSummary(game);
  EncodeGameBlock(game, write_buffer_);

  // The block always goes to the end of the main file, also when a game is
  // replaced: the old block stays intact until the new index record is
  // written, so an interrupted replacement keeps the old game readable.
  const auto length = static_cast<std::int64_t>(write_buffer_.size());
  const std::int64_t offset = main_size_;
  if (offset + length > std::numeric_limits<std::int32_t>::max())
    return Fail(TDbErrc::kOutOfRange, main_path_ + " would grow beyond 2 GB");
  if (n == 0 && size_ >= kMaxDbGames)
    return Fail(TDbErrc::kOutOfRange, idx_path_ + " holds the most games it can");
  const int record = n == 0 ? size_ + 1 : n;
  game.Header.Offset = static_cast<std::int32_t>(offset);
  game.Header.Length = static_cast<std::int32_t>(length);
  const THeaderBytes bytes = EncodeHeader(game.Header);
  if (batch_ && n == 0) {
    if (pending_main_.empty()) {
      pending_main_at_ = offset;
      pending_idx_at_ = RecordOffset(record, kHeaderBytes);
    }
    pending_main_.insert(pending_main_.end(), write_buffer_.begin(), write_buffer_.end());
    main_size_ = offset + length;
    pending_idx_.insert(pending_idx_.end(), bytes.begin(), bytes.end());
    size_ = record;
    game.Modified = false;
    if (record_out) *record_out = record;
    constexpr std::size_t kBatchBytes = 1 << 20;
    if (pending_main_.size() >= kBatchBytes) return FlushAppends();
    return {};
  }
  if (TDbStatus s = FlushAppends(); !s) return s;
  if (io::Status s = io::WriteAt(main_fd_.Get(), write_buffer_.data(), write_buffer_.size(), offset,
                                 main_path_);
      !s)
    return TDbStatus::FromIo(s);
  main_size_ = offset + length;
  if (io::Status s = io::WriteAt(idx_fd_.Get(), bytes.data(), bytes.size(),
                                 RecordOffset(record, kHeaderBytes), idx_path_);
      !s)
    return TDbStatus::FromIo(s);
  size_ = std::max(size_, record);
  game.Modified = false;
  if (record_out) *record_out = record;
  return {};
}

TDbStatus TKelvraDB::FlushAppends() {
  if (pending_main_.empty() && pending_idx_.empty()) return {};
  io::Status s = io::WriteAt(main_fd_.Get(), pending_main_.data(), pending_main_.size(),
                             pending_main_at_, main_path_);
  if (s)
    s = io::WriteAt(idx_fd_.Get(), pending_idx_.data(), pending_idx_.size(), pending_idx_at_,
                    idx_path_);
  if (!s) {
    main_size_ = pending_main_at_;
    size_ = static_cast<std::int32_t>(pending_idx_at_ / static_cast<std::int64_t>(kHeaderBytes));
  }
  pending_main_.clear();
  pending_idx_.clear();
  return TDbStatus::FromIo(s);
}

TDbStatus TKelvraDB::Sync() {
  if (!opened_) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (TDbStatus s = FlushAppends(); !s) return s;
  io::Status s = io::SyncFd(idx_fd_.Get(), idx_path_);
  if (s) s = io::SyncFd(main_fd_.Get(), main_path_);
  return TDbStatus::FromIo(s);
}

TDbStatus TKelvraDB::WriteIndexRecord(int n, TQuickGameHeader& header) {
  if (TDbStatus s = FlushAppends(); !s) return s;
  if (!opened_ || version_ != kDbVersion) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (n < 1 || n > size_)
    return Fail(TDbErrc::kOutOfRange,
                "game " + std::to_string(n) + " is not in the database " + idx_path_);
  bool added = false;
  IndexNames(header, added);
  if (TDbStatus s = SaveNames(); !s) return s;
  const THeaderBytes bytes = EncodeHeader(header.Header);
  return TDbStatus::FromIo(io::WriteAt(idx_fd_.Get(), bytes.data(), bytes.size(),
                                       RecordOffset(n, kHeaderBytes), idx_path_));
}

TDbStatus TKelvraDB::ReplaceIndex(const std::vector<int>& records) {
  if (!opened_ || version_ != kDbVersion) return Fail(TDbErrc::kNotOpen, idx_path_);
  if (TDbStatus s = FlushAppends(); !s) return s;
  constexpr int kBlockRecords = 4096;
  io::AtomicWriter out;
  if (io::Status s = out.Open(idx_path_); !s) return TDbStatus::FromIo(s);
  std::vector<std::uint8_t> block;
  block.reserve(static_cast<std::size_t>(kBlockRecords) * kHeaderBytes);
  std::vector<TGameHeader> headers;
  int first = 0;  // record number of headers[0]
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int n = records[i];
    if (first == 0 || n < first || n >= first + static_cast<int>(headers.size())) {
      const int count = std::max(1, std::min(kBlockRecords, size_ - n + 1));
      if (TDbStatus s = ReadHeaders(n, count, headers); !s) return s;
      first = n;
    }
    const THeaderBytes bytes = EncodeHeader(headers[static_cast<std::size_t>(n - first)]);
    block.insert(block.end(), bytes.begin(), bytes.end());
    if (block.size() >= static_cast<std::size_t>(kBlockRecords) * kHeaderBytes ||
        i + 1 == records.size()) {
      if (io::Status s = out.Write(block.data(), block.size()); !s) return TDbStatus::FromIo(s);
      block.clear();
    }
  }
  // The new file is kept open, so the database never lacks an index.
  io::UniqueFd fd;
  if (io::Status s = out.Commit(&fd); !s) return TDbStatus::FromIo(s);
  idx_fd_ = std::move(fd);
  size_ = static_cast<std::int32_t>(records.size());
  cur_pos_ = std::clamp(cur_pos_, std::min(1, size_), size_);
  return {};
}

TDbStatus TKelvraDB::ConvertFrom(TKelvraDB& old_db, const std::string& base) {
  TDbStatus status;
  TGame game;
  for (int i = 1; i <= old_db.size_ && status; ++i) {
    ClearGame(game, kRussian);
    const TDbStatus read = old_db.ReadGame(i, false, game);
    if (!read && !read.GameUnreadable()) {
      status = read;
      break;
    }
    if (!read) {
      // The moves cannot be read: keep the header and names, mark the
      // game deleted so it can be found, and keep the numbering.
      TQuickGameHeader q;
      if (TDbStatus s = old_db.ReadHeader(i, q); !s) {
        status = s;
        break;
      }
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
    status = WriteGame(game, 0, false);
  }
  const std::string new_main = main_path_, new_idx = idx_path_, new_names = names_path_;
  const std::string old_main = old_db.main_path_, old_idx = old_db.idx_path_,
                    old_names = old_db.names_path_;
  static_cast<void>(old_db.Close());
  if (TDbStatus saved = SaveNames(); status && !saved) status = saved;
  if (TDbStatus closed = Close(); status && !closed) status = closed;
  // A failed conversion leaves the old database as it was and no new files.
  if (status && !RenameFilesOrUndo({{old_idx, old_idx + ".old"},
                                    {old_names, old_names + ".old"},
                                    {old_main, old_main + ".old"},
                                    {new_idx, base + ".ksd"},
                                    {new_names, base + ".ksn"},
                                    {new_main, base + ".ksm"}}))
    status = Fail(TDbErrc::kWriteFailed, "cannot rename the files of " + base);
  if (!status) {
    std::error_code ec;
    for (const std::string& f : {new_idx, new_names, new_main}) fs::remove(f, ec);
  }
  return status;
}

TDbStatus CreateDatabaseAtomically(std::string_view path,
                                   const std::function<TDbStatus(TKelvraDB&)>& fill) {
  const std::string base = DatabaseBase(path);
  const std::string temp = base + "~new";
  TDbStatus status;
  {
    TKelvraDB db;
    status = db.Create(temp);
    if (status) status = fill(db);
    if (status) status = db.Sync();
    if (TDbStatus saved = db.SaveNames(); status && !saved) status = saved;
    if (TDbStatus closed = db.Close(); status && !closed) status = closed;
  }
  std::vector<std::pair<std::string, std::string>> renames;
  for (const char* ext : {".ksm", ".ksn", ".ksd"}) renames.push_back({temp + ext, base + ext});
  std::string failed;
  if (status && !RenameFiles(renames, failed)) status = {TDbErrc::kWriteFailed, failed};
  if (!status) {
    std::error_code ec;
    for (const auto& r : renames) fs::remove(r.first, ec);
  }
  return status;
}

}  // namespace kelvra
