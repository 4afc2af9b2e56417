/*
 * Reads and writes lines of the Hub protocol's version-2 form, and splits early-form lines into
 * words. ParseHubLine walks the text once with a cursor. It takes a command word, then
 * blank-separated arguments, each a bare flag, name=word or name="quoted text". The first fault
 * stops it and records where it happened. FormatHubLine writes a line back out, quoting any value
 * that is not a bare word, and HubWords splits on blanks with no quoting at all.
 */
#include "protocol/hub_line.h"

namespace kelvra {
namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// Names and bare values: printable ASCII without blanks, quotes and "=".
bool WordChar(char c) {
  // Only codes 33..126 pass; the unsigned cast makes bytes from 128 up compare as large values, so
  // the upper bound refuses them.
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 && c != '"' && c != '=';
}

bool NeedsQuotes(std::string_view value) {
  // An empty value written bare would leave "name=" with nothing after it, which ParseHubLine
  // refuses, so it is written as "".
  if (value.empty()) return true;
  for (char c : value)
    if (!WordChar(c)) return true;
  return false;
}

}  // namespace

const std::string* THubLine::Find(std::string_view name) const {
  // Flags are skipped, so a flag cannot shadow a valued argument of the same name; with duplicates
  // the first one wins.
  for (const auto& a : args)
    if (!a.flag && a.name == name) return &a.value;
  return nullptr;
}

bool THubLine::Has(std::string_view name) const {
  for (const auto& a : args)
    if (a.name == name) return true;
  return false;
}

THubLine& THubLine::Add(std::string name, std::string value) {
  args.push_back({std::move(name), std::move(value), false});
  return *this;
}

THubLine& THubLine::AddFlag(std::string name) {
  args.push_back({std::move(name), {}, true});
  return *this;
}

THubParse ParseHubLine(std::string_view text) {
  THubParse r;
  // Resets the line so a caller sees either a line or an error, never both; the column is 1-based
  // (at + 1).
  auto fail = [&r](std::string error, std::size_t at) {
    r.error = std::move(error);
    r.column = at + 1;
    r.line.reset();
    return r;
  };
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // The length is checked after the carriage return is dropped, and the fault is reported at
  // column kMaxHubLine + 1.
  if (text.size() > kMaxHubLine) return fail("line too long", kMaxHubLine);
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && Blank(text[i])) ++i;
  };
  auto word = [&] {
    const std::size_t start = i;
    while (i < n && WordChar(text[i])) ++i;
    return std::string(text.substr(start, i - start));
  };

  skip_blanks();
  if (i == n) return fail("empty line", i);
  THubLine line;
  line.command = word();
  if (line.command.empty()) return fail("a command must start the line", i);
  for (;;) {
    const std::size_t before = i;
    skip_blanks();
    if (i == n) break;
    // The cursor did not move, so the last token ended on a character that is neither blank nor
    // word; in "go a=1=2" the value "1" stops at the second "=" and fails here.
    if (i == before) return fail("a blank must separate the arguments", i);
    THubArg arg;
    arg.name = word();
    if (arg.name.empty()) return fail("an argument name is missing", i);
    // Without "=" the word is a flag; in "name =v", "name" becomes a flag and "=v" then fails as a
    // missing name.
    if (i < n && text[i] == '=') {
      ++i;
      if (i < n && text[i] == '"') {
        const std::size_t open = i++;
        // The value ends at the very next quote: there is no escape, which is why FormatHubLine
        // turns inner quotes into apostrophes.
        const std::size_t close = text.find('"', i);
        if (close == std::string_view::npos) return fail("the quoted value is not closed", open);
        for (std::size_t k = i; k < close; ++k) {
          const auto u = static_cast<unsigned char>(text[k]);
          // Inside quotes blanks and tabs are allowed, but other control characters are refused.
          if (u < 32 && text[k] != '\t') return fail("a control character in a value", k);
        }
        arg.value = std::string(text.substr(i, close - i));
        i = close + 1;
      } else {
        arg.value = word();
        // "name=" followed by a blank or by the line's end.
        if (arg.value.empty()) return fail("a value is missing after \"=\"", i);
      }
    } else {
      arg.flag = true;
    }
    line.args.push_back(std::move(arg));
  }
  r.line = std::move(line);
  return r;
}

std::string FormatHubLine(const THubLine& line) {
  std::string out = line.command;
  for (const auto& a : line.args) {
    out += ' ';
    out += a.name;
    if (a.flag) continue;
    out += '=';
    if (NeedsQuotes(a.value)) {
      // A quote inside a value cannot be written; it becomes an apostrophe.
      out += '"';
      for (char c : a.value) out += c == '"' ? '\'' : c;
      out += '"';
    } else {
      out += a.value;
    }
  }
  return out;
}

std::vector<std::string> HubWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (Blank(text[i]) || text[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < text.size() && !Blank(text[i]) && text[i] != '\r') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace kelvra
