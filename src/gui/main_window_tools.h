#pragma once

// The main window's export and developer commands: the "Export diagram"
// items of the "Coach" menu (text, FEN, piece list, picture, GIF, GIF
// series, upload to a diagram server), the export of the current game as
// RTF or PDN, the hidden "Temp" menu with the engine tools, and the hidden
// game-server test window. The long ones (upload, generation, matches) run
// off the window thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "export/ftp_upload.h"

class QAction;
class QMenu;
class QTimer;
class QToolBar;

namespace kelvra::gui {

class MainWindow;
class TSession;
class EdbWindow;
class MatchRunWindow;
class EvfuncTestWindow;
class ServerTestWindow;
struct TMatchRunSetup;
class LogWindow;
class TestPosWindow;

// The diagram server's settings in the configuration (section "DiagramFTP").
inline constexpr const char* kDiagramFtpSection = "DiagramFTP";

class MainWindowTools : public QObject {
  Q_OBJECT
 public:
  MainWindowTools(MainWindow& window, TSession& session);
  ~MainWindowTools() override;

  // Menu hooks of MainWindow::BuildMenus (called again on a language change).
  void FillCoachMenu(QMenu* coach);
  // The hidden "Temp" menu and the hidden game-server item of "Options".
  void AddHiddenMenus(QMenu* options);
  // The hidden tool button of the opening-position generator (called again
  // whenever the tool bar is built anew).
  void AddHiddenToolButton(QToolBar* bar);

  // STOP! while a match, a tournament or an engine tool ("Test EB Eval",
  // "getcomb") runs: asks it to stop; true when a tool was running (the
  // engine's own STOP! does not apply then).
  bool StopTool();
  bool ToolRunning() const;

  // ------------------------------------------------------- diagram commands
  void CopyTextDiagram();
  void CopyFen();
  void CopyPieceList();
  void CopyPicture();
  void ExportGif();
  void ExportGifSeries();
  void UploadDiagram();
  // Edits the diagram server's settings; false when cancelled.
  bool DiagramServerSettings();
  void ExportGameRtf();
  void ExportGamePdn();

  // ------------------------------------------------------- developer tools
  // "Visible" (Ctrl+F11): shows the "Temp" menu and the game-server item.
  void ShowHiddenMenus();
  bool HiddenMenusShown() const { return temp_visible_; }
  QMenu* TempMenu() const { return temp_; }
  QAction* ServerItem() const { return server_item_; }
  EdbWindow* ShowEdbWindow();
  void EnginesMatchCommand();
  MatchRunWindow* EnginesTournCommand();
  EvfuncTestWindow* EvfuncTestCommand();
  ServerTestWindow* ShowServerTestWindow();
  // "Create EB list": the files of ED/Russian/WDL/GEN listed in list.txt.
  void CreateEbList();
  // "get curpos eval": the static evaluation of the current position.
  void CurrentEval();
  // "Rewrite lang files": every language file in its canonical form.
  void RewriteLanguages();
  // "lines info": used move slots of the current game, to the Log window.
  void LinesInfo();
  // "cound draughts": every game of the open database read, its captured
  // pieces recounted and written back, on a worker with the progress window.
  void CountDraughts();
  // "HashStat": the learning table's counters and histograms.
  void HashStat();
  // "EBStat": the endgame cache's counters.
  void EbStat();
  // "getcomb" (F10): a short capture-extended search of the current
  // position; its value goes to the info panel.
  void GetComb();
  // "TestPos": the current position as text and FEN.
  TestPosWindow* TestPos();
  // "Test EB Eval": searches of the current position with the depth growing
  // by 2, a line per search in the Log window, on the engine's thread until
  // STOP!, the Log window's close or the program's end.
  void TestEbEval();
  bool EngineToolRunning() const { return engine_job_ != nullptr; }
  // The hidden tool button: games of shifted start positions appended to
  // the open database.
  void GenerateShiftedStarts();
  QAction* GeneratorButton() const { return generator_; }
  // The Log window (made on first use) and a line appended to it.
  LogWindow* Log();
  void AppendLog(const QString& line);
  // Carries an engine tool's lines to the screen (every 100 ms).
  void PollEngineJob();

  // The window of the running (or last) match or tournament.
  MatchRunWindow* RunWindow() const;
  // Starts "Engines Match" without dialogs: openings and games databases
  // (base names or .ksd paths), the folder of the round files.
  struct TMatchStart {
    QString openings, games, folder;
    int level = 0;  // 0: the level of the main window
    int max_rounds = 0;
  };
  MatchRunWindow* StartEnginesMatch(const TMatchStart& start);

  // The diagram size of the "Export diagram" window (115..920), or nothing
  // when it was closed without "OK".
  std::optional<int> AskSize();

  // Asked of the user; tests replace them.
  std::function<std::optional<int>()> ask_size;
  std::function<QString(const QString& title, const QString& filter, const QString& folder)>
      save_name;
  std::function<QString(const QString& title, const QString& filter, const QString& folder)>
      open_name;
  std::function<void(const QUrl&)> open_url;

  // The diagram server of this run; the password lives only here unless it
  // is remembered in the configuration.
  TFtpSettings& DiagramServer() { return server_; }

 private:
  QString T(int n) const;
  QString U(const std::string& text) const;
  void Message(const QString& text) const;
  std::string GifPath(const QString& title);
  void SaveServerSettings();
  MatchRunWindow* LaunchRun(TMatchRunSetup setup);
  struct TEngineJob;
  void StartEngineJob(std::shared_ptr<TEngineJob> job);
  void StopEngineJob();

  MainWindow& w_;
  TSession& s_;
  int size_ = 230;
  TFtpSettings server_;
  bool temp_visible_ = false;
  QMenu* temp_ = nullptr;
  QAction* server_item_ = nullptr;
  QAction* visible_shortcut_ = nullptr;
  QPointer<EdbWindow> edb_;
  QPointer<MatchRunWindow> run_window_;
  QPointer<EvfuncTestWindow> evfunc_;
  QPointer<ServerTestWindow> server_window_;
  QPointer<LogWindow> log_;
  QPointer<TestPosWindow> test_pos_;
  QPointer<QAction> generator_;
  std::shared_ptr<TEngineJob> engine_job_;
  QTimer* job_timer_ = nullptr;
};

}  // namespace kelvra::gui
