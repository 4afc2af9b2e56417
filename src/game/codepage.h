#pragma once

// Conversion between UTF-8 and the single-byte code page in which game
// texts are kept (Windows-1251 unless configured otherwise).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvra {

inline constexpr const char* kDefaultCodePage = "CP1251";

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
  // UTF-8 to the code page; every character the code page lacks (and every
  // malformed sequence) becomes "?" and is counted in `replaced`.
  std::string FromUtf8(std::string_view text, std::uint64_t& replaced);
  // The code page to UTF-8; bytes without a character become "?".
  std::string ToUtf8(std::string_view text);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace kelvra
