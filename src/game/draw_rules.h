#pragma once

// The draw rules of the game controller: repetition of a position and the
// run of king moves without a capture. Used by the end-of-game check and by
// the database's search for drawn games.

#include "game/game.h"

namespace kelvra {

// How often the position after `node` has occurred on the way from the start
// to it (the start position and the position before every move, each with
// the same side to move), the position itself included.
int RepetitionCount(const TGame& game, int node);

// Length of the run of moves ending at `node` that are not captures and move
// a king.
int KingMoveRun(const TGame& game, int node);

// True when the position after `node` is drawn: the third occurrence of a
// position (fourth in Italian), or a run of 40 king moves without a capture
// (100 in English, 80 in Italian; in Frisian also 14 when one side has just
// two kings and the other a single king).
bool IsDrawByRule(const TGame& game, int node);

}  // namespace kelvra
