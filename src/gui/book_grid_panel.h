#pragma once

// The opening-tree grid beside the board: the current position's book
// moves in book order, coloured by class; a click on a move plays it, the
// wheel steps through the game, the right button opens the sign menu that
// writes into the book. Also the federation logo shown with the Italian
// language.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

#include "play/controller.h"
#include "rules/board.h"

class QMenu;
class QTableWidget;
class QWidget;

namespace kelvra::gui {

class TSession;

class BookGridPanel : public QObject {
  Q_OBJECT
 public:
  BookGridPanel(TSession& session, QTableWidget* grid, QWidget* window);

  // Whether a click may play now (engine idle or analysis mode).
  std::function<bool()> input_allowed;
  // Plays a move after the current one as the user's move.
  std::function<void(const TMove&)> play;
  // The wheel: one move forward (true) or back along the current line.
  std::function<void(bool forward)> step;
  // The book changed: look the position up again; `restart` when an
  // analysis was stopped for the write and goes on.
  std::function<void(bool restart)> book_changed;
  std::function<void(const QString&)> message;

  void Fill(const TBookDisplay& display);
  // A left click on a row's move; the sign menu's items on a row.
  void ClickRow(int row);
  void FillMenu(QMenu* menu, int row);
  void Mark(int row, std::size_t mark);
  bool AddOnClickOn() const { return add_on_click_; }
  void SetAddOnClick(bool on) { add_on_click_ = on; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TSession& s_;
  QTableWidget* grid_;
  // The grid's viewport, compared without calling into the grid: the
  // window may delete the grid before this panel, and the viewport still
  // sends events while the grid is being destroyed.
  QPointer<QWidget> viewport_;
  // Stops the engine before the book file is rewritten under it: an
  // analysis stops (true: restart it after), a search of play mode keeps
  // the book as it is (false with `allowed` false).
  bool StopForWrite(bool& allowed);
  QWidget* window_;
  bool add_on_click_ = false;
};

// The federation logo: a small picture that opens the federation's site.
inline constexpr const char* kFederationSite = "https://www.fid.it";
QWidget* MakeFederationLogo(QWidget* parent);

}  // namespace kelvra::gui
