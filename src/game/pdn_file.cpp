// Reading PDN files game by game, and converting plain text game lists to PDN.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "game/pdn.h"
#include "game/text.h"
#include "io/file.h"

namespace kelvra {
namespace {

using text::kBlanks;
using text::Trim;

bool IsTagLine(std::string_view line) {
  line = Trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// True when the last token of a move text is a result ("2-0", "*", ...).
bool EndsWithResult(std::string_view moves) {
  moves = Trim(moves);
  const auto blank = moves.find_last_of(kBlanks);
  const std::string_view last = blank == std::string_view::npos ? moves : moves.substr(blank + 1);
  return !last.empty() && IsResultToken(last);
}

bool IsNameStart(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
         static_cast<unsigned char>(ch) >= 0x80;
}
bool IsNameChar(char ch) {
  return IsNameStart(ch) || (ch >= '0' && ch <= '9') || ch == '_';
}

// End (one past "]") of a tag "[Name "value"]" or "[Name value]" that starts
// at text[at] == '[', or npos when none starts there. The quoted value ends
// at the first quote (not escaped by "\") that only blanks separate from
// "]", so quotes inside a value do not end it early.
std::size_t TagEnd(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i >= n || !IsNameStart(text[i])) return std::string_view::npos;
  while (i < n && IsNameChar(text[i])) ++i;
  const std::size_t name_end = i;
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '=')) ++i;
  if (i >= n || i == name_end) return std::string_view::npos;
  if (text[i] != '"') {
    const auto close = text.find(']', i);
    return close == std::string_view::npos ? close : close + 1;
  }
  for (++i; i < n; ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] != '"') continue;
    std::size_t k = i + 1;
    while (k < n && text[k] == ' ') ++k;
    if (k < n && text[k] == ']') return k + 1;
  }
  return std::string_view::npos;
}

// The rest of a line after a tag is move text only when it could hold a
// move, a result or a comment; anything else (such as a literal "\r" left
// by a bad conversion) is dropped.
bool CouldBeMoveText(std::string_view rest) {
  return rest.find_first_of("0123456789{(*") != std::string_view::npos;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TPdnReader::TPdnReader(const std::string& path, const char* code_page)
    : buffer_(1 << 16), converter_(code_page) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  file_size_ = ec ? 0 : size;
}

TPdnReader::~TPdnReader() {
  if (file_) std::fclose(file_);
}

bool TPdnReader::ReadLine(std::string& line) {
  line.clear();
  line_truncated_ = false;
  bool any = false;
  while (true) {
    if (buf_pos_ == buf_len_) {
      if (eof_ || !file_) break;
      buf_len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      buf_pos_ = 0;
      if (buf_len_ == 0) {
        eof_ = true;
        break;
      }
    }
    any = true;
    const char* start = buffer_.data() + buf_pos_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', buf_len_ - buf_pos_));
    const std::size_t n = nl ? static_cast<std::size_t>(nl - start) : buf_len_ - buf_pos_;
    const std::size_t room = kMaxLine > line.size() ? kMaxLine - line.size() : 0;
    if (n > room) line_truncated_ = true;
    line.append(start, std::min(n, room));
    bytes_read_ += n;
    buf_pos_ += n;
    if (nl) {
      ++buf_pos_;
      ++bytes_read_;
      break;
    }
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Convert(line);
  return true;
}

void TPdnReader::Convert(std::string& line) {
  if (!started_) {
    started_ = true;
    if (line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      line.erase(0, kByteOrderMark.size());
      encoding_ = Encoding::kUtf8;
    }
  }
  if (IsAscii(line)) return;
  if (encoding_ == Encoding::kUndecided)
    encoding_ = IsValidUtf8(line) ? Encoding::kUtf8 : Encoding::kCodePage;
  if (encoding_ != Encoding::kUtf8) return;
  const std::uint64_t before = transliterated_;
  std::string converted = converter_.FromUtf8(line, replaced_, &transliterated_);
  if (transliterated_ != before && changed_.size() < kMaxChangedValues) {
    // Note the quoted values that lost accents, each on its own.
    std::uint64_t ignored = 0, changed = 0;
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
      const auto close = line.find('"', open + 1);
      if (close == std::string::npos) break;
      const std::string value = line.substr(open + 1, close - open - 1);
      changed = 0;
      std::string stored = converter_.FromUtf8(value, ignored, &changed);
      if (changed != 0) changed_.emplace(value, std::move(stored));
      open = line.find('"', close + 1);
    }
  }
  line = std::move(converted);
}

