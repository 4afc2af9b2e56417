#pragma once

// Conversion between UTF-8 and the single-byte code page in which game
// texts are kept (Windows-1251 unless configured otherwise).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvra {

inline constexpr const char* kDefaultCodePage = "CP1251";

// The iconv name ("CP1252") of a code page the game texts may be kept in,
// given as "1252", "cp1252" or "windows-1252": Windows-1250, 1251, 1252,
// 1253, 1254 or 1257. Empty when it is none of them.
std::string CodePageName(std::string_view text);

// An ASCII spelling of a character without its accents and marks ("u" for
// "ü", "L" for "Ł", "ss" for "ß", Cyrillic letters in Latin), used when a
// code page lacks the character; empty when there is none.
std::string_view Transliterate(char32_t code_point);

bool IsAscii(std::string_view text);
// Decodes the UTF-8 sequence starting at text[i] into code_point; returns
// its length, or 0 when it is malformed (overlong, a surrogate, beyond
// U+10FFFF, cut short).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code_point);
// True when the text is well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view text);

// Lower case of a byte of Windows-1251: ASCII and Cyrillic letters.
char LowerCp1251(char ch);
std::string LowerCp1251(std::string_view text);

class TCodePageConverter {
 public:
  explicit TCodePageConverter(const char* code_page = kDefaultCodePage);
  ~TCodePageConverter();
  TCodePageConverter(const TCodePageConverter&) = delete;
  TCodePageConverter& operator=(const TCodePageConverter&) = delete;

  // False when the system knows no such code page.
  bool Valid() const;
  // UTF-8 to the code page. A character the code page lacks is written by
  // its transliteration (counted in `transliterated` when given); one
  // without any (and every malformed sequence) becomes "?" and is counted
  // in `replaced`.
  std::string FromUtf8(std::string_view text, std::uint64_t& replaced,
                       std::uint64_t* transliterated = nullptr);
  // The code page to UTF-8; bytes without a character become "?".
  std::string ToUtf8(std::string_view text);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace kelvra
