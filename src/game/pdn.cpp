#include "game/pdn.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "game/fen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// PDN numbers of the game types, indexed by type code.
constexpr std::array<int, kGameTypeCount + 1> kPdnNumbers = {0,  25, 21, 26, 23, 22, 20,
                                                             29, 24, 40, 41, 27, 31};

// Glyph numbers of the move signs 1..6 and position signs 1..7 (0: not written).
constexpr std::array<int, 8> kMoveGlyphs = {0, 3, 1, 5, 6, 2, 4, 0};
constexpr std::array<int, 8> kPositionGlyphs = {0, 16, 14, 10, 15, 17, 0, 13};

// A whole text as a number; 0 when it is not one (or does not fit).
int Number(std::string_view text) {
  text = Trim(text);
  int value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return 0;
  return value;
}

void Tag(std::string& out, std::string_view name, std::string_view value) {
  out += '[';
  out += name;
  out += " \"";
  out += value;
  out += "\"]\r\n";
}

// ---------------------------------------------------------------- writing

class MoveTextWriter {
 public:
  MoveTextWriter(const TGame& game, std::string& out)
      : game_(game), out_(out), children_(ChildrenIndex(game)) {}

  // The tree from the start node: the main line with every variation in
  // parentheses at the place it branches off. Iterative, so that deep trees
  // cannot exhaust the stack.
  void Write() {
    struct Frame {
      int node;
      int half_move;       // half-move number of the continuation to write
      std::size_t next;    // next continuation to write as a variation
      bool first_written;  // the first continuation of node has been written
      TBoard board;        // position at node
      bool black;          // black to move at node
    };
    std::vector<Frame> stack = {
        {0, 1, 1, false, UnpackBoard(game_.StartBoard), game_.Header.FirstMove == black}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& children = children_[static_cast<std::size_t>(f.node)];
      if (!f.first_written) {
        if (children.empty()) {
          stack.pop_back();
          if (!stack.empty()) out_ += ") ";
          continue;
        }
        WriteMove(children.front(), f.half_move, f.board, f.black);
        f.first_written = true;
        f.next = 1;
      }
      if (f.next < children.size()) {
        const int variation = children[f.next++];
        Frame line{variation, f.half_move + 1, 1, false, f.board, !f.black};
        out_ += "( ";
        WriteMove(variation, f.half_move, f.board, f.black);
        MakeMove(Slot(variation), line.board, type_);
        stack.push_back(line);
        continue;
      }
      f.node = children.front();
      MakeMove(Slot(f.node), f.board, type_);
      f.black = !f.black;
      ++f.half_move;
      f.first_written = false;
    }
  }

 private:
  const TMove& Slot(int slot) const { return game_.Moves[static_cast<std::size_t>(slot)]; }

  // True when another legal capture goes from the same start to the same
  // end by another route: "start x end" would not say which one was played.
  bool AmbiguousCapture(const TMove& m, const TBoard& board, bool black_to_move) {
    if (m.lt == 0) return false;
    GenerateMoves(board, black_to_move, legal_, type_);
    for (const TMove& other : legal_) {
      if (other.lt == 0 || other.Start() != m.Start() || other.Destination() != m.Destination())
        continue;
      if (other.lt != m.lt) return true;
      for (int i = 1; i <= m.lt; ++i)
        if (other.mv[static_cast<std::size_t>(2 * i)] != m.mv[static_cast<std::size_t>(2 * i)])
          return true;
    }
    return false;
  }

  void WriteMove(int slot, int half_move, const TBoard& board, bool black_to_move) {
    const auto i = static_cast<std::size_t>(slot);
    const TMove& m = game_.Moves[i];
    if (!game_.CommentsBef[i].empty()) out_ += "{ " + game_.CommentsBef[i] + " } ";
    const std::string number = MoveNumberPrefix(game_, half_move, false);
    if (!number.empty()) out_ += number + " ";
    // An ambiguous capture is written with every landing square so that
    // reading it back gives the same move.
    if (AmbiguousCapture(m, board, black_to_move))
      out_ += MoveToPathText(m, type_, kStyleFull, "x");
    else
      out_ += MoveToText(m, type_, kStyleFull, "x");
    out_ += ' ';
    if (!game_.CommentsAft[i].empty()) out_ += "{ " + game_.CommentsAft[i] + " } ";
    const int move_glyph = kMoveGlyphs[m.comm & 7];
    const int position_glyph = kPositionGlyphs[(m.comm >> 4) & 7];
    if (move_glyph) out_ += "$" + std::to_string(move_glyph) + " ";
    if (position_glyph) out_ += "$" + std::to_string(position_glyph) + " ";
  }

  const TGame& game_;
  std::string& out_;
  std::vector<std::vector<int>> children_;
  std::uint8_t type_ = game_.Header.TypeOfGame;
  TMoveList legal_;
};

// Cuts the move text into lines: each line ends at the first blank found 70
// characters or more after its start (the blank stays at the line's end).
void Wrap(std::string_view text, std::string& out) {
  std::size_t start = 0;
  while (text.size() - start > 70) {
    const auto blank = text.find(' ', start + 70);
    if (blank == std::string_view::npos) break;
    out.append(text.substr(start, blank + 1 - start));
    out += "\r\n";
    start = blank + 1;
  }
  out.append(text.substr(start));
  out += "\r\n";
}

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

std::string ExportGamePDN(const TGame& game, const TPdnOptions& options) {
  const bool ital = options.notation.UseItalPDN;
  const TGameHeader& h = game.Header;
  std::string out;
  const std::string_view white_tag = ital ? "Bianco" : "White";
  const std::string_view black_tag = ital ? "Nero" : "Black";
  if (h.TypeOfGame == kEnglish || h.TypeOfGame == kPool) {
    Tag(out, black_tag, game.WhiteName);
    Tag(out, white_tag, game.BlackName);
  } else {
    Tag(out, white_tag, game.WhiteName);
    Tag(out, black_tag, game.BlackName);
  }
  if (h.White.Rating != 0) Tag(out, "ELO1", std::to_string(h.White.Rating));
  if (h.Black.Rating != 0) Tag(out, "ELO2", std::to_string(h.Black.Rating));
  Tag(out, ital ? "Dati" : "Event", game.Tournament);
  Tag(out, ital ? "Localita" : "Site", game.Site);
  std::string round = h.Round != 0 ? std::to_string(h.Round) : "";
  if (h.Subround != 0) round += "." + std::to_string(h.Subround);
  Tag(out, ital ? "Turno" : "Round", round);
  std::string date = h.Date.Year != 0 ? std::to_string(h.Date.Year) : "";
  if (h.Date.Month != 0) date += "." + std::to_string(h.Date.Month);
  if (h.Date.Day != 0) date += "." + std::to_string(h.Date.Day);
  Tag(out, ital ? "Anno" : "Date", date);
  const std::string_view result = ResultFileText(h.Result, options.result_style);
  Tag(out, ital ? "Esito" : "Result", result);
  Tag(out, "GameType", std::to_string(PdnGameTypeNumber(h.TypeOfGame)));
  if (!StartsFromInitialPosition(game)) {
    out += "[Setup \"1\"]\r\n";
    out += WriteFEN(UnpackBoard(game.StartBoard), h.FirstMove == black, h.TypeOfGame,
                    options.notation);
    out += "\r\n";
  }
  out += "\r\n";
  std::string moves;
  MoveTextWriter(game, moves).Write();
  moves += result;
  Wrap(moves, out);
  out += "\r\n";
  return out;
}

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
