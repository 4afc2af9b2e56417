// Reading PDN: tag lines and move texts.

#include "game/pdn.h"

#include <algorithm>
#include <array>
#include <cctype>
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
// `legal` then holds the legal moves of the position when `listed` is set.
bool MatchToken(std::string_view token, const TCellBoard& cells, bool black_to_move,
                std::uint8_t type, const NotationOptions& options, TMoveList& legal, TMove& move,
                TMove& cells_move, bool& listed) {
  listed = false;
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
        listed = true;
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

// A final score such as "4-6" or "1-9" from match play: digits, "-" or
// ":", digits (halves written "1/2" allowed).
bool IsScoreToken(std::string_view token) {
  const auto sep = token.find_first_of("-:");
  if (sep == std::string_view::npos || sep == 0 || sep + 1 >= token.size()) return false;
  auto score = [](std::string_view part) {
    return part.find_first_not_of("0123456789/") == std::string_view::npos &&
           part.find_first_of("0123456789") != std::string_view::npos;
  };
  return score(token.substr(0, sep)) && score(token.substr(sep + 1));
}

// Move signs written after a move ("32-28!?"), by the sign codes of the record.
int MoveSignOf(std::string_view suffix) {
  static constexpr std::array<std::string_view, 7> kSigns = {"", "!!", "!", "!?", "?!", "?", "??"};
  for (std::size_t i = 1; i < kSigns.size(); ++i)
    if (kSigns[i] == suffix) return static_cast<int>(i);
  return 0;
}

// Types whose own names are letters but whose PDN files may number the 32
// squares from Black's side: 1 = b8, 4 = h8, 29 = a1, 32 = g1.
bool ReadsStandardNumbers(std::uint8_t type) {
  return type == kRussian || type == kBrazilian || type == kCzech;
}

// A token in those numbers ("22-18", "9x18x27") written with the letter
// names; other tokens are returned unchanged.
std::string LettersForNumbers(std::string_view token, std::uint8_t type,
                              const NotationOptions& options) {
  if (token.empty() || token.find_first_not_of("0123456789-x:") != std::string_view::npos ||
      token[0] < '0' || token[0] > '9')
    return std::string(token);
  std::string out;
  std::size_t i = 0;
  while (i < token.size()) {
    if (token[i] < '0' || token[i] > '9') {
      out += token[i++];
      continue;
    }
    int n = 0;
    std::size_t digits = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9' && digits < 3) {
      n = n * 10 + (token[i++] - '0');
      ++digits;
    }
    if (n < 1 || n > 32) return std::string(token);
    out += SquareName(StandardNumberSquare(n), type, false, options);
  }
  return out;
}

class MoveTextParser {
 public:
  MoveTextParser(std::string_view text, TGame& game, const NotationOptions& options, TPdnStop* stop,
                 int half_move, std::string_view result_tag = {})
      : text_(text),
        game_(game),
        options_(options),
        type_(game.Header.TypeOfGame),
        stop_(stop),
        first_half_move_(half_move),
        result_tag_(result_tag) {}

