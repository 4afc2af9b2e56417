/*
 * Keeps a game's move tree in a flat array of slots, Moves, with CommentsBef and CommentsAft
 * indexed the same way; slot 0 is the root before the first move, and every other used slot names
 * its parent slot. Continuations are not stored but found by scanning slots 1..LastMove, and
 * GetChildren, ChildrenIndex and FirstChildren all follow the same ordering rule, so that a main
 * child comes first. Editing functions add, delete and promote slots, many of them setting
 * Modified. Navigation sets CurMovPos and rebuilds CurBoard by replaying moves from StartBoard.
 * ValidateMoveTree and RecountCaptures walk the tree depth-first, carrying a board for each node.
 */
#include "game/game.h"

#include <algorithm>
#include <utility>

#include "game/notation.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Any index of the slot arrays, used or free, slot 0 included.
bool ValidSlot(const TGame& game, int node) {
  return node >= 0 && static_cast<std::size_t>(node) < game.Moves.size();
}

// Unlike the helper of the draw rules, slot 0 counts here, and it is used once ClearGame has
// marked it.
bool UsedSlot(const TGame& game, int node) {
  return ValidSlot(game, node) && !game.Moves[static_cast<std::size_t>(node)].free;
}

TMove& Slot(TGame& game, int node) {
  return game.Moves[static_cast<std::size_t>(node)];
}
const TMove& Slot(const TGame& game, int node) {
  return game.Moves[static_cast<std::size_t>(node)];
}

// Frees a slot and empties its comments; the other move fields stay as they were, and LastMove is
// not lowered here.
void ClearSlot(TGame& game, int node) {
  TMove& m = Slot(game, node);
  m.comm = 0;
  m.flags = 0;
  m.free = true;
  game.CommentsBef[static_cast<std::size_t>(node)].clear();
  game.CommentsAft[static_cast<std::size_t>(node)].clear();
}

// The continuation list rule: ascending slots, at most 255 entries (a
// further child overwrites the last), then every main entry met while
// walking the list is exchanged with the first.
void OrderChildren(const TGame& game, std::vector<int>& list) {
  // Each main entry met is swapped into place 0, so the last main entry in list order ends first
  // and the entry it displaces takes its place. Example: {5, 8, 9} with 8 and 9 main gives {8, 5,
  // 9} at j = 1, then {9, 5, 8} at j = 2. With no main entry the order stays ascending.
  for (std::size_t j = 0; j < list.size(); ++j)
    if (Slot(game, list[j]).main) std::swap(list[0], list[j]);
}

// Cap on a continuation list; PushChild holds every list at this size by overwriting its last
// entry.
constexpr std::size_t kMaxChildren = 255;

// Callers push in ascending slot order, so a full list ends with the highest-numbered child seen
// so far.
void PushChild(std::vector<int>& list, int child) {
  if (list.size() < kMaxChildren)
    list.push_back(child);
  else
    list.back() = child;
}

// Full-style text of the move path; it serves as the identity of a move when children or legal
// moves are compared.
std::string PathText(const TMove& move, std::uint8_t type, std::string_view separator) {
  return MoveToPathText(move, type, kStyleFull, separator);
}

}  // namespace

// Any 32-square type gets the Russian start position; an invalid type gives a value-initialised
// board.
TBoard InitialPositionOfBoardSize(std::uint8_t type) {
  if (!IsValidGameType(type)) return {};
  if (GameTypeRules[type].Squares == 32) return StartPosition(kRussian);
  return StartPosition(type);
}

// The number of white pieces in that board-size start position.
int InitialMenOfBoardSize(std::uint8_t type) {
  return CountPieces(InitialPositionOfBoardSize(type)).WhiteTotal;
}

// Compares against the start position of the board size, so a 32-square type other than Russian is
// checked against the Russian position.
bool StartsFromInitialPosition(const TGame& game) {
  return UnpackBoard(game.StartBoard) == InitialPositionOfBoardSize(game.Header.TypeOfGame);
}