// A game is its tags followed by its move text. Tags are found wherever they
// stand: several on one line, tags and moves on one line, a tag glued to the
// result of the game before. Once the move text has begun, the next tag
// outside a comment starts the next game.
bool TPdnReader::NextGame(TPdnGameText& game) {
  game.tags.clear();
  game.moves.clear();
  game.truncated = false;
  bool in_moves = false;   // the tag block is over
  bool any_moves = false;  // the move text has more than blanks
  int depth = 0;           // open braces of a comment in the move text
  auto end_of_line = [&] {
    if (in_moves && (game.moves.empty() || game.moves.back() != ' ')) {
      if (game.moves.size() < kMaxMoveText)
        game.moves += ' ';
      else
        game.truncated = true;
    }
    have_line_ = ReadLine(line_);
    line_pos_ = 0;
  };
  auto add_moves = [&](std::string_view part) {
    if (game.moves.size() + part.size() + 1 <= kMaxMoveText)
      game.moves += part;
    else
      game.truncated = true;
    if (!any_moves && !Trim(part).empty()) any_moves = true;
  };
  while (true) {
    if (!have_line_) {
      have_line_ = ReadLine(line_);
      line_pos_ = 0;
      if (!have_line_) break;
    }
    const std::string_view line = line_;
    std::size_t pos = line_pos_;
    if (pos >= line.size()) {
      // A blank line after a result ends a game that has no tags after it.
      if (line.empty() && in_moves && any_moves && depth == 0 && EndsWithResult(game.moves)) {
        have_line_ = false;
        return true;
      }
      // A line without tags before the move text ends the tag block.
      if (!in_moves && line.empty()) in_moves = true;
      end_of_line();
      continue;
    }
    if (line_truncated_) game.truncated = true;
    // A line that is one whole tag is no part of a comment: the comment was
    // never closed, and the game must not swallow the next one.
    if (depth > 0 && pos == 0) {
      const std::string_view trimmed = Trim(line);
      if (!trimmed.empty() && trimmed.front() == '[' && TagEnd(trimmed, 0) == trimmed.size())
        depth = 0;
    }
    if (depth > 0) {
      // Inside a comment: everything up to its closing brace is move text.
      std::size_t i = pos;
      for (; i < line.size() && depth > 0; ++i) {
        if (line[i] == '{') ++depth;
        if (line[i] == '}') --depth;
      }
      add_moves(line.substr(pos, i - pos));
      line_pos_ = i;
      continue;
    }
    std::size_t first = pos;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    if (first == line.size()) {
      // A blank line after a result ends a game that has no tags after it.
      if (pos == 0 && in_moves && any_moves && depth == 0 && EndsWithResult(game.moves)) {
        have_line_ = false;
        return true;
      }
      if (pos == 0) in_moves = true;  // a blank line ends the tag block
      if (in_moves) add_moves(line.substr(pos));
      line_pos_ = line.size();
      continue;
    }
    if (line[first] == '[') {
      std::size_t end = TagEnd(line, first);
      // A whole line in brackets that is no tag of that form is still a tag
      // line (of an unknown tag), as it always was.
      if (end == std::string_view::npos && first == line.find_first_not_of(" \t") &&
          IsTagLine(line.substr(first)))
        end = line.find_last_of(']') + 1;
      if (end != std::string_view::npos) {
        if (in_moves) {
          if (any_moves || !game.tags.empty()) {
            line_pos_ = first;  // the next game starts here
            return true;
          }
          in_moves = false;  // blank lines before the first tag of a game
          game.moves.clear();
        }
        game.tags.emplace_back(line.substr(first, end - first));
        const std::size_t next = line.find_first_not_of(" \t", end);
        if (next == std::string_view::npos || line[next] == '[' ||
            CouldBeMoveText(line.substr(next)))
          line_pos_ = next == std::string_view::npos ? line.size() : next;
        else
          line_pos_ = line.size();
        continue;
      }
    }
    // Move text up to the next comment or the next tag.
    in_moves = true;
    std::size_t i = pos;
    while (true) {
      // The nearest brace or bracket, each found by a fast scan.
      const char* base = line.data();
      const auto* brace = static_cast<const char*>(std::memchr(base + i, '{', line.size() - i));
      const auto* bracket = static_cast<const char*>(std::memchr(base + i, '[', line.size() - i));
      if (!brace && !bracket) {
        i = line.size();
        break;
      }
      i = static_cast<std::size_t>(((brace && (!bracket || brace < bracket)) ? brace : bracket) -
                                   base);
      if (line[i] == '{') {
        depth = 1;
        ++i;
        break;
      }
      if (TagEnd(line, i) != std::string_view::npos) break;
      ++i;
    }
    add_moves(line.substr(pos, i - pos));
    line_pos_ = i;
  }
  return !game.tags.empty() || any_moves;
}

