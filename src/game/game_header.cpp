// The header record, packed boards, result texts and the header texts of a game.

#include "game/game.h"

#include <array>

#include "io/bytes.h"

namespace kelvra {
namespace {

void Put8(THeaderBytes& b, std::size_t at, std::uint8_t v) {
  b[at] = v;
}
void Put16(THeaderBytes& b, std::size_t at, std::uint16_t v) {
  io::PutLE16(&b[at], v);
}
void Put32(THeaderBytes& b, std::size_t at, std::int32_t v) {
  io::PutLE32(&b[at], static_cast<std::uint32_t>(v));
}
std::uint16_t Get16(const THeaderBytes& b, std::size_t at) {
  return io::GetLE16(&b[at]);
}
std::int32_t Get32(const THeaderBytes& b, std::size_t at) {
  return static_cast<std::int32_t>(io::GetLE32(&b[at]));
}

void PutPlayer(THeaderBytes& b, std::size_t at, const TPlayerInfo& p) {
  Put32(b, at, p.NameIndex);
  Put8(b, at + 4, p.Title);
  Put16(b, at + 6, p.Rating);
  Put8(b, at + 8, p.Country);
}
TPlayerInfo GetPlayer(const THeaderBytes& b, std::size_t at) {
  TPlayerInfo p;
  p.NameIndex = Get32(b, at);
  p.Title = b[at + 4];
  p.Rating = Get16(b, at + 6);
  p.Country = b[at + 8];
  return p;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 1, '0');
  return s;
}

}  // namespace

THeaderBytes EncodeHeader(const TGameHeader& h) {
  THeaderBytes b{};
  PutPlayer(b, 0, h.White);
  PutPlayer(b, 12, h.Black);
  Put32(b, 24, h.AnnotatorIndex);
  Put32(b, 28, h.TournamentIndex);
  Put32(b, 32, h.SiteIndex);
  Put32(b, 36, h.Round);
  Put32(b, 40, h.Subround);
  Put8(b, 44, h.Date.Day);
  Put8(b, 45, h.Date.Month);
  Put16(b, 46, h.Date.Year);
  Put8(b, 48, h.Flags);
  Put32(b, 52, h.ShowFrom);
  Put8(b, 56, h.FirstMove);
  Put8(b, 57, h.TypeOfGame);
  Put8(b, 58, h.Result);
  Put8(b, 59, h.NumerationFrom);
  Put32(b, 60, h.LastMove);
  Put16(b, 64, h.GameLength);
  Put32(b, 68, h.Offset);
  Put32(b, 72, h.Length);
  Put32(b, 76, h.Opening);
  Put32(b, 80, h.Medals);
  Put32(b, 84, h.Crc);
  return b;
}

TGameHeader DecodeHeader(const THeaderBytes& b) {
  TGameHeader h;
  h.White = GetPlayer(b, 0);
  h.Black = GetPlayer(b, 12);
  h.AnnotatorIndex = Get32(b, 24);
  h.TournamentIndex = Get32(b, 28);
  h.SiteIndex = Get32(b, 32);
  h.Round = Get32(b, 36);
  h.Subround = Get32(b, 40);
  h.Date.Day = b[44];
  h.Date.Month = b[45];
  h.Date.Year = Get16(b, 46);
  h.Flags = b[48];
  h.ShowFrom = Get32(b, 52);
  h.FirstMove = b[56];
  h.TypeOfGame = b[57];
  h.Result = b[58];
  h.NumerationFrom = b[59];
  h.LastMove = Get32(b, 60);
  h.GameLength = Get16(b, 64);
  h.Offset = Get32(b, 68);
  h.Length = Get32(b, 72);
  h.Opening = Get32(b, 76);
  h.Medals = Get32(b, 80);
  h.Crc = Get32(b, 84);
  return h;
}