// Resets the game in place. Every slot keeps its storage but is marked free, the arrays get a slot
// 0 when they are empty, and slot 0 is then marked used as the root. StartBoard, CurMovPos,
// CurBoard and SideToMove are not touched here.
void ClearGame(TGame& game, std::uint8_t type) {
  game.DBGameNo = 0;
  game.DBName.clear();
  game.WhiteName.clear();
  game.BlackName.clear();
  game.AnnotatorName.clear();
  game.Tournament.clear();
  game.Site.clear();
  game.Modified = false;
  game.Header = TGameHeader{};
  game.Header.FirstMove = white;
  game.Header.TypeOfGame = type;
  for (std::size_t i = 0; i < game.Moves.size(); ++i) {
    game.Moves[i].comm = 0;
    game.Moves[i].flags = 0;
    game.Moves[i].free = true;
  }
  for (auto& c : game.CommentsBef) c.clear();
  for (auto& c : game.CommentsAft) c.clear();
  if (game.Moves.empty()) {
    game.Moves.resize(1);
    game.CommentsBef.resize(1);
    game.CommentsAft.resize(1);
  }
  // Slot 0 must be used so that AddMove accepts the root as a parent.
  game.Moves[0].free = false;
  game.Closed = false;
  game.Selected = false;
}

// Scans slots 1..LastMove in ascending order for used slots whose parent is node, then applies the
// ordering rule; LastMove is clamped to the array size, so a stale header cannot read past the
// end.
std::vector<int> GetChildren(const TGame& game, int node) {
  std::vector<int> list;
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
  for (int s = 1; s <= last; ++s) {
    const TMove& m = Slot(game, s);
    if (!m.free && m.parent == node) PushChild(list, s);
  }
  OrderChildren(game, list);
  return list;
}

// Builds every list in one pass. Unlike GetChildren, it skips slots whose parent is out of range
// or is the slot itself, so walks over this index cannot loop on a self-parent.
std::vector<std::vector<int>> ChildrenIndex(const TGame& game) {
  std::vector<std::vector<int>> index(game.Moves.size());
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
  for (int s = 1; s <= last; ++s) {
    const TMove& m = Slot(game, s);
    if (!m.free && ValidSlot(game, m.parent) && m.parent != s)
      PushChild(index[static_cast<std::size_t>(m.parent)], s);
  }
  for (auto& list : index) OrderChildren(game, list);
  return index;
}

// The first continuation of every node (0 = none), as GetChildren would
// list it, without building the lists: the last main child among the listed
// ones, else the first child. The list holds the first 254 children and, in
// its last place, the last child once there are 255 or more.
std::vector<int> FirstChildren(const TGame& game) {
  const std::size_t n = game.Moves.size();
  std::vector<int> first(n, 0), count(n, 0), last_main(n, 0), last_child(n, 0);
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(n) - 1);
  for (int s = 1; s <= last; ++s) {
    const TMove& m = Slot(game, s);
    if (m.free || !ValidSlot(game, m.parent) || m.parent == s) continue;
    const auto p = static_cast<std::size_t>(m.parent);
    if (count[p] == 0) first[p] = s;
    // Only children that keep a place before the last list place can be main candidates here
    // (count 0..253); the child in place 255 is handled after the scan.
    if (count[p] < static_cast<int>(kMaxChildren) - 1 && m.main) last_main[p] = s;
    last_child[p] = s;
    ++count[p];
  }
  for (std::size_t p = 0; p < n; ++p) {
    // With 255 or more children the last place holds the last child; OrderChildren meets it last,
    // so it wins whenever it is main.
    if (count[p] >= static_cast<int>(kMaxChildren) && Slot(game, last_child[p]).main)
      first[p] = last_child[p];
    else if (last_main[p] != 0)
      first[p] = last_main[p];
  }
  return first;
}

