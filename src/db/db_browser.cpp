#include "db/db_browser.h"

#include <algorithm>

#include "db/db_maintenance.h"
#include "db/db_view.h"

namespace kelvra {

TDbStatus TDbBrowser::Open(const std::string& path) {
  Close();
  RecoverInterruptedRewrite(path);
  if (!DatabaseFilesExist(path)) return {TDbErrc::kMissing, path};
  TDbStatus s = db_.Open(path, true);
  Reset();
  return s;
}

TDbStatus TDbBrowser::Create(const std::string& path) {
  Close();
  TDbStatus s = db_.Create(path);
  Reset();
  return s;
}

TDbStatus TDbBrowser::Close() {
  TDbStatus s;
  if (db_.IsOpen()) s = db_.Close();
  list_.clear();
  cur_ = 0;
  all_shown_ = true;
  ++generation_;
  return s;
}

void TDbBrowser::SetCur(int line) {
  cur_ = list_.empty() ? 0 : std::clamp(line, 1, Count());
}

const TDBListRec* TDbBrowser::Entry(int line) const {
  if (line < 1 || line > Count()) return nullptr;
  return &list_[static_cast<std::size_t>(line - 1)];
}

void TDbBrowser::Reset() {
  list_ = db_.IsOpen() ? ResetList(db_) : TDBList{};
  all_shown_ = true;
  cur_ = list_.empty() ? 0 : 1;
  ++generation_;
}

void TDbBrowser::ShowFound(TDBList list) {
  list_ = std::move(list);
  all_shown_ = false;
  cur_ = list_.empty() ? 0 : 1;
  ++generation_;
}

std::string TDbBrowser::StatusLine(std::string_view database_word,
                                   std::string_view found_word) const {
  return StatusLineText(db_.IsOpen(), database_word, db_.IndexPath(), all_shown_, found_word,
                        SelectedCount(list_), Count());
}

TDbStatus TDbBrowser::DeleteMark() {
  if (!db_.IsOpen()) return {TDbErrc::kNotOpen, "Database not opened."};
  bool first_deleted = false;
  for (const TDBListRec& r : list_)
    if (r.selected) {
      TQuickGameHeader q;
      if (TDbStatus s = db_.ReadHeader(r.num, q); !s) return s;
      first_deleted = (q.Header.Flags & kFlagDeleted) != 0;
      break;
    }
  const TDeletePlan plan = PlanDeleteMark(list_, cur_, first_deleted);
  TDbStatus result;
  for (int n : plan.records)
    if (TDbStatus s = MarkDeleted(db_, n, plan.mode); !s) {
      result = s;
      break;
    }
  ++generation_;
  return result;
}

TDbStatus TDbBrowser::LoadGame(int line, TGame& game, bool keep) const {
  const TDBListRec* e = Entry(line);
  if (!db_.IsOpen() || !e) return {TDbErrc::kNotOpen, "Database not opened."};
  TGame loaded;
  if (TDbStatus s = db_.ReadGame(e->num, keep, loaded); !s) return s;
  loaded.DBGameNo = e->num;
  loaded.DBName = db_.MainPath();
  loaded.Modified = false;
  loaded.Selected = e->selected;
  const int node =
      e->gotomove > 0 && e->gotomove < static_cast<int>(loaded.Moves.size()) ? e->gotomove : 0;
  GoToMove(loaded, node);
  game = std::move(loaded);
  return {};
}

TDbStatus TDbBrowser::SaveAsNew(TGame& game) {
  if (!db_.IsOpen()) return {TDbErrc::kNotOpen, "Database not opened."};
  TGame copy = game;
  int record = 0;
  if (TDbStatus s = db_.WriteGame(copy, 0, true, &record); !s) return s;
  game.Header = copy.Header;
  game.Modified = false;
  game.DBGameNo = db_.Size();
  game.DBName = db_.MainPath();
  Reset();
  return {};
}

TDbStatus TDbBrowser::SaveGame(TGame& game) {
  if (!db_.IsOpen()) return {TDbErrc::kNotOpen, "Database not opened."};
  if (game.DBName != db_.MainPath() || game.DBGameNo < 1 || game.DBGameNo > db_.Size())
    return SaveAsNew(game);
  TGame copy = game;
  if (TDbStatus s = db_.WriteGame(copy, game.DBGameNo, true); !s) return s;
  game.Header = copy.Header;
  game.Modified = false;
  ++generation_;
  return {};
}

TDbStatus TDbBrowser::Replace(int line, const TGame& game) {
  const TDBListRec* e = Entry(line);
  if (!db_.IsOpen() || !e) return {TDbErrc::kNotOpen, "Database not opened."};
  TGame copy = game;
  TDbStatus s = db_.WriteGame(copy, e->num, true);
  ++generation_;
  return s;
}

TDbStatus TDbBrowser::WriteHeader(int line, TQuickGameHeader& header) {
  const TDBListRec* e = Entry(line);
  if (!db_.IsOpen() || !e) return {TDbErrc::kNotOpen, "Database not opened."};
  TDbStatus s = db_.WriteIndexRecord(e->num, header);
  if (s) s = db_.SaveNames();
  ++generation_;
  return s;
}

}  // namespace kelvra
