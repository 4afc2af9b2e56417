#pragma once

// The configuration file: an INI file (sections in square brackets, lines
// key=value) kept whole in memory, changed there and written back in one
// piece.
//
// On disk it is UTF-16 little-endian with a byte-order mark and CR LF line
// ends; in memory every text is UTF-8. Section and key names are compared
// without regard to ASCII letter case. Lines that are neither a section
// header nor key=value (comments, blank lines, junk) are kept as they are, so
// a rewrite loses nothing a user typed.
//
// Reading outside bytes:
//   - "FF FE" starts UTF-16LE, "FE FF" UTF-16BE, "EF BB BF" UTF-8;
//   - without a mark, a file whose first two bytes are an ASCII character
//     and a zero byte is UTF-16LE; any other file is UTF-8 when it is valid
//     UTF-8, else 8-bit Windows-1251 text (a hand-edited file);
//   - a trailing odd byte of UTF-16 text is dropped; unpaired surrogates and
//     malformed UTF-8 become U+FFFD; NUL characters are dropped;
//   - lines end at CR LF, LF or a lone CR;
//   - files over kMaxIniFileBytes are refused.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

inline constexpr std::size_t kMaxIniFileBytes = 1 << 20;

// Outcome of loading a configuration file.
struct TIniLoadStatus {
  bool found = false;  // false: no such file; the object is empty
  std::string error;   // set when the file exists but could not be taken
  bool ok() const { return error.empty(); }
};

// A colour as stored in the configuration: 0x00BBGGRR (red in the low byte).
using TIniColor = std::uint32_t;
constexpr TIniColor IniColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<TIniColor>(red) | static_cast<TIniColor>(green) << 8 |
         static_cast<TIniColor>(blue) << 16;
}

class TIniFile {
 public:
  // One key of a section, in file order.
  struct TKeyValue {
    std::string key;
    std::string value;
  };

  // Parses the bytes of a file (see the top of this header); never fails.
  static TIniFile FromBytes(std::string_view bytes);
  // The file as written to disk: BOM, UTF-16LE, CR LF.
  std::string ToBytes() const;

  // Reads `path` into this object, replacing what it held. A missing file
  // leaves the object empty and is not an error; an unreadable or too large
  // file leaves the object empty and sets the error.
  TIniLoadStatus Load(const std::filesystem::path& path);
  // Writes the file through a temporary name and a rename; false (with
  // `error` set) when that failed, and the old file is then untouched.
  // A file larger than kMaxIniFileBytes is not written, as it could not be
  // read back.
  bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // The value of a key, or nothing when it is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // Typed reads: a missing key yields the default. Integers are decimal with
  // an optional sign (or hexadecimal after "$" or "0x"); a value that is no
  // integer in the range of int also yields the default. A Boolean is any
  // integer, true when nonzero. A colour is an integer 0..0xFFFFFF.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view fallback) const;
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  TIniColor ReadColor(std::string_view section, std::string_view key, TIniColor fallback) const;

  // Writes change the value in place when the key exists, else add the key
  // at the end of its section (a new section goes to the end of the file).
  // False when the section or key name could not be read back: empty, with
  // a line break, a key starting with "[" or ";" or holding "=", a section
  // holding "]". Line breaks inside a value become blanks.
  bool WriteText(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  bool WriteColor(std::string_view section, std::string_view key, TIniColor value);

  // Removes a key; false when it was missing.
  bool DeleteKey(std::string_view section, std::string_view key);

  // The section names in file order (each name once, as first written).
  std::vector<std::string> Sections() const;
  // The keys of a section in file order (all sections of that name).
  std::vector<TKeyValue> Keys(std::string_view section) const;

  static bool ValidSectionName(std::string_view name);
  static bool ValidKeyName(std::string_view name);

 private:
  // A line of a section: a key with its value, or any other line kept as
  // written (`is_key` false, the text in `value`).
  struct TLine {
    bool is_key = false;
    std::string key;
    std::string value;
  };
  struct TSection {
    std::string name;  // empty for the lines before the first header
    bool has_header = false;
    std::vector<TLine> lines;
  };

  TLine* FindLine(std::string_view section, std::string_view key);
  const TLine* FindLine(std::string_view section, std::string_view key) const;

  std::vector<TSection> sections_;
};

// UTF-8 text to UTF-16LE bytes without a mark (malformed input becomes
// U+FFFD), and the decoder of the reader above (from whole file bytes to
// UTF-8).
std::string Utf8ToUtf16Le(std::string_view text);
std::string DecodeIniBytes(std::string_view bytes);

}  // namespace kelvra
