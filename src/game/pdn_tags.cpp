// Reading the tag lines of a PDN game.

#include "game/pdn.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "game/fen.h"
#include "game/text.h"

namespace kelvra {
namespace {

using text::kBlanks;
using text::Trim;

using text::Number;

// A part of a date: its number, 0 when unknown ("??", "?", text).
int DatePart(std::string_view part) {
  return Number(part);
}

// Reads a date in the forms found in files: "2004.10.27", "27.10.2004",
// "2004-10-27", "2004.10.??", "2004.10", "10.2004", "03.07.20", "2004", and a
// range "2004.10.27 - 2004.11.01" (its first day). Every known part is kept;
// two-digit years are 1950..2049; the year is capped at 2100.
TGameDate ReadDate(std::string_view value) {
  value = Trim(value);
  // A range: the first date. The separator of a range has blanks around it
  // or stands after a full date.
  if (const auto blank = value.find_first_of(" \t"); blank != std::string_view::npos)
    value = value.substr(0, blank);
  std::vector<std::string_view> parts;
  const char sep = value.find('.') != std::string_view::npos   ? '.'
                   : value.find('/') != std::string_view::npos ? '/'
                                                               : '-';
  for (std::size_t start = 0; parts.size() < 4;) {
    const auto at = value.find(sep, start);
    parts.push_back(value.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  // "2004-10-27 - 2004-11-01" written without blanks reads as more parts;
  // the first three are the date.
  if (parts.size() > 3) parts.resize(3);
  int year = 0, month = 0, day = 0;
  auto is_year = [](std::string_view p) {
    return Trim(p).size() == 4 && Trim(p).find_first_not_of("0123456789") == std::string_view::npos;
  };
  const bool year_first = is_year(parts.front()) || (!is_year(parts.back()) && parts.size() < 3 &&
                                                     DatePart(parts.front()) >= 32);
  if (parts.size() == 1) {
    year = DatePart(parts[0]);
  } else if (year_first) {
    year = DatePart(parts[0]);
    month = DatePart(parts[1]);
    if (parts.size() == 3) day = DatePart(parts[2]);
  } else if (parts.size() == 2) {
    month = DatePart(parts[0]);
    year = DatePart(parts[1]);
  } else {
    day = DatePart(parts[0]);
    month = DatePart(parts[1]);
    year = DatePart(parts[2]);
    // Year first with a two-digit year ("20.07.03") cannot be told apart;
    // a first part that cannot be a day is the year.
    if (day >= 32 && year < 32) std::swap(day, year);
  }
  if (year > 0 && year < 100 && !is_year(parts.size() == 1 ? parts[0] : parts.back()))
    year += year < 50 ? 2000 : 1900;
  TGameDate date;
  date.Year = static_cast<std::uint16_t>(std::clamp(year, 0, 2100));
  date.Month = static_cast<std::uint8_t>(month >= 1 && month <= 12 ? month : 0);
  date.Day = static_cast<std::uint8_t>(day >= 1 && day <= 31 ? day : 0);
  return date;
}

// A quoted value with the escapes "\"" and "\\" undone.
std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\'))
      ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

void ParsePDNTag(std::string_view line, TGame& game, TPdnTagState& state) {
  line = Trim(line);
  if (line.size() < 2) return;
  std::string_view tag, value;
  const auto quote = line.find('"');
  if (quote != std::string_view::npos) {
    tag = line.substr(1, quote - 1);
    const auto last = line.rfind('"');
    value = last > quote ? line.substr(quote + 1, last - quote - 1) : std::string_view{};
  } else {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return;
    tag = line.substr(1, blank - 1);
    value = line.substr(blank + 1, line.size() - blank - 2);
  }
  tag = Trim(tag);
  const std::string unescaped = Unescape(Trim(value));
  value = unescaped;
  if (!tag.empty() && tag.back() == '=') tag = Trim(tag.substr(0, tag.size() - 1));
  const std::string name = LowerCp1251(tag);
  TGameHeader& h = game.Header;

  // The Italian names read as their English counterparts; the writer's own
  // "Dati", "Localita", "Turno", "Anno" and "Esito" among them. Tags the
  // record has no field for (TimeControl, Apertura, ...) are dropped.
  if (name == "event" || name == "evento" || name == "dati") {
    if (value != "?") game.Tournament = MaskGameNumber(value);
  } else if (name == "site" || name == "luogo" || name == "localita") {
    if (value != "?") game.Site = value;
  } else if (name == "white" || name == "bianco" || name == "black" || name == "nero") {
    (state.names++ == 0 ? game.WhiteName : game.BlackName) = value;
  } else if (name == "result" || name == "esito" || name == "risultato") {
    static const std::array<std::pair<std::string_view, std::uint8_t>, 36> kResults = {{
        {"1:0", 1},   {"1-0", 1},   {"2:0", 1},       {"2-0", 1},       {"1 : 0", 1},
        {"1 - 0", 1}, {"2 : 0", 1}, {"2 - 0", 1},     {"1/2:1/2", 2},   {"1/2-1/2", 2},
        {"1:1", 2},   {"1-1", 2},   {"1/2 : 1/2", 2}, {"1/2 - 1/2", 2}, {"1 : 1", 2},
        {"1 - 1", 2}, {"0:1", 3},   {"0-1", 3},       {"0:2", 3},       {"0-2", 3},
        {"0 : 1", 3}, {"0 - 1", 3}, {"0 : 2", 3},     {"0 - 2", 3},     {"1:0t", 4},
        {"1-0t", 4},  {"2:0t", 4},  {"2-0t", 4},      {"0:1t", 5},      {"0-1t", 5},
        {"0:2t", 5},  {"0-2t", 5},  {"", 0},          {"", 0},          {"", 0},
        {"", 0},
    }};
    std::uint8_t code = 0;
    for (const auto& [text, c] : kResults)
      if (!text.empty() && text == value) {
        code = c;
        break;
      }
    state.result_text = value;
    if (state.termination && code == 1) code = 4;
    if (state.termination && code == 3) code = 5;
    h.Result = code;
  } else if (name == "termination") {
    if (value != "normal") state.termination = true;
  } else if (name == "day") {
    h.Date.Day = static_cast<std::uint8_t>(Number(value));
  } else if (name == "month") {
    h.Date.Month = static_cast<std::uint8_t>(Number(value));
  } else if (name == "year") {
    h.Date.Year = static_cast<std::uint16_t>(std::clamp(Number(value), 0, 2100));
  } else if (name == "date" || name == "anno" || name == "data") {
    h.Date = ReadDate(value);
  } else if (name == "round" || name == "turno") {
    const auto dot = value.find('.');
    if (dot != std::string_view::npos) {
      h.Round = Number(value.substr(0, dot)) & 0xFF;
      h.Subround = Number(value.substr(dot + 1)) & 0xFF;
    } else {
      h.Round = Number(value) & 0xFF;
    }
  } else if (name == "gametype") {
    const std::uint8_t type = GameTypeOfPdnNumber(Number(value.substr(0, value.find(','))));
    if (type != 0) {
      h.TypeOfGame = type;
      state.game_type = true;
    }
  } else if (name == "fen" || name == "posizione") {
    // Read by ReadPDNGame once the game type is known.
    state.fen = std::string(value);
  } else if (name == "elo1") {
    h.White.Rating = static_cast<std::uint16_t>(std::clamp(Number(value), 0, 65535));
  } else if (name == "elo2") {
    h.Black.Rating = static_cast<std::uint16_t>(std::clamp(Number(value), 0, 65535));
  } else if (name == "whiteelo" || name == "whiterating") {
    state.white_tag_rating = std::clamp(Number(value), 0, 65535);
  } else if (name == "blackelo" || name == "blackrating") {
    state.black_tag_rating = std::clamp(Number(value), 0, 65535);
  }
}

}  // namespace kelvra
