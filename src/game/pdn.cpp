// Reading PDN: tag lines and move texts.

#include "game/pdn.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "game/fen.h"
#include "game/text.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using text::kBlanks;
using text::Trim;

// PDN numbers of the game types, indexed by type code.
constexpr std::array<int, kGameTypeCount + 1> kPdnNumbers = {0,  25, 21, 26, 23, 22, 20,
                                                             29, 24, 40, 41, 27, 31};

using text::Number;

// ---------------------------------------------------------------- reading moves

// Padded full-notation names of every square of a type, for matching tokens
// in the form the writer uses without formatting any move. The names have
// two characters (a digit or a letter each), so a small table finds them.
class SquareNames {
 public:
  explicit SquareNames(std::uint8_t type, const NotationOptions& options) {
    if (!IsValidGameType(type)) return;
    for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
      const std::string name = SquareName(s, type, false, options);
      const int key = Key(name);
      if (key >= 0)
        table_[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(s);
      else
        others_.emplace_back(name, s);
    }
  }
  int Find(std::string_view name) const {
    const int key = Key(name);
    if (key >= 0) return table_[static_cast<std::size_t>(key)];
    for (const auto& [text, square] : others_)
      if (text == name) return square;
    return 0;
  }

 private:
  static int Code(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return 10 + (ch - 'a');
    return -1;
  }
  static int Key(std::string_view name) {
    if (name.size() != 2) return -1;
    const int a = Code(name[0]), b = Code(name[1]);
    return a < 0 || b < 0 ? -1 : a * 36 + b;
  }
  std::array<std::uint8_t, 36 * 36> table_{};
  std::vector<std::pair<std::string, int>> others_;
};

const SquareNames& NamesOf(std::uint8_t type, const NotationOptions& options) {
  static std::array<std::unique_ptr<SquareNames>, 2 * (kGameTypeCount + 1)> tables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::uint8_t t = 0; t <= kGameTypeCount; ++t)
      for (int chess = 0; chess < 2; ++chess) {
        NotationOptions o;
        o.PoolChessNotation = chess != 0;
        tables[static_cast<std::size_t>(2 * t + chess)] = std::make_unique<SquareNames>(t, o);
      }
  });
  const std::size_t t = IsValidGameType(type) ? type : 0;
  return *tables[2 * t + (options.PoolChessNotation ? 1 : 0)];
}

// Changes the positions of a move from cells to squares or back.
void CellsToSquares(TMove& m, std::uint8_t type) {
  const int used = m.lt ? 2 * m.lt + 1 : 2;
  for (int i = 0; i < used; ++i) {
    auto& v = m.mv[static_cast<std::size_t>(i)];
    v = static_cast<std::uint8_t>(CellToSquare(v, type));
  }
}
void SquaresToCells(TMove& m, std::uint8_t type) {
  const int used = std::min<int>(m.lt ? 2 * m.lt + 1 : 2, static_cast<int>(m.mv.size()));
  for (int i = 0; i < used; ++i) {
    auto& v = m.mv[static_cast<std::size_t>(i)];
    v = static_cast<std::uint8_t>(SquareToCell(v, type));
  }
}

// The notation flags SetNotationFlags gives the move at `index` of a legal
// list (cell positions), worked out for that move alone.
std::uint8_t FlagsOf(const TMoveList& legal, std::size_t index, bool black_to_move,
                     std::uint8_t type, const NotationOptions& options) {
  const TMove& m = legal[index];
  const bool alnum = IsAlphanumericType(type, options.PoolChessNotation);
  std::uint8_t flags = kFlagOnlyFromStart | kFlagOnlyToDest;
  for (std::size_t j = 0; j < legal.size(); ++j) {
    if (j == index) continue;
    const TMove& o = legal[j];
    if (o.Start() == m.Start()) flags &= static_cast<std::uint8_t>(~kFlagOnlyFromStart);
    if (o.Destination() == m.Destination()) {
      flags &= static_cast<std::uint8_t>(~kFlagOnlyToDest);
      if (alnum && SquareColumn(CellToSquare(o.Start(), type), type) ==
                       SquareColumn(CellToSquare(m.Start(), type), type))
        flags |= kFlagFullForm;
    }
  }
  if (black_to_move && legal.size() == 1) flags |= kFlagHidden;
  return flags;
}

