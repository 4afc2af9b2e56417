#pragma once

// The language table: 320 numbered texts of the program's windows and
// messages, with built-in English defaults that a language file replaces.
//
// Texts are 8-bit strings in memory: the defaults are Windows-1251 (all but
// entry 191 are plain ASCII), texts read from a file are in the file's code
// page. They are converted at the display boundary.
//
// Language file "Languages/<name>.txt", one entry per line:
//
//   [N] "text" ;default
//
// Lines end at LF, CR LF or a lone CR. A line is trimmed of blanks and
// control characters at both ends; it counts only when it starts with "[",
// the characters up to the first "]" are a decimal N in 1..320, and the
// text between the line's first and second double quote is not empty.
// Anything after the second quote is ignored.
// Other lines are skipped; a later line for the same N wins.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

inline constexpr int kLanguageEntries = 320;
// Language files larger than this are refused (a full file is about 10 KB).
inline constexpr std::size_t kMaxLanguageFileBytes = 1 << 20;

// Built-in texts, index 1..320 (index 0 is empty); 314..320 are empty.
extern const std::array<std::string_view, kLanguageEntries + 1> kLanguageDefaults;

class TLanguageTable {
 public:
  // Every entry holds its default.
  TLanguageTable();

  // The current text of entry n (1..320); empty for other numbers.
  const std::string& Text(int n) const;
  static std::string_view Default(int n);
  // Sets entry n; false for a number outside 1..320.
  bool SetText(int n, std::string_view text);
  // Puts the defaults back into every entry.
  void Reset();

 private:
  std::array<std::string, kLanguageEntries + 1> texts_;
};

// Outcome of reading a language file.
struct TLanguageReadStatus {
  bool found = false;  // false: no such file, the table is unchanged
  int accepted = 0;    // lines that replaced an entry
  std::string error;   // the file exists but could not be read; table unchanged
  bool ok() const { return error.empty(); }
};

// The "Languages" folder of a program folder.
std::filesystem::path LanguageFolder(const std::filesystem::path& program_folder);

// Applies the lines of a language file's bytes to the table; returns the
// number of lines taken.
int ApplyLanguageText(std::string_view bytes, TLanguageTable& table);

// Reads folder/<name>.txt into the table. A missing file changes nothing
// and is not an error. A name that is empty or holds a path separator names
// no file in the folder and is treated as missing.
TLanguageReadStatus ReadLanguage(const std::filesystem::path& folder, std::string_view name,
                                 TLanguageTable& table);

// The canonical text of a language file for the table: one CR LF line
// `[N] "text" ;default` per entry 1..320, an empty text replaced by the
// default, entries still empty left out.
std::string LanguageFileText(const TLanguageTable& table);

// The language names of a folder: every regular file "*.txt" (extension in
// any letter case) whose name does not start with ".", without the
// extension, sorted.
std::vector<std::string> LanguageNames(const std::filesystem::path& folder);

// Outcome of rewriting the language files of a folder.
struct TLanguageRewrite {
  std::vector<std::string> rewritten;  // file names, in the order done
  std::vector<std::string> errors;     // one line per file left as it was
  bool ok() const { return errors.empty(); }
};

// Rewrites every language file of the folder (see LanguageNames) into its
// canonical form, each written atomically. Each file is rewritten from the
// defaults and its own lines only, so one file's texts never leak into the
// next. A file that cannot be read or written is left untouched and
// reported. The table ends holding the defaults with the last file's texts.
TLanguageRewrite RewriteLanguageFiles(const std::filesystem::path& folder, TLanguageTable& table);

// Texts composed from the table.

// The main window's stop button: "STOP!" (44) while the engine thinks,
// else "Start!" (309).
std::string StopButtonText(const TLanguageTable& table, bool engine_thinking);
// The "Time" menu's game-time items: 3 + entry 43, then 5, 10, 30, 60 + 27.
std::vector<std::string> GameTimeMenuTexts(const TLanguageTable& table);
// The "Time" menu's move-time items: 1, 3, 5, 10, 15, 30 + entry 53.
std::vector<std::string> MoveTimeMenuTexts(const TLanguageTable& table);
// The database window's import items: entry 103 + " PDN" and + " TXT".
std::vector<std::string> ImportMenuTexts(const TLanguageTable& table);
// Titles of the database list's columns 2 to 5: names (120), tournament
// (76; "Moves list" 195 while the moves are listed there), date (121),
// result (122).
std::vector<std::string> DatabaseColumnTitles(const TLanguageTable& table, bool moves_list);
// The twelve game-type names in type-code order.
std::vector<std::string> GameTypeListTexts(const TLanguageTable& table);
// The two lists of the "Match games" window: exact / without captions, and
// complete / partial length.
std::vector<std::string> MatchMethodTexts(const TLanguageTable& table);
std::vector<std::string> MatchLengthTexts(const TLanguageTable& table);

}  // namespace kelvra
