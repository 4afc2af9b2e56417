#pragma once

// The commands of the notation panel's move menu as one operation on the
// game record, so the window only picks a command and redraws. After every
// command the current node and the viewing start name moves that exist.

#include <string>
#include <string_view>

#include "game/game.h"
#include "game/pdn.h"

namespace kelvra {

enum class TMoveCommand {
  kMoveSign,      // value: 0..6 (" ", "!!", "!", "!?", "?!", "?", "??")
  kPositionSign,  // value: 0..7 (" ", "+-", "+=", "=", "=+", "-+", "x", "~")
  kToggleCross,   // "Add x"
  kAddDiagram,    // "[#]" after the current move's comment
  kPromoteLine,   // the line through the current move becomes the main one
  kDeleteLineAfterMove,
  kClearVariations,  // every side line of the game
  kClearComments,    // every move comment (the start position's stays)
  kMarkViewingStart,
  kShowExtraShort,
  kHideExtraShort,
};

// Commands that throw away moves or texts; the window asks before them.
bool IsDestructive(TMoveCommand command);
// Whether a command does anything at the current node (signs, diagrams,
// line and extra-short commands need a move, not the start position).
bool CommandApplies(const TGame& game, TMoveCommand command);

// Carries out a command on the current node; true when the game changed
// (it is then marked modified).
bool ApplyMoveCommand(TGame& game, TMoveCommand command, int value = 0);

// After moves were deleted: a current node that is gone moves to its
// nearest remaining ancestor (the board follows), a viewing start that is
// gone goes back to the start.
void KeepNodesValid(TGame& game);

// Structural soundness of the tree: equal array lengths, slot 0 in use,
// every used slot's parent in use and reached from the start without a
// cycle, LastMove at or above every used slot. Empty text when sound,
// otherwise what is wrong.
std::string MoveTreeProblem(const TGame& game);

// The comment window's texts on OK: a trailing line break is removed.
std::string CommentFromEditor(std::string_view text);

// The games of a PDN text (pasted or typed): tag lines in brackets, the
// rest move text; a tag line after move text starts the next game.
std::vector<TPdnGameText> SplitPdnGames(std::string_view text);

// The main line of a game alone as PDN text (variations left out).
std::string MainLinePdn(const TGame& game, const TPdnOptions& options);

}  // namespace kelvra
