/*
 * Connects the notation panel's move menu, the comment and header windows, PDN files, text import
 * and the clipboard to the session's current game. The questions and the comment, header,
 * game-pick and file windows are reached through replaceable std::function members, which the
 * constructor points at Qt dialogs so the editing steps can also run without them. Edits land in
 * s_.Game(). After an edit that changes the record, the optional `changed` hook is told whether
 * the current node moved. Games loaded from a file or the clipboard go through LoadFirstOrPicked,
 * which asks may_replace_game before the current game is replaced.
 */
#include "gui/game_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "game/clipboard_text.h"
#include "game/fen.h"
#include "game/pdn.h"
#include "gui/game_dialogs.h"
#include "gui/session.h"
#include "io/file.h"
#include "play/board_input.h"

namespace kelvra::gui {

// The QObject parent is the window, so the editor is deleted with it. Every hook set below
// captures `this` and window_, so none of them may outlive the editor.
GameEditor::GameEditor(TSession& session, QWidget* window)
    : QObject(window), s_(session), window_(window) {
  confirm = [this](const QString& text) {
    return QMessageBox::question(window_, "Kelvra", text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  message = [this](const QString& text) { QMessageBox::information(window_, "Kelvra", text); };
  edit_comment = [this](bool at_start, std::string& before, std::string& after) {
    return RunCommentDialog(window_, s_, at_start, before, after);
  };
  edit_header = [this](TQuickGameHeader& q) { return RunGameInfoDialog(window_, s_, q); };
  ask_new_move = [this](const TGame& game, const std::vector<int>& continuations) {
    return AskNewMove(window_, s_, game, continuations);
  };
  // By default the current game may always be replaced; an owner that wants the save question sets
  // its own hook here.
  may_replace_game = [] { return true; };
  pick_game = [this](const QStringList& names) {
    bool ok = false;
    const QString item = QInputDialog::getItem(window_, "PDN", T(98), names, 0, false, &ok);
    // A cancelled dialog gives -1. If two games have the same name text, indexOf returns the first
    // of them, so that one is loaded.
    return ok ? static_cast<int>(names.indexOf(item)) : -1;
  };
  pick_file = [this](bool save) {
    const QString filter = "Portable Draughts Notation (*.pdn *.PDN);;* (*)";
    return save ? QFileDialog::getSaveFileName(window_, T(110), QString(), filter)
                : QFileDialog::getOpenFileName(window_, T(109), QString(), filter);
  };
  ask_append = [this](const QString& path) {
    QMessageBox box(QMessageBox::Question, "Kelvra", path, QMessageBox::Cancel, window_);
    box.setInformativeText(T(202) + " / " + T(101));
    const QAbstractButton* append = box.addButton(T(202), QMessageBox::YesRole);
    const QAbstractButton* replace = box.addButton(T(101), QMessageBox::NoRole);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    // Closing the box with Escape or with Cancel gives 2, the same as the header's "cancel"
    // answer.
    return clicked == append ? 0 : clicked == replace ? 1 : 2;
  };
}

QString GameEditor::T(int n) const {
  // Texts are stored in the session's code page and turned into UTF-8 before Qt sees them.
  return QString::fromUtf8(s_.ToUtf8(s_.Text(n)));
}

void GameEditor::FillMoveMenu(QMenu* menu) {
  const TGame& g = s_.Game();
  auto add = [this, menu](const QString& text, TMoveCommand c, int value = 0) {
    QAction* a = menu->addAction(text);
    // Enabled state is worked out once, when the menu is filled; Run checks CommandApplies again
    // when the item is chosen.
    a->setEnabled(CommandApplies(s_.Game(), c));
    connect(a, &QAction::triggered, this, [this, c, value] { Run(c, value); });
    return a;
  };
  const int node = g.CurMovPos;
  // Node 0 is the start position and has no move, so it has no signs and its value is 0. The low
  // four bits hold the move sign and the next four the position sign: comm 0x23 checks "!?" (3)
  // and "+=" (2).
  const int comm = node > 0 ? g.Moves[static_cast<std::size_t>(node)].comm : 0;
  QMenu* move_signs = menu->addMenu("!  ?");
  QMenu* position_signs = menu->addMenu("+-  =");
  // At the start position both sign submenus are off.
  for (QMenu* m : {move_signs, position_signs}) m->setEnabled(node != 0);
  const char* move_texts[] = {" ", "!!", "!", "!?", "?!", "?", "??"};
  for (int v = 0; v < 7; ++v) {
    QAction* a = move_signs->addAction(move_texts[v]);
    a->setCheckable(true);
    a->setChecked((comm & 0x0F) == v);
    // These items do not go through `add`, so their enabled state is not set from CommandApplies;
    // Run still checks it before it applies a sign.
    connect(a, &QAction::triggered, this, [this, v] { Run(TMoveCommand::kMoveSign, v); });
  }
  const char* position_texts[] = {" ", "+-", "+=", "=", "=+", "-+", "x", "~"};
  for (int v = 0; v < 8; ++v) {
    QAction* a = position_signs->addAction(position_texts[v]);
    a->setCheckable(true);
    a->setChecked(((comm >> 4) & 0x0F) == v);
    connect(a, &QAction::triggered, this, [this, v] { Run(TMoveCommand::kPositionSign, v); });
  }
  add("Add x", TMoveCommand::kToggleCross);
  menu->addSeparator();
  connect(menu->addAction(T(69)), &QAction::triggered, this, &GameEditor::EditComment);
  add(T(159), TMoveCommand::kAddDiagram);
  menu->addSeparator();
  add(T(72), TMoveCommand::kPromoteLine);
  add(T(71), TMoveCommand::kDeleteLineAfterMove);
  add(T(276), TMoveCommand::kClearVariations);
  add(T(146), TMoveCommand::kClearComments);
  menu->addSeparator();
  add(T(271), TMoveCommand::kMarkViewingStart);
  add(T(268), TMoveCommand::kShowExtraShort);
  add(T(269), TMoveCommand::kHideExtraShort);
  menu->addSeparator();
  connect(menu->addAction(T(3)), &QAction::triggered, this, &GameEditor::EditHeader);
}

void GameEditor::ShowMoveMenu(QPoint global_position) {
  QMenu menu(window_);
  FillMoveMenu(&menu);
  menu.exec(global_position);
}

void GameEditor::Run(TMoveCommand command, int value) {
  // Any command that does not apply to the current node does nothing, so a stale menu item cannot
  // change the game.
  if (!CommandApplies(s_.Game(), command)) return;
  if (IsDestructive(command)) {
    // The question reuses the text of the menu item that issued the command, followed by "?".
    const int text = command == TMoveCommand::kDeleteLineAfterMove ? 71
                     : command == TMoveCommand::kClearVariations   ? 276
                                                                   : 146;
    if (!confirm(T(text) + "?")) return;
  }
  const int before = s_.Game().CurMovPos;
  if (!ApplyMoveCommand(s_.Game(), command, value)) return;
  // The hook is told true only when the command moved the current node, for example when the line
  // after the move is deleted. Then the board is redrawn as well as the notation.
  if (changed) changed(s_.Game().CurMovPos != before);
}

void GameEditor::EditComment() {
  TGame& g = s_.Game();
  const auto node = static_cast<std::size_t>(g.CurMovPos);
  // An out-of-range current node leaves the comments untouched.
  if (node >= g.Moves.size()) return;
  std::string before = g.CommentsBef[node];
  std::string after = g.CommentsAft[node];
  if (!edit_comment(node == 0, before, after)) return;
  // At the start position the "Before" text is not written back, because that field is off in the
  // window.
  if (node != 0) g.CommentsBef[node] = before;
  g.CommentsAft[node] = after;
  g.Modified = true;
  if (changed) changed(false);
}

void GameEditor::EditHeader() {
  TGame& g = s_.Game();
  // The window edits a copy, so Cancel leaves the game as it was.
  TQuickGameHeader q{g.Header, g.WhiteName, g.BlackName, g.AnnotatorName, g.Tournament, g.Site};
  if (!edit_header(q)) return;
  g.Header = q.Header;
  g.WhiteName = q.WhiteName;
  g.BlackName = q.BlackName;
  g.AnnotatorName = q.AnnotatorName;
  g.Tournament = q.Tournament;
  g.Site = q.Site;
  g.Modified = true;
  if (changed) changed(false);
}

TGameUi GameEditor::Ui() {
  TGameUi ui;
  ui.ask_new_move = [this](const TGame& game, const std::vector<int>& c) {
    return ask_new_move(game, c);
  };
  // The record's own message text is dropped and text 54 is shown in its place.
  ui.show_message = [this](std::string_view) { message(T(54)); };
  return ui;
}

bool GameEditor::ImportText(const QString& text) {
  std::uint64_t replaced = 0;
  TCodePageConverter cp;
  std::string bytes = cp.FromUtf8(text.toStdString(), replaced);
  for (char& c : bytes)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  TGame& g = s_.Game();
  const bool ok = ParsePDNMoves(bytes, g, s_.Notation());
  // The game is marked modified and the owner is told that the position moved even when the parse
  // fails, because part of the text may already have been read into the game.
  g.Modified = true;
  KeepNodesValid(g);
  if (changed) changed(true);
  return ok;
}

void GameEditor::ShowImportWindow() {
  // The window is built once and reused; later calls only show it again and bring it to the front.
  if (!import_window_)
    import_window_ = MakeImportTextWindow(window_, s_, [this](const QString& t) { ImportText(t); });
  import_window_->show();
  import_window_->raise();
}

namespace {

std::string ToBytes(const QString& text) {
  // The count of characters that the code page could not hold is thrown away.
  std::uint64_t replaced = 0;
  TCodePageConverter cp;
  return cp.FromUtf8(text.toStdString(), replaced);
}

}  // namespace

bool GameEditor::LoadFirstOrPicked(std::vector<TPdnGameText> texts) {
  if (texts.empty()) return false;
  std::size_t pick = 0;
  std::vector<TGame> games;
  // With one game no list is shown. With several, each one is parsed only to build its list entry,
  // "White - Black (Tournament)".
  if (texts.size() > 1) {
    QStringList names;
    for (const TPdnGameText& t : texts) {
      TGame g;
      ReadPDNGame(t, s_.Type(), g, s_.Notation());
      names << QString::fromUtf8(
          s_.ToUtf8(g.WhiteName + " - " + g.BlackName + " (" + g.Tournament + ")"));
    }
    const int chosen = pick_game(names);
    if (chosen < 0 || chosen >= static_cast<int>(texts.size())) return false;
    pick = static_cast<std::size_t>(chosen);
  }
  // The save question comes after the pick, so cancelling the pick never asks it.
  if (!may_replace_game()) return false;
  TGame game;
  ReadPDNGame(texts[pick], s_.Type(), game, s_.Notation());
  // The loaded game is tied to no database entry and starts unmodified, so a later save question
  // is not asked for it until it is edited.
  game.DBGameNo = 0;
  game.DBName.clear();
  game.Modified = false;
  s_.LoadGame(game);
  if (changed) changed(true);
  return true;
}

bool GameEditor::OpenPdnFile(const QString& path) {
  TPdnReader reader(path.toStdString());
  if (!reader.IsOpen()) {
    // Both an unreadable file and a file without games are reported by showing the path alone.
    message(path);
    return false;
  }
  // A file of many games offers its first thousand to choose from.
  std::vector<TPdnGameText> texts;
  TPdnGameText text;
  while (texts.size() < 1000 && reader.NextGame(text)) texts.push_back(std::move(text));
  if (texts.empty()) {
    message(path);
    return false;
  }
  return LoadFirstOrPicked(std::move(texts));
}

bool GameEditor::SavePdnFile(const QString& path, bool append) {
  TPdnOptions o;
  o.notation = s_.Notation();
  o.result_style = s_.settings.Integer(TSetting::ResType);
  std::string bytes;
  const std::filesystem::path file = path.toStdString();
  if (append) {
    const io::Status read = io::ReadFile(file, bytes);
    if (!read.ok()) {
      message(QString::fromStdString(read.Message()));
      return false;
    }
    // A file whose text does not end in a line break gets CRLF first, then one more CRLF for a
    // blank line between the games. "...1-0" becomes "...1-0\r\n\r\n". An empty file gets nothing
    // before the game.
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    if (!bytes.empty()) bytes += "\r\n";
  }
  bytes += ExportGamePDN(s_.Game(), o);
  // Written to a temporary file and renamed: a failed write keeps the old file.
  const io::Status st = io::WriteFileAtomic(file, bytes);
  if (!st.ok()) {
    message(QString::fromStdString(st.Message()));
    return false;
  }
  return true;
}

void GameEditor::OpenPdnCommand() {
  const QString path = pick_file(false);
  if (!path.isEmpty()) OpenPdnFile(path);
}

void GameEditor::SavePdnCommand() {
  QString path = pick_file(true);
  if (path.isEmpty()) return;
  // The extension is added before the existence test, so "game" checks and writes "game.pdn"; a
  // name that already ends in ".PDN" is kept as it is.
  if (!path.endsWith(".pdn", Qt::CaseInsensitive)) path += ".pdn";
  bool append = false;
  if (std::filesystem::exists(path.toStdString())) {
    const int answer = ask_append(path);
    if (answer == 2) return;
    // An answer of 1 (overwrite) leaves append false, and the file is then replaced.
    append = answer == 0;
  }
  SavePdnFile(path, append);
}

void GameEditor::CopyFen() {
  const TGame& g = s_.Game();
  QApplication::clipboard()->setText(QString::fromUtf8(
      s_.ToUtf8(WriteFEN(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame, s_.Notation()))));
}

void GameEditor::CopyTextDiagram() {
  const TGame& g = s_.Game();
  QApplication::clipboard()->setText(
      QString::fromLatin1(TextDiagram(g.CurBoard, g.Header.TypeOfGame)));
}

void GameEditor::CopyMainLine() {
  TPdnOptions o;
  o.notation = s_.Notation();
  o.result_style = s_.settings.Integer(TSetting::ResType);
  QApplication::clipboard()->setText(QString::fromUtf8(s_.ToUtf8(MainLinePdn(s_.Game(), o))));
}

bool GameEditor::Paste() {
  const std::string text = ToBytes(QApplication::clipboard()->text());
  // A position first: a FEN tag or value.
  TPositionSetup setup;
  // PasteFEN returns false when the text was a position, as SetupPasteFen also reads it. The
  // parsed board and side to move then replace the current game through a fresh setup that keeps
  // no earlier board.
  if (!setup.PasteFEN(text, s_.Type(), s_.Notation())) {
    if (!may_replace_game()) return false;
    TGame& g = s_.Game();
    TPositionSetup fresh = BeginSetup(g, false);
    fresh.board = setup.board;
    fresh.to_move = setup.to_move;
    FinishSetup(g, fresh);
    if (changed) changed(true);
    return true;
  }
  std::vector<TPdnGameText> games = SplitPdnGames(text);
  if (games.empty()) return false;
  // Text with neither tags nor a move that reads is not a game.
  TGame probe;
  // A first game that fails to read still counts as a game when at least one move was read into
  // it.
  if (!ReadPDNGame(games.front(), s_.Type(), probe, s_.Notation()) && probe.Header.LastMove == 0)
    return false;
  return LoadFirstOrPicked(std::move(games));
}

}  // namespace kelvra::gui