std::string_view ResultText(int code, int style) {
  static constexpr std::array<std::string_view, 6> kStyle0 = {"*",   "1-0",  "=",
                                                              "0-1", "1-0t", "0-1t"};
  static constexpr std::array<std::string_view, 6> kStyle1 = {"*",   "2-0",  "1-1",
                                                              "0-2", "2-0t", "0-2t"};
  if (code < 0 || code > 5) return {};
  return (style == 0 ? kStyle0 : kStyle1)[static_cast<std::size_t>(code)];
}

std::string_view ResultFileText(int code, int style) {
  if (style == 0 && code == kResultDraw) return "1/2-1/2";
  return ResultText(code, style);
}

TPackedBoardNew PackBoard(const TBoard& board) {
  TPackedBoardNew packed{};
  for (int k = 0; k < 24; ++k) {
    const int value = board[3 * k + 1] + 5 * board[3 * k + 2] + 25 * board[3 * k + 3] + 62;
    packed[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value);
  }
  return packed;
}

TBoard UnpackBoard(const TPackedBoardNew& packed) {
  TBoard board;
  for (int k = 0; k < 24; ++k) {
    const int a = packed[static_cast<std::size_t>(k)];
    if (a > 124) continue;
    board[3 * k + 1] = static_cast<std::int8_t>(a % 5 - 2);
    board[3 * k + 2] = static_cast<std::int8_t>((a / 5) % 5 - 2);
    board[3 * k + 3] = static_cast<std::int8_t>(a / 25 - 2);
  }
  return board;
}

TPieceCount CountPieces(const TBoard& board) {
  TPieceCount c;
  for (int s = 1; s <= kMaxSquares; ++s) {
    switch (board[s]) {
      case kWhiteMan:
        ++c.WhiteMen;
        break;
      case kBlackMan:
        ++c.BlackMen;
        break;
      case kWhiteKing:
        ++c.WhiteKings;
        break;
      case kBlackKing:
        ++c.BlackKings;
        break;
      default:
        break;
    }
  }
  c.WhiteTotal = c.WhiteMen + c.WhiteKings;
  c.BlackTotal = c.BlackMen + c.BlackKings;
  c.All = c.WhiteTotal + c.BlackTotal;
  return c;
}

std::string FormatHeaderLine(const TGame& game, bool with_annotator) {
  const TGameHeader& h = game.Header;
  std::string text = game.Tournament;
  if (!game.Site.empty()) text += ", " + game.Site;
  if (h.Round != 0) {
    text += " [" + std::to_string(h.Round);
    if (h.Subround != 0) text += "." + std::to_string(h.Subround);
    text += "]";
  }
  if (h.Date.Year != 0) {
    if (!text.empty()) text += ", ";
    if (h.Date.Month != 0) {
      if (h.Date.Day != 0) text += TwoDigits(h.Date.Day) + ".";
      text += TwoDigits(h.Date.Month) + ".";
    }
    std::string year = std::to_string(h.Date.Year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    text += year;
  }
  if (with_annotator && !game.AnnotatorName.empty()) text += " (" + game.AnnotatorName + ")";
  return text;
}

std::string MoveNumberPrefix(const TGame& game, int half_move, bool with_dots) {
  const int h = half_move + (game.Header.FirstMove == black ? 1 : 0) + game.Header.NumerationFrom;
  const int number = (h + 1) / 2;
  if (h % 2 != 0) return std::to_string(number) + ".";
  if (with_dots) return std::to_string(number) + "...";
  return {};
}

std::string MaskGameNumber(std::string_view tournament) {
  std::string text(tournament);
  const auto at = text.find(", game ");
  if (at == std::string::npos) return text;
  const auto semicolon = text.find(';');
  if (semicolon != std::string::npos && semicolon < at) return text;
  const std::size_t from = at + 7;
  const auto end = text.find(';', from);
  for (std::size_t i = from; i < (end == std::string::npos ? text.size() : end); ++i) text[i] = 'x';
  return text;
}

}  // namespace kelvra
