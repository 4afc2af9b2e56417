#include "db/db_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvra {
namespace {

constexpr int kBlockRecords = 4096;

bool ReadFully(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TDBList ResetList(const TKelvraDB& db) {
  TDBList list(static_cast<std::size_t>(std::max(db.DBSize, 0)));
  for (std::size_t i = 0; i < list.size(); ++i) list[i].num = static_cast<std::int32_t>(i + 1);
  return list;
}

std::vector<int> SelectedGames(const TDBList& list) {
  std::vector<int> games;
  for (const TDBListRec& r : list)
    if (r.selected) games.push_back(r.num);
  return games;
}

std::vector<int> ListGames(const TDBList& list) {
  std::vector<int> games;
  games.reserve(list.size());
  for (const TDBListRec& r : list) games.push_back(r.num);
  return games;
}

TDBList SelectionList(const std::vector<int>& games) {
  TDBList list;
  list.reserve(games.size());
  for (int n : games) list.push_back({n, true, -1});
  return list;
}

bool MarkDeleted(TKelvraDB& db, int n, TMarkMode mode) {
  TQuickGameHeader q;
  ReadIndexRecord(db, n, q);
  std::uint8_t& flags = q.Header.Flags;
  switch (mode) {
    case TMarkMode::kSet:
      flags |= kFlagDeleted;
      break;
    case TMarkMode::kClear:
      flags &= static_cast<std::uint8_t>(~kFlagDeleted);
      break;
    case TMarkMode::kToggle:
      flags ^= kFlagDeleted;
      break;
  }
  return WriteIndexRecord(db, n, q);
}

TIndexReader::TIndexReader(TKelvraDB& db) : db_(db) {}

const TGameHeader& TIndexReader::Get(int n) {
  if (first_ > 0 && n >= first_ && n < first_ + static_cast<int>(headers_.size()))
    return headers_[static_cast<std::size_t>(n - first_)];
  if (db_.DBType != kDbVersion || !db_.pending_idx.empty()) {
    // Old layouts and batched appends go through the ordinary reader.
    TQuickGameHeader q;
    ReadIndexRecord(db_, n, q);
    headers_.assign(1, q.Header);
    first_ = n;
    return headers_[0];
  }
  if (n < 1 || n > db_.DBSize)
    throw DbError("game " + std::to_string(n) + " is not in the database");
  const int count = std::min(kBlockRecords, db_.DBSize - n + 1);
  block_.resize(static_cast<std::size_t>(count) * kHeaderBytes);
  if (!ReadFully(db_.idx_fd, block_.data(), block_.size(),
                 static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(kHeaderBytes)))
    throw DbError("cannot read index records from " + std::to_string(n) + " of " + db_.DBNameIdx);
  headers_.resize(static_cast<std::size_t>(count));
  THeaderBytes record;
  for (int i = 0; i < count; ++i) {
    std::memcpy(record.data(), block_.data() + static_cast<std::size_t>(i) * kHeaderBytes,
                kHeaderBytes);
    headers_[static_cast<std::size_t>(i)] = DecodeHeader(record);
  }
  first_ = n;
  return headers_[0];
}

bool ReadStoredGame(TKelvraDB& db, int n, bool keep, TGame& game) {
  const bool as_pool = db.options.LoadRusAsPool;
  db.options.LoadRusAsPool = false;
  try {
    const bool ok = ReadGame(db, n, keep, game);
    db.options.LoadRusAsPool = as_pool;
    return ok;
  } catch (...) {
    db.options.LoadRusAsPool = as_pool;
    throw;
  }
}

THeaderNames NamesOf(const TKelvraDB& db, const TGameHeader& h) {
  return {db.DBNames.At(h.White.NameIndex), db.DBNames.At(h.Black.NameIndex),
          db.DBNames.At(h.AnnotatorIndex), db.DBSites.At(h.SiteIndex),
          MaskGameNumber(db.DBTourn.At(h.TournamentIndex))};
}

TToolResult RewriteIndex(TKelvraDB& db, const std::vector<int>& records) {
  TToolResult result;
  if (!db.DBOpened || db.DBType != kDbVersion) return {false, "Database not opened.", 0, false};
  if (!FlushAppends(db)) return {false, "cannot write the pending games", 0, false};
  const std::string temp = db.DBNameIdx + ".new";
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {false, "cannot create " + temp + ": " + std::strerror(errno), 0, false};
  auto fail = [&](const std::string& what) {
    const int error = errno;
    ::close(fd);
    std::remove(temp.c_str());
    return TToolResult{false, what + (error ? std::string(": ") + std::strerror(error) : ""), 0,
                       false};
  };
  try {
    TIndexReader reader(db);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(kBlockRecords) * kHeaderBytes);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const THeaderBytes bytes = EncodeHeader(reader.Get(records[i]));
      out.insert(out.end(), bytes.begin(), bytes.end());
      if (out.size() >= static_cast<std::size_t>(kBlockRecords) * kHeaderBytes ||
          i + 1 == records.size()) {
        errno = 0;
        if (!WriteFully(fd, out.data(), out.size())) return fail("cannot write " + temp);
        out.clear();
      }
    }
  } catch (const DbError& e) {
    errno = 0;
    return fail(e.what());
  }
  errno = 0;
  if (::fsync(fd) != 0) return fail("cannot write " + temp);
  if (std::rename(temp.c_str(), db.DBNameIdx.c_str()) != 0)
    return fail("cannot replace " + db.DBNameIdx);
  // The new file is open already, so the database never lacks an index.
  ::close(db.idx_fd);
  db.idx_fd = fd;
  db.DBSize = static_cast<std::int32_t>(records.size());
  db.DBCurPos = std::clamp(db.DBCurPos, std::min(1, db.DBSize), db.DBSize);
  return result;
}

void RenameEntries(TNameList& list, const std::function<std::string(const std::string&)>& rename) {
  std::vector<std::string> names = list.Names();
  list.Clear();
  for (const std::string& name : names) list.Add(rename(name));
}

}  // namespace kelvra
