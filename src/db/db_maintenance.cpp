#include "db/db_maintenance.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "db/db_search.h"
#include "db/pdn_io.h"
#include "game/codepage.h"
#include "io/file.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kProgressEvery = 100;

std::string LowerExtension(const std::string& path) {
  return LowerCp1251(fs::path(path).extension().string());
}

// Appends one game read from `from` to `to` (batched); `error` says why a
// write failed.
enum class TCopyStatus { kDone, kUnreadable, kWriteFailed };
TCopyStatus CopyOne(const TKelvraDB& from, int n, TKelvraDB& to, TGame& game, TDbStatus& error) {
  if (!from.ReadGame(n, false, game, true)) return TCopyStatus::kUnreadable;
  error = to.WriteGame(game, 0, false);
  return error ? TCopyStatus::kDone : TCopyStatus::kWriteFailed;
}

// Puts the three files of `fresh` (closed, complete) in the place of those
// of `db` and reopens db. The old files are first moved aside and are put
// back when a rename fails.
TToolResult SwapDatabaseFiles(TKelvraDB& db, const std::string& fresh_base) {
  const std::string path = db.MainPath();
  const std::vector<std::string> old = {db.IndexPath(), db.NamesPath(), db.MainPath()};
  const std::vector<std::string> fresh = {fresh_base + ".ksd", fresh_base + ".ksn",
                                          fresh_base + ".ksm"};
  for (const std::string& f : fresh)
    if (const io::Status synced = io::SyncFile(f); !synced) return ToolFailure(synced.Message());
  static_cast<void>(db.Close());
  std::error_code ec;
  std::size_t moved = 0, placed = 0;
  for (; moved < old.size(); ++moved) {
    fs::rename(old[moved], old[moved] + ".bak", ec);
    if (ec) break;
  }
  if (moved == old.size())
    for (; placed < fresh.size(); ++placed) {
      fs::rename(fresh[placed], old[placed], ec);
      if (ec) break;
    }
  TToolResult result;
  if (placed == fresh.size()) {
    for (const std::string& f : old) fs::remove(f + ".bak", ec);
  } else {
    const std::string why = ec.message();
    std::error_code ignore;
    while (placed > 0) {
      --placed;
      fs::rename(old[placed], fresh[placed], ignore);
    }
    while (moved > 0) {
      --moved;
      fs::rename(old[moved] + ".bak", old[moved], ignore);
    }
    for (const std::string& f : fresh) fs::remove(f, ignore);
    result = ToolFailure("cannot replace the database files: " + why);
  }
  if (!db.Open(path, false) && result.ok)
    result = ToolFailure("cannot open the database again after rewriting it");
  return result;
}

void RemoveFiles(const std::string& base) {
  std::error_code ec;
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) fs::remove(base + ext, ec);
}

