// Commands on game databases and PDN files: import-pdn, export-pdn, db-info,
// db-list, txt2pdn.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "cli/cli_util.h"
#include "cli/db_args.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/progress_bar.h"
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

// Progress on stderr (drawn only when it is a terminal); the work stops after
// a SIGINT or SIGTERM either way.
TProgress BarProgress(TProgressBar& bar) {
  return [&bar](std::uint64_t done, std::uint64_t total, int games) {
    if (InterruptRequested()) return false;
    bar.Update(static_cast<double>(done), static_cast<double>(total), games);
    return true;
  };
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The code page of a new database: --codepage, else the configuration key
// CodePage of the program folder, else Windows-1251.
std::string CodePageArgument(const std::string& given) {
  std::string text = given;
  if (text.empty()) {
    TIniFile ini;
    const TIniLoadStatus status = ini.Load(ProgramFolder({}) / "kelvra36.ini");
    if (status.found && status.ok()) text = ini.Find("Main", "CodePage").value_or("");
    if (text.empty()) return kDefaultCodePage;
  }
  const std::string name = CodePageName(text);
  if (name.empty())
    throw InputError("unknown code page \"" + text +
                     "\" (use 1250, 1251, 1252, 1253, 1254 or 1257)");
  return name;
}

// Why the start of the file shows it is no PDN text (binary bytes, or
// neither a tag nor a move), nullopt when it may be one. Only the start is
// read: a PDN file's first game comes there.
std::optional<std::string> NotPdnText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.empty()) return "it is empty";
  for (const char c : head) {
    const auto b = static_cast<unsigned char>(c);
    // Text has no control bytes but tabs, line ends, form feeds and the DOS end mark.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A)
      return "it holds binary bytes";
  }
  static const std::regex kTagOrMove(R"(\[[A-Za-z]|[a-l]?[0-9]{1,2}[-x:][a-l]?[0-9]{1,2})");
  if (!std::regex_search(head, kTagOrMove)) return "it holds no tag and no move";
  return std::nullopt;
}

struct ImportArgs {
  std::string file, db, type = "russian", log, codepage;
  bool force = false;
  bool type_given = false;
};

int RunImport(const ImportArgs& a, Streams s) {
  const std::string base = BaseOf(a.db);
  const std::uint8_t type = TypeArgument(a.type);
  const std::string code_page = CodePageArgument(a.codepage);
  if (!fs::is_regular_file(a.file)) throw InputError("cannot read " + a.file);
  if (const auto why = NotPdnText(a.file)) throw InputError(a.file + " is not a PDN file: " + *why);
  // Every game not read whole gets one line: on stderr, or in the log file.
  std::ofstream log;
  if (!a.log.empty()) {
    log.open(a.log, std::ios::binary | std::ios::trunc);
    if (!log) throw InputError("cannot write " + a.log);
  }
  std::ostream& lines = a.log.empty() ? s.err : log;
  TCodePageConverter utf8(code_page.c_str());
  TProgressBar bar(s, "import", "games");
  const TUnreadReport report = [&](int number, const TGame& game, const TPdnStop& stop) {
    if (a.log.empty()) bar.Clear();
    lines << utf8.ToUtf8(UnreadLine(number, game, stop)) << '\n';
  };
  const auto start = std::chrono::steady_clock::now();
  TImportResult result;
  const auto status = ImportPDNAsNewDatabase(a.file, base, type, a.force, result, BarProgress(bar),
                                             {}, report, code_page);
  bar.Clear();
  if (log.is_open()) {
    log.close();
    if (!log) throw InputError("cannot write " + a.log);
  }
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
    case TNewDatabaseStatus::kCancelled:
      throw Interrupted(
          "import stopped; no database was written" +
          std::string(fs::exists(base + ".ksd") ? ", " + base + " is as it was" : ""));
  }
  const double seconds = SecondsSince(start);
  bar.Finish("imported " + std::to_string(result.games) + " games");
  s.out << "imported " << result.games << " games, " << result.unreadable << " marked unreadable\n";
  if (!a.type_given && result.untyped_unreadable > 0)
    s.err << result.untyped_unreadable << " games without a GameType tag were not read whole as "
          << GameTypeName[type] << "; give their type with --type\n";
  for (const auto& [written, stored] : result.changed_values)
    s.out << "transliterated \"" << written << "\" as \"" << utf8.ToUtf8(stored) << "\"\n";
  if (result.replaced > 0)
    s.out << "replaced " << result.replaced << " characters missing in the code page by \"?\"\n";
  s.out << "time " << std::fixed << std::setprecision(3) << seconds << " s\n";
  return 0;
}