// Counts the moves on the chain of first continuations from the root.
int MainLineLength(const TGame& game) {
  const std::vector<int> first = FirstChildren(game);
  int count = 0;
  // Each step goes to a slot whose parent chain reaches 0, so the walk ends;
  // the bound guards against a damaged tree all the same.
  for (int node = first[0]; node != 0 && count < static_cast<int>(game.Moves.size());
       node = first[static_cast<std::size_t>(node)])
    ++count;
  return count;
}

// Returns the slot holding the move under parent, or 0 when nothing was added. An existing child
// with the same path text is returned unchanged, so adding a move twice creates no duplicate.
int AddMove(TGame& game, const TMove& move, int parent, bool silent, const TGameUi& ui) {
  if (!UsedSlot(game, parent)) return 0;
  const std::uint8_t type = game.Header.TypeOfGame;
  const std::vector<int> children = GetChildren(game, parent);
  const std::string text = PathText(move, type, ":");
  for (int c : children)
    if (PathText(Slot(game, c), type, ":") == text) return c;

  // A first child becomes main. A further child becomes a side line, unless the user chose
  // Replace; silent adding, or a missing ask_new_move callback, adds a side line without asking.
  bool main = true;
  int replaced = 0;
  if (!children.empty()) {
    main = false;
    if (!silent && ui.ask_new_move) {
      const TNewMoveAnswer answer = ui.ask_new_move(game, children);
      if (answer.choice == TNewMoveAnswer::kCancel) return 0;
      if (answer.choice == TNewMoveAnswer::kReplace) {
        // A selected slot that is not among the children is ignored: the new move is still main,
        // but nothing is deleted.
        if (answer.selected > 0 &&
            std::find(children.begin(), children.end(), answer.selected) != children.end())
          replaced = answer.selected;
        main = true;
      }
    }
  }

  // A full record refuses the move before anything is deleted, so a
  // refused "Replace" keeps the line it would have replaced.
  auto lowest_free = [&game] {
    for (int s = 1; s < static_cast<int>(game.Moves.size()); ++s)
      if (Slot(game, s).free) return s;
    return static_cast<int>(game.Moves.size());
  };
  // Full means the arrays already exceed kMaxSlots and must not grow, so a free slot below the
  // last one is needed.
  const bool full = game.Moves.size() > static_cast<std::size_t>(kMaxSlots);
  if (full) {
    int k = lowest_free();
    if (replaced != 0) {
      // The replaced line frees its slots; the lowest of them may serve.
      const auto index = ChildrenIndex(game);
      // Walks the replaced subtree for its lowest slot, as that slot will be free after
      // DeleteSubtree.
      std::vector<int> stack = {replaced};
      while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        k = std::min(k, n);
        for (int c : index[static_cast<std::size_t>(n)]) stack.push_back(c);
      }
    }
    // The last slot does not count as room, which matches the growth test below.
    if (k >= static_cast<int>(game.Moves.size()) - 1) {
      if (ui.show_message) ui.show_message("Error: no free place");
      return 0;
    }
  }
  if (replaced != 0) DeleteSubtree(game, replaced);

  // The lowest free slot; the arrays grow by one when it is the last one.
  int k = lowest_free();
  if (k >= static_cast<int>(game.Moves.size()) - 1) {
    if (full) {
      if (ui.show_message) ui.show_message("Error: no free place");
      return 0;
    }
    game.Moves.emplace_back().free = true;
    game.CommentsBef.emplace_back();
    game.CommentsAft.emplace_back();
    k = game.Header.LastMove + 1;
  }
  // LastMove only grows, so the scans bounded by it reach the new slot.
  game.Header.LastMove = std::max(game.Header.LastMove, k);
  TMove& slot = Slot(game, k);
  // The move is copied with its flags, then its annotation code and tree links are set afresh.
  slot = move;
  slot.comm = 0;
  slot.parent = parent;
  slot.main = main;
  slot.free = false;
  game.CommentsBef[static_cast<std::size_t>(k)].clear();
  game.CommentsAft[static_cast<std::size_t>(k)].clear();
  game.Modified = true;
  return k;
}

