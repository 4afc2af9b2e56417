#include "game/fen.h"

#include <array>
#include <vector>

#include "game/text.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using text::kBlanks;
using text::Trim;

using text::StartsWith;

std::vector<std::string_view> Split(std::string_view text, char delimiter) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(delimiter);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// In English and Pool the first player is called Black: its pieces (internal
// white) are listed under "B" and its turn is written "W" for the other side.
bool ColoursExchanged(std::uint8_t type) {
  return type == kEnglish || type == kPool;
}

// Square index of a FEN item (without its king sign). Alphanumeric names come
// first: 8 x 10 names on the Spantsiretti board, 8 x 8 names otherwise. A
// number is read in the type's numbering (Pool always uses the English
// numbers); for alphanumeric types a number is the index itself.
std::optional<int> FenSquare(std::string_view item, std::uint8_t type) {
  if (!IsValidGameType(type)) return std::nullopt;
  const int n = GameTypeRules[type].Squares;
  if (item.empty() || item.size() > 3) return std::nullopt;
  if (item.find_first_not_of("0123456789") != std::string_view::npos) {
    const std::uint8_t naming = type == kSpantsiretti ? kSpantsiretti : kRussian;
    return SquareFromName(item, naming);
  }
  int number = 0;
  for (char ch : item) number = number * 10 + (ch - '0');
  if (IsAlphanumericType(type, false)) {
    if (number >= 1 && number <= n) return number;
    return std::nullopt;
  }
  return SquareFromName(item, type);
}

// One item of a piece list: an optional "K" for a king, then a square.
struct FenItem {
  std::optional<int> square;
  bool king = false;
};

FenItem ReadItem(std::string_view item, std::uint8_t type) {
  item = Trim(item);
  FenItem result;
  if (StartsWith(item, "K")) {
    result.king = true;
    item.remove_prefix(1);
  }
  result.square = FenSquare(item, type);
  return result;
}

// A range of square numbers such as "31-50" or "K1-5": every number from the
// first to the last, each read as an item of its own. Empty when the item is
// no range.
std::vector<FenItem> ReadRange(std::string_view item, std::uint8_t type) {
  item = Trim(item);
  std::vector<FenItem> items;
  const bool king = StartsWith(item, "K");
  if (king) item.remove_prefix(1);
  const auto dash = item.find('-');
  if (dash == std::string_view::npos) return items;
  auto number = [](std::string_view text) -> int {
    text = Trim(text);
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    int n = 0;
    for (char ch : text) n = n * 10 + (ch - '0');
    return n;
  };
  const int first = number(item.substr(0, dash));
  const int last = number(item.substr(dash + 1));
  if (first < 0 || last < first) return items;
  for (int n = first; n <= last; ++n) {
    FenItem one;
    one.king = king;
    one.square = FenSquare(std::to_string(n), type);
    items.push_back(one);
  }
  return items;
}

// A part of the value after the side: its list letter and the items.
struct FenPart {
  char letter = 0;
  std::string_view items;
};

FenPart ReadPart(std::string_view part) {
  part = Trim(part);
  if (!part.empty() && part.back() == '.') part.remove_suffix(1);
  FenPart result;
  if (part.empty()) return result;
  result.letter = part.front();
  result.items = Trim(part.substr(1));
  return result;
}

}  // namespace

std::string WriteFEN(const TBoard& board, bool black_to_move, std::uint8_t type,
                     const NotationOptions& options) {
  const bool exchanged = ColoursExchanged(type);
  const int n = IsValidGameType(type) ? GameTypeRules[type].Squares : 0;
  auto list = [&](std::int8_t man, std::int8_t king) {
    std::string text;
    for (int s = 1; s <= n; ++s) {
      if (board[s] != man && board[s] != king) continue;
      if (!text.empty()) text += ',';
      if (board[s] == king) text += 'K';
      text += SquareName(s, type, true, options);
    }
    return text;
  };
  std::string fen = options.UseItalPDN ? "[Posizione \"" : "[FEN \"";
  fen += (black_to_move != exchanged) ? "B:" : "W:";
  fen += exchanged ? 'B' : 'W';
  fen += list(kWhiteMan, kWhiteKing);
  fen += exchanged ? ":W" : ":B";
  fen += list(kBlackMan, kBlackKing);
  fen += ".\"]";
  return fen;
}