// Lower-case texts of a name list, with "error!!!" for indices outside it.
class TLowerNames {
 public:
  TLowerNames(const TNameList& list, bool mask) {
    for (const std::string& name : list.Names())
      lower_.push_back(LowerCp1251(mask ? MaskGameNumber(name) : name));
    outside_ = LowerCp1251(list.At(-1));
  }
  const std::string& operator[](int index) const {
    return index < 0 || index >= static_cast<int>(lower_.size())
               ? outside_
               : lower_[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<std::string> lower_;
  std::string outside_;
};

}  // namespace

bool RecoverInterruptedRewrite(std::string_view path) {
  const std::string base = DatabaseBase(path), temp = base + "_tmp";
  const char* const exts[] = {".ksd", ".ksn", ".ksm"};
  std::error_code ec;
  bool any_bak = false, all_placed = true;
  for (const char* ext : exts) {
    any_bak |= fs::exists(base + ext + ".bak", ec);
    all_placed &= !fs::exists(temp + ext, ec);
  }
  if (!any_bak) return false;
  for (const char* ext : exts) {
    const std::string file = base + ext, bak = file + ".bak";
    if (!fs::exists(bak, ec)) continue;
    if (!all_placed) {
      // The switch did not finish: a new file already in place goes back to
      // its temporary name, and the old file takes its name again.
      if (fs::exists(file, ec)) fs::rename(file, temp + ext, ec);
      fs::rename(bak, file, ec);
    } else {
      fs::remove(bak, ec);
    }
  }
  if (!all_placed) RemoveFiles(temp);
  return true;
}

TToolResult CopyGames(TKelvraDB& db, const std::vector<int>& games, TKelvraDB& target,
                      const TDbProgress& progress) {
  if (!db.IsOpen() || !target.IsOpen()) return DatabaseNotOpened();
  TToolResult result;
  // Texts are copied as stored, so an empty target takes the source's code
  // page; otherwise a copy into a new database would read back garbled.
  if (target.Size() == 0) {
    const std::string from_page = DatabaseCodePage(DatabaseBase(db.MainPath()));
    const std::string target_base = DatabaseBase(target.MainPath());
    if (DatabaseCodePage(target_base) != from_page && !SetDatabaseCodePage(target_base, from_page))
      return ToolFailure("cannot note the code page of " + target.MainPath());
  }
  TGame game;
  TDbStatus error;
  const bool was_batch = target.Batch();
  target.SetBatch(true);
  for (std::size_t i = 0; i < games.size(); ++i) {
    if (i % kProgressEvery == 0)
      progress.Report("Copying...", static_cast<std::int64_t>(i),
                      static_cast<std::int64_t>(games.size()));
    const TCopyStatus status = CopyOne(db, games[i], target, game, error);
    if (status == TCopyStatus::kUnreadable) ++result.unreadable;
    if (status == TCopyStatus::kWriteFailed) {
      result = DbFailure(error);
      break;
    }
  }
  if (TDbStatus s = target.FlushAppends(); !s && result.ok) result = DbFailure(s);
  target.SetBatch(was_batch);
  if (TDbStatus s = target.SaveNames(); !s && result.ok) result = DbFailure(s);
  if (result.ok && result.unreadable > 0)
    result.message = std::to_string(result.unreadable) + " games could not be read";
  return result;
}

TMergeResult MergeDatabases(TKelvraDB& db, const std::vector<std::string>& sources,
                            std::uint8_t default_type, const TDbProgress& progress) {
  TMergeResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  const int before = db.Size();
  for (const std::string& source : sources) {
    const std::string ext = LowerExtension(source);
    if (ext == ".pdn") {
      // UTF-8 files are converted to the code page this database keeps.
      const std::string base = db.IndexPath().substr(0, db.IndexPath().size() - 4);
      const TImportResult imported = ImportPDNDatabase(
          source, db, default_type,
          [&](std::uint64_t done, std::uint64_t total, int) {
            progress.Report("Importing: " + source, static_cast<std::int64_t>(done),
                            static_cast<std::int64_t>(total));
            return true;
          },
          {}, {}, DatabaseCodePage(base));
      if (!imported.opened) ++result.skipped;
      result.unreadable += imported.unreadable;
      if (imported.write_failed) {
        result.ok = false;
        result.message = "cannot write the games of " + source;
        break;
      }
    } else if (ext == ".ksd") {
      TKelvraDB other;
      if (!other.Open(source, false)) {
        ++result.skipped;
        continue;
      }
      const std::string text = "Copying: " + source;
      std::vector<int> games(static_cast<std::size_t>(other.Size()));
      for (std::size_t i = 0; i < games.size(); ++i) games[i] = static_cast<int>(i + 1);
      const TToolResult copied = CopyGames(
          other, games, db,
          {[&](std::string_view, std::int64_t d, std::int64_t t) { progress.Report(text, d, t); }});
      result.unreadable += copied.unreadable;
      if (!copied.ok) {
        result.ok = false;
        result.message = copied.message;
        break;
      }
    } else {
      ++result.skipped;
    }
  }
  if (TDbStatus s = db.SaveNames(); !s && result.ok) {
    result.ok = false;
    result.message = s.detail();
  }
  result.games = db.Size() - before;
  return result;
}

TToolResult CleanUpQuick(TKelvraDB& db, int& removed) {
  removed = 0;
  if (!db.IsOpen()) return DatabaseNotOpened();
  std::vector<int> kept;
  TIndexReader reader(db);
  for (int n = 1; n <= db.Size(); ++n) {
    const TGameHeader* h = nullptr;
    if (TDbStatus s = reader.Get(n, h); !s) return DbFailure(s);
    if (!(h->Flags & kFlagDeleted)) kept.push_back(n);
  }
  const int before = db.Size();
  if (static_cast<int>(kept.size()) == before) return {};
  if (TDbStatus s = db.ReplaceIndex(kept); !s) return DbFailure(s);
  removed = before - db.Size();
  return {};
}

TToolResult CleanUpFull(TKelvraDB& db, const TDbProgress& progress) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  int removed = 0;
  TToolResult quick = CleanUpQuick(db, removed);
  if (!quick.ok) return quick;