// Place of the first "-" or "x" after the first character, or npos.
std::size_t SeparatorOf(std::string_view token) {
  for (std::size_t i = 1; i < token.size(); ++i)
    if (token[i] == '-' || token[i] == 'x') return i;
  return std::string_view::npos;
}

// The legal move a token names, in square positions with its notation
// flags (`move`) and in cell positions (`cells_move`); false when none.
// The form the writer produces (full names, "-" for a plain move, "x" for a
// capture) is the first form tried, so a token in that form is matched by
// its squares on the cell board alone, without formatting any move; every
// other token goes through the general matching, which keeps the order of forms.
bool MatchToken(std::string_view token, const TCellBoard& cells, bool black_to_move,
                std::uint8_t type, const NotationOptions& options, TMoveList& legal, TMove& move,
                TMove& cells_move) {
  const auto sep = SeparatorOf(token);
  if (sep != std::string_view::npos) {
    const SquareNames& names = NamesOf(type, options);
    const int from = names.Find(token.substr(0, sep));
    const int to = names.Find(token.substr(sep + 1));
    if (from && to) {
      const int from_cell = SquareToCell(from, type), to_cell = SquareToCell(to, type);
      const bool capture = token[sep] == 'x';
      GenerateCellMoves(cells, black_to_move, legal, type);
      for (std::size_t i = 0; i < legal.size(); ++i) {
        const TMove& m = legal[i];
        if ((m.lt > 0) != capture || m.Start() != from_cell || m.Destination() != to_cell) continue;
        cells_move = m;
        move = m;
        CellsToSquares(move, type);
        move.flags = FlagsOf(legal, i, black_to_move, type, options);
        return true;
      }
    }
  }
  const auto found =
      MatchMoveText(token, NewBoardToBoard(cells, type), black_to_move, type, options);
  if (!found) return false;
  move = *found;
  cells_move = move;
  SquaresToCells(cells_move, type);
  return true;
}

bool IsMoveNumber(std::string_view token) {
  for (char ch : token)
    if ((ch < '0' || ch > '9') && ch != '.') return false;
  return true;
}

constexpr int kMaxVariationDepth = 200;

class MoveTextParser {
 public:
  MoveTextParser(std::string_view text, TGame& game, const NotationOptions& options)
      : text_(text), game_(game), options_(options), type_(game.Header.TypeOfGame) {}

  bool Parse() {
    ReadShiftedOpening();
    has_child_.assign(game_.Moves.size(), 0);
    ParseLine(0, BoardToNewBoard(UnpackBoard(game_.StartBoard), type_),
              game_.Header.FirstMove == black, 0);
    return !stopped_;
  }

 private:
  static bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  // Comments in braces (nested braces belong to the comment), trimmed and
  // appended to `into` without a separator.
  void ReadComments(std::string& into) {
    while (true) {
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '{') return;
      int depth = 0;
      std::size_t end = pos_;
      for (; end < text_.size(); ++end) {
        if (text_[end] == '{') ++depth;
        if (text_[end] == '}' && --depth == 0) break;
      }
      into += Trim(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = std::min(end + 1, text_.size());
    }
  }

  // A token ends at a blank; parentheses and braces stand on their own.
  std::string_view NextToken() {
    SkipBlanks();
    if (pos_ >= text_.size()) return {};
    if (text_[pos_] == '(' || text_[pos_] == ')') return text_.substr(pos_++, 1);
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '(' &&
           text_[pos_] != ')' && text_[pos_] != '{')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  static bool ShiftToken(std::string_view t) { return t == "-" || (t.size() == 5 && t[2] == '>'); }

