// Encoding and decoding of game blocks and old index records.

#include <algorithm>
#include <cstring>

#include "db/database.h"
#include "io/bytes.h"

namespace kelvra {
namespace {

constexpr std::size_t kMaxComment = 65535;

void PutString(std::vector<std::uint8_t>& out, const std::string& text) {
  // The stored length has two bytes: a longer comment keeps its first 65535 bytes.
  const std::size_t n = std::min(text.size(), kMaxComment);
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// The 17-byte start position of old blocks: 51 cells packed three to a
// byte; the first cell is unused, the next 50 are the squares 1..50.
TBoard UnpackOldBoard(const std::uint8_t* bytes) {
  std::array<std::int8_t, 51> cells{};
  for (std::size_t k = 0; k < 17; ++k) {
    const int a = bytes[k];
    if (a > 124) continue;
    cells[3 * k] = static_cast<std::int8_t>(a % 5 - 2);
    cells[3 * k + 1] = static_cast<std::int8_t>((a / 5) % 5 - 2);
    cells[3 * k + 2] = static_cast<std::int8_t>(a / 25 - 2);
  }
  TBoard board;
  for (int s = 1; s <= 50; ++s) board[s] = cells[static_cast<std::size_t>(s)];
  return board;
}

}  // namespace

void EncodeGameBlock(const TGame& game, std::vector<std::uint8_t>& out) {
  out.clear();
  if (StartsFromInitialPosition(game)) {
    out.push_back(0);
  } else {
    out.push_back(1);
    out.insert(out.end(), game.StartBoard.begin(), game.StartBoard.end());
  }
  PutString(out, game.CommentsAft[0]);
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
  for (int s = 1; s <= last; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const TMove& m = game.Moves[i];
    const bool notes = m.comm != 0 || !game.CommentsBef[i].empty() || !game.CommentsAft[i].empty();
    const bool short_parent = m.parent >= 0 && m.parent <= 255;
    const std::uint8_t lt = std::min<std::uint8_t>(m.lt, kMaxJumps);
    std::uint8_t flag = 0;
    if (m.main) flag |= 0x80;
    if (m.free) flag |= 0x40;
    if (notes) flag |= 0x20;
    if (short_parent) flag |= 0x10;
    if (lt < 8) flag |= static_cast<std::uint8_t>(0x08 | lt);
    out.push_back(flag);
    if (notes) {
      out.push_back(static_cast<std::uint8_t>(m.comm >> 8));
      out.push_back(static_cast<std::uint8_t>(m.comm));
      PutString(out, game.CommentsBef[i]);
      PutString(out, game.CommentsAft[i]);
    }
    const auto parent = static_cast<std::uint32_t>(m.parent);
    if (short_parent) {
      out.push_back(static_cast<std::uint8_t>(parent));
    } else {
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(parent >> shift));
    }
    if (lt >= 8) out.push_back(lt);
    out.push_back(m.flags);
    const std::size_t squares = lt > 0 ? 2u * lt + 1 : 2u;
    out.insert(out.end(), m.mv.begin(), m.mv.begin() + static_cast<std::ptrdiff_t>(squares));
  }
}

bool DecodeGameBlock(const std::uint8_t* data, std::size_t size, TGame& game, int version) {
  const bool old = version < kDbVersion;
  const std::uint8_t type = game.Header.TypeOfGame;
  const int last = game.Header.LastMove;
  // Every slot takes at least four bytes, so a count the block cannot hold
  // is refused before anything is allocated for it.
  if (last < 0 || last > kMaxSlots + 1 || static_cast<std::size_t>(last) > size / 4) return false;
  const auto slots = static_cast<std::size_t>(last) + 1;
  if (game.Moves.size() < slots) {
    game.Moves.resize(slots);
    game.CommentsBef.resize(slots);
    game.CommentsAft.resize(slots);
  }
  io::ByteReader in(data, size);
  const std::uint8_t start = in.U8();
  if (start == 0) {
    game.StartBoard = PackBoard(InitialPositionOfBoardSize(type));
  } else if (start == 1) {
    if (old && IsValidGameType(type) && GameTypeRules[type].Squares != 72) {
      std::uint8_t packed[17];
      if (!in.Bytes(packed, sizeof packed)) return false;
      game.StartBoard = PackBoard(UnpackOldBoard(packed));
    } else if (!in.Bytes(game.StartBoard.data(), game.StartBoard.size())) {
      return false;
    }
  } else {
    return false;
  }
  game.CommentsAft[0].clear();
  if (!old) in.PrefixedText(game.CommentsAft[0]);
  for (std::size_t i = 1; i < slots && !in.Failed(); ++i) {
    TMove& m = game.Moves[i];
    const std::uint8_t flag = in.U8();
    m.main = (flag & 0x80) != 0;
    m.free = (flag & 0x40) != 0;
    game.CommentsBef[i].clear();
    game.CommentsAft[i].clear();
    m.comm = 0;
    if (flag & 0x20) {
      m.comm = static_cast<std::uint16_t>(in.Big(2));
      in.PrefixedText(game.CommentsBef[i]);
      in.PrefixedText(game.CommentsAft[i]);
    }
    if (flag & 0x10)
      m.parent = in.U8();
    else
      m.parent = static_cast<std::int32_t>(in.Big(old ? 2 : 4));
    m.lt = (flag & 0x08) ? (flag & 0x07) : in.U8();
    if (m.lt > kMaxJumps) return false;
    m.flags = old ? 0 : in.U8();
    m.mv.fill(0);
    in.Bytes(m.mv.data(), m.lt > 0 ? 2u * m.lt + 1 : 2u);
  }
  return !in.Failed();
}

TGameHeader DecodeOldHeader(const std::uint8_t* r) {
  TGameHeader h;
  h.White.NameIndex = static_cast<std::int32_t>(io::GetLE(r + 0, 2));
  h.White.Title = r[2];
  h.White.Rating = static_cast<std::uint16_t>(io::GetLE(r + 4, 2));
  h.White.Country = r[6];
  h.Black.NameIndex = static_cast<std::int32_t>(io::GetLE(r + 8, 2));
  h.Black.Title = r[10];
  h.Black.Rating = static_cast<std::uint16_t>(io::GetLE(r + 12, 2));
  h.Black.Country = r[14];
  h.AnnotatorIndex = static_cast<std::int32_t>(io::GetLE(r + 16, 2));
  h.TournamentIndex = static_cast<std::int32_t>(io::GetLE(r + 18, 2));
  h.SiteIndex = static_cast<std::int32_t>(io::GetLE(r + 20, 2));
  h.Round = r[22];
  h.Subround = r[23];
  h.Date.Day = r[24];
  h.Date.Month = r[25];
  h.Date.Year = static_cast<std::uint16_t>(io::GetLE(r + 26, 2));
  h.Flags = r[28];
  h.ShowFrom = static_cast<std::int32_t>(io::GetLE(r + 30, 2));
  h.FirstMove = r[32];
  h.TypeOfGame = r[33];
  h.Result = r[34];
  h.NumerationFrom = r[35];
  h.LastMove = static_cast<std::int32_t>(io::GetLE(r + 36, 2));
  h.GameLength = r[38];
  h.Offset = static_cast<std::int32_t>(io::GetLE(r + 40, 4));
  h.Length = static_cast<std::int32_t>(io::GetLE(r + 44, 4));
  h.Opening = static_cast<std::int32_t>(io::GetLE(r + 48, 2));
  h.Medals = r[50];
  return h;
}

}  // namespace kelvra
