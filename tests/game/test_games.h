#pragma once

// Games for tests: random legal games with variations, comments and signs.

#include <random>
#include <string>

#include "game/game.h"
#include "rules/movegen.h"

namespace kelvra::testing {

// A new game of the type from its start position.
inline TGame NewGame(std::uint8_t type) {
  TGame game;
  ClearGame(game, type);
  game.StartBoard = PackBoard(StartPosition(type));
  GoToMove(game, 0);
  return game;
}

// Plays `plies` random legal moves along the main line (fewer when the game
// ends). With extras, some moves get comments, signs and a short side line.
inline TGame RandomGame(std::uint8_t type, int plies, std::mt19937& rng, bool extras) {
  TGame game = NewGame(type);
  TMoveList legal;
  int node = 0;
  auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  for (int ply = 0; ply < plies; ++ply) {
    GoToMove(game, node);
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, type);
    if (legal.empty()) break;
    const std::size_t choice = pick(legal.size());
    const int slot = AddMove(game, legal[choice], node, true);
    if (extras) {
      const auto i = static_cast<std::size_t>(slot);
      if (chance(15)) game.CommentsAft[i] = "after " + std::to_string(ply);
      // A comment before a move reads back as one only where no move
      // precedes it in its line: the first move and a variation's first move.
      if (ply == 0) game.CommentsBef[i] = "before {nested} " + std::to_string(ply);
      if (chance(10)) SetAnnotation(game, slot, 1, 1 + static_cast<int>(pick(6)));
      if (chance(5)) SetAnnotation(game, slot, 2, 1 + static_cast<int>(pick(5)));
      if (chance(10) && legal.size() > 1) {
        const int side = AddMove(game, legal[(choice + 1) % legal.size()], node, true);
        if (chance(30)) game.CommentsBef[static_cast<std::size_t>(side)] = "side line";
        GoToMove(game, side);
        TMoveList reply;
        GenerateMoves(game.CurBoard, game.SideToMove == black, reply, type);
        if (!reply.empty()) {
          const int answer = AddMove(game, reply[pick(reply.size())], side, true);
          if (chance(50)) game.CommentsAft[static_cast<std::size_t>(answer)] = "line";
        }
      }
    }
    node = slot;
  }
  GoToMove(game, 0);
  game.Modified = false;
  return game;
}

}  // namespace kelvra::testing