  const std::string temp = DatabaseBase(db.IndexPath()) + "_tmp";
  TKelvraDB fresh;
  fresh.Options() = db.Options();
  if (TDbStatus s = fresh.Create(temp + ".ksd"); !s) {
    RemoveFiles(temp);
    return DbFailure(s);
  }
  fresh.SetBatch(true);
  TToolResult result;
  TGame game;
  TDbStatus error;
  for (int n = 1; n <= db.Size() && result.ok; ++n) {
    if ((n - 1) % kProgressEvery == 0) progress.Report("Copying...", n - 1, db.Size());
    switch (CopyOne(db, n, fresh, game, error)) {
      case TCopyStatus::kDone:
        break;
      case TCopyStatus::kUnreadable:
        result =
            ToolFailure("game " + std::to_string(n) +
                        " cannot be read; run the check first, it marks damaged games deleted");
        break;
      case TCopyStatus::kWriteFailed:
        result = DbFailure(error);
        break;
    }
  }
  if (TDbStatus s = fresh.FlushAppends(); result.ok && !s) result = DbFailure(s);
  if (TDbStatus s = fresh.SaveNames(true); result.ok && !s) result = DbFailure(s);
  if (TDbStatus s = fresh.Close(); result.ok && !s) result = DbFailure(s);
  if (!result.ok) {
    RemoveFiles(temp);
    return result;
  }
  return SwapDatabaseFiles(db, temp);
}

TToolResult DeletePhysically(TKelvraDB& db, const TDBList& list) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  std::vector<char> drop(static_cast<std::size_t>(db.Size()) + 1, 0);
  bool any = false;
  for (const TDBListRec& r : list)
    if (r.selected && r.num >= 1 && r.num <= db.Size()) {
      drop[static_cast<std::size_t>(r.num)] = 1;
      any = true;
    }
  if (!any) return {};
  std::vector<int> kept;
  for (int n = 1; n <= db.Size(); ++n)
    if (!drop[static_cast<std::size_t>(n)]) kept.push_back(n);
  if (TDbStatus s = db.ReplaceIndex(kept); !s) return DbFailure(s);
  return {};
}

TRecountResult RecountDatabase(TKelvraDB& db, const TDbProgress& progress) {
  TRecountResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  TGame game;
  const int size = db.Size();
  for (int n = 1; n <= size; ++n) {
    if ((n - 1) % kProgressEvery == 0) {
      progress.Report("Counting...", n - 1, size);
      if (progress.Cancelled()) {
        result.cancelled = true;
        break;
      }
    }
    if (TDbStatus s = db.ReadGame(n, false, game, true); !s) {
      if (!s.GameUnreadable()) {
        static_cast<TToolResult&>(result) = ToolFailure(s.detail());
        return result;
      }
      ++result.unreadable;
      continue;
    }
    result.moves_fixed += RecountCaptures(game);
    if (TDbStatus s = db.WriteGame(game, n, false); !s) {
      static_cast<TToolResult&>(result) = ToolFailure(s.detail());
      return result;
    }
    ++result.rewritten;
  }
  if (TDbStatus s = db.SaveNames(); !s) static_cast<TToolResult&>(result) = ToolFailure(s.detail());
  return result;
}

