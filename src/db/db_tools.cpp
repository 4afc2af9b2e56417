#include "db/db_tools.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "db/db_search.h"
#include "game/draw_rules.h"
#include "io/file.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kProgressEvery = 100;

// The header of game n with its stored names (the tournament not masked),
// so that writing it back changes only what the caller changed.
TDbStatus StoredHeader(const TKelvraDB& db, int n, TQuickGameHeader& q) {
  if (TDbStatus s = db.ReadHeader(n, q); !s) return s;
  q.Tournament = db.Tournaments().At(q.Header.TournamentIndex);
  return {};
}

void ReplaceFirst(std::string& text, std::string_view what, const std::string& by) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), by);
}

// Loads each game, applies `edit` and writes it back in place.
template <class Edit>
TToolResult EditGames(TKelvraDB& db, const std::vector<int>& games, Edit edit) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  TToolResult result;
  TGame game;
  for (int n : games) {
    if (!db.ReadGame(n, false, game, true)) {
      ++result.unreadable;
      continue;
    }
    edit(game);
    if (TDbStatus s = db.WriteGame(game, n, false); !s)
      return ToolFailure("cannot write game " + std::to_string(n) + ": " + s.detail());
  }
  if (TDbStatus s = db.SaveNames(); !s) return DbFailure(s);
  result.message =
      result.unreadable ? std::to_string(result.unreadable) + " games could not be read" : "ok";
  return result;
}

template <class Body>
TToolResult ForHeaders(TKelvraDB& db, const std::vector<int>& games, Body body) {
  for (std::size_t i = 0; i < games.size(); ++i) {
    TQuickGameHeader q;
    if (TDbStatus s = StoredHeader(db, games[i], q); !s) return DbFailure(s);
    body(q, i);
    if (TDbStatus s = db.WriteIndexRecord(games[i], q); !s)
      return ToolFailure("cannot write the header of game " + std::to_string(games[i]) + ": " +
                         s.detail());
  }
  return {};
}

bool SameBoard(const TBoard& a, const TBoard& b) {
  return a.b == b.b;
}

}  // namespace

// ---------------------------------------------------------------- Append

TAppendResult AppendToGame(TKelvraDB& db, const TDBList& list, int current, TGame& main,
                           int result_style) {
  TAppendResult result;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.message = std::move(message);
    return result;
  };
  if (!db.IsOpen()) return fail("Database not opened.");
  std::vector<TDBListRec> games;
  for (const TDBListRec& r : list)
    if (r.selected) games.push_back(r);
  if (games.size() > 500) return fail("Too large quantity " + std::to_string(games.size()));
  if (games.empty()) {
    if (current < 1 || current > static_cast<int>(list.size())) return fail("No game to append");
    games.push_back(list[static_cast<std::size_t>(current - 1)]);
  }
  const std::uint8_t type = main.Header.TypeOfGame;
  if (!IsValidGameType(type)) return fail("Cannot Add");
  TGame g;
  TChildIndex children;
  for (const TDBListRec& entry : games) {
    if (!db.ReadGame(entry.num, false, g)) {
      ++result.unreadable;
      continue;
    }
    const int start = std::max(entry.gotomove, 0);
    GoToMove(g, start);
    const TBoard target = g.CurBoard;
    TBoard turned = target;
    MirrorBoard(turned, type);

    // Depth first through main's tree: a matching node ends the walk below
    // it; the last match visited is taken.
    children.Build(main);
    struct Frame {
      int node;
      TBoard board;
    };
    std::vector<Frame> stack = {{0, UnpackBoard(main.StartBoard)}};
    int found = -1;
    bool reversed = false;
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      if (SameBoard(frame.board, target) || SameBoard(frame.board, turned)) {
        found = frame.node;
        reversed = !SameBoard(frame.board, target);
        continue;
      }
      for (const int* c = children.end(frame.node); c != children.begin(frame.node);) {
        const int child = *--c;
        stack.push_back({child, frame.board});
        MakeMove(main.Moves[static_cast<std::size_t>(child)], stack.back().board, type);
      }
    }
    if (found < 0) {
      result.ok = false;
      result.message = "Cannot Add";
      continue;
    }
    int at = found;
    for (std::vector<int> next = GetChildren(g, start); !next.empty();
         next = GetChildren(g, next.front())) {
      TMove move = g.Moves[static_cast<std::size_t>(next.front())];
      if (reversed) MirrorMove(move, type);
      const int added = AddMove(main, move, at, true);
      if (added == 0) break;
      at = added;
    }
    std::string note = std::string(ResultText(g.Header.Result, result_style)) + " " + g.WhiteName +
                       " - " + g.BlackName;
    if (!g.Tournament.empty()) note += ", " + g.Tournament;
    if (g.Header.Date.Year != 0) note += ", " + std::to_string(g.Header.Date.Year);
    if (reversed) note += " [Reversed]";
    main.CommentsAft[static_cast<std::size_t>(at)] += note;
    main.Modified = true;
    ++result.merged;
  }
  return result;
}

