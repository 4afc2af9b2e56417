#pragma once

// PDN: writing a game, reading tag lines and move texts, and reading a PDN
// file game by game without holding more than one game in memory.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/codepage.h"
#include "game/game.h"
#include "game/notation.h"
#include "io/status.h"

namespace kelvra {

struct TPdnOptions {
  NotationOptions notation;  // notation.UseItalPDN selects the Italian tag names
  int result_style = 1;      // 0 "1-0; 1/2-1/2", 1 "2-0; 1-1"
  // The forms of the PDN standard instead of the program's own: dates
  // "YYYY.MM.DD" with "??" for unknown parts, numbers without leading zeros,
  // "2-0", "1-1", "0-2" on the 10 x 10 and 12 x 12 boards and "1-0",
  // "1/2-1/2", "0-1" on the others (a loss on time as that result with a
  // Termination tag), the tag name "SetUp".
  bool standard = false;
};

// PDN game type number of a type code (0 for none) and the reverse (0 when unknown).
int PdnGameTypeNumber(std::uint8_t type);
std::uint8_t GameTypeOfPdnNumber(int number);

// The game as PDN text: tag lines, an empty line, the wrapped move text and
// an empty line; lines end with CR LF.
std::string ExportGamePDN(const TGame& game, const TPdnOptions& options = {});

// What the tags of one game have said so far.
struct TPdnTagState {
  int names = 0;                                          // player tags seen
  bool termination = false;                               // a Termination tag other than "normal"
  std::optional<std::string> fen;                         // the value of a FEN tag
  bool game_type = false;                                 // a known GameType tag was read
  std::string result_text;                                // the value of the Result tag
  std::optional<int> white_tag_rating, black_tag_rating;  // WhiteElo/WhiteRating, Black...
};

void ParsePDNTag(std::string_view line, TGame& game, TPdnTagState& state);

// Where and why reading a move text stopped.
struct TPdnStop {
  int half_move = 0;   // half-moves from the start to the token, counting it (1 = first)
  std::string text;    // the token that could not be read
  std::string reason;  // "no legal move", "text after the result", ...
};

// Reads the move text into the tree of a game whose header, start board and
// first side are set. Returns false when the text was not read to its end;
// then `stop` (when given) says where and why. The unread rest is kept in
// the comment after the last move read as "* " + text.
// A token equal to `result_tag` that names no move ends the game like a
// result (final scores of match play such as "4-6").
bool ParsePDNMoves(std::string_view text, TGame& game, const NotationOptions& options = {},
                   TPdnStop* stop = nullptr, std::string_view result_tag = {});

// Unread text is written into PDN as a comment that starts with this mark
// (braces and "&" in it escaped), so that reading the file again marks the
// game as unread again.
inline constexpr std::string_view kUnreadMark = "unread: ";
std::string EscapeUnread(std::string_view text);
std::string UnescapeUnread(std::string_view text);
// The node whose comment holds the unread text of a game marked deleted
// ("* " in its comment after), or -1.
int UnreadNode(const TGame& game);
// Where and why reading stopped, told again from the unread text of a game.
std::optional<TPdnStop> DiagnoseUnread(const TGame& game, const NotationOptions& options = {});
// "no legal move 4... 1x12" for a stop in a game.
std::string DescribeStop(const TGame& game, const TPdnStop& stop);

// Square of a number in the standard numbering of the 8 x 8 types that are
// written with letters: 1 = b8 ... 4 = h8, 29 = a1 ... 32 = g1.
int StandardNumberSquare(int number);

// True for "1-0", "2:0", "1/2-1/2", "*" and the other result tokens.
bool IsResultToken(std::string_view token);

// One game of a PDN file as read: its tag lines and its move text.
struct TPdnGameText {
  std::vector<std::string> tags;
  std::string moves;
  bool truncated = false;  // a line or the move text was cut at the size limit
};

// Builds a game from its text: ClearGame with the default type, the tags, the
// start position, the moves. Sets the deleted mark when the moves were not
// read to their end. Returns false in that case.
bool ReadPDNGame(const TPdnGameText& text, std::uint8_t default_type, TGame& game,
                 const NotationOptions& options = {}, TPdnStop* stop = nullptr);

// Reads a PDN file one game at a time. Lines longer than the line limit and
// move texts longer than the game limit are cut (the game is then marked
// truncated), so memory stays bounded whatever the input. UTF-8 files are
// converted to the code page, decided by the first line with non-ASCII bytes
// (or a byte-order mark).
class TPdnReader {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr std::size_t kMaxMoveText = 16 << 20;
  static constexpr std::size_t kMaxChangedValues = 10000;

  explicit TPdnReader(const std::string& path, const char* code_page = kDefaultCodePage);
  ~TPdnReader();
  TPdnReader(const TPdnReader&) = delete;
  TPdnReader& operator=(const TPdnReader&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t FileSize() const { return file_size_; }
  // Bytes consumed so far, each line counted with its length + 2.
  std::uint64_t BytesRead() const { return bytes_read_; }
  // Characters of a UTF-8 file that the code page lacks and that have no
  // transliteration (they became "?").
  std::uint64_t Replaced() const { return replaced_; }
  // Characters written by their transliteration, and the tag values they
  // changed (UTF-8 as written, code page as read), each value once.
  std::uint64_t Transliterated() const { return transliterated_; }
  const std::set<std::pair<std::string, std::string>>& ChangedValues() const { return changed_; }
  // False at the end of the file.
  bool NextGame(TPdnGameText& game);

 private:
  bool ReadLine(std::string& line);
  void Convert(std::string& line);

  std::FILE* file_ = nullptr;
  std::uint64_t file_size_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t replaced_ = 0;
  std::uint64_t transliterated_ = 0;
  std::set<std::pair<std::string, std::string>> changed_;
  std::vector<char> buffer_;
  std::size_t buf_pos_ = 0, buf_len_ = 0;
  bool eof_ = false;
  bool line_truncated_ = false;
  enum class Encoding { kUndecided, kUtf8, kCodePage } encoding_ = Encoding::kUndecided;
  TCodePageConverter converter_;
  std::string line_;          // the line being split into tags and moves
  std::size_t line_pos_ = 0;  // what of it is not used yet
  bool have_line_ = false;
  bool started_ = false;
};

// Converts a plain text list of games into PDN: writes text_path + ".pdn"
// (through a temporary file). The error names the file that could not be
// read or written.
io::Status ConvertTextToPDN(const std::string& text_path);

}  // namespace kelvra
