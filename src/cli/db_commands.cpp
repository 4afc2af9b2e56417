// Commands on game databases and PDN files: import-pdn, export-pdn, db-info,
// db-list, txt2pdn.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/db_args.h"
#include "cli/registry.h"
#include "db/database.h"
#include "db/db_maintenance.h"
#include "db/pdn_io.h"
#include "game/codepage.h"
#include "game/pdn.h"
#include "io/status.h"

namespace kelvra::cli {

// The database base name: a given .ksd/.ksn/.ksm ending is dropped.
std::string BaseOf(const std::string& text) {
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) {
    const std::string e = ext;
    if (text.size() > e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0)
      return text.substr(0, text.size() - e.size());
  }
  return text;
}

void OpenExisting(const std::string& base_text, TKelvraDB& db) {
  const std::string base = BaseOf(base_text);
  RecoverInterruptedRewrite(base + ".ksd");
  if (!DatabaseFilesExist(base + ".ksd"))
    throw InputError("no database " + base + " (.ksd, .ksn and .ksm are needed)");
  if (const TDbStatus opened = db.Open(base + ".ksd", false); !opened)
    throw InputError("cannot open database " + base + ": " + DbErrorText(opened));
}

// "1-10,15" as record numbers, each in 1..size.
std::vector<int> ParseGameList(const std::string& text, int size) {
  std::vector<int> games;
  if (text.empty()) {
    for (int i = 1; i <= size; ++i) games.push_back(i);
    return games;
  }
  auto number = [&](const std::string& part) {
    if (part.empty() || part.size() > 10 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      throw InputError("bad game list \"" + text + "\" (use numbers and ranges like 1-10,15)");
    const long long n = std::stoll(part);
    if (n < 1 || n > size)
      throw InputError("game " + part + " is not in the database (it has " + std::to_string(size) +
                       " games)");
    return static_cast<int>(n);
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const auto dash = item.find('-');
    if (dash == std::string::npos) {
      games.push_back(number(item));
    } else {
      const int first = number(item.substr(0, dash));
      const int last = number(item.substr(dash + 1));
      if (last < first) throw InputError("bad range \"" + item + "\" in the game list");
      for (int i = first; i <= last; ++i) games.push_back(i);
    }
    start = comma + 1;
  }
  return games;
}

namespace {

namespace fs = std::filesystem;

// Progress on stderr, only when it is a terminal.
TProgress TerminalProgress(Streams s, const char* what) {
  if (&s.err != &std::cerr || !::isatty(STDERR_FILENO)) return {};
  return [s, what](std::uint64_t done, std::uint64_t total, int games) {
    const int percent = total ? static_cast<int>(100 * done / total) : 0;
    s.err << '\r' << what << ' ' << games << " games, " << percent << "%" << std::flush;
    return true;
  };
}

void EndProgress(Streams s) {
  if (&s.err == &std::cerr && ::isatty(STDERR_FILENO)) s.err << '\n';
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ImportArgs {
  std::string file, db, type = "russian";
  bool force = false;
};

int RunImport(const ImportArgs& a, Streams s) {
  const std::string base = BaseOf(a.db);
  const std::uint8_t type = TypeArgument(a.type);
  if (!fs::is_regular_file(a.file)) throw InputError("cannot read " + a.file);
  const auto start = std::chrono::steady_clock::now();
  TImportResult result;
  const auto status =
      ImportPDNAsNewDatabase(a.file, base, type, a.force, result, TerminalProgress(s, "import"));
  EndProgress(s);
  switch (status) {
    case TNewDatabaseStatus::kDone:
      break;
    case TNewDatabaseStatus::kExists:
      throw InputError("database " + base + " already exists (use --force to replace it)");
    case TNewDatabaseStatus::kCannotRead:
      throw InputError("cannot read " + a.file);
    case TNewDatabaseStatus::kCannotCreate:
      throw InputError("cannot create database " + base);
    case TNewDatabaseStatus::kWriteFailed:
      throw InputError("writing database " + base + " failed; nothing was replaced");
  }
  const double seconds = SecondsSince(start);
  s.out << "imported " << result.games << " games, " << result.unreadable << " marked unreadable\n";
  if (result.replaced > 0)
    s.out << "replaced " << result.replaced << " characters missing in the code page by \"?\"\n";
  s.out << "time " << std::fixed << std::setprecision(3) << seconds << " s\n";
  return 0;
}

struct ExportArgs {
  std::string db, out, games;
  bool overwrite = false, italian = false;
  int result_style = 1;
};

int RunExport(const ExportArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  TPdnOptions options;
  options.notation.UseItalPDN = a.italian;
  options.result_style = a.result_style;
  const TExportResult result =
      ExportPDNGames(db, games, a.out, a.overwrite, options, TerminalProgress(s, "export"));
  EndProgress(s);
  if (!result.ok) throw InputError(result.error);
  s.out << "exported " << result.games << " games to " << a.out << '\n';
  if (result.unreadable > 0) s.out << "skipped " << result.unreadable << " unreadable games\n";
  return 0;
}

int RunInfo(const std::string& base, Streams s) {
  TKelvraDB db;
  OpenExisting(base, db);
  s.out << "games " << db.Size() << '\n'
        << "version " << static_cast<int>(db.Version()) << '\n'
        << "players " << db.Players().Count() << '\n'
        << "tournaments " << db.Tournaments().Count() << '\n'
        << "sites " << db.Sites().Count() << '\n';
  return 0;
}

std::string DateText(const TGameDate& d) {
  if (d.Year == 0) return {};
  std::ostringstream text;
  text << std::setfill('0');
  if (d.Month != 0) {
    if (d.Day != 0) text << std::setw(2) << int{d.Day} << '.';
    text << std::setw(2) << int{d.Month} << '.';
  }
  text << std::setw(4) << d.Year;
  return text.str();
}

// Letters of the summary flags: S/s set-up start (s: full number of men),
// V/v variations (V: more than five), C/c comments (C: many), D deleted.
std::string SummaryLetters(std::uint8_t flags) {
  std::string letters;
  if ((flags & 3) == 1) letters += 's';
  if ((flags & 3) == 2) letters += 'S';
  if (flags & 8) letters += 'V';
  if (flags & 4) letters += 'v';
  if (flags & 32) letters += 'C';
  if (flags & 16) letters += 'c';
  if (flags & kFlagDeleted) letters += 'D';
  return letters.empty() ? "-" : letters;
}

struct ListArgs {
  std::string db, games;
  int result_style = 1;
};

int RunList(const ListArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  TCodePageConverter utf8;
  for (int n : ParseGameList(a.games, db.Size())) {
    TQuickGameHeader q;
    if (const TDbStatus read = db.ReadHeader(n, q); !read) throw InputError(DbErrorText(read));
    s.out << n << '\t' << utf8.ToUtf8(q.WhiteName) << '\t' << utf8.ToUtf8(q.BlackName) << '\t'
          << utf8.ToUtf8(q.Tournament) << '\t' << DateText(q.Header.Date) << '\t'
          << ResultText(q.Header.Result, a.result_style) << '\t' << q.Header.GameLength << '\t'
          << SummaryLetters(q.Header.Flags) << '\n';
  }
  return 0;
}

int RunTxt2Pdn(const std::string& file, Streams s) {
  if (!fs::is_regular_file(file)) throw InputError("cannot read " + file);
  if (const io::Status converted = ConvertTextToPDN(file); !converted)
    throw InputError("cannot convert " + file + " to " + file + ".pdn: " + converted.Message());
  s.out << "wrote " << file << ".pdn\n";
  return 0;
}

void AddResultStyle(CLI::App* command, int& style) {
  command->add_option("--result-style", style, "Result texts: 0 \"1-0\", 1 \"2-0\" (default)")
      ->check(CLI::Range(0, 1));
}

}  // namespace

void RegisterDatabaseCommands(CLI::App& app, CommandRegistry& registry) {
  auto import = std::make_shared<ImportArgs>();
  auto* ic = app.add_subcommand("import-pdn", "Create a game database from a PDN file");
  ic->add_option("file", import->file, "PDN file")->required();
  ic->add_option("--db", import->db, "Database base name (BASE.ksd, .ksn, .ksm)")->required();
  ic->add_option("--type", import->type, "Game type of games without a GameType tag");
  ic->add_flag("--force", import->force, "Replace an existing database of that name");
  registry.Add(ic, [import](Streams s) { return RunImport(*import, s); });

  auto exp = std::make_shared<ExportArgs>();
  auto* ec = app.add_subcommand("export-pdn", "Write games of a database to a PDN file");
  ec->add_option("--db", exp->db, "Database base name")->required();
  ec->add_option("--out", exp->out, "PDN file (appended to unless --overwrite)")->required();
  ec->add_option("--games", exp->games, "Games, like 1-10,15 (default: all)");
  ec->add_flag("--overwrite", exp->overwrite, "Replace the PDN file instead of appending");
  ec->add_flag("--italian", exp->italian, "Write the Italian tag names");
  AddResultStyle(ec, exp->result_style);
  registry.Add(ec, [exp](Streams s) { return RunExport(*exp, s); });

  auto info_base = std::make_shared<std::string>();
  auto* dc = app.add_subcommand("db-info", "Game count, version and name-list sizes");
  dc->add_option("base", *info_base, "Database base name")->required();
  registry.Add(dc, [info_base](Streams s) { return RunInfo(*info_base, s); });

  auto list = std::make_shared<ListArgs>();
  auto* lc = app.add_subcommand(
      "db-list",
      "One line per game: number, white, black, tournament, date, result, length, summary "
      "(S/s set-up start, V/v variations, C/c comments, D deleted)");
  lc->add_option("base", list->db, "Database base name")->required();
  lc->add_option("--games", list->games, "Games, like 1-10,15 (default: all)");
  AddResultStyle(lc, list->result_style);
  registry.Add(lc, [list](Streams s) { return RunList(*list, s); });

  auto txt = std::make_shared<std::string>();
  auto* tc = app.add_subcommand("txt2pdn", "Convert a plain text game list to FILE.pdn");
  tc->add_option("file", *txt, "Text file")->required();
  registry.Add(tc, [txt](Streams s) { return RunTxt2Pdn(*txt, s); });
}

}  // namespace kelvra::cli