// ---------------------------------------------------------------- editing

TToolResult RemoveComments(TKelvraDB& db, const std::vector<int>& games) {
  return EditGames(db, games, [](TGame& g) { ClearComments(g); });
}

TToolResult RemoveVariations(TKelvraDB& db, const std::vector<int>& games) {
  return EditGames(db, games, [](TGame& g) { ClearVariations(g); });
}

TToolResult RemoveCommentsAndVariations(TKelvraDB& db, const std::vector<int>& games) {
  return EditGames(db, games, [](TGame& g) {
    ClearComments(g);
    ClearVariations(g);
  });
}

TToolResult SetHeaders(TKelvraDB& db, const TDBList& list, const THeaderFields& f) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  std::vector<int> games, positions;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].selected) {
      games.push_back(list[i].num);
      positions.push_back(static_cast<int>(i + 1));
    }
  return ForHeaders(db, games, [&](TQuickGameHeader& q, std::size_t i) {
    TGameHeader& h = q.Header;
    if (f.White) q.WhiteName = *f.White;
    if (f.Black) q.BlackName = *f.Black;
    if (f.Tournament) q.Tournament = *f.Tournament;
    if (f.Site) q.Site = *f.Site;
    if (f.Annotator) q.AnnotatorName = *f.Annotator;
    if (f.Result) h.Result = static_cast<std::uint8_t>(std::clamp(*f.Result, 0, 5));
    if (f.Round) h.Round = *f.Round;
    if (f.Game) h.Subround = *f.Game;
    if (f.Day) h.Date.Day = static_cast<std::uint8_t>(std::clamp(*f.Day, 0, 31));
    if (f.Month) h.Date.Month = static_cast<std::uint8_t>(std::clamp(*f.Month, 0, 12));
    if (f.Year) h.Date.Year = static_cast<std::uint16_t>(std::clamp(*f.Year, 0, 65535));
    for (std::string* text :
         {&q.WhiteName, &q.BlackName, &q.Tournament, &q.Site, &q.AnnotatorName}) {
      ReplaceFirst(*text, "[#]", std::to_string(games[i]));
      ReplaceFirst(*text, "[@]", std::to_string(positions[i]));
      ReplaceFirst(*text, "[$]", std::to_string(i + 1));
    }
  });
}

TToolResult EditPlayerTable(TKelvraDB& db,
                            const std::vector<std::pair<std::string, std::string>>& rows) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  const TDbStatus saved = db.EditNames([&](TNameList& players, TNameList&, TNameList&) {
    RenameEntries(players, [&](const std::string& name) {
      std::string out = name;
      for (const auto& [from, to] : rows)
        if (from != to && out == from) out = to;
      return out;
    });
  });
  if (!saved) return DbFailure(saved);
  return {};
}

TToolResult NumberGames(TKelvraDB& db, const TDBList& list, TNumberField field, int start) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  const std::vector<int> games = SelectedGames(list);
  if (games.empty()) return ToolFailure("No games were selected!");
  TToolResult result = ForHeaders(db, games, [&](TQuickGameHeader& q, std::size_t i) {
    const int k = start + static_cast<int>(i);
    const std::string text = std::to_string(k);
    switch (field) {
      case TNumberField::kWhite:
        q.WhiteName = text;
        break;
      case TNumberField::kBlack:
        q.BlackName = text;
        break;
      case TNumberField::kAnnotator:
        q.AnnotatorName = text;
        break;
      case TNumberField::kTournament:
        q.Tournament = text;
        break;
      case TNumberField::kSite:
        q.Site = text;
        break;
      case TNumberField::kRound:
        q.Header.Round = k;
        break;
      case TNumberField::kGame:
        q.Header.Subround = k;
        break;
    }
  });
  if (TDbStatus s = db.SaveNames(true); !s && result.ok) return DbFailure(s);
  return result;
}

