#include "app/ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/read_file.h"
#include "game/codepage.h"
#include "io/file.h"

namespace kelvra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp == 0) return;  // NUL characters are dropped
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 character at text[i]; advances i. A malformed sequence
// yields U+FFFD for its first byte.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t n = DecodeUtf8(text, i, cp);
  if (n == 0) {
    ++i;
    return kReplacement;
  }
  i += n;
  return cp;
}

std::string Utf16ToUtf8(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;  // a trailing odd byte is dropped
  auto unit = [&](std::size_t k) {
    const auto lo = static_cast<unsigned char>(bytes[2 * k + (little_endian ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * k + (little_endian ? 1 : 0)]);
    return static_cast<char32_t>(lo | hi << 8);
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

std::string Utf8Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf8(text, i));
  return out;
}

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Parses an integer as a hand-edited file may hold it; nothing when it is
// none or out of the range of int.
std::optional<int> ParseInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
      text.front() == '+')
    return std::nullopt;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&out](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf8(text, i);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string DecodeIniBytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf8Clean(bytes.substr(3));
  if (bytes.size() >= 2 && bytes[0] != '\0' && static_cast<unsigned char>(bytes[0]) < 0x80 &&
      bytes[1] == '\0')
    return Utf16ToUtf8(bytes, true);
  if (IsValidUtf8(bytes)) return Utf8Clean(bytes);
  return Utf8Clean(TCodePageConverter(kDefaultCodePage).ToUtf8(bytes));
}

TIniFile TIniFile::FromBytes(std::string_view bytes) {
  const std::string text = DecodeIniBytes(bytes);
  TIniFile ini;
  ini.sections_.push_back({});
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

    const std::string_view trimmed = Trim(line);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      TSection section;
      section.name = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
      section.has_header = true;
      ini.sections_.push_back(std::move(section));
      continue;
    }
    TLine entry;
    const std::size_t eq = trimmed.find('=');
    const bool comment = !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
    if (!comment && eq != std::string_view::npos && !Trim(trimmed.substr(0, eq)).empty()) {
      entry.is_key = true;
      entry.key = std::string(Trim(trimmed.substr(0, eq)));
      entry.value = std::string(Trim(trimmed.substr(eq + 1)));
    } else {
      entry.value = std::string(line);
    }
    ini.sections_.back().lines.push_back(std::move(entry));
  }
  if (ini.sections_.front().lines.empty()) ini.sections_.erase(ini.sections_.begin());
  return ini;
}

std::string TIniFile::ToBytes() const {
  std::string text;
  for (const TSection& section : sections_) {
    if (section.has_header) text += "[" + section.name + "]\r\n";
    for (const TLine& line : section.lines) {
      if (line.is_key)
        text += line.key + "=" + line.value;
      else
        text += line.value;
      text += "\r\n";
    }
  }
  return "\xFF\xFE" + Utf8ToUtf16Le(text);
}

TIniLoadStatus TIniFile::Load(const std::filesystem::path& path) {
  sections_.clear();
  TIniLoadStatus status;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      status.error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return status;
  }
  status.found = true;
  if (!S_ISREG(info.st_mode)) {
    status.error = path.string() + " is not a file";
    return status;
  }
  std::string bytes;
  if (!ReadFileUpTo(path, kMaxIniFileBytes, "configuration file", bytes, status.error))
    return status;
  *this = FromBytes(bytes);
  return status;
}

bool TIniFile::Save(const std::filesystem::path& path, std::string* error) const {
  const std::string bytes = ToBytes();
  // A file the reader would refuse is not written: the old one stays usable.
  if (bytes.size() > kMaxIniFileBytes) {
    if (error)
      *error = "not writing " + path.string() + ": " + std::to_string(bytes.size()) +
               " bytes is more than a configuration file may hold";
    return false;
  }
  const io::Status written = io::WriteFileAtomic(path, bytes);
  if (!written && error) *error = written.Message();
  return written.ok();
}

TIniFile::TLine* TIniFile::FindLine(std::string_view section, std::string_view key) {
  return const_cast<TLine*>(std::as_const(*this).FindLine(section, key));
}

