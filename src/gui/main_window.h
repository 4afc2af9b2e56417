#pragma once

// The main window: board, clock, info panel, search label, root-move grid,
// book moves, the notation of the main line, status bar, menus and tool
// bar. The 25 ms timer carries the engine's progress to the screen; the
// window never waits on the engine except when it stops it.

#include <QActionGroup>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "gui/eval_graph.h"
#include "gui/session.h"
#include "play/board_input.h"
#include "play/game_analysis.h"
#include "render/board_picture.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolBar;
class QWidget;
class QSoundEffect;
class QTemporaryFile;

namespace kelvra::gui {

class BoardWidget;
class NotationWidget;
class GameEditor;
class BookGridPanel;
class DbWindow;
class MainWindowTools;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(TSession& session, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Questions the window asks the user; tests replace them.
  enum class TAnswer { kYes, kNo, kCancel };
  std::function<TAnswer(const QString&)> ask_save;
  std::function<void(const QString&)> show_message;
  // A piece picture file for "Select colors" (unset: the file dialog).
  std::function<QString(const QString& folder)> pick_picture;

  TSession& Session() { return s_; }
  BoardWidget* Board() { return board_; }
  QLabel* ClockLabel() { return clock_label_; }
  QLabel* InfoPanel() { return info_panel_; }
  QLabel* SearchLabel() { return search_label_; }
  QTableWidget* RootGrid() { return root_grid_; }
  NotationWidget* NotationView() { return notation_; }
  GameEditor* Editor() { return editor_; }
  BookGridPanel* BookPanel() { return book_panel_; }
  QTableWidget* BookGrid() { return book_grid_; }
  QWidget* FederationLogo() { return logo_; }
  QMenu* WindowMenu() { return window_menu_; }
  QLabel* StatusPanel(int i) { return status_[i]; }
  QPushButton* StopButton() { return stop_button_; }
  // Centre of a playing square on the screen board, in its pixels.
  QPoint SquareCentre(int square) const;

  // Commands (menu items and buttons).
  // "New" (kind 0) and "New (ballot)": "2-move" (1), "Full" (2).
  void NewGameCommand(int kind = 0);
  void SetPlayMode(bool play);
  void SelectLevel(int item);
  void SelectTime(int item);
  void ComputeCommand();
  void StopCommand();
  // The Compute!/STOP! buttons' common steps: swap the sides, start the engine.
  void SwapSidesOrThink(std::uint32_t actions);
  void OfferDrawCommand();
  void SwitchTypeCommand(std::uint8_t code);
  void ReversedCommand();
  void BlindCommand();
  void TournamentCommand();
  void ExtendedCommand();
  // "Add variation": the line of a root-move grid row into the game.
  void AddVariation(int row);
  void EnterSetup(bool keep_board);
  void SetupDone();
  void SetupClear();
  void SetupStartPosition();
  void SetupPasteFen();
  void Navigate(TNavigate command);
  // Makes a node of the game current, as a click on it in the notation does.
  bool NavigateTo(int node);
  void WindowMenuCommand(int tag);
  void BoardSizeCommand(int which);  // 0 small, 1 average, 2 large
  void ShowHelp();
  void ShowInterfaceWindow();
  void ShowEngineWindow();
  void ShowColorsWindow();
  void ShowSetTimeWindow();
  void AutoplayCommand();
  void FontCommand();
  // Applies the language table to every text of the window.
  void ApplyLanguage();
  // Redraws the board now.
  void RedrawBoard();
  // The 920-pixel board picture as the screen shows it, and the look of the board.
  render::TPicture MasterPicture() const;
  render::TBoardLook BoardLook() const;
  // The diagram exports, the "Temp" menu and the tool windows.
  MainWindowTools* Tools() { return tools_; }
  // One tick of the heartbeat; public so tests and measurements can drive it.
  void Tick();
  // Largest gap between two ticks seen so far (ms) and the ticks counted.
  qint64 LongestTickGap() const { return longest_gap_ms_; }
  // The time between the last two search label updates (ms) and the longest.
  qint64 LongestLabelGap() const { return longest_label_gap_ms_; }
  void ResetMeasurements();
  bool InSetup() const { return s_.ctl.modes.setup; }
  void ShowFirstRunWindows();

  // The database window and the main window's commands on the database.
  DbWindow* DatabaseWindow();
  void GoToDatabase();
  void QuickSearch();
  // Saves the current game into the open database (in place or as new).
  bool SaveCurrentGame();
  void LoadNeighbourGame(int step);
  void DeleteLoadedGame();
  void SelectLoadedGame();

  // The "Coach" menu: the analysis of the whole game, the engine playing
  // both sides, the evaluation graph of the analysed game, the parameter
  // editor (main_window_coach.cpp).
  void GameAnalysisCommand();
  void StartGameAnalysis(const TGameAnalysisSettings& settings);
  void EngineAutoplayCommand();
  void StartEngineAutoplay();
  void ShowEvalGraph();
  // "Evaluation graph": the scores of the current game's engine comments
  // (a match or engine game), else those of the last game analysis.
  void ShowGameGraph();
  void ShowParamEditor();
  // True while a game analysis or an engine autoplay runs.
  bool CoachRunning() const { return coach_job_ != nullptr; }
  // Carries the running job's progress to the window (every 100 ms).
  void WatchCoachJob();
  void CoachPoll();
  EvalGraph* Graph() { return graph_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString T(int n) const;
  QString U(std::string_view text) const;
  void BuildWidgets();
  void BuildMenus();
  void RebuildWindowMenu();
  void OnBoardClicked(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void OnNotationClicked(int node, Qt::MouseButton button, QPoint global_position);
  bool NotationKey(int key);
  void PlayUserMove(const TMove& move);
  void AfterPositionChange();
  void RefreshNotation();
  void RefreshStatus();
  void RefreshBook();
  void RefreshStopButton();
  void RefreshModeControls();
  void ShowSetupControls(bool on);
  void LayoutBoard(int requested);
  void StartThinking();
  void PlayMoveSound();
  bool AskSaveIfModified(bool with_cancel);
  void ShowSearchInfo(const TStatusView& view);
  bool InputAllowed() const;
  void BuildDatabaseMenu(QMenu* database, QMenu* game);
  void AfterGameLoaded();
  void OpenLastDatabase();
  void BuildCoachMenu(QMenu* coach);
  void GraphClicked(int ply);

  TSession& s_;
  BoardWidget* board_ = nullptr;
  QLabel* clock_label_ = nullptr;
  QLabel* info_panel_ = nullptr;
  QLabel* search_label_ = nullptr;
  QTableWidget* root_grid_ = nullptr;
  QLabel* book_label_ = nullptr;
  QTableWidget* book_grid_ = nullptr;
  NotationWidget* notation_ = nullptr;
  GameEditor* editor_ = nullptr;
  BookGridPanel* book_panel_ = nullptr;
  QWidget* logo_ = nullptr;
  QLabel* status_[3] = {};
  QPushButton* stop_button_ = nullptr;
  QPushButton* autoplay_button_ = nullptr;
  QWidget* nav_row_ = nullptr;
  QWidget* setup_panel_ = nullptr;
  QPushButton* setup_buttons_[4] = {};
  QLabel* first_move_label_ = nullptr;
  QLabel* to_move_label_ = nullptr;
  QSpinBox* first_move_ = nullptr;
  QRadioButton* to_move_[2] = {};
  QToolBar* tool_bar_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QTimer* timer_ = nullptr;
  QActionGroup* level_group_ = nullptr;
  QActionGroup* time_group_ = nullptr;
  QActionGroup* type_group_ = nullptr;
  QActionGroup* mode_group_ = nullptr;
  QAction* reversed_action_ = nullptr;
  QAction* blind_action_ = nullptr;
  QAction* tournament_action_ = nullptr;
  QAction* extended_action_ = nullptr;

  render::TPieceSet pieces_;
  TPositionSetup setup_;
  TClickHistory clicks_;
  TTypedMove typed_;
  bool repaint_request_ = false;
  bool engine_was_busy_ = false;
  int board_size_ = 0;
  QElapsedTimer tick_clock_;
  qint64 last_tick_ms_ = -1;
  qint64 longest_gap_ms_ = 0;
  qint64 last_label_ms_ = -1;
  qint64 longest_label_gap_ms_ = 0;
  QSoundEffect* sound_ = nullptr;
  std::unique_ptr<QTemporaryFile> sound_file_;
  bool closing_ = false;
  DbWindow* db_window_ = nullptr;
  MainWindowTools* tools_ = nullptr;
  QLabel* db_caption_ = nullptr;
  struct TCoachJob;
  std::shared_ptr<TCoachJob> coach_job_;
  QTimer* coach_timer_ = nullptr;
  TGameAnalysisSettings analysis_settings_;
  QWidget* graph_window_ = nullptr;
  EvalGraph* graph_ = nullptr;

 public:
  // Loads the configured piece pictures.
  void LoadPieces();
};

}  // namespace kelvra::gui
