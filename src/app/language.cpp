#include "app/language.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "app/read_file.h"
#include "io/file.h"

namespace kelvra {

const std::array<std::string_view, kLanguageEntries + 1> kLanguageDefaults = {
    "",
    "Game",
    "New",
    "Game information",
    "Setup position",
    "Type",
    "Russian",
    "English",
    "Brazilian",
    "Pool",
    "Italian",
    "International",
    "Exit",
    "Save game (as new)",
    "Replace game",
    "Load previous game",
    "Load next game",
    "View",
    "Board",
    "Reversed",
    "Small",
    "Average",
    "Large",
    "Font",
    "Time",
    "Analysis/view mode",
    "Play mode",
    "minutes/game",
    "Set time",
    "Play",
    "Compute!",
    "Coach",
    "Game analysis",
    "Options",
    "Connect to electronic draughts board",
    "Connect to Internet game server",
    "Engine settings",
    "Database",
    "Go to database",
    "Quick search",
    "Help",
    "About",
    "Extended analysis",
    "minutes/game",
    "STOP!",
    "Done",
    "Analysis",
    "Tree",
    "New game",
    "Search",
    "Internet game",
    "Clear",
    "Start position",
    "sec/move",
    "Error: no free place",
    "Black win!",
    "White win!",
    "White",
    "Black",
    "New Game",
    "Depth",
    "sec",
    "Error",
    "Lost by time!",
    "Speed",
    "White moves",
    "Black moves",
    "Don't analyse",
    "Size",
    "Comment move",
    "Before move",
    "Delete line after move",
    "Promote line",
    "Rating",
    "Title",
    "Country",
    "Tournament",
    "Round",
    "Site",
    "Annotator",
    "Result",
    "Year",
    "Month",
    "Day",
    "Cancel",
    "To move:",
    "First move",
    "Database not opened.",
    "Port:",
    "Move comment",
    "Engine",
    "Book",
    "Use book moves",
    "Browse",
    "Memory usage (MB)",
    "Analysis for",
    "Analyse variations",
    "Insert variations",
    "Select move",
    "New move",
    "New variation",
    "Replace",
    "Open database",
    "Import",
    "CleanUp database",
    "Close database window",
    "New search",
    "Reset",
    "Level",
    "Load",
    "Save",
    "Delete",
    "Edit header",
    "Copy",
    "Export",
    "Tools",
    "Sort games list",
    "Game not saved. Save?",
    "Build tree",
    "Make tournaments list",
    "Names",
    "Date",
    "Res",
    "Players",
    "Ignore colors",
    "Moves",
    "Comments",
    "Variations",
    "Position",
    "White moves",
    "Black moves",
    "Start",
    "Reversed",
    "Spanish",
    "User Name",
    "found ",
    "Sound",
    "Tournament mode",
    "Not enough memory!",
    "Interface",
    "Notation",
    "Short (cd4; 4-8)",
    "Full (c3-d4; 04-08)",
    "Take-char",
    "Replace game No ",
    " with the current one?",
    "Clear all comments",
    "Czech",
    "Draw",
    "Highlight last move",
    "Offer draw",
    "Export diagram",
    "Select all",
    "Deselect all",
    "Check database",
    "Match games",
    "Headers",
    "Set",
    "Select colors",
    "Add diagram",
    "Men",
    "Kings",
    "Dark squares color",
    "Light squares color",
    "Default",
    "Deleted",
    "Title",
    "Insert static diagrams",
    "Include tournament names",
    "Always load Russian games as Pool",
    "Merge databases",
    "Game Panel colors",
    "Main line",
    "Second line",
    "Third line",
    "Comments",
    "Add variation",
    "by White Player",
    "by Black Player",
    "by Year and Tournament",
    "Tournaments",
    "Methods",
    "Exact match",
    "w/o captions",
    "Complete length",
    "Partial length",
    "Fast",
    "Create!",
    "Save",
    "Show only more than",
    "Don't show blanks",
    "\xF1"
    "ount",
    "Open Book/Tree",
    "games",
    "Show board coordinates",
    "Moves list",
    "Frisian",
    "Spantsiretti (8*10)",
    "Canadian",
    "Board quality",
    "Autoplay position",
    "Blind play",
    "Append",
    "Options for:",
    "Maximum moves",
    "Minimum draughts",
    "Clear existing statistics",
    "Add on click",
    "Import from text",
    "Import",
    "Not found Ballots database",
    "2-move",
    "Full",
    "New (ballot)",
    "After move",
    "Delete selected games (physically)",
    "Scroll to",
    "To game #",
    "Home",
    "End",
    "Page Up",
    "Page Down",
    "Load in new window",
    "Window",
    "New",
    "Close",
    "Load Endgame databases in memory",
    "Grandmaster",
    "Master",
    "Candidate",
    "Level A",
    "Level B",
    "Level C",
    "Use Italian Tags in PDN",
    "Book level",
    "Best",
    "Good",
    "Normal",
    "Export game",
    "Player",
    "Paste FEN From Clipboard",
    "for",
    "moves (0=all)",
    "Search for draws",
    "Thai",
    "Repair Database headers",
    "Remove comments",
    "Style",
    "Last line in-line",
    "Auto capture",
    "Show Pool board in Jamaican style",
    "Not enough memory. Please increase learn memory!",
    "Ask to save game changes",
    "Timeout messages",
    "Self-learning",
    "Use learning base",
    "Moves range",
    "Only initial position",
    "Combination:",
    "draughts>=",
    "Material",
    "W Men",
    "B Men",
    "W Kings",
    "B Kings",
    "Uncommented",
    "General",
    "Extra short (d4; 8)",
    "Show in extra short notation",
    "Do not show in extra short notation",
    "Notation composer mode",
    "Mark as Viewing start",
    "Show initial position",
    "The Game is not deleted. Delete?",
    "The Game is already deleted. Undelete?",
    "No game loaded from database.",
    "Remove variations",
    "Export Main Line to *.GIF",
    "Show Log",
    "Edit Engine",
    "Close database",
    "Transliterate names",
    "Edit tables",
    "Quick",
    "Full",
    "Quick settings",
    "Notation: Chess",
    "Board: White bottom",
    "Endgame database folder (ED)",
    "Engine threads count:",
    "Hash",
    "ED",
    "Learn",
    "Auto",
    "Initial position",
    "Save to database",
    "Up",
    "Down",
    "Length",
    "Number the games",
    "Starting with",
    "Select",
    "Clipboard (text)",
    "Clipboard (FEN)",
    "Clipboard (notation)",
    "Clipboard (BMP)",
    "Create new database?",
    "Cannot open the database.",
    "Backup database",
    "Start!",
    "Clear position",
    "Edit current position",
    "Maximum move:",
    "Minimum draughts:",
    "",
    "",
    "",
    "",
    "",
    "",
    "",  // 314..320
};

namespace {

bool IsTrimmed(char ch) {
  return static_cast<unsigned char>(ch) <= ' ';
}

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && IsTrimmed(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsTrimmed(line.back())) line.remove_suffix(1);
  return line;
}

// The entry number and text of a language file line, or n = 0 when the line
// does not count.
struct TLangLine {
  int n = 0;
  std::string_view text;
};

TLangLine ParseLine(std::string_view raw) {
  const std::string_view line = TrimLine(raw);
  if (line.empty() || line.front() != '[') return {};
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return {};
  const std::string_view digits = line.substr(1, close - 1);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  int n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (n < 1 || n > kLanguageEntries) return {};
  const std::size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const std::size_t end = line.find('"', open + 1);
  if (end == std::string_view::npos || end == open + 1) return {};
  return {n, line.substr(open + 1, end - open - 1)};
}

bool NameHasExtension(const std::string& name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) {
                      return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                    });
}