TCheckResult CheckDatabase(TKelvraDB& db, const TDbProgress& progress) {
  TCheckResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  TGame game;
  TChildIndex children;
  TMoveList legal;
  struct Frame {
    int node;
    bool black;
    TBoard board;
  };
  std::vector<Frame> stack;
  // A move of the tree (squares) is legal when a generated move (cells) has
  // the same start and landing squares; the cell generator is used as it is,
  // without the notation flags that only texts need.
  auto same_path = [](const TMove& cell_move, const TMove& move, std::uint8_t type) {
    auto cell = [type](int square) {
      return square >= 1 && square <= GameTypeRules[type].Squares ? SquareToCell(square, type) : -1;
    };
    if (cell_move.lt != move.lt || cell_move.mv[0] != cell(move.mv[0])) return false;
    if (move.lt == 0) return cell_move.mv[1] == cell(move.mv[1]);
    for (int i = 1; i <= move.lt && 2 * i < 52; ++i) {
      const auto k = static_cast<std::size_t>(2 * i);
      if (cell_move.mv[k] != cell(move.mv[k])) return false;
    }
    return true;
  };
  for (int n = 1; n <= db.Size(); ++n) {
    if ((n - 1) % kProgressEvery == 0) {
      progress.Report("Checking...", n - 1, db.Size());
      if (progress.Cancelled()) {
        result.cancelled = true;
        break;
      }
    }
    ++result.checked;
    bool damaged = false;
    const bool read = db.ReadGame(n, true, game, true).ok();
    if (!read) {
      damaged = true;
      ++result.unreadable;
    } else {
      const std::uint8_t type = game.Header.TypeOfGame;
      children.Build(game);
      stack.clear();
      stack.push_back({0, game.Header.FirstMove == black, UnpackBoard(game.StartBoard)});
      while (!stack.empty() && !damaged) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (children.begin(frame.node) == children.end(frame.node)) continue;
        GenerateCellMoves(BoardToNewBoard(frame.board, type), frame.black, legal, type);
        for (const int* c = children.begin(frame.node); c != children.end(frame.node); ++c) {
          const TMove& move = game.Moves[static_cast<std::size_t>(*c)];
          if (std::none_of(legal.begin(), legal.end(),
                           [&](const TMove& m) { return same_path(m, move, type); })) {
            damaged = true;
            break;
          }
          stack.push_back({*c, !frame.black, frame.board});
          MakeMove(move, stack.back().board, type);
        }
      }
    }
    // The names are checked whether or not the moves could be read.
    TQuickGameHeader names;
    bool have_names = read;
    if (read) {
      names.WhiteName = game.WhiteName;
      names.BlackName = game.BlackName;
      names.AnnotatorName = game.AnnotatorName;
      names.Tournament = game.Tournament;
      names.Site = game.Site;
    } else {
      have_names = db.ReadHeader(n, names).ok();
    }
    if (have_names)
      for (const std::string* name : {&names.WhiteName, &names.BlackName, &names.AnnotatorName,
                                      &names.Tournament, &names.Site})
        if (*name == "ERROR!!!") {
          ++result.damaged_headers;
          break;
        }
    // A game whose moves were not read whole at import keeps the unread
    // text: it is damaged too, and the line says where and why.
    std::optional<TPdnStop> unread;
    if (read && !damaged) {
      unread = DiagnoseUnread(game);
      damaged = unread.has_value();
    }
    if (damaged) {
      result.damaged.push_back(n);
      result.log.push_back((read ? "Damaged moves in Game: #" : "Unreadable Game: #") +
                           std::to_string(n));
      if (unread) result.log.push_back(UnreadLine(n, game, *unread));
      if (TDbStatus s = MarkDeleted(db, n, TMarkMode::kSet); !s) {
        result.ok = false;
        result.message = "cannot mark game " + std::to_string(n) + " deleted: " + s.detail();
      }
    }
  }
  result.log.push_back("Found " + std::to_string(result.damaged.size()) + " damaged games, " +
                       std::to_string(result.damaged_headers) + " damaged headers.");
  return result;
}