// ---------------------------------------------------------------- text lists

namespace {

bool IsLetter(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0xC0 || b == 0xA8 || b == 0xB8;
}

// Control characters to blanks, blanks trimmed and collapsed to one.
std::string Normalize(std::string_view line) {
  std::string out;
  bool blank = false;
  for (char ch : line) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

// The 60 result markers in the order they are looked for; their results:
// 1-24 "1-0", 25-34 "1/2-1/2", 35-58 "0-1", 59 "1-0t", 60 "0-1t".
constexpr std::array<std::string_view, 60> kMarkers = {
    "1-0",
    "1:0",
    "2-0",
    "2:0",
    "3-0",
    "3:0",
    "1-O",
    "1:O",
    "2-O",
    "2:O",
    "3-O",
    "3:O",
    "1 - 0",
    "1 : 0",
    "2 - 0",
    "2 : 0",
    "3 - 0",
    "3 : 0",
    "1 - O",
    "1 : O",
    "2 - O",
    "2 : O",
    "3 - O",
    "3 : O",
    "1/2-1/2",
    "1/2:1/2",
    "1/2 - 1/2",
    "1/2 : 1/2",
    "=",
    "1-1",
    "1 - 1",
    "1:1",
    "1 : 1",
    "\xED\xE8\xF7\xFC\xFF",  // "ничья" in Windows-1251
    "0-1",
    "0:1",
    "0-2",
    "0:2",
    "0-3",
    "0:3",
    "O-1",
    "O:1",
    "O-2",
    "O:2",
    "O-3",
    "O:3",
    "0 - 1",
    "0 : 1",
    "0 - 2",
    "0 : 2",
    "0 - 3",
    "0 : 3",
    "O - 1",
    "O : 1",
    "O - 2",
    "O : 2",
    "O - 3",
    "O : 3",
    "+.-",
    "-.+"};

std::string_view MarkerResult(std::size_t index) {
  if (index < 24) return "1-0";
  if (index < 34) return "1/2-1/2";
  if (index < 58) return "0-1";
  return index == 58 ? "1-0t" : "0-1t";
}

// Place and length of the first marker (in marker order) found in the line.
struct MarkerHit {
  std::size_t at = std::string::npos, length = 0;
  std::string_view result;
};
MarkerHit FindMarker(std::string_view line) {
  for (std::size_t i = 0; i < kMarkers.size(); ++i) {
    const auto at = line.find(kMarkers[i]);
    if (at != std::string_view::npos) return {at, kMarkers[i].size(), MarkerResult(i)};
  }
  return {};
}

bool IsHeaderLine(std::string_view line) {
  const std::string lowered = LowerCp1251(line);
  constexpr std::string_view kMoveChars = "1234567890.-:abcdefghx";
  std::size_t other = 0;
  for (char ch : lowered)
    if (ch != ' ' && kMoveChars.find(ch) == std::string_view::npos) ++other;
  return other * 5 > line.size();
}

bool IsSquarePair(std::string_view w) {
  auto file = [](char c) { return (c >= 'a' && c <= 'h') || (c >= 'A' && c <= 'H'); };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  return w.size() == 4 && file(w[0]) && rank(w[1]) && file(w[2]) && rank(w[3]);
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto end = std::min(text.find(' ', i), text.size());
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

std::string Join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

struct TextGame {
  std::string event, white, black, result = "*";
  std::vector<std::string> moves;
};

void WriteTextGame(const TextGame& g, io::AtomicWriter& out) {
  if (g.moves.empty()) return;
  std::string text;
  text += "[Event \"" + g.event + "\"]\r\n";
  text += "[White \"" + g.white + "\"]\r\n";
  text += "[Black \"" + g.black + "\"]\r\n";
  text += "[Result \"" + g.result + "\"]\r\n\r\n";
  for (const auto& line : g.moves) text += line + "\r\n";
  text += "\r\n";
  static_cast<void>(out.Write(text));  // a failure stays in the writer until Commit
}

// Reads a header line into a new game: result marker, shifted opening, names.
TextGame ParseHeaderLine(std::string line) {
  TextGame g;
  const MarkerHit hit = FindMarker(line);
  if (hit.at != std::string::npos) {
    line.erase(hit.at, hit.length);
    g.result = hit.result;
  }
  std::vector<std::string> words = Words(Normalize(line));
  if (words.size() >= 2) {
    const std::string& w = words[words.size() - 2];
    const std::string& b = words.back();
    auto part = [](const std::string& p) {
      return p == "-" ? std::string("- ") : p.substr(0, 2) + ">" + p.substr(2, 2) + " ";
    };
    if ((w == "-" || IsSquarePair(w)) && (b == "-" || IsSquarePair(b))) {
      g.moves.push_back(part(w) + part(b));
      words.resize(words.size() - 2);
    }
  }
  std::string kept = Join(words, 0, words.size());
  for (char& ch : kept)
    if (!IsLetter(static_cast<unsigned char>(ch)) && ch != '-') ch = ' ';
  kept = Normalize(kept);
  if (const auto dash = kept.find('-'); dash != std::string::npos) {
    g.white = Trim(kept.substr(0, dash));
    g.black = Trim(kept.substr(dash + 1));
  } else {
    words = Words(kept);
    const std::size_t half = words.size() / 2;
    g.white = Join(words, 0, half);
    g.black = Join(words, half, 2 * half);
    if (words.size() % 2 == 1) g.event = words.back();
  }
  return g;
}

}  // namespace

io::Status ConvertTextToPDN(const std::string& text_path) {
  std::FILE* in = std::fopen(text_path.c_str(), "rb");
  if (!in) return io::Status::Error(io::Cause::kOpen, text_path, errno);
  io::AtomicWriter out;
  if (io::Status opened = out.Open(text_path + ".pdn"); !opened) {
    std::fclose(in);
    return opened;
  }
  TCodePageConverter converter;
  std::uint64_t replaced = 0;
  bool decided = false, utf8 = false;
  TextGame game;
  std::string raw;
  char chunk[4096];
  auto handle_line = [&](std::string line) {
    if (!IsAscii(line)) {
      if (!decided) {
        decided = true;
        utf8 = IsValidUtf8(line);
      }
      if (utf8) line = converter.FromUtf8(line, replaced);
    }
    line = Normalize(line);
    if (line.empty()) return;
    if (IsHeaderLine(line)) {
      WriteTextGame(game, out);
      game = ParseHeaderLine(line);
      return;
    }
    const MarkerHit hit = FindMarker(line);
    if (hit.at != std::string::npos) game.result = hit.result;
    for (char& ch : line) {
      if (ch == '\xE0') ch = 'a';
      if (ch == '\xF1') ch = 'c';
      if (ch == '\xE5') ch = 'e';
    }
    game.moves.push_back(line);
  };
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, in)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        handle_line(raw);
        raw.clear();
      } else if (raw.size() < TPdnReader::kMaxLine) {
        raw += chunk[i];
      }
    }
  }
  const bool read_failed = std::ferror(in) != 0;
  const int read_error = errno;
  if (!raw.empty()) handle_line(raw);
  WriteTextGame(game, out);
  std::fclose(in);
  if (read_failed) return io::Status::Error(io::Cause::kRead, text_path, read_error);
  return out.Commit();
}

}  // namespace kelvra
