// The "db" command group: search, maintenance and batch tools on a game
// database, each as `kelvra-cli db <command> BASE ...`.
//
// Commands that produce a game list print one line per game: the record
// number, and a tab and the node to show where a position was found. A line
// "found N games" follows. Other commands print their messages.

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/db_args.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/registry.h"
#include "db/db_maintenance.h"
#include "db/db_search.h"
#include "db/db_tools.h"
#include "game/codepage.h"
#include "game/pdn.h"
#include "game/text.h"
#include "io/file.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// Progress on stderr (drawn only when it is a terminal), labelled with the
// tool's own text. The tools stop at their next safe point after SIGINT or
// SIGTERM.
TDbProgress BarProgress(TProgressBar& bar) {
  // The bar is captured by reference, so the returned progress must not be used after the bar it
  // was built from is destroyed; each report first relabels the bar with the tool's text, then
  // moves it to done out of total.
  return {[&bar](std::string_view text, std::int64_t done, std::int64_t total) {
            bar.SetLabel(std::string(text));
            bar.Update(static_cast<double>(done), static_cast<double>(total));
          },
          &InterruptFlag()};
}

// Turns a failed tool result into an InputError carrying the tool's own message; a result with ok
// set returns without output.
void Require(const TToolResult& r) {
  if (!r.ok) throw InputError(r.message);
}

// Zero or a negative count prints nothing, so commands can call this unconditionally after every
// tool.
void PrintUnreadable(Streams s, int unreadable) {
  if (unreadable > 0) s.out << "unreadable " << unreadable << " games\n";
}

// The "found N games" line is always written, even for an empty list ("found 0 games"); the tab
// and node column appear only when nodes is set.
void PrintList(Streams s, const TDBList& list, bool nodes, int unreadable) {
  for (const TDBListRec& r : list) {
    s.out << r.num;
    if (nodes) s.out << '\t' << r.gotomove;
    s.out << '\n';
  }
  s.out << "found " << list.size() << " games\n";
  PrintUnreadable(s, unreadable);
}

// Texts from the command line are UTF-8; the database keeps the code page.
std::string ToCodePage(const std::string& utf8) {
  // The count of replaced characters is ignored here, so text that the code page cannot hold is
  // converted without any warning to the user.
  TCodePageConverter converter;
  std::uint64_t replaced = 0;
  return converter.FromUtf8(utf8, replaced);
}

// "A-B" or "A" as an inclusive range within [lo, hi].
std::pair<int, int> ParseRange(const std::string& text, const char* what, int lo, int hi) {
  // The search for '-' starts at index 1 so that a leading minus sign is not taken as the
  // separator. "1990-2000" gives a="1990", b="2000"; "7" has no dash, so a and b are both "7" and
  // the range is {7,7}.
  const auto dash = text.find('-', 1);
  const std::string a = text.substr(0, dash);
  const std::string b = dash == std::string::npos ? a : text.substr(dash + 1);
  const int x = text::Number(a), y = text::Number(b);
  // A zero from text::Number counts as a number only when the trimmed text is literally "0", so
  // text that text::Number reads as 0 is rejected instead of silently becoming zero.
  const bool numbers = (x != 0 || text::Trim(a) == "0") && (y != 0 || text::Trim(b) == "0");
  // Rejects ends outside [lo, hi] and reversed ranges; "2000-1990" fails because x > y.
  if (!numbers || x < lo || y > hi || x > y)
    throw InputError(std::string("bad ") + what + " \"" + text + "\" (use A-B within " +
                     std::to_string(lo) + ".." + std::to_string(hi) + ")");
  return {x, y};
}

// Every comma gives a new item, so empty input yields one empty item and "a,,b" yields three, the
// middle one empty. Tracing "1-0,=": the first comma is at 3, giving "1-0", and the next search
// runs to the end, giving "=".
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// The position in this table is the result code: ResultCode returns it and RunSearch uses it as
// the index into rescheck.
const char* const kResultNames[6] = {"*", "1-0", "=", "0-1", "1-0t", "0-1t"};

// Matching is exact and case-sensitive; an empty item, such as one from a trailing comma in
// --result, is rejected as well.
int ResultCode(const std::string& text) {
  for (int i = 0; i < 6; ++i)
    if (text == kResultNames[i]) return i;
  throw InputError("unknown result \"" + text + "\" (use *, 1-0, =, 0-1, 1-0t, 0-1t)");
}

// ---------------------------------------------------------------- search

struct SearchArgs {
  // Raw command-line texts, parsed only in RunSearch; an empty string means the option was not
  // given.
  std::string db, white, black, event, site, annotator, year, moves, result, type;
  bool ignore_colors = false, deleted = false, comments = false, variations = false,
       uncommented = false;
  std::string fen, fen_type = "russian", pattern, side, material, comb;
  // Zero means no --board was given; a pattern then takes its size from its own cell count.
  int board = 0;
  bool reversed = false, only_initial = false;
};

// Maps one pattern character to the cell value stored in brdsearch; '?' gives kAnyCell, and any
// other character outside w W b B . ? aborts the whole search.
std::int8_t PatternCell(char ch) {
  switch (ch) {
    case 'w':
      return kWhiteMan;
    case 'W':
      return kWhiteKing;
    case 'b':
      return kBlackMan;
    case 'B':
      return kBlackKing;
    case '.':
      return 0;
    case '?':
      return kAnyCell;
    default:
      throw InputError(std::string("bad pattern character '") + ch +
                       "' (use w W b B for pieces, . for empty, ? for any)");
  }
}

