#include "game/codepage.h"

#include <iconv.h>

#include <algorithm>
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
// writes "?" and skips `skip(position)` input bytes.
template <typename Skip>
std::string Convert(iconv_t cd, std::string_view text, std::uint64_t& replaced, Skip skip) {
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
    out += '?';
    ++replaced;
  }
  return out;
}

}  // namespace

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

std::string TCodePageConverter::FromUtf8(std::string_view text, std::uint64_t& replaced) {
  if (!Open(handles_->from_utf8) || IsAscii(text)) return std::string(text);
  return Convert(handles_->from_utf8, text, replaced, [&](std::size_t pos) {
    const std::size_t n = Utf8Length(text, pos);
    return n == 0 ? std::size_t{1} : n;
  });
}

std::string TCodePageConverter::ToUtf8(std::string_view text) {
  if (!Open(handles_->to_utf8) || IsAscii(text)) return std::string(text);
  std::uint64_t ignored = 0;
  return Convert(handles_->to_utf8, text, ignored, [](std::size_t) { return std::size_t{1}; });
}

}  // namespace kelvra