struct ExportArgs {
  std::string db, out, games;
  bool overwrite = false, italian = false, standard = false, utf8 = false;
  int result_style = 1;
};

int RunExport(const ExportArgs& a, Streams s) {
  TKelvraDB db;
  OpenExisting(a.db, db);
  const std::vector<int> games = ParseGameList(a.games, db.Size());
  TPdnOptions options;
  options.notation.UseItalPDN = a.italian;
  options.result_style = a.result_style;
  options.standard = a.standard;
  // With --out - the games go to stdout and the summary to stderr.
  const bool to_stdout = IsStdout(a.out);
  const std::string path = to_stdout ? StdoutTempPath(".pdn") : a.out;
  TProgressBar bar(s, "export", "games");
  const TExportResult result =
      ExportPDNGames(db, games, path, a.overwrite || to_stdout, options, BarProgress(bar),
                     a.utf8 ? DatabaseCodePage(BaseOf(a.db)) : std::string());
  bar.Clear();
  if (!result.ok) throw InputError(result.error);
  if (InterruptRequested())
    throw Interrupted("export stopped after " + std::to_string(result.games) + " games" +
                      (to_stdout ? std::string() : ", which are in " + a.out));
  bar.Finish("exported " + std::to_string(result.games) + " games");
  std::ostream& summary = to_stdout ? s.err : s.out;
  if (to_stdout) CopyToStdout(path, s.out);
  summary << "exported " << result.games << " games to " << (to_stdout ? "stdout" : a.out) << '\n';
  if (result.unreadable > 0) summary << "skipped " << result.unreadable << " unreadable games\n";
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
  TCodePageConverter utf8(DatabaseCodePage(BaseOf(a.db)).c_str());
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
  CLI::Option* type_option = AddTypeOption(
      *ic, import->type, "Game type of games without a GameType tag (default russian)");
  ic->add_flag("--force", import->force, "Replace an existing database of that name");
  ic->add_option("--codepage", import->codepage,
                 "Code page of the database's texts: 1250, 1251 (default), 1252, 1253, 1254, "
                 "1257; the configuration key CodePage gives the default");
  ic->add_option("--log", import->log,
                 "Write the games not read whole to this file instead of stderr");
  registry.Add(ic, [import, type_option](Streams s) {
    import->type_given = type_option->count() > 0;
    return RunImport(*import, s);
  });

  auto exp = std::make_shared<ExportArgs>();
  auto* ec = app.add_subcommand("export-pdn", "Write games of a database to a PDN file");
  ec->add_option("--db", exp->db, "Database base name")->required();
  ec->add_option("--out", exp->out, "PDN file (appended to unless --overwrite); - for stdout")
      ->required();
  ec->add_option("--games", exp->games, "Games, like 1-10,15 (default: all)");
  ec->add_flag("--overwrite", exp->overwrite, "Replace the PDN file instead of appending");
  ec->add_flag("--italian", exp->italian, "Write the Italian tag names");
  ec->add_flag("--utf8", exp->utf8, "Write UTF-8 instead of the database's code page");
  ec->add_flag("--standard", exp->standard,
               "Write the PDN standard's forms: dates YYYY.MM.DD, numbers without leading "
               "zeros, results by game type");
  AddResultStyle(ec, exp->result_style);
  registry.Add(ec, [exp](Streams s) { return RunExport(*exp, s); });

  auto info_base = std::make_shared<std::string>();
  auto* dc = app.add_subcommand("db-info", "Game count, version and name-list sizes");
  AddDatabaseOption(*dc, *info_base);
  registry.Add(dc, [info_base](Streams s) { return RunInfo(*info_base, s); });

  auto list = std::make_shared<ListArgs>();
  auto* lc = app.add_subcommand(
      "db-list", "One line per game: number, players, tournament, date, result, length, marks");
  lc->footer(
      "Columns: number, white, black, tournament, date, result, length, summary marks "
      "(S/s set-up start, V/v variations, C/c comments, D deleted).");
  AddDatabaseOption(*lc, list->db);
  lc->add_option("--games", list->games, "Games, like 1-10,15 (default: all)");
  AddResultStyle(lc, list->result_style);
  registry.Add(lc, [list](Streams s) { return RunList(*list, s); });

  auto txt = std::make_shared<std::string>();
  auto* tc = app.add_subcommand("txt2pdn", "Convert a plain text game list to FILE.pdn");
  tc->add_option("file", *txt, "Text file")->required();
  registry.Add(tc, [txt](Streams s) { return RunTxt2Pdn(*txt, s); });
}

}  // namespace kelvra::cli
