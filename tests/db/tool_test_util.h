#pragma once

// Building small databases of hand-made games for the search and tool tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../game/test_games.h"
#include "db/database.h"
#include "rules/movegen.h"

namespace kelvra::testing {

// Plays moves given as (start, destination) squares along the line from
// `node`; returns the last node. Fails the test when a move is not legal.
inline int Play(TGame& game, int node, const std::vector<std::pair<int, int>>& moves) {
  TMoveList legal;
  for (const auto& [from, to] : moves) {
    GoToMove(game, node);
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, game.Header.TypeOfGame);
    int added = 0;
    for (const TMove& m : legal)
      if (m.Start() == from && m.Destination() == to) {
        added = AddMove(game, m, node, true);
        break;
      }
    EXPECT_NE(added, 0) << "no legal move " << from << "-" << to << " after node " << node;
    if (added == 0) return node;
    node = added;
  }
  return node;
}

// A game of the type from a position given as (square, piece) pairs.
inline TGame SetUpGame(std::uint8_t type, const std::vector<std::pair<int, int>>& pieces,
                       TDColor first = white) {
  TGame game = NewGame(type);
  TBoard board;
  for (const auto& [square, piece] : pieces) board[square] = static_cast<std::int8_t>(piece);
  game.StartBoard = PackBoard(board);
  game.Header.FirstMove = first;
  GoToMove(game, 0);
  return game;
}

inline TGame Named(TGame game, std::string white_name, std::string black_name, int result = 0) {
  game.WhiteName = std::move(white_name);
  game.BlackName = std::move(black_name);
  game.Header.Result = static_cast<std::uint8_t>(result);
  return game;
}

// The record number WriteGame stored the game as; 0 when it failed.
inline int WriteGameRecord(TKelvraDB& db, TGame& game, int n, bool save_names = false) {
  int record = 0;
  return db.WriteGame(game, n, save_names, &record) ? record : 0;
}

// A new database at path holding the games, left open in db.
inline void MakeDatabase(const std::string& path, std::vector<TGame> games, TKelvraDB& db) {
  ASSERT_TRUE(db.Create(path));
  for (TGame& g : games) ASSERT_TRUE(db.WriteGame(g, 0, false));
  ASSERT_TRUE(db.SaveNames());
}

}  // namespace kelvra::testing