// The language files of a folder, sorted by name: regular files "*.txt"
// (extension in any letter case) whose name does not start with ".".
std::vector<std::filesystem::path> LanguageFiles(const std::filesystem::path& folder,
                                                 std::error_code& ec) {
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string file = it->path().filename().string();
    std::error_code type_ec;
    if (file.size() > 4 && file.front() != '.' && it->is_regular_file(type_ec) &&
        NameHasExtension(file, ".txt"))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TLanguageTable::TLanguageTable() {
  Reset();
}

const std::string& TLanguageTable::Text(int n) const {
  return n >= 1 && n <= kLanguageEntries ? texts_[static_cast<std::size_t>(n)] : texts_[0];
}

std::string_view TLanguageTable::Default(int n) {
  return n >= 1 && n <= kLanguageEntries ? kLanguageDefaults[static_cast<std::size_t>(n)]
                                         : std::string_view();
}

bool TLanguageTable::SetText(int n, std::string_view text) {
  if (n < 1 || n > kLanguageEntries) return false;
  texts_[static_cast<std::size_t>(n)] = std::string(text);
  return true;
}

void TLanguageTable::Reset() {
  for (std::size_t n = 0; n < texts_.size(); ++n) texts_[n] = std::string(kLanguageDefaults[n]);
}

std::filesystem::path LanguageFolder(const std::filesystem::path& program_folder) {
  return program_folder / "Languages";
}

int ApplyLanguageText(std::string_view bytes, TLanguageTable& table) {
  int accepted = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    const TLangLine line = ParseLine(bytes.substr(pos, end - pos));
    pos = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    if (line.n == 0) continue;
    table.SetText(line.n, line.text);
    ++accepted;
  }
  return accepted;
}

