#pragma once

// The windows of the "Coach" menu and of the engine settings: "Game
// Analysis" (its settings), "Engine options" (per-type engine, parameter
// file and book at once; memory, endgame folder, threads and book limits on
// "OK").

#include <QDialog>
#include <functional>

#include "play/game_analysis.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvra::gui {

class TSession;

// "Game Analysis": "OK" with neither side ticked shows "Select color(s)"
// through `message` and keeps the window open.
class GameAnalysisDialog : public QDialog {
  Q_OBJECT
 public:
  GameAnalysisDialog(TSession& session, const TGameAnalysisSettings& settings,
                     std::function<void(const QString&)> message, QWidget* parent = nullptr);
  TGameAnalysisSettings Settings() const;
  void accept() override;

  QSpinBox* minutes = nullptr;
  QCheckBox* white = nullptr;
  QCheckBox* black = nullptr;
  QCheckBox* explode = nullptr;
  QCheckBox* variations = nullptr;

 private:
  std::function<void(const QString&)> message_;
};

// The machine's cores, the threads default of a new configuration.
int DefaultThreadsCount();

// "Engine options".
class EngineOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  EngineOptionsDialog(TSession& session, QWidget* parent = nullptr);
  // Shows the settings of a type ("Options for:").
  void ShowType(std::uint8_t type);
  // The settings that wait for "OK".
  void Apply();

  QComboBox* type_box = nullptr;
  QComboBox* engine_box = nullptr;
  QComboBox* file_box = nullptr;
  QLineEdit* book_path = nullptr;
  QPushButton* book_browse = nullptr;
  QCheckBox* use_book = nullptr;
  QComboBox* book_level = nullptr;
  QSpinBox* book_moves = nullptr;
  QSpinBox* book_min_pieces = nullptr;
  QCheckBox* self_teaching = nullptr;
  QCheckBox* use_learning = nullptr;
  QLineEdit* ed_path = nullptr;
  QSpinBox* edb_memory = nullptr;
  QSpinBox* hash = nullptr;
  QCheckBox* replace = nullptr;
  QSpinBox* threads = nullptr;
  // Shows why generation 2 could not be chosen (a message box; tests
  // replace it).
  std::function<void(const QString&)> show_error;

 private:
  void EngineChosen(int index);
  void FileChosen(const QString& name);
  void BookChanged();
  std::uint8_t Shown() const;

  TSession& s_;
  bool filling_ = false;
};

}  // namespace kelvra::gui