const TIniFile::TLine* TIniFile::FindLine(std::string_view section, std::string_view key) const {
  for (const TSection& s : sections_) {
    if (!s.has_header || !SameName(s.name, section)) continue;
    for (const TLine& line : s.lines)
      if (line.is_key && SameName(line.key, key)) return &line;
  }
  return nullptr;
}

bool TIniFile::HasSection(std::string_view section) const {
  return std::any_of(sections_.begin(), sections_.end(),
                     [&](const TSection& s) { return s.has_header && SameName(s.name, section); });
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return FindLine(section, key) != nullptr;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  if (const TLine* line = FindLine(section, key)) return line->value;
  return std::nullopt;
}

std::string TIniFile::ReadText(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  const TLine* line = FindLine(section, key);
  return line ? line->value : std::string(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const TLine* line = FindLine(section, key);
  if (!line) return fallback;
  return ParseInteger(line->value).value_or(fallback);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

TIniColor TIniFile::ReadColor(std::string_view section, std::string_view key,
                              TIniColor fallback) const {
  const TLine* line = FindLine(section, key);
  if (!line) return fallback;
  const std::optional<int> value = ParseInteger(line->value);
  if (!value || *value < 0 || *value > 0xFFFFFF) return fallback;
  return static_cast<TIniColor>(*value);
}

bool TIniFile::ValidSectionName(std::string_view name) {
  return !name.empty() && Trim(name) == name && !HasLineBreak(name);
}

bool TIniFile::ValidKeyName(std::string_view name) {
  return !name.empty() && Trim(name) == name && !HasLineBreak(name) &&
         name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
         name.front() != '#';
}

bool TIniFile::WriteText(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidSectionName(section) || !ValidKeyName(key)) return false;
  // The value as it will read back: one line, valid UTF-8, no blanks around.
  std::string clean = Utf8Clean(value);
  std::replace_if(
      clean.begin(), clean.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
  clean = std::string(Trim(clean));
  const std::string clean_section = Utf8Clean(section);
  const std::string clean_key = Utf8Clean(key);

  if (TLine* line = FindLine(clean_section, clean_key)) {
    line->value = std::move(clean);
    return true;
  }
  TLine entry{true, clean_key, std::move(clean)};
  for (TSection& s : sections_) {
    if (!s.has_header || !SameName(s.name, clean_section)) continue;
    // After the last key, before the blank lines that part sections.
    auto at = s.lines.end();
    while (at != s.lines.begin() && !std::prev(at)->is_key && Trim(std::prev(at)->value).empty())
      --at;
    s.lines.insert(at, std::move(entry));
    return true;
  }
  if (!sections_.empty()) {
    auto& last = sections_.back().lines;
    if (!last.empty() && (last.back().is_key || !Trim(last.back().value).empty()))
      last.push_back({});
  }
  TSection fresh;
  fresh.name = clean_section;
  fresh.has_header = true;
  fresh.lines.push_back(std::move(entry));
  sections_.push_back(std::move(fresh));
  return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteText(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteText(section, key, value ? "1" : "0");
}

bool TIniFile::WriteColor(std::string_view section, std::string_view key, TIniColor value) {
  return WriteText(section, key, std::to_string(value & 0xFFFFFF));
}

bool TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  for (TSection& s : sections_) {
    if (!s.has_header || !SameName(s.name, section)) continue;
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it)
      if (it->is_key && SameName(it->key, key)) {
        s.lines.erase(it);
        return true;
      }
  }
  return false;
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (const TSection& s : sections_) {
    if (!s.has_header) continue;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, s.name); }))
      names.push_back(s.name);
  }
  return names;
}

std::vector<TIniFile::TKeyValue> TIniFile::Keys(std::string_view section) const {
  std::vector<TKeyValue> keys;
  for (const TSection& s : sections_) {
    if (!s.has_header || !SameName(s.name, section)) continue;
    for (const TLine& line : s.lines)
      if (line.is_key) keys.push_back({line.key, line.value});
  }
  return keys;
}

}  // namespace kelvra
