#pragma once

// Editing the current game from the main window: the move menu of the
// notation panel with its questions, the comment window, the game
// information editor, the "New move" question of the board, and the "Game"
// menu's commands around games (New (ballot), Import from text, open and
// save as PDN, the clipboard).

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <random>

#include "game/game.h"
#include "game/game_edit.h"
#include "game/pdn.h"

class QMenu;
class QWidget;

namespace kelvra::gui {

class TSession;

class GameEditor : public QObject {
  Q_OBJECT
 public:
  GameEditor(TSession& session, QWidget* window);

  // Called after the game record changed (the notation is rebuilt, the
  // board redrawn); `position` says whether the current node moved.
  std::function<void(bool position)> changed;
  // Yes/No questions and messages; tests replace them.
  std::function<bool(const QString&)> confirm;
  std::function<void(const QString&)> message;
  // The windows; tests replace them.
  std::function<bool(bool at_start, std::string& before, std::string& after)> edit_comment;
  std::function<bool(TQuickGameHeader&)> edit_header;
  std::function<TNewMoveAnswer(const TGame&, const std::vector<int>&)> ask_new_move;

  // The move menu of the current node.
  void FillMoveMenu(QMenu* menu);
  void ShowMoveMenu(QPoint global_position);
  // One command of the menu; destructive ones are confirmed first.
  void Run(TMoveCommand command, int value = 0);
  void EditComment();
  void EditHeader();
  // How the record asks when a move is entered where continuations exist.
  TGameUi Ui();

  // Reads a sequence of moves (the text of "Import from text") into the
  // current game.
  bool ImportText(const QString& text);
  void ShowImportWindow();

  // Game files: reading takes the first game of a PDN file or the one the
  // user picks of several; saving appends to an existing file or replaces
  // it, as the user answers.
  bool OpenPdnFile(const QString& path);
  bool SavePdnFile(const QString& path, bool append);
  void OpenPdnCommand();
  void SavePdnCommand();

  // The clipboard: the position as FEN or as text for a diagram font, the
  // main line as PDN; pasting a FEN sets the position, pasting PDN text
  // loads its first game. False when the text is neither.
  void CopyFen();
  void CopyTextDiagram();
  void CopyMainLine();
  bool Paste();

  // Asked before the current game is replaced (the save question); false
  // keeps it.
  std::function<bool()> may_replace_game;
  // Picks one of several games (index, -1 = none); a file name to open or
  // to save (empty = cancelled); append (0), overwrite (1) or cancel (2).
  std::function<int(const QStringList&)> pick_game;
  std::function<QString(bool save)> pick_file;
  std::function<int(const QString& path)> ask_append;

 private:
  QString T(int n) const;
  bool LoadFirstOrPicked(std::vector<TPdnGameText> texts);
  TSession& s_;
  QWidget* window_;
  QWidget* import_window_ = nullptr;
};

}  // namespace kelvra::gui