  // "c3>d4 f6>e5" (or "-") in front of the moves moves one man of each side.
  void ReadShiftedOpening() {
    const std::size_t saved = pos_;
    const std::string_view w = NextToken();
    const std::string_view b = NextToken();
    if (!ShiftToken(w) || !ShiftToken(b)) {
      pos_ = saved;
      return;
    }
    TBoard board = UnpackBoard(game_.StartBoard);
    auto square = [&](std::string_view name) {
      return SquareFromName(LowerCp1251(name), type_, options_).value_or(0);
    };
    if (w != "-") {
      const int from = square(w.substr(0, 2)), to = square(w.substr(3, 2));
      if (from) board[from] = kEmpty;
      if (to) board[to] = kWhiteMan;
    }
    if (b != "-") {
      const int from = square(b.substr(0, 2)), to = square(b.substr(3, 2));
      if (to) board[to] = kBlackMan;
      if (from && board[from] < 0 && from != to) board[from] = kEmpty;
    }
    game_.StartBoard = PackBoard(board);
  }

  void Stop(int node, std::string_view token) {
    stopped_ = true;
    std::string& comment = game_.CommentsAft[static_cast<std::size_t>(node)];
    comment += "* ";
    comment += token;
    comment += ' ';
    comment += Trim(text_.substr(std::min(pos_, text_.size())));
  }

  // Adds a continuation without asking: the lowest free slot, growing the
  // arrays by one when it is the last one, at most kMaxSlots slots.
  int AddContinuation(const TMove& move, int parent) {
    int k = first_free_;
    const int size = static_cast<int>(game_.Moves.size());
    while (k < size && !game_.Moves[static_cast<std::size_t>(k)].free) ++k;
    if (k >= size - 1) {
      if (size > kMaxSlots) return 0;
      game_.Moves.emplace_back().free = true;
      game_.CommentsBef.emplace_back();
      game_.CommentsAft.emplace_back();
      has_child_.push_back(0);
      k = game_.Header.LastMove + 1;
    }
    first_free_ = k + 1;
    game_.Header.LastMove = std::max(game_.Header.LastMove, k);
    const auto i = static_cast<std::size_t>(k);
    TMove& slot = game_.Moves[i];
    slot = move;
    slot.comm = 0;
    slot.parent = parent;
    slot.main = !has_child_[static_cast<std::size_t>(parent)];
    slot.free = false;
    has_child_[static_cast<std::size_t>(parent)] = 1;
    game_.CommentsBef[i].clear();
    game_.CommentsAft[i].clear();
    return k;
  }

  void ReadGlyphs(int slot) {
    TMove& m = game_.Moves[static_cast<std::size_t>(slot)];
    while (true) {
      const std::size_t saved = pos_;
      const std::string_view token = NextToken();
      if (token.empty() || token[0] != '$') {
        pos_ = saved;
        return;
      }
      switch (Number(token.substr(1))) {
        case 3:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 1);
          break;
        case 1:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 2);
          break;
        case 5:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 3);
          break;
        case 6:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 4);
          break;
        case 2:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 5);
          break;
        case 4:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | 6);
          break;
        case 16:
        case 18:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x10);
          break;
        case 14:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x20);
          break;
        case 10:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x30);
          break;
        case 15:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x40);
          break;
        case 17:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x50);
          break;
        case 13:
          m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) | 0x70);
          break;
        default:
          break;
      }
    }
  }

  // One line from `node`: moves, comments, glyphs and nested variations,
  // until ")" or the end of the text.
  void ParseLine(int node, TCellBoard board, bool black_to_move, int depth) {
    int current = node;
    // Where the latest move of this line was played from, for variations.
    int last_parent = node;
    TCellBoard last_board = board;
    bool last_black = black_to_move;
    std::string pending;
    std::string lowered;
    while (!stopped_) {
      ReadComments(pending);
      const std::string_view written = NextToken();
      std::string_view token = written;
      if (token.empty()) break;
      if (IsMoveNumber(token)) continue;
      if (const auto dot = token.find('.'); dot != std::string_view::npos)
        token.remove_prefix(dot + 1);
      if (token == ")") {
        if (depth > 0) break;
        continue;
      }
      if (token == "(") {
        if (depth >= kMaxVariationDepth) {
          Stop(current, token);
          break;
        }
        ParseLine(last_parent, last_board, last_black, depth + 1);
        continue;
      }
      lowered.assign(token);
      for (char& ch : lowered) ch = LowerCp1251(ch);
      // No result token names a move, so looking for one first changes nothing.
      if (IsResultToken(lowered)) continue;
      bool matched =
          MatchToken(lowered, board, black_to_move, type_, options_, legal_, move_, cells_move_);
      if (!matched) {
        const auto first = lowered.find_first_of("-x:");
        const auto last = lowered.find_last_of("-x:");
        if (first != std::string::npos && first > 0 && last + 1 < lowered.size()) {
          const std::string reduced = lowered.substr(0, first) + "-" + lowered.substr(last + 1);
          matched = MatchToken(reduced, board, black_to_move, type_, options_, legal_, move_,
                               cells_move_);
        }
      }
      const int slot = matched ? AddContinuation(move_, current) : 0;
      if (slot == 0) {
        Stop(current, written);
        break;
      }
      const auto i = static_cast<std::size_t>(slot);
      game_.CommentsBef[i] = std::move(pending);
      pending.clear();
      ReadComments(game_.CommentsAft[i]);
      ReadGlyphs(slot);
      last_parent = current;
      last_board = board;
      last_black = black_to_move;
      MakeCellMove(cells_move_, board, type_);
      black_to_move = !black_to_move;
      current = slot;
    }
    // A comment after the last glyph of a line belongs to its last move.
    if (!pending.empty() && !stopped_)
      game_.CommentsAft[static_cast<std::size_t>(current)] += pending;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  TGame& game_;
  const NotationOptions& options_;
  std::uint8_t type_;
  std::vector<std::uint8_t> has_child_;
  TMoveList legal_;
  TMove move_, cells_move_;
  int first_free_ = 1;
  bool stopped_ = false;
};

}  // namespace