std::string TransliterateName(std::string_view name) {
  // Windows-1251: А..Я at 0xC0..0xDF, а..я at 0xE0..0xFF, Ё 0xA8, ё 0xB8.
  static constexpr const char* kUpper[32] = {
      "A", "B", "V", "G", "D", "E", "Zh", "Z",  "I",  "Y",   "K", "L", "M", "N", "O",  "P",
      "R", "S", "T", "U", "F", "H", "Ts", "Ch", "Sh", "Sch", "'", "Y", "'", "E", "Yu", "Ya"};
  static constexpr const char* kLower[32] = {
      "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "y",   "k", "l", "m", "n", "o",  "p",
      "r", "s", "t", "u", "f", "h", "ts", "ch", "sh", "sch", "'", "y", "'", "e", "yu", "ya"};
  std::string out;
  out.reserve(name.size() * 2);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0xC0 && c <= 0xDF)
      out += kUpper[c - 0xC0];
    else if (c >= 0xE0)
      out += kLower[c - 0xE0];
    else if (c == 0xA8)
      out += "Yo";
    else if (c == 0xB8)
      out += "yo";
    else
      out += ch;
  }
  return out;
}

TToolResult TransliterateNames(TKelvraDB& db) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  auto rename = [](const std::string& name) { return TransliterateName(name); };
  const TDbStatus saved =
      db.EditNames([&](TNameList& players, TNameList& tournaments, TNameList& sites) {
        RenameEntries(players, rename);
        RenameEntries(tournaments, rename);
        RenameEntries(sites, rename);
      });
  if (!saved) return DbFailure(saved);
  return {};
}

// ---------------------------------------------------------------- analyses

std::vector<TTournament> TournamentsList(TKelvraDB& db, const TDBList& list, TToolResult& result) {
  result = {};
  std::vector<TTournament> entries;
  if (!db.IsOpen()) {
    result = DatabaseNotOpened();
    return entries;
  }
  // The entries stay in first-appearance order; a hash of (tournament, site,
  // year) finds an entry without scanning them all.
  std::unordered_map<std::string, std::size_t> where;
  std::string key;
  TIndexReader reader(db);
  for (const TDBListRec& r : list) {
    const TGameHeader* header = nullptr;
    if (TDbStatus s = reader.Get(r.num, header); !s) {
      result = DbFailure(s);
      break;
    }
    {
      const TGameHeader& h = *header;
      const std::string tourn = MaskGameNumber(db.Tournaments().At(h.TournamentIndex));
      const std::string_view site = db.Sites().At(h.SiteIndex);
      key.assign(tourn).append(1, '\0').append(site).append(1, '\0').append(
          std::to_string(h.Date.Year));
      const auto [it, added] = where.try_emplace(key, entries.size());
      if (added)
        entries.push_back({tourn, std::string(site), h.Date.Year, 1});
      else
        ++entries[it->second].count;
    }
  }
  return entries;
}

std::vector<TTournament> FilterTournaments(const std::vector<TTournament>& all, int min_count,
                                           bool no_blanks) {
  std::vector<TTournament> shown;
  for (const TTournament& t : all)
    if (t.count > min_count && !(no_blanks && t.name.empty())) shown.push_back(t);
  return shown;
}

std::string TournamentsText(const std::vector<TTournament>& shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const TTournament& t = shown[i];
    text += std::to_string(i + 1) + "," + t.name + "," + t.site + "," + std::to_string(t.year) +
            "," + std::to_string(t.count) + "\r\n";
  }
  return text;
}