// Frees node and every slot below it. The index is built before any slot is cleared, so freeing a
// parent cannot hide its children. LastMove and Modified are left to the caller.
void DeleteSubtree(TGame& game, int node) {
  if (!ValidSlot(game, node)) return;
  const auto children = ChildrenIndex(game);
  std::vector<int> stack = {node};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    for (int c : children[static_cast<std::size_t>(n)]) stack.push_back(c);
    ClearSlot(game, n);
  }
}

// Follows the first continuation from the root and deletes each other child at every step; the
// step bound ends the walk on a cyclic tree.
void ClearVariations(TGame& game) {
  int node = 0;
  for (std::size_t steps = 0; steps <= game.Moves.size(); ++steps) {
    const std::vector<int> children = GetChildren(game, node);
    if (children.empty()) return;
    for (std::size_t i = 1; i < children.size(); ++i) DeleteSubtree(game, children[i]);
    node = children.front();
  }
}

// Empties the comment texts of slots 1..LastMove; the comments of the root slot 0 and the
// annotation codes in comm remain.
void ClearComments(TGame& game) {
  const int last = std::min<int>(game.Header.LastMove, static_cast<int>(game.Moves.size()) - 1);
  for (int s = 1; s <= last; ++s) {
    game.CommentsBef[static_cast<std::size_t>(s)].clear();
    game.CommentsAft[static_cast<std::size_t>(s)].clear();
  }
}

// Climbs from node while it is its parent's only child, up to the first ancestor that has
// siblings. That ancestor becomes the single main child among them. When the whole line up to the
// root has no siblings, nothing changes.
void PromoteLine(TGame& game, int node) {
  if (!UsedSlot(game, node) || node == 0) return;
  int a = node;
  for (std::size_t steps = 0; steps <= game.Moves.size(); ++steps) {
    const int p = Slot(game, a).parent;
    if (a == 0 || !ValidSlot(game, p) || GetChildren(game, p).size() != 1) break;
    a = p;
  }
  if (a == 0) return;
  for (int c : GetChildren(game, Slot(game, a).parent)) Slot(game, c).main = false;
  Slot(game, a).main = true;
}

// Deletes the current move and everything after it, lowers LastMove to the highest used slot (0
// when only the root is left) and goes to the parent position.
void DeleteLineAfterMove(TGame& game) {
  const int node = game.CurMovPos;
  if (node == 0 || !UsedSlot(game, node)) return;
  const int p = Slot(game, node).parent;
  DeleteSubtree(game, node);
  int last = 0;
  for (int s = static_cast<int>(game.Moves.size()) - 1; s > 0; --s)
    if (!Slot(game, s).free) {
      last = s;
      break;
    }
  game.Header.LastMove = last;
  game.Modified = true;
  GoToMove(game, p);
}

// comm packs two 4-bit codes: kind 1 sets bits 0..3, kind 2 sets bits 4..7, and higher bits are
// kept. Example: comm 0x23 with kind 2 and value 6 gives 0x03 + 0x60 = 0x63. Any other kind
// changes nothing.
void SetAnnotation(TGame& game, int node, int kind, int value) {
  if (!ValidSlot(game, node)) return;
  TMove& m = Slot(game, node);
  if (kind == 1)
    m.comm = static_cast<std::uint16_t>((m.comm & ~0x0F) + (value & 0x0F));
  else if (kind == 2)
    m.comm = static_cast<std::uint16_t>((m.comm & ~0xF0) + 16 * (value & 0x0F));
  else
    return;
  game.Modified = true;
}

// Sets the second code to 6, or clears it when it is 6; the test comm / 16 == 6 holds only for
// comm 0x60..0x6F.
void ToggleCrossSign(TGame& game, int node) {
  if (!ValidSlot(game, node)) return;
  SetAnnotation(game, node, 2, Slot(game, node).comm / 16 == 6 ? 0 : 6);
}

// Each call appends another marker.
void AddDiagram(TGame& game) {
  if (!ValidSlot(game, game.CurMovPos)) return;
  game.CommentsAft[static_cast<std::size_t>(game.CurMovPos)] += "[#]";
  game.Modified = true;
}