TLanguageReadStatus ReadLanguage(const std::filesystem::path& folder, std::string_view name,
                                 TLanguageTable& table) {
  TLanguageReadStatus status;
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return status;
  const std::filesystem::path path = folder / (std::string(name) + ".txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (std::filesystem::exists(path, ec)) {
      status.found = true;
      status.error = path.string() + " is not a file";
    }
    return status;
  }
  status.found = true;
  std::string bytes;
  if (!ReadFileUpTo(path, kMaxLanguageFileBytes, "language file", bytes, status.error))
    return status;
  status.accepted = ApplyLanguageText(bytes, table);
  return status;
}

std::string LanguageFileText(const TLanguageTable& table) {
  std::string text;
  for (int n = 1; n <= kLanguageEntries; ++n) {
    std::string_view entry = table.Text(n);
    if (entry.empty()) entry = TLanguageTable::Default(n);
    if (entry.empty()) continue;
    text += "[" + std::to_string(n) + "] \"";
    text += entry;
    text += "\" ;";
    text += TLanguageTable::Default(n);
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> LanguageNames(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const std::filesystem::path& path : LanguageFiles(folder, ec)) {
    const std::string file = path.filename().string();
    names.push_back(file.substr(0, file.size() - 4));
  }
  return names;
}

TLanguageRewrite RewriteLanguageFiles(const std::filesystem::path& folder, TLanguageTable& table) {
  TLanguageRewrite result;
  std::error_code ec;
  const std::vector<std::filesystem::path> files = LanguageFiles(folder, ec);
  if (ec) result.errors.push_back("cannot list " + folder.string() + ": " + ec.message());
  for (const std::filesystem::path& path : files) {
    table.Reset();
    std::string bytes, error;
    if (!ReadFileUpTo(path, kMaxLanguageFileBytes, "language file", bytes, error)) {
      result.errors.push_back(error);
      continue;
    }
    ApplyLanguageText(bytes, table);
    if (const io::Status written = io::WriteFileAtomic(path, LanguageFileText(table)); !written) {
      result.errors.push_back(written.Message());
      continue;
    }
    result.rewritten.push_back(path.filename().string());
  }
  return result;
}

std::string StopButtonText(const TLanguageTable& table, bool engine_thinking) {
  return table.Text(engine_thinking ? 44 : 309);
}

std::vector<std::string> GameTimeMenuTexts(const TLanguageTable& table) {
  std::vector<std::string> items{"3 " + table.Text(43)};
  for (const char* minutes : {"5 ", "10 ", "30 ", "60 "}) items.push_back(minutes + table.Text(27));
  return items;
}

std::vector<std::string> MoveTimeMenuTexts(const TLanguageTable& table) {
  std::vector<std::string> items;
  for (const char* seconds : {"1 ", "3 ", "5 ", "10 ", "15 ", "30 "})
    items.push_back(seconds + table.Text(53));
  return items;
}

std::vector<std::string> ImportMenuTexts(const TLanguageTable& table) {
  return {table.Text(103) + " PDN", table.Text(103) + " TXT"};
}

std::vector<std::string> DatabaseColumnTitles(const TLanguageTable& table, bool moves_list) {
  return {table.Text(120), table.Text(moves_list ? 195 : 76), table.Text(121), table.Text(122)};
}

std::vector<std::string> GameTypeListTexts(const TLanguageTable& table) {
  std::vector<std::string> items;
  for (int n : {6, 7, 8, 9, 10, 11, 147, 133, 196, 197, 198, 244}) items.push_back(table.Text(n));
  return items;
}

std::vector<std::string> MatchMethodTexts(const TLanguageTable& table) {
  return {table.Text(182), table.Text(183)};
}

std::vector<std::string> MatchLengthTexts(const TLanguageTable& table) {
  return {table.Text(184), table.Text(185)};
}

}  // namespace kelvra
