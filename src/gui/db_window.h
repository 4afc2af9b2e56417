#pragma once

// The "Database" window: the list of the open database with its header
// row, menu, tool bar and status line; opening, importing, loading games
// into the main window and saving them back, marks, headers, the search and
// the maintenance, batch and export commands.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>

#include "db/db_browser.h"
#include "db/db_maintenance.h"
#include "db/db_tools.h"
#include "db/db_view.h"

class QAction;
class QLabel;
class QMenuBar;
class QToolBar;

namespace kelvra::gui {

class TSession;
class DbListModel;
class DbWindow;

// The list: keys, clicks and the wheel go to the window's rules.
class DbListView : public QTableView {
  Q_OBJECT
 public:
  DbListView(DbWindow* window, QWidget* parent);
  // Whole lines the view shows.
  int PageLines() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  DbWindow* w_;
};

class DbWindow : public QDialog {
  Q_OBJECT
 public:
  DbWindow(TSession& session, QWidget* parent = nullptr);
  ~DbWindow() override;

  enum class TAnswer { kYes, kNo, kCancel };
  // Questions and messages; tests replace them.
  std::function<TAnswer(const QString&, bool with_cancel)> ask;
  std::function<void(const QString&)> show_message;
  std::function<QString(const QString& title, const QString& filter, bool save)> file_name;
  // The game-information window over a header: true when confirmed.
  std::function<bool(TQuickGameHeader& header)> edit_header;
  // Shows the lines of a command's log (Check, the tournaments list).
  std::function<void(const QString& title, const QStringList& lines)> show_log;
  // Called after a game was loaded into the main window's current slot.
  std::function<void()> game_loaded;
  // Called when the status line changed (the main window shows it too).
  std::function<void(const QString&)> caption_changed;
  // Called before loading replaces the current game: false cancels.
  std::function<bool()> before_load;

  TDbBrowser& Browser() { return b_; }
  DbListModel* Model() { return model_; }
  DbListView* View() { return view_; }
  QLabel* StatusLine() { return status_; }
  QString Caption() const;

  // Database commands.
  bool OpenDatabase(const QString& path, bool ask_create);
  void OpenCommand();
  void CloseCommand();
  void ImportPdnCommand();
  bool ImportPdnFile(const QString& pdn_path);
  void RefreshCommand();
  void ResetCommand();
  // Game commands. `single`: Enter or a double click (the cursor game only).
  void LoadCommand(bool in_new_slot, bool single);
  void ReplaceCommand();
  void SaveAsNewCommand();
  // Writes the main window's current game in place or as new; false when it
  // could not (the reason was shown).
  bool SaveCurrentGame();
  void DeleteCommand();
  void EditHeaderCommand();
  void SelectAllCommand(bool on);
  void SelectRangeCommand(bool on);
  void SelectRange(int from, int to, bool on);
  void ToGameCommand();
  void MovesListCommand(bool on);
  // The small window with the start position of the cursor game.
  void InitialPositionCommand(bool on);
  QLabel* InitialPositionImage() { return start_image_; }
  void FontCommand();
  void SearchCommand();
  // Searches with a prepared record; the results fill the list.
  void RunSearch(const TSearchInfo& info);
  // "Load previous/next game" of the main window: wraps around.
  void LoadNeighbour(int step);

  // List rules.
  void NavigateKey(TNavKey key);
  void ToggleSelectedAndDown();
  void DeleteKey();
  void ClickLine(int line, Qt::MouseButton button, std::int64_t now_cs);
  void Wheel(int steps);
  TListNav Nav() const;
  void SetNav(const TListNav& nav);

  // Rebuilds the status line and repaints the list.
  void UpdateCaption();
  // Re-reads everything after the database changed underneath.
  void AfterChange(bool reset_list);

  // Runs a command that writes the database on a worker with the progress
  // window; the list reads nothing meanwhile.
  bool RunTool(const QString& title, const std::function<void(const TDbProgress&)>& work);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString T(int n) const;
  QString U(std::string_view text) const;
  void BuildMenus();
  bool NeedOpen();
  void ShowStatus(const TDbStatus& status);
  void ShowResult(const TToolResult& result, const QString& done_text);
  void MaintenanceMenu(QMenu* menu);
  void ToolsMenu(QMenu* tools, QMenu* game);
  void ExportCommand(int kind);
  void RedrawInitialPosition();
  bool RunSortDialog(std::vector<TSortKey>& keys, bool& save);
  bool RunMatchDialog(TMatchOptions& options);
  bool RunRenameDialog(std::vector<std::pair<std::string, std::string>>& rows);

  TSession& s_;
  TDbBrowser b_;
  DbListModel* model_ = nullptr;
  DbListView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QToolBar* tools_ = nullptr;
  QAction* moves_list_action_ = nullptr;
  QAction* start_action_ = nullptr;
  QDialog* start_window_ = nullptr;
  QLabel* start_image_ = nullptr;
  TClickRule clicks_;
  TSearchControls search_controls_;
  bool search_controls_set_ = false;
};

}  // namespace kelvra::gui