void MarkViewingStart(TGame& game) {
  // RecomputeSummary later resets ShowFrom to 0 when this slot is not used.
  game.Header.ShowFrom = game.CurMovPos;
  game.Modified = true;
}

void SetExtraShortVisible(TGame& game, int node, bool visible) {
  if (!ValidSlot(game, node)) return;
  TMove& m = Slot(game, node);
  // Keeps the high four flag bits and replaces the low four with kFlagHidden or nothing, so other
  // low flag bits are cleared as well.
  m.flags = static_cast<std::uint8_t>((m.flags & 0xF0) | (visible ? 0 : kFlagHidden));
  game.Modified = true;
}

// Rebuilds CurBoard by replaying the path from StartBoard and flips SideToMove once per move,
// starting from FirstMove. An unused node falls back to the root, and the path bound and the slot
// check stop a cyclic or broken parent chain.
void GoToMove(TGame& game, int node) {
  if (!UsedSlot(game, node)) node = 0;
  game.CurMovPos = node;
  std::vector<int> path;
  for (int n = node; n != 0 && path.size() <= game.Moves.size(); n = Slot(game, n).parent) {
    if (!ValidSlot(game, n)) break;
    path.push_back(n);
  }
  game.SideToMove = game.Header.FirstMove == black ? black : white;
  game.CurBoard = UnpackBoard(game.StartBoard);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    MakeMove(Slot(game, *it), game.CurBoard, game.Header.TypeOfGame);
    game.SideToMove = game.SideToMove == white ? black : white;
  }
}

void GoToLineEnd(TGame& game) {
  // ChildrenIndex gives the same first entries as GetChildren, so this follows the line's first
  // continuations to its end.
  const auto children = ChildrenIndex(game);
  int node = UsedSlot(game, game.CurMovPos) ? game.CurMovPos : 0;
  for (std::size_t steps = 0;
       steps < game.Moves.size() && !children[static_cast<std::size_t>(node)].empty(); ++steps)
    node = children[static_cast<std::size_t>(node)].front();
  GoToMove(game, node);
}

void GoBack(TGame& game) {
  // Nothing happens at the root; a parent that is unused is replaced by the root inside GoToMove.
  if (game.CurMovPos == 0 || !ValidSlot(game, game.CurMovPos)) return;
  GoToMove(game, Slot(game, game.CurMovPos).parent);
}

// Returns whether any stored move is illegal in the position it is played from, and false for an
// invalid type. Each child's path text, with x as separator, is compared with the texts of the
// generated legal moves. Without mark_only an illegal child is deleted with its subtree; with
// mark_only it gets %Wrong put in front of its after-comment and its line is still checked.
bool ValidateMoveTree(TGame& game, bool mark_only) {
  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type)) return false;
  const auto children = ChildrenIndex(game);
  struct Frame {
    int node;
    TBoard board;
    bool black_to_move;
  };
  std::vector<Frame> stack = {{0, UnpackBoard(game.StartBoard), game.Header.FirstMove == black}};
  bool illegal = false;
  TMoveList legal;
  std::vector<std::string> legal_texts;
  while (!stack.empty()) {
    // The frame is copied, because a reference would dangle after pop_back.
    const Frame frame = stack.back();
    stack.pop_back();
    GenerateMoves(frame.board, frame.black_to_move, legal, type);
    legal_texts.clear();
    // The legal texts are built once per node, so each child needs only one lookup.
    for (const TMove& m : legal) legal_texts.push_back(PathText(m, type, "x"));
    for (int c : children[static_cast<std::size_t>(frame.node)]) {
      const std::string text = PathText(Slot(game, c), type, "x");
      const bool found =
          std::find(legal_texts.begin(), legal_texts.end(), text) != legal_texts.end();
      if (!found) {
        illegal = true;
        if (!mark_only) {
          // The index was built before this deletion; skipping the push is what keeps the deleted
          // children from being visited.
          DeleteSubtree(game, c);
          continue;
        }
        game.CommentsAft[static_cast<std::size_t>(c)].insert(0, "%Wrong");
      }
      Frame next{c, frame.board, !frame.black_to_move};
      MakeMove(Slot(game, c), next.board, type);
      stack.push_back(next);
    }
  }
  if (illegal) game.Modified = true;
  return illegal;
}