TToolResult SaveTournamentsList(const std::vector<TTournament>& shown, std::string path) {
  if (fs::path(path).extension() != ".txt")
    path = fs::path(path).replace_extension(".txt").string();
  if (const io::Status written = io::WriteFileAtomic(path, TournamentsText(shown)); !written)
    return ToolFailure(written.Message());
  TToolResult result;
  result.message = path;
  return result;
}

TMatchResult MatchGames(TKelvraDB& db, const TMatchOptions& o, const TDbProgress& progress) {
  TMatchResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  struct TDoubRec {
    std::string pos, game, names, tourn;
    std::uint16_t year = 65535;
    bool checked = false;
    std::int32_t num = 0;
  };
  std::vector<TDoubRec> recs(static_cast<std::size_t>(db.Size()));
  TGame game;
  ClearGame(game, kRussian);
  TChildIndex children;
  const bool need_game = o.moves || o.initial;
  for (int n = 1; n <= db.Size(); ++n) {
    if ((n - 1) % 1000 == 0) {
      progress.Report("Loading...", n - 1, db.Size());
      if (progress.Cancelled()) {
        result.cancelled = true;
        return result;
      }
    }
    TDoubRec& r = recs[static_cast<std::size_t>(n - 1)];
    r.num = n;
    TQuickGameHeader q;
    const TDbStatus read = need_game ? db.ReadGame(n, true, game) : db.ReadHeader(n, q);
    if (!read) {
      // An unreadable game matches nothing: it keeps a key of its own.
      ++result.unreadable;
      r.pos = "\xFF" + std::to_string(n);
      r.game = r.pos;
      continue;
    }
    if (need_game) q = {game.Header, game.WhiteName, game.BlackName, {}, game.Tournament, {}};
    if (o.initial) r.pos.assign(game.StartBoard.begin(), game.StartBoard.end());
    if (o.moves) {
      children.Build(game);
      for (int node = 0; children.begin(node) != children.end(node);) {
        node = *children.begin(node);
        const TMove& m = game.Moves[static_cast<std::size_t>(node)];
        if (!o.with_captures && m.lt > 0) continue;
        r.game += static_cast<char>(m.Start());
        r.game += static_cast<char>(m.Destination());
      }
    }
    if (o.names) r.names = q.WhiteName + '\0' + q.BlackName;
    if (o.tournament)
      r.tourn = q.Tournament + std::to_string(q.Header.Round) + std::to_string(q.Header.Subround);
    if (o.year) r.year = q.Header.Date.Year;
  }

  auto games_match = [&](const std::string& a, const std::string& b) {
    if (!o.moves) return true;
    if (o.complete) return a == b;
    if (a.empty() || b.empty()) return false;
    return a.size() <= b.size() ? b.compare(0, a.size(), a) == 0 : a.compare(0, b.size(), b) == 0;
  };
  auto match = [&](const TDoubRec& a, const TDoubRec& b) {
    return a.year == b.year && a.names == b.names && a.tourn == b.tourn && a.pos == b.pos &&
           games_match(a.game, b.game);
  };
  progress.Report("Preparing, please wait...", 0, db.Size());
  if (o.fast)
    std::stable_sort(recs.begin(), recs.end(),
                     [](const TDoubRec& a, const TDoubRec& b) { return a.game < b.game; });
  progress.Report("Matching...", 0, db.Size());

  // Runs of records that may match: with Fast, consecutive records whose
  // moves match the run's first; without, everything is one run.
  const std::size_t total = recs.size();
  std::size_t run_start = 0;
  while (run_start < total) {
    std::size_t run_end = total;
    if (o.fast) {
      run_end = run_start + 1;
      while (run_end < total && games_match(recs[run_start].game, recs[run_end].game)) ++run_end;
    }
    for (std::size_t a = run_start; a < run_end; ++a) {
      if (a % 1000 == 0) {
        progress.Report("Matching...", static_cast<std::int64_t>(a),
                        static_cast<std::int64_t>(total));
        if (progress.Cancelled()) {
          result.cancelled = true;
          return result;
        }
      }
      if (recs[a].checked) continue;
      for (std::size_t b = a + 1; b < run_end; ++b) {
        if (recs[b].checked || !match(recs[a], recs[b])) continue;
        if (!recs[a].checked) result.list.push_back({recs[a].num, false, 0});
        result.list.push_back({recs[b].num, false, 0});
        recs[a].checked = recs[b].checked = true;
      }
    }
    run_start = run_end;
  }
  return result;
}