// Each comma-separated item is KEY=MIN-MAX with both ends in 0..99, and it switches that limit on.
// "wm=2-3" sets info.wm to {true, 2, 3}. A key given twice keeps its last value.
void ParseMaterial(const std::string& text, TSearchInfo& info) {
  for (const std::string& item : SplitList(text)) {
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    TMaterialLimit* limit = key == "total" ? &info.tot
                            : key == "wm"  ? &info.wm
                            : key == "bm"  ? &info.bm
                            : key == "wk"  ? &info.wk
                            : key == "bk"  ? &info.bk
                                           : nullptr;
    // The check for a missing '=' comes before substr(eq + 1) is reached, so an item without '='
    // never gets that far.
    if (!limit || eq == std::string::npos)
      throw InputError("bad material \"" + item + "\" (use total|wm|bm|wk|bk=MIN-MAX)");
    const auto [lo, hi] = ParseRange(item.substr(eq + 1), "material limit", 0, 99);
    *limit = {true, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi)};
  }
}

// Every argument is checked and copied into TSearchInfo before the database is opened, so bad
// input fails without touching the files; PrepareSearch runs only after all fields are set.
int RunSearch(const SearchArgs& a, Streams s) {
  TSearchInfo info;
  info.name[0] = ToCodePage(a.white);
  info.name[1] = ToCodePage(a.black);
  info.tourn = ToCodePage(a.event);
  info.site = ToCodePage(a.site);
  info.annot = ToCodePage(a.annotator);
  // Without --year only yearend is widened to 65535; yearstart keeps its TSearchInfo default.
  if (!a.year.empty()) {
    const auto [lo, hi] = ParseRange(a.year, "year range", 0, 65535);
    info.yearstart = static_cast<std::uint16_t>(lo);
    info.yearend = static_cast<std::uint16_t>(hi);
  } else {
    info.yearend = 65535;
  }
  // Without --moves both move limits keep their TSearchInfo defaults.
  if (!a.moves.empty()) {
    const auto [lo, hi] = ParseRange(a.moves, "move range", 0, 65535);
    info.movestart = static_cast<std::uint16_t>(lo);
    info.moveend = static_cast<std::uint16_t>(hi);
  }
  if (!a.result.empty()) {
    // A given --result first clears all six flags, so only the listed results are accepted; a
    // result named twice just sets its flag again.
    info.rescheck.fill(false);
    for (const std::string& r : SplitList(a.result))
      info.rescheck[static_cast<std::size_t>(ResultCode(r))] = true;
  }
  info.ignorecol = a.ignore_colors;
  info.deleted = a.deleted;
  info.comments = a.comments;
  info.variations = a.variations;
  info.uncommented = a.uncommented;
  if (!a.type.empty()) info.gametype = TypeArgument(a.type);

  // The three position kinds exclude one another; counting them up front rejects any two together
  // before any of them is parsed.
  const int given =
      (a.fen.empty() ? 0 : 1) + (a.pattern.empty() ? 0 : 1) + (a.comb.empty() ? 0 : 1);
  if (given > 1) throw InputError("give only one of --fen, --pattern and --comb");
  // The position flag also decides whether the printed list shows the node column, so material
  // limits or --only-initial alone still give a node per game.
  info.position = given == 1 || !a.material.empty() || a.only_initial;
  // The pattern is cleared before --board, the FEN or the pattern can fill it, and a later FEN or
  // pattern replaces board_squares set from --board.
  ClearPattern(info);
  if (a.board != 0) info.board_squares = a.board;
  if (!a.fen.empty()) {
    const std::uint8_t type = TypeArgument(a.fen_type);
    const FenPosition position = PositionArgument(type, true, a.fen);
    // A FEN fixes the board size from its game type's rules, whatever --board says.
    info.board_squares = GameTypeRules[type].Squares;
    info.same_board_only = true;
    // The FEN board is indexed from 1 while brdsearch starts at 0, so square i goes to slot i - 1.
    for (int i = 1; i <= info.board_squares; ++i)
      info.brdsearch[static_cast<std::size_t>(i - 1)] = position.board[i];
    // The FEN's side to move is the default; a --side given afterwards overrides these two flags.
    info.whitemovechecked = !position.black_to_move;
    info.blackmovechecked = position.black_to_move;
  }
  if (!a.pattern.empty()) {
    std::vector<std::int8_t> cells;
    // Blanks and slashes only group the text visually, so "wwww/...." and "wwww...." describe the
    // same cells.
    for (char ch : a.pattern)
      if (ch != ' ' && ch != '/') cells.push_back(PatternCell(ch));
    const int n = static_cast<int>(cells.size());
    // The cell count must be one of the four board sizes and must agree with --board when that is
    // given; 32 cells with --board 50 are rejected.
    if ((n != 32 && n != 40 && n != 50 && n != 72) || (a.board != 0 && a.board != n))
      throw InputError("a pattern has one cell per square: 32, 40, 50 or 72 cells, not " +
                       std::to_string(n));
    info.board_squares = n;
    info.same_board_only = true;
    std::copy(cells.begin(), cells.end(), info.brdsearch.begin());
  }
  if (!a.comb.empty()) {
    const std::vector<std::string> parts = SplitList(a.comb);
    // Square names of --type, or indices 1..N when no type is given.
    auto square = [&](const std::string& t) {
      // "any" or "-1" gives -1, which leaves that end of the combination unrestricted.
      if (t == "any" || t == "-1") return -1;
      // With --type, only that type's square names are accepted and plain numbers are not tried;
      // without it, only indices 1..kMaxSquares are.
      if (info.gametype != 0) {
        if (const auto named = SquareFromName(t, info.gametype)) return *named;
      } else if (const int v = text::Number(t); v >= 1 && v <= kMaxSquares) {
        return v;
      }
      throw InputError("bad combination square \"" + t + "\"");
    };
    // The part count is checked before the lambda is first called, so parts[0..2] always exist
    // below.
    if (parts.size() != 3) throw InputError("--comb needs FROM,TO,COUNT");
    info.Comb = true;
    info.CombFr = square(parts[0]);
    info.CombTo = square(parts[1]);
    info.CombCnt = text::Number(parts[2]);
    // Non-numeric count text fails here as well, since it falls outside 1..99.
    if (info.CombCnt < 1 || info.CombCnt > 99)
      throw InputError("the combination count must be 1..99");
  }
  // Without --side a FEN gives its own side to move; otherwise both sides.
  if (a.side == "white" || a.side == "black") {
    info.whitemovechecked = a.side == "white";
    info.blackmovechecked = a.side == "black";
  } else if (!a.side.empty()) {
    throw InputError("bad side \"" + a.side + "\" (use white or black)");
  }
  if (!a.material.empty()) ParseMaterial(a.material, info);
  info.ignorecolboard = a.reversed;
  info.onlyinitial = a.only_initial;
  PrepareSearch(info);

  TKelvraDB db;
  OpenExisting(a.db, db);
  TProgressBar bar(s, "search", "games");
  const TSearchResult r = SearchDatabase(db, info, BarProgress(bar));
  bar.Finish("search done");
  // The bar is finished before the error test, so any message starts on a fresh line instead of
  // after the progress drawing.
  if (!r.error) throw InputError(DbErrorText(r.error));
  // Nodes are shown only for position searches, where each record's gotomove tells where the
  // position was found.
  PrintList(s, r.list, info.position, r.unreadable);
  return 0;
}

