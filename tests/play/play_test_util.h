#pragma once

// Positions and engine settings for the search and driver tests.

#include <initializer_list>
#include <memory>
#include <string>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "game/game.h"
#include "game/notation.h"
#include "rules/movegen.h"

namespace kelvra::testing {

// A board with pieces on internal squares 1..N.
inline TBoard MakeBoard(std::initializer_list<int> white_men, std::initializer_list<int> black_men,
                        std::initializer_list<int> white_kings = {},
                        std::initializer_list<int> black_kings = {}) {
  TBoard b;
  for (int s : white_men) b[s] = kWhiteMan;
  for (int s : black_men) b[s] = kBlackMan;
  for (int s : white_kings) b[s] = kWhiteKing;
  for (int s : black_kings) b[s] = kBlackKing;
  return b;
}

// A new game of the type from the position.
inline std::unique_ptr<TGame> MakeGame(std::uint8_t type, const TBoard& board, bool black_to_move) {
  auto game = std::make_unique<TGame>();
  ClearGame(*game, type);
  game->StartBoard = PackBoard(board);
  game->CurBoard = board;
  game->SideToMove = black_to_move ? black : white;
  game->Header.FirstMove = game->SideToMove;
  return game;
}

// The type's settings with its shipped parameter file.
inline std::unique_ptr<TEngineParams> DefaultParams(std::uint8_t type) {
  auto p = std::make_unique<TEngineParams>();
  DefaultEngineParams(type, *p);
  // The driver's tests describe the mask search (iterations 5, 7, 9, ...);
  // those of generation 2 ask for it.
  if (p->Engine == kSearch2) p->Engine = kMaskSearch;
  ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, type), p->EvalFunc);
  return p;
}

inline std::string Text(const TMove& m, std::uint8_t type) {
  return MoveToText(m, type, kStyleFull, "x");
}

// Plays the move written in full notation ("c3-d4", "c3xe5") in the game.
inline bool Play(TGame& game, const std::string& text) {
  const auto type = game.Header.TypeOfGame;
  TMoveList moves;
  GenerateMoves(game.CurBoard, game.SideToMove == black, moves, type);
  for (const TMove& m : moves)
    if (Text(m, type) == text) {
      const int node = AddMove(game, m, game.CurMovPos, true);
      if (node == 0) return false;
      game.CurMovPos = node;
      MakeMove(m, game.CurBoard, type);
      game.SideToMove = game.SideToMove == white ? black : white;
      return true;
    }
  return false;
}

}  // namespace kelvra::testing
