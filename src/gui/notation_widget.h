#pragma once

// The notation panel: a 60-pixel header (game number, players, event line)
// over the game text laid out by LayoutNotation. The widget only draws the
// stored items of the visible lines and turns clicks into nodes; the layout
// is computed again when the game changes.

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string_view>

#include "game/game.h"
#include "game/notation_layout.h"

class QScrollBar;

namespace kelvra::gui {

class NotationWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 60;
  static constexpr int kLeftMargin = 10;
  static constexpr int kScrollBarWidth = 16;

  explicit NotationWidget(QWidget* parent = nullptr);

  // 8-bit game texts to display text.
  std::function<QString(std::string_view)> to_text;

  struct TLook {
    std::array<QColor, 4> colours = {QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 128, 0),
                                     QColor(96, 96, 96)};  // by item style
    bool composer_mode = false;  // strike out moves hidden in extra-short notation
  };
  void SetLook(const TLook& look);
  void SetLayoutOptions(const TNotationLayoutOptions& options);

  // The header texts of the game (names, event line, number, marks).
  void ReadHeader(const TGame& game);
  // Lays the game out again and repaints, scrolled to the current move.
  void Rebuild(const TGame& game);

  // The node under a point of the widget, -1 when no item is there.
  int NodeAt(QPoint point) const;
  // Centre of the item of a node (tests and pictures), or (-1, -1) when the
  // node has no item on the visible lines.
  QPoint ItemCentre(int node) const;
  // The items' texts line by line.
  QString PlainText() const;
  const TNotationLayout& Layout() const { return layout_; }
  int FirstVisibleLine() const;
  int VisibleLines() const;
  // Microseconds the last layout took.
  qint64 LastLayoutMicroseconds() const { return layout_us_; }

 Q_SIGNALS:
  // A move (or the start position, node 0) was clicked.
  void NodeClicked(int node, Qt::MouseButton button, QPoint global_position);
  // A right click in the header that hit nothing.
  void HeaderMenuRequested(QPoint global_position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont StyleFont(std::uint8_t attrib) const;
  int LineHeight() const;
  void Relayout();
  void UpdateScrollBar();
  void ScrollToCurrent();

  // Advance of each byte in each item style in 1/64 pixel, measured when
  // first needed: a text's width is the sum over its bytes (-1 = not
  // measured yet).
  int Advance(unsigned char byte, std::uint8_t attrib);
  std::array<std::array<int, 256>, 4> advances_{};

  QScrollBar* scroll_ = nullptr;
  TNotationLayoutOptions options_;
  TLook look_;
  TNotationLayout layout_;
  TGame shown_;  // a copy of the game for layouts after a resize
  int current_ = 0;
  int show_init_ = 0;
  QString names_, tournament_, number_;
  bool deleted_ = false, selected_ = false;
  qint64 layout_us_ = 0;
};

}  // namespace kelvra::gui