// ---------------------------------------------------------------- maintenance

int RunCheck(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  TProgressBar bar(s, "check", "games");
  // The log is printed before Require, so the lines of a failed check are still shown before its
  // error.
  const TCheckResult r = CheckDatabase(db, BarProgress(bar));
  bar.Finish("check done");
  for (const std::string& line : r.log) s.out << line << '\n';
  Require(r);
  return 0;
}

struct CleanupArgs {
  std::string db;
  bool quick = false, full = false;
};

int RunCleanup(const CleanupArgs& a, Streams s) {
  // Giving both flags or neither is refused, because each case would leave the choice between the
  // two tools open.
  if (a.quick == a.full) throw InputError("give one of --quick and --full");
  TKelvraDB db;
  OpenExisting(a.db, db);
  // The removed count is taken from the index size before and after: 120 before and 115 after
  // prints "removed 5 games, 115 games left".
  const int before = db.Size();
  if (a.quick) {
    int removed = 0;
    Require(CleanUpQuick(db, removed));
  } else {
    TProgressBar bar(s, "clean-up", "games");
    const TToolResult r = CleanUpFull(db, BarProgress(bar));
    bar.Finish("clean-up done");
    Require(r);
  }
  s.out << "removed " << before - db.Size() << " games, " << db.Size() << " games left\n";
  return 0;
}

struct GamesArgs {
  std::string db, games;
};

int RunDelete(const GamesArgs& a, Streams s) {
  if (a.games.empty()) throw InputError("--games is needed");
  TKelvraDB db;
  OpenExisting(a.db, db);
  const int before = db.Size();
  // The game list is parsed against the current size before anything is removed.
  Require(DeletePhysically(db, SelectionList(ParseGameList(a.games, db.Size()))));
  s.out << "removed " << before - db.Size() << " games, " << db.Size() << " games left\n";
  return 0;
}

struct MarkArgs {
  std::string db, games;
  bool set = false, clear = false, toggle = false;
};

int RunMark(const MarkArgs& a, Streams s) {
  // The bools add up as 0 or 1, so this demands exactly one of the three flags.
  if (a.set + a.clear + a.toggle != 1) throw InputError("give one of --set, --clear, --toggle");
  TKelvraDB db;
  OpenExisting(a.db, db);
  const TMarkMode mode = a.set ? TMarkMode::kSet : a.clear ? TMarkMode::kClear : TMarkMode::kToggle;
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  // The loop stops at the first game MarkDeleted refuses, so games earlier in the list have
  // already been passed to it when the error is raised.
  for (int n : games)
    if (const TDbStatus marked = MarkDeleted(db, n, mode); !marked)
      throw InputError("cannot mark game " + std::to_string(n) + ": " + DbErrorText(marked));
  // The count is the number of entries in the parsed list, printed only after every one of them
  // was marked.
  s.out << "marked " << games.size() << " games\n";
  return 0;
}

int RunRepair(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  // Counts and messages are printed only when the repair succeeds.
  const TRepairResult r = RepairDatabase(db);
  Require(r);
  s.out << "added " << r.names_added << " players, " << r.tournaments_added << " tournaments, "
        << r.sites_added << " sites\n";
  for (const std::string& m : r.messages) s.out << m << '\n';
  return 0;
}

struct BackupArgs {
  std::string db, out, name;
};

int RunBackup(const BackupArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  std::string name = a.name;
  // The default name is built from the local time; localtime_r fills a local struct, not shared
  // static storage.
  if (name.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    name = ProposedBackupName(db, local);
  }
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; anything that is not
  // a directory is refused before the archive is written.
  if (!fs::is_directory(a.out, ec)) throw InputError("no folder " + a.out);
  const std::string path = (fs::path(a.out) / name).string();
  TProgressBar bar(s, "backup", "files");
  Require(BackupDatabase(db, path, BarProgress(bar)));
  bar.Finish("backup done");
  s.out << "wrote " << path << '\n';
  return 0;
}