int PdnGameTypeNumber(std::uint8_t type) {
  return IsValidGameType(type) ? kPdnNumbers[type] : 0;
}

std::uint8_t GameTypeOfPdnNumber(int number) {
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
    if (kPdnNumbers[t] == number) return t;
  return 0;
}

bool IsResultToken(std::string_view token) {
  static constexpr std::array<std::string_view, 21> kResults = {
      "*",   "1:0", "1-0",  "2:0",  "2-0",  "1/2:1/2", "1/2-1/2", "1:1",  "1-1",  "0:1", "0-1",
      "0:2", "0-2", "1:0t", "1-0t", "2:0t", "2-0t",    "0:1t",    "0-1t", "0:2t", "0-2t"};
  return std::find(kResults.begin(), kResults.end(), token) != kResults.end();
}

bool ParsePDNMoves(std::string_view text, TGame& game, const NotationOptions& options) {
  if (!IsValidGameType(game.Header.TypeOfGame)) return Trim(text).empty();
  return MoveTextParser(text, game, options).Parse();
}

bool ReadPDNGame(const TPdnGameText& text, std::uint8_t default_type, TGame& game,
                 const NotationOptions& options) {
  ClearGame(game, default_type);
  TPdnTagState state;
  for (const std::string& tag : text.tags) ParsePDNTag(tag, game, state);
  // Ratings named after the colours belong to the player shown in that
  // colour; in English and Pool the first player is shown as Black.
  const bool swapped = game.Header.TypeOfGame == kEnglish || game.Header.TypeOfGame == kPool;
  if (state.white_tag_rating)
    (swapped ? game.Header.Black : game.Header.White).Rating =
        static_cast<std::uint16_t>(*state.white_tag_rating);
  if (state.black_tag_rating)
    (swapped ? game.Header.White : game.Header.Black).Rating =
        static_cast<std::uint16_t>(*state.black_tag_rating);
  if (!state.fen) {
    game.StartBoard = PackBoard(StartPosition(game.Header.TypeOfGame));
    game.Header.FirstMove = white;
  }
  bool complete = ParsePDNMoves(text.moves, game, options) && !text.truncated;
  if (!complete) game.Header.Flags |= kFlagDeleted;
  game.CurMovPos = 0;
  game.CurBoard = UnpackBoard(game.StartBoard);
  game.SideToMove = game.Header.FirstMove == black ? black : white;
  return complete;
}

}  // namespace kelvra