// For a Russian game that does not start from the initial position but has 12 men per side and no
// kings, writes into the root's before-comment which man of each side left its home squares and
// where it stands.
void DescribeOpeningShift(TGame& game) {
  if (game.Header.TypeOfGame != kRussian || StartsFromInitialPosition(game)) return;
  const TBoard board = UnpackBoard(game.StartBoard);
  const TPieceCount count = CountPieces(board);
  if (count.WhiteMen != 12 || count.BlackMen != 12 || count.WhiteKings + count.BlackKings != 0)
    return;
  auto name = [](int s) { return SquareName(s, kRussian, true); };
  // Men of one side on its twelve initial squares [first, first + 11]: the
  // label of the one that left, or "----" when none did; empty when more did.
  auto part = [&](int first, std::int8_t man, int from, int to) -> std::string {
    int home = 0, empty = 0;
    for (int s = first; s < first + 12; ++s) {
      if (board[s] == man)
        ++home;
      else
        empty = s;
    }
    if (home < 11) return {};
    if (home == 12) return "----";
    // The first man found in from..to is taken as the one that left; when none is found, the label
    // ends at ">".
    for (int s = from; s <= to; ++s)
      if (board[s] == man) return name(empty) + ">" + name(s);
    return name(empty) + ">";
  };
  // White's home squares are 1..12, and its moved man is looked for on 13..28; Black's home
  // squares are 21..32, looked for on 1..20.
  const std::string white_part = part(1, kWhiteMan, 13, 28);
  // When either side has more than one man off its home squares, the root's comment is left
  // unchanged.
  if (white_part.empty()) return;
  const std::string black_part = part(21, kBlackMan, 1, 20);
  if (black_part.empty()) return;
  game.CommentsBef[0] = white_part + " " + black_part;
}

// Derives the header summary from the tree. Of the old flags, only kFlagDeleted is kept; new bits
// record a non-standard start, notes and side lines. It also sets the main flag of every slot on
// the first-continuation chain.
void RecomputeSummary(TGame& game) {
  TGameHeader& h = game.Header;
  if (!UsedSlot(game, h.ShowFrom)) h.ShowFrom = 0;
  h.Crc = 0;
  const std::vector<int> first = FirstChildren(game);
  int main_line = 0;
  for (int node = first[0]; node != 0 && main_line < static_cast<int>(game.Moves.size());
       node = first[static_cast<std::size_t>(node)])
    ++main_line;
  // Half-moves are rounded up to full moves and capped at 255: 7 half-moves give (7 + 1) / 2 = 4.
  h.GameLength = static_cast<std::uint16_t>(std::min((main_line + 1) / 2, 255));
  h.Flags &= kFlagDeleted;

  if (!StartsFromInitialPosition(game)) {
    const TPieceCount c = CountPieces(UnpackBoard(game.StartBoard));
    const int full = InitialMenOfBoardSize(h.TypeOfGame);
    // Value 1 when both sides have the full initial number of pieces, 2 for any other count.
    h.Flags |= (c.WhiteTotal == c.BlackTotal && c.WhiteTotal == full) ? 1 : 2;
  }

  const int last = std::min<int>(h.LastMove, static_cast<int>(game.Moves.size()) - 1);
  int notes = 0;
  std::size_t text = 0;
  for (int s = 1; s <= last; ++s) {
    if (Slot(game, s).free) continue;
    const auto i = static_cast<std::size_t>(s);
    // A slot counts once for any annotation code and once for each non-empty comment; the comments
    // of the root slot 0 are not counted.
    if (game.Moves[i].comm != 0) ++notes;
    for (const std::string* c : {&game.CommentsBef[i], &game.CommentsAft[i]})
      if (!c->empty()) {
        ++notes;
        text += c->size();
      }
  }
  // More than 5 notes, or more than 300 characters of comment text, sets 32; any smaller number of
  // notes sets 16.
  if (notes > 5 || text > 300)
    h.Flags |= 32;
  else if (notes > 0)
    h.Flags |= 16;

  // The chain is marked main before the side slots are counted, so every move on it counts as
  // main; main flags of other slots are not cleared.
  for (int node = first[0], steps = 0; node != 0 && steps <= last;
       node = first[static_cast<std::size_t>(node)], ++steps)
    Slot(game, node).main = true;
  int side = 0;
  for (int s = 1; s <= last; ++s)
    if (!Slot(game, s).free && !Slot(game, s).main) ++side;
  // More than 5 used slots off the main line set 8; one to five set 4.
  if (side > 5)
    h.Flags |= 8;
  else if (side > 0)
    h.Flags |= 4;
}