TMatchResult SearchForDraws(TKelvraDB& db, const TDbProgress& progress) {
  TMatchResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  TGame game;
  ClearGame(game, kRussian);
  TChildIndex children;
  for (int n = 1; n <= db.Size(); ++n) {
    if ((n - 1) % kProgressEvery == 0) {
      progress.Report("Search for draws... (" + std::to_string(result.list.size()) + ")...", n - 1,
                      db.Size());
      if (progress.Cancelled()) {
        result.cancelled = true;
        break;
      }
    }
    if (!db.ReadGame(n, true, game, true)) {
      ++result.unreadable;
      continue;
    }
    const std::uint8_t type = game.Header.TypeOfGame;
    children.Build(game);
    TBoard board = UnpackBoard(game.StartBoard);
    // A position can repeat, and a king-move run reach its limit, only after
    // at least four king moves without a capture in a row; the draw rules are
    // asked only then.
    int run = 0;
    for (int node = 0; children.begin(node) != children.end(node);) {
      node = *children.begin(node);
      const TMove& m = game.Moves[static_cast<std::size_t>(node)];
      const int s = m.Start();
      const bool king =
          s >= 1 && s <= kMaxSquares && (board[s] == kWhiteKing || board[s] == kBlackKing);
      run = (m.lt == 0 && king) ? run + 1 : 0;
      MakeMove(m, board, type);
      if (run >= 4 && IsDrawByRule(game, node)) {
        result.list.push_back({n, false, node});
        break;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- hidden tools

std::string CorrectName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i > 0 && name[i] >= 'A' && name[i] <= 'Z' && name[i - 1] != ' ') out += ' ';
    out += name[i];
  }
  return out;
}

TToolResult CorrectNames(TKelvraDB& db) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  const TDbStatus saved = db.EditNames([](TNameList& players, TNameList&, TNameList&) {
    RenameEntries(players, [](const std::string& n) { return CorrectName(n); });
  });
  if (!saved) return DbFailure(saved);
  TToolResult result;
  result.message = "OK!";
  return result;
}

TToolResult NameVodi(TKelvraDB& db, const TDBList& list) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  TToolResult result;
  TGame game;
  for (const TDBListRec& r : list) {
    if (TDbStatus s = db.ReadGame(r.num, true, game); !s) {
      // A game whose index record cannot be read stops the command.
      if (!s.GameUnreadable()) return DbFailure(s);
      ++result.unreadable;
      continue;
    }
    TQuickGameHeader q;
    if (TDbStatus s = StoredHeader(db, r.num, q); !s) return DbFailure(s);
    q.Tournament = std::to_string(CountPieces(UnpackBoard(game.StartBoard)).All) + "|" +
                   std::to_string(q.Header.GameLength);
    if (TDbStatus s = db.WriteIndexRecord(r.num, q); !s)
      return ToolFailure("cannot write the header of game " + std::to_string(r.num) + ": " +
                         s.detail());
  }
  return result;
}

std::string VarovodName(std::string_view name) {
  std::string out(name.substr(0, std::min(name.find("game"), name.size())));
  // " (зачет)" in Windows-1251.
  static const std::string kCredit = " (\xE7\xE0\xF7\xE5\xF2)";
  if (out.size() >= kCredit.size() &&
      out.compare(out.size() - kCredit.size(), kCredit.size(), kCredit) == 0)
    out.resize(out.size() - kCredit.size());
  while (!out.empty() && ((out.back() >= '0' && out.back() <= '9') ||
                          std::string_view(" -.,").find(out.back()) != std::string_view::npos))
    out.pop_back();
  return out;
}

TToolResult VarovodRename(TKelvraDB& db) {
  if (!db.IsOpen()) return DatabaseNotOpened();
  const TDbStatus saved = db.EditNames([](TNameList&, TNameList& tournaments, TNameList&) {
    RenameEntries(tournaments, [](const std::string& n) { return VarovodName(n); });
  });
  if (!saved) return DbFailure(saved);
  return {};
}

}  // namespace kelvra