  bool Parse() {
    ReadShiftedOpening();
    has_child_.assign(game_.Moves.size(), 0);
    ParseLine(0, BoardToNewBoard(UnpackBoard(game_.StartBoard), type_),
              game_.Header.FirstMove == black, 0, first_half_move_);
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

  // Keeps the unread rest of the text as "* " + text in the comment after
  // the node where reading stopped; a result read before it stays in front
  // so that the reason can be told again from the comment alone.
  void Stop(int node, std::string_view token, int half_move, std::string_view reason,
            std::string_view result = {}) {
    stopped_ = true;
    std::string& comment = game_.CommentsAft[static_cast<std::size_t>(node)];
    comment += "* ";
    if (!result.empty()) {
      comment += result;
      comment += ' ';
    }
    comment += token;
    comment += ' ';
    comment += Trim(text_.substr(std::min(pos_, text_.size())));
    if (stop_) *stop_ = {half_move, std::string(token), std::string(reason)};
  }

  // A comment written by the writer for text it could not read ("unread:
  // ...") marks the game as not read to its end again, and takes back the
  // form the record keeps.
  bool MarkUnread(int node, int half_move) {
    std::string& comment = game_.CommentsAft[static_cast<std::size_t>(node)];
    if (comment.size() < kUnreadMark.size()) return false;
    const auto at = comment.find(kUnreadMark);
    if (at == std::string::npos) return false;
    const std::string rest = UnescapeUnread(Trim(comment.substr(at + kUnreadMark.size())));
    comment.erase(at);
    comment += "* ";
    comment += rest;
    stopped_ = true;
    if (stop_) *stop_ = {half_move, {}, {}};
    return true;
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

  // The next token with a separator written apart from its squares ("1- 6",
  // "19x 28") joined again.
  std::string_view NextMoveToken(std::string& joined) {
    std::string_view token = NextToken();
    if (token.size() < 2) return token;
    const char last = token.back();
    if (last != '-' && last != 'x' && last != ':') return token;
    const std::size_t saved = pos_;
    const std::string_view next = NextToken();
    if (next.empty() ||
        !((next[0] >= '0' && next[0] <= '9') || (next[0] >= 'a' && next[0] <= 'h') ||
          (next[0] >= 'A' && next[0] <= 'H'))) {
      pos_ = saved;
      return token;
    }
    joined.assign(token);
    joined += next;
    return joined;
  }

  // The token as the move matcher reads it: the move number in front and a
  // move sign behind cut off, lower case, numbers of the letter types turned
  // into names (by Match). `sign` receives the move sign (0 for none).
  void Prepare(std::string_view token, std::string& lowered, int& sign) const {
    if (const auto dot = token.find('.'); dot != std::string_view::npos)
      token.remove_prefix(dot + 1);
    sign = 0;
    if (!token.empty() && (token.back() == '!' || token.back() == '?')) {
      std::size_t mark = token.size() - 1;
      while (mark > 0 && (token[mark - 1] == '!' || token[mark - 1] == '?')) --mark;
      sign = MoveSignOf(token.substr(mark));
      token = token.substr(0, mark);
    }
    lowered.assign(token);
    for (char& ch : lowered) ch = LowerCp1251(ch);
  }

  // Matches a prepared token: as written, then reduced to its first and
  // last square.
  bool Match(const std::string& token, const TCellBoard& board, bool black_to_move) {
    if (ReadsStandardNumbers(type_)) converted_ = LettersForNumbers(token, type_, options_);
    const std::string& lowered = ReadsStandardNumbers(type_) ? converted_ : token;
    if (MatchToken(lowered, board, black_to_move, type_, options_, legal_, move_, cells_move_,
                   listed_))
      return true;
    const auto first = lowered.find_first_of("-x:");
    const auto last = lowered.find_last_of("-x:");
    if (first == std::string::npos || first == 0 || last + 1 >= lowered.size()) return false;
    const std::string reduced = lowered.substr(0, first) + "-" + lowered.substr(last + 1);
    return MatchToken(reduced, board, black_to_move, type_, options_, legal_, move_, cells_move_,
                      listed_);
  }

  // How many moves of the rest of the current line can be played from the
  // position (the line's variations skipped), at most `limit`.
  int LegalMovesAhead(TCellBoard board, bool black_to_move, int limit) {
    const std::size_t saved = pos_;
    const TMove saved_move = move_, saved_cells = cells_move_;
    std::string ignored, joined, lowered;
    int count = 0, nested = 0, sign = 0;
    while (count < limit) {
      ReadComments(ignored);
      const std::string_view token = NextMoveToken(joined);
      if (token.empty()) break;
      if (token == "(") {
        ++nested;
        continue;
      }
      if (token == ")") {
        if (nested-- == 0) break;
        continue;
      }
      if (nested > 0 || IsMoveNumber(token) || token[0] == '$') continue;
      Prepare(token, lowered, sign);
      if (lowered.empty() || IsResultToken(lowered)) continue;
      if (!Match(lowered, board, black_to_move)) break;
      MakeCellMove(cells_move_, board, type_);
      black_to_move = !black_to_move;
      ++count;
    }
    pos_ = saved;
    move_ = saved_move;
    cells_move_ = saved_cells;
    return count;
  }

  // A capture written by its start and end only may fit several routes that
  // take different men. The route kept is the one after which the rest of
  // the line stays legal longest (the first one on a tie).
  void ChooseRoute(std::string_view token, const TCellBoard& board, bool black_to_move) {
    if (cells_move_.lt == 0) return;
    if (std::count_if(token.begin(), token.end(),
                      [](char ch) { return ch == '-' || ch == 'x' || ch == ':'; }) > 1)
      return;
    // Most captures have one route: look for a second one before making any.
    if (!listed_) GenerateCellMoves(board, black_to_move, legal_, type_);
    listed_ = false;
    int same = 0;
    for (const TMove& m : legal_)
      same += m.lt > 0 && m.Start() == cells_move_.Start() &&
              m.Destination() == cells_move_.Destination();
    if (same < 2) return;
    const TMoveList all = legal_;
    std::vector<std::size_t> routes;
    std::vector<TCellBoard> results;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const TMove& m = all[i];
      if (m.lt == 0 || m.Start() != cells_move_.Start() ||
          m.Destination() != cells_move_.Destination())
        continue;
      TCellBoard after = board;
      MakeCellMove(m, after, type_);
      if (std::find(results.begin(), results.end(), after) != results.end()) continue;
      results.push_back(after);
      routes.push_back(i);
    }
    if (routes.size() < 2) return;
    constexpr int kLimit = 1000;
    int best = -1;
    std::size_t best_route = routes.front();
    for (std::size_t r = 0; r < routes.size(); ++r) {
      const int ahead = LegalMovesAhead(results[r], !black_to_move, kLimit);
      if (ahead > best) {
        best = ahead;
        best_route = routes[r];
      }
    }
    cells_move_ = all[best_route];
    move_ = all[best_route];
    CellsToSquares(move_, type_);
    move_.flags = FlagsOf(all, best_route, black_to_move, type_, options_);
  }

  // One line from `node`: moves, comments, glyphs and nested variations,
  // until ")" or the end of the text. `half_move` counts the half-moves from
  // the start for the move about to be read.
  void ParseLine(int node, TCellBoard board, bool black_to_move, int depth, int half_move) {
    int current = node;
    // Where the latest move of this line was played from, for variations.
    int last_parent = node;
    TCellBoard last_board = board;
    bool last_black = black_to_move;
    int last_half = half_move;
    std::string pending;
    std::string lowered, joined;
    std::string_view result_seen;
    while (!stopped_) {
      ReadComments(pending);
      if (!pending.empty() && pending.find(kUnreadMark) != std::string::npos) {
        game_.CommentsAft[static_cast<std::size_t>(current)] += pending;
        pending.clear();
        MarkUnread(current, half_move);
        break;
      }
      const std::string_view written = NextMoveToken(joined);
      if (written.empty()) break;
      if (IsMoveNumber(written)) continue;
      if (written == ")") {
        if (depth > 0) break;
        continue;
      }
      if (written == "(") {
        if (depth >= kMaxVariationDepth) {
          Stop(current, written, half_move, "variations nested too deep");
          break;
        }
        ParseLine(last_parent, last_board, last_black, depth + 1, last_half);
        continue;
      }
      int sign = 0;
      Prepare(written, lowered, sign);
      if (lowered.empty()) {
        // Signs standing apart ("32-28 !") belong to the move before.
        if (sign != 0 && current != node)
          SetMoveSign(game_.Moves[static_cast<std::size_t>(current)], sign);
        if (sign != 0) continue;
      }
      // No result token names a move, so looking for one first changes nothing.
      if (IsResultToken(lowered)) {
        if (depth == 0) result_seen = written;
        continue;
      }
      const bool matched = !lowered.empty() && Match(lowered, board, black_to_move);
      if (!matched && IsScoreToken(lowered) && !result_tag_.empty() && written == result_tag_) {
        // A match score such as "4-6", given by the Result tag too, ends the
        // game like a result.
        if (depth == 0) result_seen = written;
        continue;
      }
      if (matched && result_seen.empty()) ChooseRoute(lowered, board, black_to_move);
      const int slot = matched && result_seen.empty() ? AddContinuation(move_, current) : 0;
      if (slot == 0) {
        if (!result_seen.empty())
          Stop(current, written, half_move, "text after the result", result_seen);
        else if (matched)
          Stop(current, written, half_move, "too many moves in the game");
        else if (lowered.find_first_of("0123456789") != std::string::npos)
          Stop(current, written, half_move, "no legal move");
        else
          Stop(current, written, half_move, "not a move");
        break;
      }
      const auto i = static_cast<std::size_t>(slot);
      game_.CommentsBef[i] = std::move(pending);
      pending.clear();
      if (sign != 0) SetMoveSign(game_.Moves[i], sign);
      ReadComments(game_.CommentsAft[i]);
      ReadGlyphs(slot);
      if (MarkUnread(slot, half_move + 1)) break;
      last_parent = current;
      last_board = board;
      last_black = black_to_move;
      last_half = half_move;
      MakeCellMove(cells_move_, board, type_);
      black_to_move = !black_to_move;
      current = slot;
      ++half_move;
    }
    // A comment after the last glyph of a line belongs to its last move.
    if (!pending.empty() && !stopped_)
      game_.CommentsAft[static_cast<std::size_t>(current)] += pending;
  }

  static void SetMoveSign(TMove& m, int sign) {
    m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) | sign);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  TGame& game_;
  const NotationOptions& options_;
  std::uint8_t type_;
  std::vector<std::uint8_t> has_child_;
  TMoveList legal_;
  TMove move_, cells_move_;
  std::string converted_;  // a token in numbers written with letter names
  bool listed_ = false;    // legal_ holds the legal moves of the position of the last match
  int first_free_ = 1;
  bool stopped_ = false;
  TPdnStop* stop_;
  int first_half_move_;
  std::string_view result_tag_;  // the value of the Result tag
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

bool ParsePDNMoves(std::string_view text, TGame& game, const NotationOptions& options,
                   TPdnStop* stop, std::string_view result_tag) {
  if (!IsValidGameType(game.Header.TypeOfGame)) return Trim(text).empty();
  return MoveTextParser(text, game, options, stop, 1, result_tag).Parse();
}

int StandardNumberSquare(int number) {
  const int d = number - 1;
  return 29 - 4 * (d / 4) + d % 4;
}

std::string EscapeUnread(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '{')
      out += "&lb;";
    else if (ch == '}')
      out += "&rb;";
    else if (ch == '&')
      out += "&am;";
    else
      out += ch;
  }
  return out;
}