TRepairResult RepairDatabase(TKelvraDB& db) {
  TRepairResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  // An index beyond what the headers could ever have added (five names per
  // game) is damage of the header, not a missing entry: it is not filled.
  const std::int64_t limit = 5 * static_cast<std::int64_t>(db.Size()) + 5;
  std::int64_t m_names = -1, m_tourn = -1, m_site = -1;
  int too_large = 0;
  auto take = [&](std::int64_t& m, std::int32_t index, const TNameList& list) {
    if (index < 0) return;
    if (index >= list.Count() + limit) {
      ++too_large;
      return;
    }
    m = std::max<std::int64_t>(m, index);
  };
  TIndexReader reader(db);
  for (int n = 1; n <= db.Size(); ++n) {
    const TGameHeader* header = nullptr;
    if (TDbStatus s = reader.Get(n, header); !s) {
      static_cast<TToolResult&>(result) = DbFailure(s);
      return result;
    }
    const TGameHeader& h = *header;
    take(m_names, h.White.NameIndex, db.Players());
    take(m_names, h.Black.NameIndex, db.Players());
    take(m_names, h.AnnotatorIndex, db.Players());
    take(m_tourn, h.TournamentIndex, db.Tournaments());
    take(m_site, h.SiteIndex, db.Sites());
  }
  auto fill = [&](TNameList& list, std::int64_t m, const char* text, const char* ok_message) {
    const std::int64_t c = list.Count();
    if (c == m + 1) result.messages.push_back(ok_message);
    int added = 0;
    for (std::int64_t k = 1; k <= m + 1 - c; ++k, ++added)
      list.Add(text + std::to_string(m + 1 - c - k));
    return added;
  };
  const TDbStatus saved =
      db.EditNames([&](TNameList& players, TNameList& tourns, TNameList& sites) {
        result.names_added = fill(players, m_names, "Player#", "Names are Ok");
        result.tournaments_added = fill(tourns, m_tourn, "Event#", "Tournaments are Ok");
        result.sites_added = fill(sites, m_site, "Site#", "Sites are Ok");
      });
  if (too_large > 0)
    result.messages.push_back(std::to_string(too_large) +
                              " name indices are too large to be repaired");
  if (!saved) {
    static_cast<TToolResult&>(result) = DbFailure(saved);
    return result;
  }
  result.messages.push_back("Done!");
  return result;
}

std::string ProposedBackupName(const TKelvraDB& db, std::tm t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, " %04d%02d%02d %02d%02d%02d.zip", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return fs::path(db.MainPath()).stem().string() + stamp;
}

TToolResult BackupDatabase(TKelvraDB& db, const std::string& zip_path,
                           const TDbProgress& progress) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  std::vector<std::string> files = {db.IndexPath(), db.NamesPath(), db.MainPath()};
  // The code-page note belongs to the database: without it a restored
  // database would read its texts in the wrong code page.
  const std::string code_page_note = DatabaseBase(db.MainPath()) + ".kcp";
  std::error_code exists_error;
  if (fs::exists(code_page_note, exists_error)) files.push_back(code_page_note);
  auto same_file = [](const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(a, ea), pb = fs::weakly_canonical(b, eb);
    return (!ea && !eb && pa == pb) || fs::equivalent(a, b, ea);
  };
  for (const std::string& f : files)
    if (same_file(zip_path, f))
      return ToolFailure("the archive cannot replace a file of the database: " + zip_path);
  if (!db.FlushAppends() || !db.SaveNames()) return ToolFailure("cannot write the database files");

  const auto steps = static_cast<std::int64_t>(files.size());
  progress.Report("Copying...", 0, steps);
  // libzip writes the archive to a temporary file and renames it on close,
  // so an existing file is replaced only by a complete archive.
  int error = 0;
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return ToolFailure("cannot create " + zip_path + ": " + why);
  }
  auto fail = [&](const std::string& what) {
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    return ToolFailure(what + ": " + why);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    zip_source_t* source = zip_source_file(zip, files[i].c_str(), 0, -1);
    if (!source) return fail("cannot read " + files[i]);
    const std::string entry = fs::path(files[i]).filename().string();
    const zip_int64_t index =
        zip_file_add(zip, entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      return fail("cannot add " + files[i]);
    }
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0)
      return fail("cannot compress " + files[i]);
    progress.Report("Copying...", static_cast<std::int64_t>(i + 1), steps);
  }
  if (zip_close(zip) != 0) return fail("cannot write " + zip_path);
  return {};
}

