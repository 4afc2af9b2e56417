#include "game/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace kelvra {

struct TCodePageConverter::Handles {
  iconv_t from_utf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
};

namespace {

bool Open(iconv_t cd) {
  return cd != reinterpret_cast<iconv_t>(-1);
}

// Length of the UTF-8 sequence starting at text[i], 0 when it is malformed.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  return DecodeUtf8(text, i, cp);
}

// Runs iconv over the whole input; on a character it cannot convert it
// writes `instead(position)` ("?" when that is empty, counted in
// `replaced`) and skips `skip(position)` input bytes.
template <typename Skip, typename Instead>
std::string Convert(iconv_t cd, std::string_view text, std::uint64_t& replaced, Skip skip,
                    Instead instead) {
  std::string out;
  out.reserve(text.size() + 8);
  char buffer[1024];
  auto* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: an unconvertible or cut-off character.
    const std::size_t pos = text.size() - in_left;
    const std::size_t n = std::min(in_left, std::max<std::size_t>(1, skip(pos)));
    in += n;
    in_left -= n;
    const std::string_view other = instead(pos);
    if (other.empty()) {
      out += '?';
      ++replaced;
    } else {
      out += other;
    }
  }
  return out;
}

// ASCII spellings of U+00C0..U+017F (Latin-1 letters and Latin Extended-A),
// "" where there is none.
constexpr std::array<std::string_view, 0x180 - 0xC0> kLatin = {
    // C0
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "AE",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    // D0
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "TH",
    "ss",
    // E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // F0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // 100
    "A",
    "a",
    "A",
    "a",
    "A",
    "a",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "D",
    "d",
    // 110
    "D",
    "d",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "G",
    "g",
    "G",
    "g",
    // 120
    "G",
    "g",
    "G",
    "g",
    "H",
    "h",
    "H",
    "h",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    // 130
    "I",
    "i",
    "IJ",
    "ij",
    "J",
    "j",
    "K",
    "k",
    "k",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    // 140
    "l",
    "L",
    "l",
    "N",
    "n",
    "N",
    "n",
    "N",
    "n",
    "n",
    "N",
    "n",
    "O",
    "o",
    "O",
    "o",
    // 150
    "O",
    "o",
    "OE",
    "oe",
    "R",
    "r",
    "R",
    "r",
    "R",
    "r",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    // 160
    "S",
    "s",
    "T",
    "t",
    "T",
    "t",
    "T",
    "t",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    // 170
    "U",
    "u",
    "U",
    "u",
    "W",
    "w",
    "Y",
    "y",
    "Y",
    "Z",
    "z",
    "Z",
    "z",
    "Z",
    "z",
    "s",
};

// Russian letters U+0410..U+044F in Latin, and Ё/ё.
constexpr std::array<std::string_view, 64> kCyrillic = {
    "A", "B", "V", "G", "D", "E",  "Zh", "Z",  "I",  "Y",    "K", "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "Kh", "Ts", "Ch", "Sh", "Shch", "",  "Y", "",  "E", "Yu", "Ya",
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya",
};

}  // namespace

std::string CodePageName(std::string_view text) {
  std::string lowered;
  for (char ch : text) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (std::string_view prefix : {"windows-", "windows", "cp"})
    if (lowered.rfind(prefix, 0) == 0) {
      lowered.erase(0, prefix.size());
      break;
    }
  for (std::string_view page : {"1250", "1251", "1252", "1253", "1254", "1257"})
    if (lowered == page) return "CP" + lowered;
  return {};
}

std::string_view Transliterate(char32_t cp) {
  if (cp >= 0xC0 && cp < 0x180) return kLatin[cp - 0xC0];
  if (cp >= 0x410 && cp <= 0x44F) return kCyrillic[cp - 0x410];
  if (cp == 0x401) return "Yo";
  if (cp == 0x451) return "yo";
  switch (cp) {
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x0218:
      return "S";
    case 0x0219:
      return "s";
    case 0x021A:
      return "T";
    case 0x021B:
      return "t";
    default:
      return {};
  }
}

std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    code_point = b0;
    return 1;
  }
  std::size_t n = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code_point = cp;
  return n;
}

bool IsAscii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char LowerCp1251(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0xC0 && b <= 0xDF) return static_cast<char>(b + 32);  // А..Я
  if (b == 0xA8) return static_cast<char>(0xB8);                 // Ё
  return ch;
}

std::string LowerCp1251(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = LowerCp1251(ch);
  return out;
}

TCodePageConverter::TCodePageConverter(const char* code_page)
    : handles_(std::make_unique<Handles>()) {
  handles_->from_utf8 = iconv_open(code_page, "UTF-8");
  handles_->to_utf8 = iconv_open("UTF-8", code_page);
}

TCodePageConverter::~TCodePageConverter() {
  if (Open(handles_->from_utf8)) iconv_close(handles_->from_utf8);
  if (Open(handles_->to_utf8)) iconv_close(handles_->to_utf8);
}

bool TCodePageConverter::Valid() const {
  return Open(handles_->from_utf8) && Open(handles_->to_utf8);
}

std::string TCodePageConverter::FromUtf8(std::string_view text, std::uint64_t& replaced,
                                         std::uint64_t* transliterated) {
  if (!Open(handles_->from_utf8) || IsAscii(text)) return std::string(text);
  return Convert(
      handles_->from_utf8, text, replaced,
      [&](std::size_t pos) {
        const std::size_t n = Utf8Length(text, pos);
        return n == 0 ? std::size_t{1} : n;
      },
      [&](std::size_t pos) {
        char32_t cp = 0;
        if (DecodeUtf8(text, pos, cp) == 0) return std::string_view{};
        const std::string_view latin = Transliterate(cp);
        if (!latin.empty() && transliterated) ++*transliterated;
        return latin;
      });
}

std::string TCodePageConverter::ToUtf8(std::string_view text) {
  if (!Open(handles_->to_utf8) || IsAscii(text)) return std::string(text);
  std::uint64_t ignored = 0;
  return Convert(
      handles_->to_utf8, text, ignored, [](std::size_t) { return std::size_t{1}; },
      [](std::size_t) { return std::string_view{}; });
}

}  // namespace kelvra
