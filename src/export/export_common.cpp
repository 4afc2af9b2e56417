#include "export/export_common.h"

#include "rules/movegen.h"

namespace kelvra {
namespace {

constexpr const char* kMoveSigns[8] = {"", "!!", "!", "!?", "?!", "?", "??", ""};
constexpr const char* kPositionSigns[8] = {"", "+-", "+=", "=", "=+", "-+", " x", "~"};

class Walker {
 public:
  Walker(const TGame& game, const TExportOptions& options, TTreeSink& sink)
      : game_(game), options_(options), sink_(sink), children_(ChildrenIndex(game)) {}

  void Line(int node, int level, int style, int half_move) {
    bool dots = true;
    for (;;) {
      const auto& next = Children(node);
      if (next.empty()) return;
      Item(next[0], half_move, style, dots, level);
      dots = false;
      if (next.size() > 1) {
        if (style == 1 && options_.inline_short_lines && AllSingleLines(next)) {
          sink_.Token("(", 2);
          for (std::size_t i = 1; i < next.size(); ++i) {
            if (i > 1) sink_.Token(";", 2);
            Item(next[i], half_move, 2, true, level);
            Line(next[i], level, 2, half_move + 1);
          }
          sink_.Token(")", 2);
        } else {
          sink_.BlocksBegin(level);
          for (std::size_t i = 1; i < next.size(); ++i) {
            sink_.BlockOpen(level);
            sink_.Token("[", 1);
            Item(next[i], half_move, 1, true, level + 1);
            Line(next[i], level + 1, 1, half_move + 1);
            sink_.Token("]", 1);
            sink_.BlockClose(level);
          }
        }
        dots = true;
      }
      node = next[0];
      ++half_move;
    }
  }

 private:
  const std::vector<int>& Children(int node) const {
    return children_[static_cast<std::size_t>(node)];
  }

  bool AllSingleLines(const std::vector<int>& next) const {
    for (std::size_t i = 1; i < next.size(); ++i)
      for (int n = next[i]; !Children(n).empty(); n = Children(n)[0])
        if (Children(n).size() > 1) return false;
    return true;
  }

  void Item(int node, int half_move, int style, bool dots, int level) {
    const auto i = static_cast<std::size_t>(node);
    if (!game_.CommentsBef[i].empty()) sink_.Comment(game_.CommentsBef[i], node, true, level);
    sink_.Move(node, half_move, style, dots, level);
    if (!game_.CommentsAft[i].empty()) sink_.Comment(game_.CommentsAft[i], node, false, level);
  }

  const TGame& game_;
  const TExportOptions& options_;
  TTreeSink& sink_;
  std::vector<std::vector<int>> children_;
};

}  // namespace

TGameSource SingleGameSource(const TGame& game) {
  TGameSource source;
  source.count = 1;
  source.single_current = true;
  source.read = [&game](int, TGame& out) {
    out = game;
    return true;
  };
  return source;
}

std::vector<TBoard> PositionsOfTree(const TGame& game) {
  const auto children = ChildrenIndex(game);
  std::vector<TBoard> positions(game.Moves.size());
  if (positions.empty()) return positions;
  positions[0] = UnpackBoard(game.StartBoard);
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    for (int child : children[static_cast<std::size_t>(node)]) {
      TBoard board = positions[static_cast<std::size_t>(node)];
      MakeMove(game.Moves[static_cast<std::size_t>(child)], board, game.Header.TypeOfGame);
      positions[static_cast<std::size_t>(child)] = board;
      stack.push_back(child);
    }
  }
  return positions;
}

std::string MoveDisplayText(const TGame& game, int node, const TExportOptions& options) {
  const TMove& m = game.Moves[static_cast<std::size_t>(node)];
  std::string text = MoveToText(m, game.Header.TypeOfGame, options.notation_style,
                                options.capture_sign, options.notation);
  text += kMoveSigns[m.comm & 7];
  text += kPositionSigns[(m.comm >> 4) & 7];
  return text;
}

bool IsStyleZeroDraw(const TGame& game, const TExportOptions& options) {
  return game.Header.Result == kResultDraw && options.result_style == 0;
}

std::string ResultTextOf(const TGame& game, const TExportOptions& options) {
  return std::string(ResultText(game.Header.Result, options.result_style));
}

std::string GameTitle(const TGame& game) {
  std::string title = game.WhiteName;
  if (!game.BlackName.empty()) title += " - " + game.BlackName;
  return title;
}

void WalkMoveTree(const TGame& game, const TExportOptions& options, TTreeSink& sink) {
  if (game.Moves.empty()) return;
  Walker(game, options, sink).Line(0, 0, 0, 1);
}

}  // namespace kelvra