TToolResult SortGames(TKelvraDB& db, TDBList& list, const std::vector<TSortKey>& keys, bool save) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  for (TSortKey k : keys)
    if (k < kSortTournament || k > kSortLength) return ToolFailure("Sort options error!");
  if (save) {
    std::vector<char> seen(static_cast<std::size_t>(db.Size()) + 1, 0);
    int all = 0;
    for (const TDBListRec& r : list)
      if (r.num >= 1 && r.num <= db.Size() && !seen[static_cast<std::size_t>(r.num)]++) ++all;
    if (all != db.Size() || static_cast<int>(list.size()) != db.Size())
      return ToolFailure("only the list of all games can be saved to the database");
  }
  std::vector<TGameHeader> headers(static_cast<std::size_t>(db.Size()) + 1);
  TIndexReader reader(db);
  for (const TDBListRec& r : list) {
    const TGameHeader* h = nullptr;
    if (TDbStatus s = reader.Get(r.num, h); !s) return DbFailure(s);
    headers[static_cast<std::size_t>(r.num)] = *h;
  }
  const TLowerNames players(db.Players(), false), tourns(db.Tournaments(), true),
      sites(db.Sites(), false);
  auto compare = [&](const TGameHeader& a, const TGameHeader& b, TSortKey key) -> int {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (key) {
      case kSortTournament:
        return tourns[a.TournamentIndex].compare(tourns[b.TournamentIndex]);
      case kSortRound:
        return cmp(std::int64_t{a.Round} * 1000 + a.Subround,
                   std::int64_t{b.Round} * 1000 + b.Subround);
      case kSortDate:
        return cmp(std::int64_t{a.Date.Year} * 1000000 + a.Date.Month * 1000 + a.Date.Day,
                   std::int64_t{b.Date.Year} * 1000000 + b.Date.Month * 1000 + b.Date.Day);
      case kSortWhite:
        return players[a.White.NameIndex].compare(players[b.White.NameIndex]);
      case kSortBlack:
        return players[a.Black.NameIndex].compare(players[b.Black.NameIndex]);
      case kSortSite:
        return sites[a.SiteIndex].compare(sites[b.SiteIndex]);
      case kSortAnnotator:
        return players[a.AnnotatorIndex].compare(players[b.AnnotatorIndex]);
      case kSortResult:
        return cmp(a.Result, b.Result);
      case kSortLength:
        return cmp(a.GameLength, b.GameLength);
    }
    return 0;
  };
  std::stable_sort(list.begin(), list.end(), [&](const TDBListRec& x, const TDBListRec& y) {
    const TGameHeader& a = headers[static_cast<std::size_t>(x.num)];
    const TGameHeader& b = headers[static_cast<std::size_t>(y.num)];
    for (TSortKey key : keys)
      if (const int c = compare(a, b, key); c != 0) return c < 0;
    return false;
  });
  if (!save) return {};
  if (TDbStatus s = db.ReplaceIndex(ListGames(list)); !s) return DbFailure(s);
  list = ResetList(db);
  return {};
}

}  // namespace kelvra
