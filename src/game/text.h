#pragma once

// Small helpers for reading texts (FEN, PDN, text game lists).

#include <charconv>
#include <string_view>
#include <system_error>

namespace kelvra::text {

// Blanks that separate words in the texts the program reads.
inline constexpr std::string_view kBlanks = " \t\r\n";

// The text without leading and trailing blanks.
inline std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A whole text (blanks around it allowed, a leading "+" too) as a number; 0
// when it is not one or does not fit.
inline int Number(std::string_view s) {
  s = Trim(s);
  int value = 0;
  const char* first = s.data();
  const char* last = first + s.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return 0;
  return value;
}

}  // namespace kelvra::text
