#pragma once

// A small annotated game for the export tests.

#include "game/game.h"
#include "rules/movegen.h"

namespace kelvra::testing {

// Russian game: four main-line moves, a side line at move 2 and another
// side line inside it, comments with a diagram mark and braces.
inline TGame AnnotatedGame() {
  TGame game;
  ClearGame(game, kRussian);
  game.StartBoard = PackBoard(StartPosition(kRussian));
  game.WhiteName = "Smith <script>window.injected=1</script>";
  game.BlackName = "O'Brien & \"Co\"";
  game.Tournament = "Cup {final}";
  game.Header.Result = kResultDraw;
  TMoveList legal;
  auto play = [&](int parent, std::size_t choice) {
    GoToMove(game, parent);
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, kRussian);
    return AddMove(game, legal[choice % legal.size()], parent, true);
  };
  const int m1 = play(0, 0);
  const int m2 = play(m1, 0);
  const int m3 = play(m2, 0);
  play(m3, 0);
  const int side = play(m1, 1);  // second continuation after move 1
  const int side2 = play(side, 0);
  play(side, 1);  // a branch inside the side line
  game.CommentsAft[static_cast<std::size_t>(m2)] = "look {here} [#] then [#] more";
  game.CommentsBef[static_cast<std::size_t>(side)] = "a \\ backslash";
  game.CommentsAft[static_cast<std::size_t>(side2)] = "<b>bold?</b>";
  GoToMove(game, 0);
  return game;
}

}  // namespace kelvra::testing