struct SortArgs {
  std::string db, keys, games;
  bool save = false;
};

int RunSort(const SortArgs& a, Streams s) {
  // A key's place in this table, plus one, is its TSortKey value.
  static const char* const kKeys[] = {"tournament", "round",     "date",   "white", "black",
                                      "site",       "annotator", "result", "length"};
  std::vector<TSortKey> keys;
  for (const std::string& k : SplitList(a.keys)) {
    const auto* it = std::find(std::begin(kKeys), std::end(kKeys), k);
    if (it == std::end(kKeys))
      throw InputError("unknown sort key \"" + k +
                       "\" (use tournament, round, date, white, black, site, annotator, result, "
                       "length)");
    // For example "date" sits at index 2 and becomes TSortKey 3; keys keep the order given, which
    // is their priority, and a repeated key is kept as given.
    keys.push_back(static_cast<TSortKey>(it - std::begin(kKeys) + 1));
  }
  TKelvraDB db;
  OpenExisting(a.db, db);
  // Without --games the whole index is sorted; otherwise only the listed games.
  TDBList list = a.games.empty() ? ResetList(db) : SelectionList(ParseGameList(a.games, db.Size()));
  // Every record's selected flag is cleared first, so the list handed to SortGames carries no
  // selection marks.
  for (TDBListRec& r : list) r.selected = false;
  Require(SortGames(db, list, keys, a.save));
  if (a.save) s.out << "saved " << db.Size() << " games in the new order\n";
  // The list is printed in its sorted order and without nodes; sorting reports no unreadable
  // games.
  PrintList(s, list, false, 0);
  return 0;
}

struct MergeArgs {
  std::string db, type = "russian";
  std::vector<std::string> sources;
};

int RunMerge(const MergeArgs& a, Streams s) {
  if (a.sources.empty()) throw InputError("give the databases and PDN files to merge");
  // A source that is not there (a part that never got written) or that is
  // named twice would lose or double games: refused before anything is
  // appended.
  std::vector<std::string> missing;
  std::set<std::filesystem::path> seen;
  for (const std::string& source : a.sources) {
    std::error_code ec;
    // Missing sources are collected rather than thrown at once, so a single message names all of
    // them.
    if (!std::filesystem::is_regular_file(source, ec)) missing.push_back(source);
    // Comparing weakly canonical paths makes "a.pdn" and "./a.pdn" count as the same source; if
    // canonicalisation fails, the path as typed is used instead.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(source, ec);
    // A duplicate is thrown at its second occurrence, before the missing sources are reported.
    if (!seen.insert(ec ? std::filesystem::path(source) : canonical).second)
      throw InputError(source + " is named twice");
  }
  if (!missing.empty()) {
    std::string list;
    // Joins the names with ", ", without a leading separator.
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    throw InputError("missing " + list + "; nothing merged");
  }
  // The game type for PDN sources is parsed before the database is opened.
  const std::uint8_t type = TypeArgument(a.type);
  TKelvraDB db;
  OpenExisting(a.db, db);
  TProgressBar bar(s, "merge", "games");
  const TMergeResult r = MergeDatabases(db, a.sources, type, BarProgress(bar));
  bar.Finish("merge done");
  Require(r);
  // r.games is what this merge added; db.Size() is the total afterwards.
  s.out << "merged " << r.games << " games, " << db.Size() << " games in the database\n";
  if (r.skipped > 0) s.out << "skipped " << r.skipped << " files\n";
  PrintUnreadable(s, r.unreadable);
  return 0;
}

struct CopyArgs {
  std::string db, games, to;
};

int RunCopy(const CopyArgs& a, Streams s) {
  TKelvraDB db, target;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  const std::string base = BaseOf(a.to);
  std::error_code ec;
  // Comparing canonical paths catches the same database reached by a different spelling of its
  // path.
  if (fs::weakly_canonical(base + ".ksd", ec) == fs::weakly_canonical(db.IndexPath(), ec))
    throw InputError("cannot copy a database into itself");
  // An existing target is opened and appended to; a missing one is created as an empty database
  // first.
  const bool exists = DatabaseFilesExist(base + ".ksd");
  if (exists)
    OpenExisting(base, target);
  else if (const TDbStatus made = target.Create(base + ".ksd"); !made)
    throw InputError("cannot create database " + base + ": " + DbErrorText(made));
  // The copied count comes from the target's size difference, not from the request, so games that
  // were not copied are not counted.
  const int before = target.Size();
  TProgressBar bar(s, "copy", "games");
  const TToolResult r = CopyGames(db, games, target, BarProgress(bar));
  bar.Finish("copy done");
  Require(r);
  s.out << "copied " << target.Size() - before << " games to " << base << '\n';
  PrintUnreadable(s, r.unreadable);
  return 0;
}

// ---------------------------------------------------------------- batch tools

struct MatchArgs {
  std::string db;
  bool names = false, year = false, tournament = false, no_moves = false, no_initial = false,
       slow = false, no_captures = false, partial = false;
};

