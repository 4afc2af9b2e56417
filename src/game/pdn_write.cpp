// Writing a game as PDN: tag lines and the wrapped move text.

#include "game/pdn.h"

#include <array>

#include "game/fen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Glyph numbers of the move signs 1..6 and position signs 1..7 (0: not written).
constexpr std::array<int, 8> kMoveGlyphs = {0, 3, 1, 5, 6, 2, 4, 0};
constexpr std::array<int, 8> kPositionGlyphs = {0, 16, 14, 10, 15, 17, 0, 13};

void Tag(std::string& out, std::string_view name, std::string_view value) {
  out += '[';
  out += name;
  out += " \"";
  out += value;
  out += "\"]\r\n";
}

class MoveTextWriter {
 public:
  MoveTextWriter(const TGame& game, std::string& out, bool standard)
      : game_(game),
        out_(out),
        children_(ChildrenIndex(game)),
        unread_(UnreadNode(game)),
        style_(standard && !IsAlphanumericType(game.Header.TypeOfGame, false) ? kStyleShort
                                                                              : kStyleFull) {}

  // The tree from the start node: the main line with every variation in
  // parentheses at the place it branches off. Iterative, so that deep trees
  // cannot exhaust the stack.
  void Write() {
    // Text not read at the first move stands in front of the moves.
    if (unread_ == 0) out_ += "{ " + CommentAfter(0) + " } ";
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

  // The comment after a move; the text a reading could not read ("* " +
  // text, in a game marked deleted) is written with the unread mark and
  // its braces escaped, so that it stays one comment for every reader and
  // marks the game again when the file is read.
  std::string CommentAfter(int slot) const {
    const std::string& comment = game_.CommentsAft[static_cast<std::size_t>(slot)];
    if (slot != unread_) return comment;
    const auto at = comment.find("* ");
    return comment.substr(0, at) + std::string(kUnreadMark) + EscapeUnread(comment.substr(at + 2));
  }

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
      out_ += MoveToPathText(m, type_, style_, "x");
    else
      out_ += MoveToText(m, type_, style_, "x");
    out_ += ' ';
    if (!game_.CommentsAft[i].empty()) out_ += "{ " + CommentAfter(slot) + " } ";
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
  int unread_;
  int style_;  // full, or short for unpadded numbers (the same move text otherwise)
};

// "2004.10.??": the standard's date with zero padding and "??" for an
// unknown part.
std::string StandardDate(const TGameDate& d) {
  auto part = [](int value, int width) {
    if (value == 0) return std::string(static_cast<std::size_t>(width), '?');
    std::string text = std::to_string(value);
    if (text.size() < static_cast<std::size_t>(width))
      text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
  };
  return part(d.Year, 4) + "." + part(d.Month, 2) + "." + part(d.Day, 2);
}

// The standard's result texts: "2-0", "1-1", "0-2" on the boards of 10 x 10
// and more, "1-0", "1/2-1/2", "0-1" on the others. A loss on time is the
// plain result (its Termination tag says the rest).
std::string_view StandardResult(int code, std::uint8_t type) {
  const bool big = IsValidGameType(type) && GameTypeRules[type].Squares >= 50;
  switch (code) {
    case kResultWhiteWins:
    case kResultWhiteOnTime:
      return big ? "2-0" : "1-0";
    case kResultDraw:
      return big ? "1-1" : "1/2-1/2";
    case kResultBlackWins:
    case kResultBlackOnTime:
      return big ? "0-2" : "0-1";
    default:
      return "*";
  }
}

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

}  // namespace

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
  if (options.standard) date = StandardDate(h.Date);
  Tag(out, ital ? "Anno" : "Date", date);
  // The reader takes a loss on time from a Termination tag before the result.
  if (options.standard && (h.Result == kResultWhiteOnTime || h.Result == kResultBlackOnTime))
    Tag(out, "Termination", "time forfeit");
  const std::string_view result = options.standard ? StandardResult(h.Result, h.TypeOfGame)
                                                   : ResultFileText(h.Result, options.result_style);
  Tag(out, ital ? "Esito" : "Result", result);
  Tag(out, "GameType", std::to_string(PdnGameTypeNumber(h.TypeOfGame)));
  if (!StartsFromInitialPosition(game)) {
    out += options.standard ? "[SetUp \"1\"]\r\n" : "[Setup \"1\"]\r\n";
    out += WriteFEN(UnpackBoard(game.StartBoard), h.FirstMove == black, h.TypeOfGame,
                    options.notation);
    out += "\r\n";
  }
  out += "\r\n";
  std::string moves;
  MoveTextWriter(game, moves, options.standard).Write();
  moves += result;
  Wrap(moves, out);
  out += "\r\n";
  return out;
}

}  // namespace kelvra
