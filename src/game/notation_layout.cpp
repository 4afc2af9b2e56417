#include "game/notation_layout.h"

#include <algorithm>

namespace kelvra {
namespace {

// Where a comment may be broken: after one of these characters.
bool BreakChar(char c) {
  switch (c) {
    case ' ':
    case ',':
    case '.':
    case ';':
    case ':':
    case '-':
    case '"':
    case '>':
    case '<':
    case '/':
    case '|':
    case '\\':
    case '\'':
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

class Builder {
 public:
  Builder(const TGame& game, const TNotationLayoutOptions& options, const TTextWidth& width)
      : g_(game), o_(options), width_(width), children_(ChildrenIndex(game)) {
    right_ = options.width - kRightMargin;
  }

  TNotationLayout Build() {
    Comment(g_.CommentsBef.empty() ? std::string() : g_.CommentsBef[0], 0);
    MoveItem("[#]", 0, kItemMainLine, 0, 0, false, 0);
    Comment(g_.CommentsAft.empty() ? std::string() : g_.CommentsAft[0], 0);
    Tree(0, 0, kItemMainLine, 1);
    MoveItem(" " + std::string(ResultText(g_.Header.Result, o_.result_style)), 0, kItemMainLine, 0,
             0, false, 0);
    out_.last_line = line_;
    return std::move(out_);
  }

 private:
  int Width(std::string_view text, std::uint8_t attrib) { return width_(text, attrib); }

  const std::vector<int>& Children(int node) const {
    return children_[static_cast<std::size_t>(node)];
  }

  void Store(std::string text, int start, int end, int node, std::uint8_t attrib,
             std::uint8_t flags) {
    if (out_.items.size() >= kMaxNotationItems) return;
    out_.items.push_back({std::move(text), start, end, line_, node, attrib, flags});
  }

  void NewLine(int indent) {
    ++line_;
    x_ = indent;
  }

  // A comment in the regular style, broken into pieces that fit the lines.
  // The line after its last piece stays open for what follows.
  void Comment(std::string_view raw, int indent) {
    if (raw.empty()) return;
    std::string text(raw);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    std::string_view rest = Trim(text);
    while (!rest.empty()) {
      // The longest prefix that still fits, found by bisection on its width.
      std::size_t lo = 0, hi = rest.size();
      while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (x_ + Width(rest.substr(0, mid), kItemComment) <= right_)
          lo = mid;
        else
          hi = mid - 1;
      }
      std::size_t cut = lo;
      if (cut == 0) {
        // Not one character fits after what the line holds: go on below;
        // on an empty line take one character all the same.
        if (x_ > indent) {
          NewLine(indent);
          continue;
        }
        cut = 1;
      }
      if (cut < rest.size()) {
        std::size_t b = cut;
        while (b > 0 && !BreakChar(rest[b - 1])) --b;
        // A piece that starts the line and has no break is cut where it no
        // longer fits; one that follows other items moves below instead.
        if (b > 0)
          cut = b;
        else if (x_ > indent) {
          NewLine(indent);
          continue;
        }
      }
      const std::string_view piece = rest.substr(0, cut);
      const std::string_view shown = Trim(piece);
      const int w = Width(shown, kItemComment);
      Store(std::string(shown), x_, x_ + w, 0, kItemComment, 0);
      x_ += w + Width(" ", kItemComment);
      rest = Trim(rest.substr(cut));
      if (rest.empty()) return;
      NewLine(indent);
    }
  }

  void MoveItem(std::string text, int node, std::uint8_t attrib, int half_move, int indent,
                bool dots, std::uint8_t flags) {
    const auto i = static_cast<std::size_t>(node);
    if (node != 0 && i < g_.CommentsBef.size()) Comment(g_.CommentsBef[i], indent);
    if (half_move != 0) text = MoveNumberPrefix(g_, half_move, dots) + text;
    const int w = Width(text, attrib);
    const int step = Width(text + " ", attrib);
    // An item that does not fit goes to the next line, unless the line is
    // still empty (it would only leave an empty line behind).
    if (x_ + step > right_ && x_ > indent) NewLine(indent);
    Store(std::move(text), x_, x_ + w, node, attrib, flags);
    x_ += step;
    if (node != 0 && i < g_.CommentsAft.size()) Comment(g_.CommentsAft[i], indent);
  }

  void Move(int node, std::uint8_t attrib, int half_move, int indent, bool dots) {
    MoveItem(MoveWithSigns(g_, node, o_), node, attrib, half_move, indent, dots,
             g_.Moves[static_cast<std::size_t>(node)].flags);
  }

  void Token(std::string_view text, std::uint8_t attrib, int indent) {
    MoveItem(std::string(text), 0, attrib, 0, indent, false, 0);
  }

  // True when the line from `node` goes on without any further branching.
  bool SingleLine(int node) const {
    for (std::size_t steps = 0; steps <= children_.size(); ++steps) {
      const std::vector<int>& c = Children(node);
      if (c.empty()) return true;
      if (c.size() > 1) return false;
      node = c.front();
    }
    return false;
  }

  void Tree(int node, int indent, std::uint8_t style, int half_move) {
    bool dots = node == 0;
    for (std::size_t steps = 0; steps <= children_.size(); ++steps) {
      const std::vector<int>& c = Children(node);
      if (c.empty()) return;
      Move(c[0], style, half_move, indent, dots);
      if (c.size() == 1) {
        dots = false;
      } else {
        bool simple = true;
        for (std::size_t k = 1; k < c.size() && simple; ++k) simple = SingleLine(c[k]);
        if (simple && style == kItemVariation && o_.line3_inline) {
          Token("(", kItemInline, indent);
          for (std::size_t k = 1; k < c.size(); ++k) {
            if (k > 1) Token(";", kItemInline, indent);
            Move(c[k], kItemInline, half_move, indent, true);
            Tree(c[k], indent, kItemInline, half_move + 1);
          }
          Token(")", kItemInline, indent);
        } else {
          NewLine(indent);
          const bool third = simple && style == kItemVariation;
          const std::uint8_t side = third ? kItemInline : kItemVariation;
          for (std::size_t k = 1; k < c.size(); ++k) {
            x_ = indent + kVariationIndent;
            Token("[", side, indent + kVariationIndent);
            Move(c[k], side, half_move, indent + kVariationIndent, true);
            Tree(c[k], indent + kVariationIndent, side, half_move + 1);
            Token("]", side, indent + kVariationIndent);
            NewLine(indent);
          }
        }
        dots = true;
      }
      node = c[0];
      ++half_move;
    }
  }

  const TGame& g_;
  const TNotationLayoutOptions& o_;
  const TTextWidth& width_;
  std::vector<std::vector<int>> children_;
  TNotationLayout out_;
  int right_ = 0;
  int line_ = 0;
  int x_ = 0;
};

}  // namespace

std::string_view MoveSignText(int sign) {
  static constexpr std::string_view kTexts[16] = {"", "!!", "!", "!?", "?!", "?", "??"};
  return kTexts[sign & 0x0F];
}

std::string_view PositionSignText(int sign) {
  static constexpr std::string_view kTexts[16] = {"", "+-", "+=", "=", "=+", "-+", " x", "~"};
  return kTexts[sign & 0x0F];
}

std::string MoveWithSigns(const TGame& game, int node, const TNotationLayoutOptions& options) {
  const TMove& m = game.Moves[static_cast<std::size_t>(node)];
  std::string text = MoveToText(m, game.Header.TypeOfGame, options.notation_style,
                                options.capture_sign, options.notation);
  text += MoveSignText(m.comm & 0x0F);
  text += PositionSignText((m.comm >> 4) & 0x0F);
  return text;
}

TNotationLayout LayoutNotation(const TGame& game, const TNotationLayoutOptions& options,
                               const TTextWidth& width) {
  if (game.Moves.empty()) return {};
  return Builder(game, options, width).Build();
}

int NotationItemAt(const TNotationLayout& layout, int line, int x) {
  for (const TNotationItem& item : layout.items)
    if (item.line == line && item.posstart <= x && x <= item.posend) return item.node;
  return -1;
}

int NotationItemOfNode(const TNotationLayout& layout, int node) {
  if (node == 0) return -1;
  for (std::size_t i = 0; i < layout.items.size(); ++i)
    if (layout.items[i].node == node) return static_cast<int>(i);
  return -1;
}

int SiblingContinuation(const TGame& game, int node, bool next) {
  if (node <= 0 || static_cast<std::size_t>(node) >= game.Moves.size()) return node;
  const std::vector<int> siblings =
      GetChildren(game, game.Moves[static_cast<std::size_t>(node)].parent);
  const auto it = std::find(siblings.begin(), siblings.end(), node);
  if (it == siblings.end()) return node;
  if (next) return it + 1 == siblings.end() ? node : *(it + 1);
  return it == siblings.begin() ? node : *(it - 1);
}

}  // namespace kelvra
