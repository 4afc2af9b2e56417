// Reading the tag lines of a PDN game.

#include "game/pdn.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "game/fen.h"
#include "game/text.h"

namespace kelvra {
namespace {

using text::kBlanks;
using text::Trim;

using text::Number;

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
  value = Trim(value);
  if (!tag.empty() && tag.back() == '=') tag = Trim(tag.substr(0, tag.size() - 1));
  const std::string name = LowerCp1251(tag);
  TGameHeader& h = game.Header;

  if (name == "event" || name == "dati") {
    if (value != "?") game.Tournament = MaskGameNumber(value);
  } else if (name == "site" || name == "apertura") {
    if (value != "?") game.Site = value;
  } else if (name == "timecontrol") {
    if (value != "?") game.Site += value;
  } else if (name == "white" || name == "bianco" || name == "black" || name == "nero") {
    (state.names++ == 0 ? game.WhiteName : game.BlackName) = value;
  } else if (name == "result" || name == "esito") {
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
  } else if (name == "date" || name == "anno") {
    const char sep = value.find('.') != std::string_view::npos ? '.' : '-';
    const auto a = value.find(sep);
    const auto b = a == std::string_view::npos ? a : value.find(sep, a + 1);
    int f = 0, m = 0, e = 0;
    if (a == std::string_view::npos) {
      e = Number(value);
    } else if (b == std::string_view::npos) {
      f = Number(value.substr(0, a));
    } else {
      f = Number(value.substr(0, a));
      m = Number(value.substr(a + 1, b - a - 1));
      e = Number(value.substr(b + 1));
    }
    int day = e, year = f;
    if (f < 32) {
      day = f;
      year = e;
    }
    h.Date.Month = static_cast<std::uint8_t>(m);
    h.Date.Day = static_cast<std::uint8_t>(day);
    h.Date.Year = static_cast<std::uint16_t>(std::clamp(year, 0, 2100));
  } else if (name == "round") {
    const auto dot = value.find('.');
    if (dot != std::string_view::npos) {
      h.Round = Number(value.substr(0, dot)) & 0xFF;
      h.Subround = Number(value.substr(dot + 1)) & 0xFF;
    } else {
      h.Round = Number(value) & 0xFF;
    }
  } else if (name == "gametype") {
    const std::uint8_t type = GameTypeOfPdnNumber(Number(value.substr(0, value.find(','))));
    if (type != 0) h.TypeOfGame = type;
  } else if (name == "fen" || name == "posizione") {
    const FenPosition fen = ParseFEN(value, h.TypeOfGame);
    game.StartBoard = PackBoard(fen.board);
    h.FirstMove = fen.black_to_move ? black : white;
    state.fen = true;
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
