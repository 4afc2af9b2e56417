#include "db/db_list.h"

#include <algorithm>

namespace kelvra {
namespace {

constexpr int kBlockRecords = 4096;

}  // namespace

TDBList ResetList(const TKelvraDB& db) {
  TDBList list(static_cast<std::size_t>(std::max(db.Size(), 0)));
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

TDbStatus MarkDeleted(TKelvraDB& db, int n, TMarkMode mode) {
  TQuickGameHeader q;
  if (TDbStatus s = db.ReadHeader(n, q); !s) return s;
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
  return db.WriteIndexRecord(n, q);
}

TIndexReader::TIndexReader(const TKelvraDB& db) : db_(db) {}

TDbStatus TIndexReader::Get(int n, const TGameHeader*& header) {
  if (first_ == 0 || n < first_ || n >= first_ + static_cast<int>(headers_.size())) {
    first_ = 0;
    const int count = std::max(1, std::min(kBlockRecords, db_.Size() - n + 1));
    if (TDbStatus s = db_.ReadHeaders(n, count, headers_); !s) return s;
    first_ = n;
  }
  header = &headers_[static_cast<std::size_t>(n - first_)];
  return {};
}

THeaderNames NamesOf(const TKelvraDB& db, const TGameHeader& h) {
  return {db.Players().At(h.White.NameIndex), db.Players().At(h.Black.NameIndex),
          db.Players().At(h.AnnotatorIndex), db.Sites().At(h.SiteIndex),
          MaskGameNumber(db.Tournaments().At(h.TournamentIndex))};
}

void RenameEntries(TNameList& list, const std::function<std::string(const std::string&)>& rename) {
  std::vector<std::string> names = list.Names();
  list.Clear();
  for (const std::string& name : names) list.Add(rename(name));
}

}  // namespace kelvra
