#include "gui/tool_windows.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <vector>

#include "game/diagram_grid.h"

namespace kelvra::gui {

namespace {

QPlainTextEdit* FixedTextBox(QWidget* parent) {
  auto* text = new QPlainTextEdit(parent);
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(text);
  return text;
}

}  // namespace

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Log");
  setObjectName("log_window");
  text_ = FixedTextBox(this);
  text_->setObjectName("log");
  resize(520, 320);
}

void LogWindow::Append(const QString& line) {
  text_->appendPlainText(line);
  show();
  raise();
}

void LogWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  Q_EMIT Closed();
}

TestPosWindow::TestPosWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("TestPos");
  setObjectName("test_pos_window");
  text_ = FixedTextBox(this);
  text_->setObjectName("position");
  resize(420, 320);
}

void TestPosWindow::SetText(const QString& text) {
  text_->setPlainText(text);
}

std::string PositionText(const TBoard& board, std::uint8_t type, const NotationOptions& options) {
  if (!IsValidGameType(type)) return {};
  const bool mirrored = DiagramMirrored(type, options, DiagramKind::kExport);
  const int rows = DiagramRows(type);
  const int columns = DiagramColumns(type);
  std::vector<std::string> grid(static_cast<std::size_t>(rows),
                                std::string(static_cast<std::size_t>(columns), ' '));
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
    const GridCell cell = DiagramCellOfSquare(s, type, mirrored);
    if (cell.row < 0 || cell.row >= rows || cell.column < 0 || cell.column >= columns) continue;
    char c = '.';
    switch (board[s]) {
      case kWhiteMan:
        c = 'w';
        break;
      case kBlackMan:
        c = 'b';
        break;
      case kWhiteKing:
        c = 'W';
        break;
      case kBlackKing:
        c = 'B';
        break;
      default:
        break;
    }
    grid[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)] = c;
  }
  std::string text;
  for (const std::string& row : grid) text += row + "\n";
  return text;
}

}  // namespace kelvra::gui
