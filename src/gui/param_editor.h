#pragma once

// The parameter editor ("EVFuncEdit"): one parameter set of its own in a
// pattern grid and a parameter grid, a board on which a pattern is marked,
// and the commands of the editor's operations (engine/eval_edit.h).

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "engine/eval.h"
#include "rules/bitboard64.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace kelvra::gui {

class TSession;

class ParamEditor : public QDialog {
  Q_OBJECT
 public:
  explicit ParamEditor(TSession& session, QWidget* parent = nullptr);
  ~ParamEditor() override;

  // The set being edited.
  TEvalFuncNew& Set() { return *set_; }
  void ShowSet();
  // Commands of the buttons.
  void AddCommand();
  void RemoveCommand();
  void ReverseCommand();
  void SortCommand();
  void CopyStageCommand();
  void ClearCommand();
  // Saves to a path (the extension becomes .eng); false with a message for
  // a default file or a failed write.
  bool SaveTo(const QString& path);
  bool LoadFrom(const QString& path);
  void SetLayout(int layout);
  // Marks a square of the board as the next mark in the cycle none, white
  // man, black man, must be empty.
  void ClickSquare(int square);
  const TBitBoard64& Marks() const { return marks_; }

  // Messages to the user; tests replace it.
  std::function<void(const QString&)> show_message;

  QTableWidget* patterns = nullptr;
  QTableWidget* params = nullptr;
  QLineEdit* name = nullptr;
  QComboBox* layout_box = nullptr;
  QSpinBox* sort_column = nullptr;
  QSpinBox* copy_stage = nullptr;
  QCheckBox* auto_load = nullptr;
  QComboBox* conditions = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildBoard();
  void RefreshBoard();
  void PatternEdited(int row, int column);
  void ParamEdited(int row, int column);

  TSession& s_;
  std::unique_ptr<TEvalFuncNew> set_;
  TBitBoard64 marks_;
  int layout_ = 0;
  bool filling_ = false;
  QWidget* board_ = nullptr;
  QGridLayout* board_grid_ = nullptr;
  std::vector<std::pair<int, QToolButton*>> squares_;  // bit, button
};

}  // namespace kelvra::gui