std::string UnescapeUnread(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i, 4);
    if (rest == "&lb;" || rest == "&rb;" || rest == "&am;") {
      out += rest == "&lb;" ? '{' : rest == "&rb;" ? '}' : '&';
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

int UnreadNode(const TGame& game) {
  if (!(game.Header.Flags & kFlagDeleted)) return -1;
  const int last =
      std::min<int>(game.Header.LastMove, static_cast<int>(game.CommentsAft.size()) - 1);
  for (int n = 0; n <= last; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (n > 0 && game.Moves[i].free) continue;
    if (game.CommentsAft[i].find("* ") != std::string::npos) return n;
  }
  return -1;
}

std::optional<TPdnStop> DiagnoseUnread(const TGame& game, const NotationOptions& options) {
  const int node = UnreadNode(game);
  if (node < 0 || !IsValidGameType(game.Header.TypeOfGame)) return std::nullopt;
  const std::string& comment = game.CommentsAft[static_cast<std::size_t>(node)];
  const std::string_view unread = std::string_view(comment).substr(comment.find("* ") + 2);
  // The position at the node and its half-move number from the start.
  std::vector<int> path;
  for (int n = node; n > 0 && path.size() <= game.Moves.size();
       n = game.Moves[static_cast<std::size_t>(n)].parent)
    path.push_back(n);
  const std::uint8_t type = game.Header.TypeOfGame;
  TBoard board = UnpackBoard(game.StartBoard);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    MakeMove(game.Moves[static_cast<std::size_t>(*it)], board, type);
  TGame rest;
  ClearGame(rest, type);
  rest.StartBoard = PackBoard(board);
  const bool black_first = (game.Header.FirstMove == black) != (path.size() % 2 == 1);
  rest.Header.FirstMove = black_first ? black : white;
  TPdnStop stop;
  stop.half_move = static_cast<int>(path.size()) + 1;
  if (MoveTextParser(unread, rest, options, &stop, stop.half_move).Parse() || stop.reason.empty())
    stop = {static_cast<int>(path.size()) + 1,
            std::string(Trim(unread).substr(0, Trim(unread).find(' '))), "no legal move"};
  return stop;
}

std::string DescribeStop(const TGame& game, const TPdnStop& stop) {
  std::string text = stop.reason;
  if (!stop.text.empty()) {
    text += ' ';
    // The number of the half-move where reading stopped, as "4." or "4...".
    text += MoveNumberPrefix(game, stop.half_move, true);
    text += ' ';
    text += stop.text;
  }
  return text;
}

// Square lists of a FEN of a type written with letters, in the standard
// numbers ("W:W21-32:B1-12"), rewritten with the letter names; other FEN
// texts are returned unchanged.
std::string FenWithLetters(std::string_view fen, std::uint8_t type) {
  if (!ReadsStandardNumbers(type) || fen.find_first_of("0123456789") == std::string_view::npos)
    return std::string(fen);
  std::string out;
  std::size_t i = 0;
  while (i < fen.size()) {
    const char ch = fen[i];
    // Digits that follow a letter other than the list and king letters are
    // part of a square name ("c3").
    const bool in_name = !out.empty() && std::isalpha(static_cast<unsigned char>(out.back())) &&
                         out.back() != 'W' && out.back() != 'B' && out.back() != 'K';
    if (ch < '0' || ch > '9' || in_name) {
      out += ch;
      ++i;
      continue;
    }
    // A number, or a range "a-b", inside a list.
    auto number = [&](int& value) {
      value = 0;
      std::size_t digits = 0;
      while (i < fen.size() && fen[i] >= '0' && fen[i] <= '9' && digits < 3) {
        value = value * 10 + (fen[i++] - '0');
        ++digits;
      }
    };
    int a = 0, b = 0;
    number(a);
    b = a;
    if (i + 1 < fen.size() && fen[i] == '-' && fen[i + 1] >= '0' && fen[i + 1] <= '9') {
      ++i;
      number(b);
    }
    if (a < 1 || b > 32 || b < a) return std::string(fen);
    const bool king = !out.empty() && out.back() == 'K';
    for (int n = a; n <= b; ++n) {
      if (n > a) out += king ? ",K" : ",";
      out += SquareName(StandardNumberSquare(n), type, false);
    }
  }
  return out;
}

bool ReadPDNGame(const TPdnGameText& text, std::uint8_t default_type, TGame& game,
                 const NotationOptions& options, TPdnStop* stop) {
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
  // The position is read once all tags are known, so that a GameType tag
  // after the FEN still decides how its squares are named.
  if (state.fen) {
    const FenPosition fen =
        ParseFEN(FenWithLetters(*state.fen, game.Header.TypeOfGame), game.Header.TypeOfGame);
    game.StartBoard = PackBoard(fen.board);
    game.Header.FirstMove = fen.black_to_move ? black : white;
  } else {
    game.StartBoard = PackBoard(StartPosition(game.Header.TypeOfGame));
    game.Header.FirstMove = white;
  }
  TPdnStop where;
  bool complete = ParsePDNMoves(text.moves, game, options, &where, state.result_text);
  if (complete && text.truncated) {
    complete = false;
    where = {0, {}, "move text cut at the size limit"};
  }
  if (!complete) {
    game.Header.Flags |= kFlagDeleted;
    // A mark kept from an earlier reading: tell the reason again.
    if (where.reason.empty())
      if (const auto again = DiagnoseUnread(game, options)) where = *again;
  }
  if (stop) *stop = where;
  game.CurMovPos = 0;
  game.CurBoard = UnpackBoard(game.StartBoard);
  game.SideToMove = game.Header.FirstMove == black ? black : white;
  return complete;
}

}  // namespace kelvra
