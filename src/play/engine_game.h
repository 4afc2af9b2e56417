#pragma once

// The end of a game and games the engine plays against itself.

#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace kelvra {

// Checks the current position of the game for the end: no legal move, an
// endgame database result (with probe), a draw by repetition or by the
// king-move rules. Returns the result code (0 none, 1 White won, 2 draw,
// 3 Black won; with commit an existing result of the game). With commit the
// game's result is set. In play mode a side without a move loses the game
// whatever commit says. Messages go through the driver's thread message.
int CheckResult(TEngineDriver& d, TGame& game, bool probe, bool draw_message, bool commit);

// Plays the game from its current position to the end, side 0 with p0 and
// side 1 with p1, on the driver's time control (its clocks run down or, with
// moves per period, up). A match game commits its result and gets no result
// comment. Every searched move gets the comment "<eval>/<depth> - <time>".
// Returns the result code of the last check (4 or 5 after a loss on time),
// or -1 when the stop request ended the game.
int PlayEngineGame(TEngineDriver& d, TGame& game, const TEngineParams& p0, const TEngineParams& p1,
                   bool match);

}  // namespace kelvra
