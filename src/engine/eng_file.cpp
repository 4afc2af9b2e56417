#include "engine/eng_file.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "io/file.h"

namespace kelvra {

const std::array<std::string_view, kParamCount> kParamNames = {
    "man value",
    "king value (=/100*man)",
    "extension for self",
    "reduction alpha",
    "reduction beta",
    "range alpha self",
    "range alfa opponent",
    "range beta self",
    "range beta opponent",
    "min count draughts for stage",
    "extension for opponent",
    "side balance",
    "side balance extended",
    "EvalFunc compress (mod)",
    "EvFunc squeeze (by avg value)",
    "Kings - mainroad value",
    "Kings - double road value",
    "Kings - triple road value",
    "Endgame - min for draw",
    "EndGame - max for draw",
    "EndGame - use max draughts",
    "Use learning",
};

namespace {

constexpr int kMaskDigits = 16;

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r';
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// A decimal integer that fits T, with an optional sign.
template <typename T>
std::optional<T> ParseDecimal(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseMask(std::string_view token) {
  if (token.empty() || token.size() > kMaskDigits) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
  if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view token) {
  return "\"" + std::string(token) + "\"";
}

// Parses the body of one line after the name; returns an error text or "".
// `params` counts the parameter lines read so far.
std::string ParseLine(std::string_view body, TEvalFuncNew& f, int& params) {
  if (body.front() == '.') {
    if (params >= kParamCount) return "more than 64 parameter lines";
    const auto tokens = Tokens(body.substr(1));
    if (tokens.size() != kStages) return "a parameter line needs 4 values";
    std::array<std::int16_t, kStages> values{};
    for (std::size_t s = 0; s < kStages; ++s) {
      const auto v = ParseDecimal<std::int16_t>(tokens[s]);
      if (!v) return "bad parameter value " + Quoted(tokens[s]);
      values[s] = *v;
    }
    for (std::size_t s = 0; s < kStages; ++s)
      f.Param[s][static_cast<std::size_t>(params)] = values[s];
    ++params;
    return {};
  }
  const auto tokens = Tokens(body);
  if (tokens.size() != 3 + kStages) return "a pattern line needs 3 masks and 4 values";
  TPattern pat;
  std::array<std::uint64_t*, 3> masks = {&pat.B.w, &pat.B.b, &pat.B.k};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto m = ParseMask(tokens[i]);
    if (!m) return "bad mask " + Quoted(tokens[i]) + " (1 to 16 hexadecimal digits)";
    *masks[i] = *m;
  }
  for (std::size_t s = 0; s < kStages; ++s) {
    const auto v = ParseDecimal<std::int32_t>(tokens[3 + s]);
    if (!v) return "bad pattern value " + Quoted(tokens[3 + s]);
    pat.value[s] = *v;
  }
  f.Patt.push_back(pat);
  return {};
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

TEngReadStatus ReadEngine(const std::filesystem::path& path, TEvalFuncNew& f) {
  TEngReadStatus status;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return status;
  status.found = true;
  if (!std::filesystem::is_regular_file(path, ec)) {
    status.error = "not a regular file";
    return status;
  }
  std::string text;
  if (const io::Status read = io::ReadFile(path, text); !read) {
    status.error = read.Message();
    return status;
  }

  f.Patt.clear();
  f.Param = {};
  f.Name.clear();
  int params = 0;
  int line_no = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (line_no == 1) {
      f.Name = std::string(line);
      continue;
    }
    const std::size_t semicolon = line.find(';');
    const std::string_view body = Trimmed(line.substr(0, semicolon));
    if (body.empty()) {
      if (semicolon != std::string_view::npos) continue;  // a comment line
      status.error = "empty line";
    } else {
      status.error = ParseLine(body, f, params);
    }
    if (!status.error.empty()) {
      status.error_line = line_no;
      break;
    }
  }
  if (f.Name.empty()) f.Name = path.stem().string();
  DeriveEvalTables(f);
  return status;
}

std::string EngineFileText(const TEvalFuncNew& f) {
  std::string text = f.Name + "\r\n";
  char buf[64];
  for (const TPattern& pat : f.Patt) {
    std::snprintf(
        buf, sizeof buf, "%016llX %016llX %016llX ", static_cast<unsigned long long>(pat.B.w),
        static_cast<unsigned long long>(pat.B.b), static_cast<unsigned long long>(pat.B.k));
    text += buf;
    for (std::int32_t v : pat.value) text += std::to_string(v) + ' ';
    text += "\r\n";
  }
  for (std::size_t i = 0; i < kParamCount; ++i) {
    text += '.';
    for (std::size_t s = 0; s < kStages; ++s) text += std::to_string(f.Param[s][i]) + ' ';
    text += "; " + std::to_string(i) + '.' + std::string(kParamNames[i]) + "\r\n";
  }
  return text;
}

bool WriteEngine(const std::filesystem::path& path, const TEvalFuncNew& f) {
  return io::WriteFileAtomic(path, EngineFileText(f)).ok();
}

}  // namespace kelvra