std::string_view FenValue(std::string_view text) {
  text = Trim(text);
  if (!StartsWith(text, "[")) return text;
  std::string_view tag = Trim(text.substr(1));
  for (std::string_view name : {std::string_view("FEN"), std::string_view("Posizione")}) {
    if (!StartsWith(tag, name)) continue;
    std::string_view rest = Trim(tag.substr(name.size()));
    if (!StartsWith(rest, "\"")) continue;
    rest.remove_prefix(1);
    const auto close = rest.find('"');
    if (close != std::string_view::npos) return Trim(rest.substr(0, close));
    // No closing quote: the value runs to the end of the tag.
    if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
    return Trim(rest);
  }
  return text;
}

// Items are read in every naming the type accepts, whatever the options.
FenPosition ParseFEN(std::string_view text, std::uint8_t type, const NotationOptions& /*options*/) {
  FenPosition position;
  if (!IsValidGameType(type)) return position;
  const std::string_view value = FenValue(text);
  const bool exchanged = ColoursExchanged(type);
  position.black_to_move = StartsWith(value, exchanged ? "W:" : "B:");
  if (value.size() < 2) return position;

  for (std::string_view raw : Split(value.substr(2), ':')) {
    const FenPart part = ReadPart(raw);
    if (part.letter != 'W' && part.letter != 'B') continue;
    const bool white_list = (part.letter == 'W') != exchanged;
    if (part.items.empty()) continue;
    for (std::string_view raw_item : Split(part.items, ',')) {
      std::vector<FenItem> items = ReadRange(raw_item, type);
      if (items.empty()) items.push_back(ReadItem(raw_item, type));
      for (const FenItem& item : items) {
        if (!item.square) continue;
        const std::int8_t code = item.king ? kWhiteKing : kWhiteMan;
        position.board[*item.square] = white_list ? code : static_cast<std::int8_t>(-code);
      }
    }
  }
  return position;
}

std::optional<std::string> CheckFEN(std::string_view value, std::uint8_t type,
                                    const NotationOptions& /*options*/) {
  if (!IsValidGameType(type)) return "bad FEN: unknown game type";
  value = FenValue(value);
  if (value.empty()) return "bad FEN: empty text";
  if (value.size() < 2 || (value[0] != 'W' && value[0] != 'B') || value[1] != ':')
    return "bad FEN: side to move must be W or B followed by ':'";

  std::array<bool, 2> seen_list{};
  std::array<bool, kMaxSquares + 1> seen_square{};
  for (std::string_view raw : Split(value.substr(2), ':')) {
    const FenPart part = ReadPart(raw);
    if (part.letter != 'W' && part.letter != 'B')
      return "bad FEN: unexpected part \"" + std::string(Trim(raw)) + "\"";
    bool& seen = seen_list[part.letter == 'W' ? 0 : 1];
    if (seen) return std::string("bad FEN: two \"") + part.letter + "\" lists";
    seen = true;
    if (part.items.empty()) continue;
    for (std::string_view raw_item : Split(part.items, ',')) {
      const std::string_view written = Trim(raw_item);
      if (written.empty())
        return std::string("bad FEN: empty item in the \"") + part.letter + "\" list";
      std::vector<FenItem> items = ReadRange(written, type);
      if (items.empty()) items.push_back(ReadItem(written, type));
      for (const FenItem& item : items) {
        if (!item.square) return "bad FEN: unknown square \"" + std::string(written) + "\"";
        bool& taken = seen_square[static_cast<std::size_t>(*item.square)];
        if (taken) return "bad FEN: square \"" + std::string(written) + "\" given twice";
        taken = true;
      }
    }
  }
  if (!seen_list[0]) return "bad FEN: missing \"W\" list";
  if (!seen_list[1]) return "bad FEN: missing \"B\" list";
  return std::nullopt;
}

}  // namespace kelvra
