#pragma once

// Windows around the game record: "Move comment", "Game information", the
// "New move" question and "Import from text".

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "game/game.h"

class QWidget;

namespace kelvra::gui {

class TSession;

// "Move comment": edits the two comments of a node. At the start position
// the "Before" field is off. True on OK (texts without a trailing break).
bool RunCommentDialog(QWidget* parent, TSession& session, bool at_start, std::string& before,
                      std::string& after);

// "Game information": every header field and the five names of a copy of
// the game's header. True on OK with the copy changed.
bool RunGameInfoDialog(QWidget* parent, TSession& session, TQuickGameHeader& header);

// "New move": the existing continuations in full notation; "New variation"
// (default), "Replace" (the selected one goes) or "Cancel".
TNewMoveAnswer AskNewMove(QWidget* parent, TSession& session, const TGame& game,
                          const std::vector<int>& continuations);

// "Import from text": a window that stays on top; `import` receives the
// text when "Import" is pressed.
QWidget* MakeImportTextWindow(QWidget* parent, TSession& session,
                              const std::function<void(const QString&)>& import);

}  // namespace kelvra::gui