int RunMatch(const MatchArgs& a, Streams s) {
  // The "no"/"slow"/"partial" flags are negated here, so by default moves and the start position
  // are compared, with captures, with the fast method and whole games only.
  TMatchOptions o;
  o.names = a.names;
  o.year = a.year;
  o.tournament = a.tournament;
  o.moves = !a.no_moves;
  o.initial = !a.no_initial;
  o.fast = !a.slow;
  o.with_captures = !a.no_captures;
  o.complete = !a.partial;
  TKelvraDB db;
  OpenExisting(a.db, db);
  TProgressBar bar(s, "match", "games");
  const TMatchResult r = MatchGames(db, o, BarProgress(bar));
  bar.Finish("match done");
  Require(r);
  // Groups of duplicates are printed without nodes.
  PrintList(s, r.list, false, r.unreadable);
  return 0;
}

int RunDraws(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  TProgressBar bar(s, "draws", "games");
  const TMatchResult r = SearchForDraws(db, BarProgress(bar));
  bar.Finish("draws done");
  Require(r);
  // Unlike match-games, draws print each game's node, pointing at where the draw is reached.
  PrintList(s, r.list, true, r.unreadable);
  return 0;
}

int RunTransliterate(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  Require(TransliterateNames(db));
  // The figures are the sizes of the three name tables after the tool has run, not the number of
  // entries changed.
  s.out << "transliterated " << db.Players().Count() << " players, " << db.Tournaments().Count()
        << " tournaments, " << db.Sites().Count() << " sites\n";
  return 0;
}

struct NumberArgs {
  std::string db, field = "white", games;
  int start = 1;
};

int RunNumber(const NumberArgs& a, Streams s) {
  static const std::pair<const char*, TNumberField> kFields[] = {
      {"white", TNumberField::kWhite},
      {"black", TNumberField::kBlack},
      {"annotator", TNumberField::kAnnotator},
      {"tournament", TNumberField::kTournament},
      {"site", TNumberField::kSite},
      {"round", TNumberField::kRound},
      {"game", TNumberField::kGame}};
  // Field names are matched exactly against this table; each one maps to the header field that
  // receives the numbers.
  const auto* it = std::find_if(std::begin(kFields), std::end(kFields),
                                [&](const auto& f) { return a.field == f.first; });
  if (it == std::end(kFields))
    throw InputError("unknown field \"" + a.field +
                     "\" (use white, black, annotator, tournament, site, round, game)");
  // The field name is checked first, then the game list, both before the database is opened.
  if (a.games.empty()) throw InputError("No games were selected!");
  TKelvraDB db;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  // Games are numbered in the order given, starting at a.start; with --start 5 and games "3,1,2",
  // game 3 gets 5, game 1 gets 6 and game 2 gets 7.
  Require(NumberGames(db, SelectionList(games), it->second, a.start));
  s.out << "numbered " << games.size() << " games from " << a.start << '\n';
  return 0;
}

struct SetHeaderArgs {
  std::string db, games;
  std::optional<std::string> white, black, event, site, annotator, result;
  std::optional<int> round, game, day, month, year;
};

int RunSetHeader(const SetHeaderArgs& a, Streams s) {
  if (a.games.empty()) throw InputError("--games is needed");
  THeaderFields f;
  // Options that were not given stay empty optionals; given texts are converted to the code page,
  // with placeholders such as [#] passed through unchanged.
  auto text = [](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return ToCodePage(*v);
  };
  f.White = text(a.white);
  f.Black = text(a.black);
  f.Tournament = text(a.event);
  f.Site = text(a.site);
  f.Annotator = text(a.annotator);
  // The result text is turned into its code before the database is opened, so an unknown result
  // changes nothing.
  if (a.result) f.Result = ResultCode(*a.result);
  f.Round = a.round;
  f.Game = a.game;
  f.Day = a.day;
  f.Month = a.month;
  f.Year = a.year;
  TKelvraDB db;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  Require(SetHeaders(db, SelectionList(games), f));
  s.out << "changed " << games.size() << " games\n";
  return 0;
}

struct TournamentsArgs {
  std::string db, games, out;
  int min = 0;
  bool no_blanks = false;
};

int RunTournaments(const TournamentsArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  const TDBList list =
      a.games.empty() ? ResetList(db) : SelectionList(ParseGameList(a.games, db.Size()));
  // TournamentsList reports its status through this out parameter; it is checked only after
  // filtering, but before anything is printed.
  TToolResult status;
  const std::vector<TTournament> shown =
      FilterTournaments(TournamentsList(db, list, status), a.min, a.no_blanks);
  Require(status);
  TCodePageConverter utf8;
  // The list text is built in the database code page and converted to UTF-8 for the terminal.
  std::string text = utf8.ToUtf8(TournamentsText(shown));
  std::erase(text, '\r');  // the file has CR LF; the terminal gets plain lines
  s.out << text;
  int games = 0;
  // The games figure is the sum of the counts of the tournaments that passed the filter, not the
  // database size.
  for (const TTournament& t : shown) games += t.count;
  s.out << "Tournaments=" << shown.size() << ", games=" << games << '\n';
  if (!a.out.empty()) {
    // The file gets the filtered list, and the tool's message is printed after "wrote".
    const TToolResult saved = SaveTournamentsList(shown, a.out);
    Require(saved);
    s.out << "wrote " << saved.message << '\n';
  }
  return 0;
}

enum class EditKind { kComments, kVariations, kBoth };

int RunRemove(const GamesArgs& a, EditKind kind, Streams s) {
  if (a.games.empty()) throw InputError("--games is needed");
  TKelvraDB db;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  // The three commands share this runner; kind alone picks the tool.
  const TToolResult r = kind == EditKind::kComments     ? RemoveComments(db, games)
                        : kind == EditKind::kVariations ? RemoveVariations(db, games)
                                                        : RemoveCommentsAndVariations(db, games);
  Require(r);
  // Unreadable games are reported before "ok", which is printed only once Require has passed.
  PrintUnreadable(s, r.unreadable);
  s.out << "ok\n";
  return 0;
}

