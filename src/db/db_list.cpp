#include "db/db_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/file.h"

namespace kelvra {
namespace {

constexpr int kBlockRecords = 4096;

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
  if (const io::Status s =
          io::ReadAt(db_.idx_fd, block_.data(), block_.size(),
                     static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(kHeaderBytes),
                     db_.DBNameIdx);
      !s)
    throw DbError(s.Message());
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
  io::AtomicWriter out;
  if (io::Status s = out.Open(db.DBNameIdx); !s) return {false, s.Message(), 0, false};
  try {
    TIndexReader reader(db);
    std::vector<std::uint8_t> block;
    block.reserve(static_cast<std::size_t>(kBlockRecords) * kHeaderBytes);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const THeaderBytes bytes = EncodeHeader(reader.Get(records[i]));
      block.insert(block.end(), bytes.begin(), bytes.end());
      if (block.size() >= static_cast<std::size_t>(kBlockRecords) * kHeaderBytes ||
          i + 1 == records.size()) {
        if (io::Status s = out.Write(block.data(), block.size()); !s)
          return {false, s.Message(), 0, false};
        block.clear();
      }
    }
  } catch (const DbError& e) {
    return {false, e.what(), 0, false};
  }
  // The new file is kept open, so the database never lacks an index.
  io::UniqueFd fd;
  if (io::Status s = out.Commit(&fd); !s) return {false, s.Message(), 0, false};
  ::close(db.idx_fd);
  db.idx_fd = fd.Release();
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
