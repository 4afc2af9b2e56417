#pragma once

// The dialogs of the database window: the game header, a range of game
// numbers, the search window with its pattern board, and the log window.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "db/db_view.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QButtonGroup;

namespace kelvra::gui {

class TSession;

// The game-information window over a quick header; the database's name
// tables fill the drop-down lists. True on OK (the header is changed).
bool RunHeaderDialog(QWidget* parent, TQuickGameHeader& header, const TKelvraDB* db,
                     TSession& session);
// Two game numbers limited to `max`; true on OK.
bool RunRangeDialog(QWidget* parent, const QString& title, int max, int& from, int& to);
// Lines of a command's log in a window of their own.
void ShowLogWindow(QWidget* parent, const QString& title, const QStringList& lines);

// The pattern board of the search window: dark squares cycle through the
// piece values with the mouse buttons, or mark a combination's squares.
class PatternBoard : public QWidget {
  Q_OBJECT
 public:
  PatternBoard(TSearchControls& controls, QWidget* parent);
  QSize sizeHint() const override { return {259, 259}; }
  // The centre of a square in the widget.
  QPoint SquareCentre(int square) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TSearchControls& c_;
};

// The search window. Its controls start from `controls` and are copied
// back on OK.
class SearchDialog : public QDialog {
  Q_OBJECT
 public:
  SearchDialog(QWidget* parent, TSearchControls& controls, TSession& session);
  // The controls' values as they stand.
  TSearchControls Values() const;
  PatternBoard* Board() { return board_; }
  QLineEdit* WhiteEdit() { return texts_[0]; }
  QCheckBox* PositionBox() { return position_; }
  QCheckBox* CombinationBox() { return combination_; }
  void SetKind(TBoardKind kind);
  void ClearCommand();
  void CleanCommand();
  void CopyCommand();
  void StartCommand();

 private:
  void SetPositionShown(bool on);

  TSearchControls& c_;
  TSession& s_;
  TSearchControls work_;
  QLineEdit* texts_[5] = {};
  QSpinBox* years_[2] = {};
  QSpinBox* moves_[2] = {};
  QCheckBox* results_[6] = {};
  QCheckBox* ignore_colors_ = nullptr;
  QCheckBox* deleted_ = nullptr;
  QCheckBox* type_on_ = nullptr;
  QComboBox* type_ = nullptr;
  QCheckBox* comments_ = nullptr;
  QCheckBox* variations_ = nullptr;
  QCheckBox* uncommented_ = nullptr;
  QCheckBox* position_ = nullptr;
  QWidget* position_panel_ = nullptr;
  QCheckBox* reversed_ = nullptr;
  QCheckBox* only_initial_ = nullptr;
  QCheckBox* white_moves_ = nullptr;
  QCheckBox* black_moves_ = nullptr;
  QCheckBox* limit_on_[5] = {};
  QSpinBox* limit_min_[5] = {};
  QSpinBox* limit_max_[5] = {};
  QCheckBox* combination_ = nullptr;
  QSpinBox* comb_count_ = nullptr;
  QButtonGroup* kinds_ = nullptr;
  PatternBoard* board_ = nullptr;
};

// Runs the search window; true on OK with `controls` filled.
bool RunSearchDialog(QWidget* parent, TSearchControls& controls, TSession& session);

}  // namespace kelvra::gui