struct EditNamesArgs {
  std::string db;
  std::vector<std::string> replace;
};

int RunEditNames(const EditNamesArgs& a, Streams s) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& r : a.replace) {
    // Only the first '=' separates the two texts, so NEW may itself contain '='; "Ivanov=Ivanov
    // I." gives the pair ("Ivanov", "Ivanov I.").
    const auto eq = r.find('=');
    if (eq == std::string::npos) throw InputError("bad replacement \"" + r + "\" (use OLD=NEW)");
    // Both texts are converted to the code page before the database is opened, so a malformed row
    // aborts the command before anything is changed.
    rows.emplace_back(ToCodePage(r.substr(0, eq)), ToCodePage(r.substr(eq + 1)));
  }
  TKelvraDB db;
  OpenExisting(a.db, db);
  Require(EditPlayerTable(db, rows));
  s.out << "ok\n";
  return 0;
}

struct AppendArgs {
  std::string db, games, into, out;
  int node = -1;
  int result_style = 1;
};

int RunAppend(const AppendArgs& a, Streams s) {
  // Only the first game of the PDN file is used, read as a Russian game.
  TPdnReader reader(a.into);
  if (!reader.IsOpen()) throw InputError("cannot read " + a.into);
  TPdnGameText text;
  if (!reader.NextGame(text)) throw InputError("no game in " + a.into);
  TGame main;
  ReadPDNGame(text, kRussian, main);
  TKelvraDB db;
  OpenExisting(a.db, db);
  TDBList list = SelectionList(ParseGameList(a.games, db.Size()));
  // Every selected record starts merging at the same node; -1 is the default, which the option's
  // help calls the start.
  for (TDBListRec& r : list) r.gotomove = a.node;
  const TAppendResult r = AppendToGame(db, list, 1, main, a.result_style);
  // Require is applied only when nothing was merged; a partial success carries on, writes the file
  // and prints the tool's message afterwards.
  if (r.merged == 0) Require(r);
  TPdnOptions options;
  options.result_style = a.result_style;
  // The result style is used both for merging and for the exported text, so the written game
  // matches --result-style.
  const std::string pdn = ExportGamePDN(main, options);
  // The extended game goes to --out atomically; the --into file is only read.
  if (const io::Status written = io::WriteFileAtomic(a.out, pdn); !written)
    throw InputError(written.Message());
  s.out << "appended " << r.merged << " games\n";
  if (!r.ok) s.out << r.message << '\n';
  PrintUnreadable(s, r.unreadable);
  return 0;
}

int RunCorrectNames(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  const TToolResult r = CorrectNames(db);
  Require(r);
  // The tool's message is printed only when it succeeds.
  s.out << r.message << '\n';
  return 0;
}

int RunNameVodi(const GamesArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  Require(NameVodi(db, SelectionList(ParseGameList(a.games, db.Size()))));
  s.out << "ok\n";
  return 0;
}

int RunVarovod(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  Require(VarovodRename(db));
  s.out << "ok\n";
  return 0;
}

// Adds the BASE option bound to base and hands the command back, so registration can continue on
// the returned pointer.
CLI::App* AddBase(CLI::App* command, std::string& base) {
  AddDatabaseOption(*command, base);
  return command;
}

}  // namespace