// Repairs stored moves whose capture count or square list disagrees with a legal move of the
// replayed position, copying lt and mv from the matching legal move. Returns the number of moves
// changed.
int RecountCaptures(TGame& game) {
  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type) || game.Moves.empty()) return 0;
  const auto children = ChildrenIndex(game);
  // Landing squares of a capture (or the destination of a plain move); a
  // stored count that is too high leaves empty (0) landings at the end,
  // which are dropped.
  auto landings = [](const TMove& m) {
    std::vector<std::uint8_t> out;
    if (m.lt == 0) {
      out.push_back(m.mv[1]);
    } else {
      // mv[1] is the destination of a plain move, and mv[2i] is the landing after the i-th jump;
      // the 2i < 52 bound keeps every read below index 52 for any stored count.
      for (int i = 1; i <= m.lt && 2 * i < 52; ++i)
        out.push_back(m.mv[static_cast<std::size_t>(2 * i)]);
    }
    while (out.size() > 1 && out.back() == 0) out.pop_back();
    return out;
  };
  struct Frame {
    int node;
    TBoard board;
    bool black_to_move;
  };
  std::vector<Frame> stack = {{0, UnpackBoard(game.StartBoard), game.Header.FirstMove == black}};
  int changed = 0;
  TMoveList legal;
  // Each slot is visited at most once, also in a damaged tree with a cycle.
  std::vector<bool> seen(game.Moves.size(), false);
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    GenerateMoves(frame.board, frame.black_to_move, legal, type);
    for (int c : children[static_cast<std::size_t>(frame.node)]) {
      const auto i = static_cast<std::size_t>(c);
      if (seen[i]) continue;
      seen[i] = true;
      TMove& stored = game.Moves[i];
      // A count above kMaxJumps is left as it is, and the subtree below it is not visited.
      if (stored.lt > kMaxJumps) continue;
      // The same landing squares decide first; a stored count that is
      // wrong moves them, so start and destination alone decide then,
      // provided one legal move has them.
      const std::vector<std::uint8_t> stored_landings = landings(stored);
      const TMove* match = nullptr;
      for (const TMove& m : legal)
        if (m.mv[0] == stored.mv[0] && landings(m) == stored_landings) {
          match = &m;
          break;
        }
      if (!match) {
        int candidates = 0;
        for (const TMove& m : legal)
          if (m.mv[0] == stored.mv[0] && m.Destination() == stored_landings.back()) {
            match = &m;
            ++candidates;
          }
        if (candidates != 1) continue;  // illegal or ambiguous: left alone
      }
      if (stored.lt != match->lt || stored.mv != match->mv) {
        stored.lt = match->lt;
        stored.mv = match->mv;
        ++changed;
      }
      Frame next{c, frame.board, !frame.black_to_move};
      // The board is advanced with the repaired move, so its children are checked in the position
      // it really leads to.
      MakeMove(stored, next.board, type);
      stack.push_back(next);
    }
  }
  if (changed > 0) game.Modified = true;
  return changed;
}

}  // namespace kelvra
