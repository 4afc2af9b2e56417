#pragma once

// Games the engine plays against itself.

#include <functional>

#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace kelvra {

// Plays the game from its current position to the end, side 0 with p0 and
// side 1 with p1, at the depth limit `level` on the clocks (they run down or,
// with moves per period, up). A match game commits its result and gets no
// result comment. Every searched move gets the comment
// "<eval>/<depth> - <time>". Returns the result code of the last check (4 or
// 5 after a loss on time), or -1 when a stop request ended the game.
// on_end (when given) receives every end-of-game check that has a message
// for the user; on_move (when given) sees the game after every move entered.
int PlayEngineGame(TEngineDriver& d, TGame& game, const TEngineParams& p0, const TEngineParams& p1,
                   bool match, TTimeControl& clock, int level,
                   const std::function<void(const TGameEnd&)>& on_end = {},
                   const std::function<void(const TGame&)>& on_move = {});

}  // namespace kelvra
