#pragma once

// Two small windows of the developer tools: the "Log" window, a read-only
// text box that lines are appended to (it shows itself on every append),
// and the "TestPos" window with the current position as a text diagram and
// its FEN.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

#include "game/notation.h"
#include "rules/board.h"

class QPlainTextEdit;

namespace kelvra::gui {

class LogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LogWindow(QWidget* parent = nullptr);

  // Adds the line at the end and shows the window.
  void Append(const QString& line);
  QPlainTextEdit* Text() { return text_; }

 Q_SIGNALS:
  // The user closed the window (whatever writes to it may stop).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* text_ = nullptr;
};

class TestPosWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TestPosWindow(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QPlainTextEdit* Text() { return text_; }

 private:
  QPlainTextEdit* text_ = nullptr;
};

// The position as rows of text, top row first: "w"/"b" men, "W"/"B" kings,
// "." an empty playing square, " " a light square; the board drawn as the
// exported diagrams draw it.
std::string PositionText(const TBoard& board, std::uint8_t type, const NotationOptions& options);

}  // namespace kelvra::gui
