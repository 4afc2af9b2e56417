#include "game/game_edit.h"

#include <vector>

namespace kelvra {
namespace {

bool Used(const TGame& game, int node) {
  return node >= 0 && static_cast<std::size_t>(node) < game.Moves.size() &&
         !game.Moves[static_cast<std::size_t>(node)].free;
}

}  // namespace

bool IsDestructive(TMoveCommand command) {
  return command == TMoveCommand::kDeleteLineAfterMove ||
         command == TMoveCommand::kClearVariations || command == TMoveCommand::kClearComments;
}

bool CommandApplies(const TGame& game, TMoveCommand command) {
  switch (command) {
    case TMoveCommand::kClearVariations:
    case TMoveCommand::kClearComments:
    case TMoveCommand::kMarkViewingStart:
    case TMoveCommand::kAddDiagram:
      return Used(game, game.CurMovPos);
    default:
      return game.CurMovPos != 0 && Used(game, game.CurMovPos);
  }
}

void KeepNodesValid(TGame& game) {
  int node = game.CurMovPos;
  // Freed slots keep their parent, so the walk up finds what remains.
  for (std::size_t steps = 0; node != 0 && !Used(game, node) && steps <= game.Moves.size();
       ++steps) {
    if (node < 0 || static_cast<std::size_t>(node) >= game.Moves.size()) {
      node = 0;
      break;
    }
    node = game.Moves[static_cast<std::size_t>(node)].parent;
  }
  if (!Used(game, node)) node = 0;
  if (node != game.CurMovPos) GoToMove(game, node);
  if (!Used(game, game.Header.ShowFrom)) game.Header.ShowFrom = 0;
}

bool ApplyMoveCommand(TGame& game, TMoveCommand command, int value) {
  if (!CommandApplies(game, command)) return false;
  const int node = game.CurMovPos;
  switch (command) {
    case TMoveCommand::kMoveSign:
      if (value < 0 || value > 6) return false;
      SetAnnotation(game, node, 1, value);
      break;
    case TMoveCommand::kPositionSign:
      if (value < 0 || value > 7) return false;
      SetAnnotation(game, node, 2, value);
      break;
    case TMoveCommand::kToggleCross:
      ToggleCrossSign(game, node);
      break;
    case TMoveCommand::kAddDiagram:
      AddDiagram(game);
      break;
    case TMoveCommand::kPromoteLine:
      PromoteLine(game, node);
      game.Modified = true;
      break;
    case TMoveCommand::kDeleteLineAfterMove:
      DeleteLineAfterMove(game);
      break;
    case TMoveCommand::kClearVariations:
      ClearVariations(game);
      game.Modified = true;
      break;
    case TMoveCommand::kClearComments:
      ClearComments(game);
      game.Modified = true;
      break;
    case TMoveCommand::kMarkViewingStart:
      MarkViewingStart(game);
      break;
    case TMoveCommand::kShowExtraShort:
    case TMoveCommand::kHideExtraShort:
      SetExtraShortVisible(game, node, command == TMoveCommand::kShowExtraShort);
      break;
  }
  KeepNodesValid(game);
  return true;
}

std::string MoveTreeProblem(const TGame& game) {
  const std::size_t n = game.Moves.size();
  if (n == 0) return "no slots";
  if (game.CommentsBef.size() != n || game.CommentsAft.size() != n) return "array lengths differ";
  if (game.Moves[0].free) return "slot 0 is free";
  // 0 unknown, 1 on the current path, 2 reaches the start.
  std::vector<std::uint8_t> state(n, 0);
  state[0] = 2;
  for (std::size_t s = 1; s < n; ++s) {
    if (game.Moves[s].free) continue;
    if (static_cast<int>(s) > game.Header.LastMove)
      return "slot " + std::to_string(s) + " is above LastMove";
    std::vector<std::size_t> path;
    std::size_t at = s;
    while (state[at] != 2) {
      if (state[at] == 1) return "cycle through slot " + std::to_string(at);
      state[at] = 1;
      path.push_back(at);
      const int p = game.Moves[at].parent;
      if (!Used(game, p)) return "slot " + std::to_string(at) + " has no parent in use";
      at = static_cast<std::size_t>(p);
    }
    for (std::size_t q : path) state[q] = 2;
  }
  return {};
}

std::string CommentFromEditor(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

std::vector<TPdnGameText> SplitPdnGames(std::string_view text) {
  std::vector<TPdnGameText> games;
  bool in_moves = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    const bool tag = line.front() == '[' && line.back() == ']';
    if (games.empty() || (tag && in_moves)) {
      games.emplace_back();
      in_moves = false;
    }
    if (tag) {
      games.back().tags.emplace_back(line);
    } else {
      if (!games.back().moves.empty()) games.back().moves += ' ';
      games.back().moves += line;
      in_moves = true;
    }
  }
  return games;
}

std::string MainLinePdn(const TGame& game, const TPdnOptions& options) {
  TGame main = game;
  ClearVariations(main);
  return ExportGamePDN(main, options);
}

}  // namespace kelvra