// Each command's arguments live in a shared_ptr that its registry callback captures, so the
// storage CLI11 writes into outlives this function.
void RegisterDatabaseToolCommands(CLI::App& app, CommandRegistry& registry) {
  CLI::App* group = app.add_subcommand(
      "db", "Search, maintenance and batch tools on a game database: db <command> BASE ...");
  // A bare "db" without a command is refused; exactly one command must follow.
  group->require_subcommand(1);

  auto search = std::make_shared<SearchArgs>();
  auto* sc = AddBase(group->add_subcommand("search", "Find games by header fields and position"),
                     search->db);
  sc->add_option("--white", search->white, "Text in White's name (lower case ignored)");
  sc->add_option("--black", search->black, "Text in Black's name");
  sc->add_option("--event", search->event, "Text in the tournament");
  sc->add_option("--site", search->site, "Text in the site");
  sc->add_option("--annotator", search->annotator, "Text in the annotator");
  sc->add_option("--year", search->year, "Years, like 1990-2000");
  sc->add_option("--moves", search->moves, "Game length in moves, like 20-40");
  sc->add_option("--result", search->result,
                 "Accepted results, like 1-0,= (*, 1-0, =, 0-1, 1-0t, 0-1t)");
  sc->add_flag("--ignore-colors", search->ignore_colors, "Also with the players' roles exchanged");
  sc->add_flag("--deleted", search->deleted, "Only games marked deleted");
  AddTypeOption(*sc, search->type, "Only games of this type");
  sc->add_flag("--comments", search->comments, "Only commented games");
  sc->add_flag("--variations", search->variations, "Only games with variations");
  sc->add_flag("--uncommented", search->uncommented, "Only games without comments and variations");
  AddFenOption(*sc, search->fen, "Exact position (side to move from the FEN)");
  sc->add_option("--fen-type", search->fen_type, "Game type the FEN is read in (default russian)");
  sc->add_option(
      "--pattern", search->pattern,
      "One cell per square index 1..N, from White's side: w W b B pieces, . empty, ? any "
      "(blanks and / skipped)");
  sc->add_option("--board", search->board, "Squares of the pattern: 32, 40, 50 or 72");
  sc->add_option("--side", search->side,
                 "Side to move at the position: white or black (default: both, or the FEN's)");
  sc->add_option("--material", search->material, "Limits, like total=0-10,wm=2-3,bk=0-0");
  sc->add_option(
      "--comb", search->comb,
      "Combination FROM,TO,COUNT: squares named as in --type (indices 1..N without it) or any");
  sc->add_flag("--reversed", search->reversed, "Also the position turned round, colours exchanged");
  sc->add_flag("--only-initial", search->only_initial, "Test the start position only");
  registry.Add(sc, [search](Streams s) { return RunSearch(*search, s); });

  auto check = std::make_shared<std::string>();
  auto* cc = AddBase(group->add_subcommand("check", "Replay every game; mark damaged ones deleted"),
                     *check);
  registry.Add(cc, [check](Streams s) { return RunCheck(*check, s); });

  auto cleanup = std::make_shared<CleanupArgs>();
  auto* clc =
      AddBase(group->add_subcommand("cleanup", "Remove the games marked deleted"), cleanup->db);
  clc->add_flag("--quick", cleanup->quick, "Only the index records");
  clc->add_flag("--full", cleanup->full, "Also rewrite the game data without unused bytes");
  registry.Add(clc, [cleanup](Streams s) { return RunCleanup(*cleanup, s); });

  auto del = std::make_shared<GamesArgs>();
  auto* dc = AddBase(group->add_subcommand("delete", "Remove games from the index"), del->db);
  dc->add_option("--games", del->games, "Games, like 2,4-6")->required();
  registry.Add(dc, [del](Streams s) { return RunDelete(*del, s); });

  auto mark = std::make_shared<MarkArgs>();
  auto* mc =
      AddBase(group->add_subcommand("mark", "Set, clear or flip the deleted mark"), mark->db);
  mc->add_option("--games", mark->games, "Games (default: all)");
  mc->add_flag("--set", mark->set, "Mark deleted");
  mc->add_flag("--clear", mark->clear, "Unmark");
  mc->add_flag("--toggle", mark->toggle, "Flip the mark");
  registry.Add(mc, [mark](Streams s) { return RunMark(*mark, s); });

  auto repair = std::make_shared<std::string>();
  auto* rc = AddBase(group->add_subcommand("repair", "Fill missing name-table entries"), *repair);
  registry.Add(rc, [repair](Streams s) { return RunRepair(*repair, s); });

  auto backup = std::make_shared<BackupArgs>();
  auto* bc = AddBase(group->add_subcommand("backup", "Write the three files into a ZIP archive"),
                     backup->db);
  bc->add_option("--out", backup->out, "Folder of the archive")->required();
  bc->add_option("--name", backup->name, "Archive name (default: BASE YYYYMMDD hhmmss.zip)");
  registry.Add(bc, [backup](Streams s) { return RunBackup(*backup, s); });

  auto sort = std::make_shared<SortArgs>();
  auto* soc = AddBase(group->add_subcommand("sort", "Sort the game list by keys in priority order"),
                      sort->db);
  soc->add_option("--keys", sort->keys,
                  "Keys: tournament, round, date, white, black, site, annotator, result, length")
      ->required();
  soc->add_option("--games", sort->games, "Games to sort (default: all)");
  soc->add_flag("--save", sort->save, "Rewrite the index in the sorted order (all games only)");
  registry.Add(soc, [sort](Streams s) { return RunSort(*sort, s); });

  auto merge = std::make_shared<MergeArgs>();
  auto* mec = group->add_subcommand("merge", "Append the games of .ksd and .pdn files");
  AddDatabaseOption(*mec, merge->db, &merge->sources);
  // Sources are positional; the same vector is passed to AddDatabaseOption above.
  mec->add_option("sources", merge->sources, "Databases (.ksd) and PDN files");

  AddTypeOption(*mec, merge->type,
                "Game type of PDN games without a GameType tag (default russian)");
  registry.Add(mec, [merge](Streams s) { return RunMerge(*merge, s); });

  auto copy = std::make_shared<CopyArgs>();
  auto* coc = AddBase(group->add_subcommand("copy", "Append games to another database"), copy->db);
  coc->add_option("--games", copy->games, "Games (default: all)");
  coc->add_option("--to", copy->to, "Target database (created when missing)")->required();
  registry.Add(coc, [copy](Streams s) { return RunCopy(*copy, s); });

  auto match = std::make_shared<MatchArgs>();
  auto* mgc =
      AddBase(group->add_subcommand("match-games", "Find groups of duplicate games"), match->db);
  mgc->add_flag("--names", match->names, "Compare the players");
  mgc->add_flag("--year", match->year, "Compare the year");
  mgc->add_flag("--tournament", match->tournament, "Compare tournament, round and game");
  mgc->add_flag("--no-moves", match->no_moves, "Do not compare the moves");
  mgc->add_flag("--no-initial", match->no_initial, "Do not compare the start position");
  mgc->add_flag("--slow", match->slow, "Compare every pair instead of sorting first");
  mgc->add_flag("--no-captures", match->no_captures, "Leave capturing moves out");
  mgc->add_flag("--partial", match->partial, "A game whose moves begin another's matches it");
  registry.Add(mgc, [match](Streams s) { return RunMatch(*match, s); });

  auto draws = std::make_shared<std::string>();
  auto* drc = AddBase(group->add_subcommand("search-draws",
                                            "Games whose main line reaches a "
                                            "draw by repetition or king moves"),
                      *draws);
  registry.Add(drc, [draws](Streams s) { return RunDraws(*draws, s); });

  auto translit = std::make_shared<std::string>();
  auto* trc = AddBase(group->add_subcommand("transliterate", "Cyrillic names into Latin letters"),
                      *translit);
  registry.Add(trc, [translit](Streams s) { return RunTransliterate(*translit, s); });

  auto number = std::make_shared<NumberArgs>();
  auto* nc =
      AddBase(group->add_subcommand("number", "Number games into a header field"), number->db);
  nc->add_option("--field", number->field,
                 "white, black, annotator, tournament, site, round or game");
  nc->add_option("--start", number->start, "First number");
  nc->add_option("--games", number->games, "Games in order, like 3,1,2")->required();
  registry.Add(nc, [number](Streams s) { return RunNumber(*number, s); });

  auto header = std::make_shared<SetHeaderArgs>();
  auto* hc = AddBase(
      group->add_subcommand("set-header",
                            "Set header fields; in texts [#] is the game number, [@] the list "
                            "position, [$] the running count"),
      header->db);
  hc->add_option("--games", header->games, "Games in order")->required();
  hc->add_option("--white", header->white, "White's name");
  hc->add_option("--black", header->black, "Black's name");
  hc->add_option("--event", header->event, "Tournament");
  hc->add_option("--site", header->site, "Site");
  hc->add_option("--annotator", header->annotator, "Annotator");
  hc->add_option("--result", header->result, "*, 1-0, =, 0-1, 1-0t or 0-1t");
  hc->add_option("--round", header->round, "Round");
  hc->add_option("--game", header->game, "Game (subround)");
  // The three date options admit 0 as well as real values.
  hc->add_option("--day", header->day, "Day")->check(CLI::Range(0, 31));
  hc->add_option("--month", header->month, "Month")->check(CLI::Range(0, 12));
  hc->add_option("--year", header->year, "Year")->check(CLI::Range(0, 65535));
  registry.Add(hc, [header](Streams s) { return RunSetHeader(*header, s); });

  auto tourn = std::make_shared<TournamentsArgs>();
  auto* tc = AddBase(
      group->add_subcommand(
          "tournaments", "One line per tournament, site and year: No,tournament,site,year,count"),
      tourn->db);
  tc->add_option("--min", tourn->min, "Only tournaments with more games than this")
      ->check(CLI::Range(0, 999));
  tc->add_flag("--no-blanks", tourn->no_blanks, "Leave out games without a tournament");
  tc->add_option("--games", tourn->games, "Games (default: all)");
  tc->add_option("--out", tourn->out, "Also write the list to this .txt file");
  registry.Add(tc, [tourn](Streams s) { return RunTournaments(*tourn, s); });

  struct Remove {
    const char* name;
    const char* help;
    EditKind kind;
  };
  // The three removal commands are registered from one table, differing only in name, help and
  // kind.
  for (const Remove& r :
       {Remove{"remove-comments", "Remove the comments of games", EditKind::kComments},
        Remove{"remove-variations", "Remove the variations of games", EditKind::kVariations},
        Remove{"delete-comments", "Remove comments and variations of games", EditKind::kBoth}}) {
    auto args = std::make_shared<GamesArgs>();
    auto* c = AddBase(group->add_subcommand(r.name, r.help), args->db);
    c->add_option("--games", args->games, "Games")->required();
    // The kind is copied out so the callback holds a value rather than a reference to a table
    // element that lives only during this loop.
    const EditKind kind = r.kind;
    registry.Add(c, [args, kind](Streams s) { return RunRemove(*args, kind, s); });
  }

  auto edit = std::make_shared<EditNamesArgs>();
  auto* ec =
      AddBase(group->add_subcommand("edit-names", "Replace entries of the player table"), edit->db);
  ec->add_option("--replace", edit->replace, "OLD=NEW (repeatable)")->required();
  registry.Add(ec, [edit](Streams s) { return RunEditNames(*edit, s); });

  auto append = std::make_shared<AppendArgs>();
  auto* ac = AddBase(
      group->add_subcommand("append", "Merge database games into the first game of a PDN file"),
      append->db);
  ac->add_option("--games", append->games, "Games to merge")->required();
  ac->add_option("--into", append->into, "PDN file holding the game to extend")->required();
  ac->add_option("--out", append->out, "PDN file to write the extended game to")->required();
  ac->add_option("--node", append->node, "Starting move of each merged game (default: start)");
  // Only the two styles 0 and 1 are accepted.
  ac->add_option("--result-style", append->result_style, "Result texts: 0 \"1-0\", 1 \"2-0\"")
      ->check(CLI::Range(0, 1));
  registry.Add(ac, [append](Streams s) { return RunAppend(*append, s); });

  auto correct = std::make_shared<std::string>();
  auto* crc = AddBase(
      group->add_subcommand("correct-names", "Put a blank before capitals inside player names"),
      *correct);
  registry.Add(crc, [correct](Streams s) { return RunCorrectNames(*correct, s); });

  auto vodi = std::make_shared<GamesArgs>();
  auto* vc = AddBase(
      group->add_subcommand("name-vodi", "Tournament := pieces of the start position|length"),
      vodi->db);
  vc->add_option("--games", vodi->games, "Games (default: all)");
  registry.Add(vc, [vodi](Streams s) { return RunNameVodi(*vodi, s); });

  auto varovod = std::make_shared<std::string>();
  auto* vrc = AddBase(group->add_subcommand("varovod-rename",
                                            "Cut tournament names before \"game\" and trailing "
                                            "numbers"),
                      *varovod);
  registry.Add(vrc, [varovod](Streams s) { return RunVarovod(*varovod, s); });
}

}  // namespace kelvra::cli
