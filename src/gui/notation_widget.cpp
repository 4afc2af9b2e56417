/*
 * Draws the notation panel: a header with the game number, the player names and the event line,
 * above the game's move text. The items are placed by LayoutNotation and only painted here.
 * Rebuild copies the game, lays it out and scrolls so the current move shows; a resize or a font
 * change lays the stored copy out again. Text widths come from a per-style cache of byte advances
 * in 1/64 pixel, which Relayout sums for LayoutNotation. The vertical scroll bar shows only when
 * the lines overflow the area below the header, and its value is the first painted line. NodeAt
 * maps clicks back to nodes with the same line geometry.
 */
#include "gui/notation_widget.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace kelvra::gui {

NotationWidget::NotationWidget(QWidget* parent) : QWidget(parent) {
  // Each byte is read as Latin-1 by default. The advance cache is filled through to_text and is
  // cleared only on a font change, so a replacement should be set before the first layout.
  to_text = [](std::string_view s) { return QString::fromLatin1(s.data(), int(s.size())); };
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(kHeaderHeight + 40);
  setAutoFillBackground(false);
  // UpdateScrollBar places the bar at the right edge below the header. Painting reads its value,
  // so any change of value only needs a repaint.
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->hide();
  connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
  // Gives the stored game a starting value, so a resize before the first Rebuild has something to
  // lay out.
  ClearGame(shown_, kRussian);
  // -1 marks each advance as not measured yet; Advance fills entries one at a time on demand.
  for (auto& style : advances_) style.fill(-1);
}

int NotationWidget::Advance(unsigned char byte, std::uint8_t attrib) {
  // Styles above 3 share the row of style 3, so the index stays inside the four rows. The
  // reference lets the measured value be stored in the cache.
  int& a = advances_[std::min<std::size_t>(attrib, 3)][byte];
  // For example, an advance of 7.3 pixels is stored as 467.
  if (a < 0) {
    const char c = static_cast<char>(byte);
    // In 1/64 pixel: rounding each character to whole pixels would add up
    // to a visible error over a line.
    a = qRound(
        QFontMetricsF(StyleFont(attrib)).horizontalAdvance(to_text(std::string_view(&c, 1))) * 64);
  }
  return a;
}

void NotationWidget::SetLook(const TLook& look) {
  look_ = look;
  update();
}

void NotationWidget::SetLayoutOptions(const TNotationLayoutOptions& options) {
  options_ = options;
}

void NotationWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Advances depend on the font, so a font change drops every measurement and lays the text out
  // again.
  if (event->type() == QEvent::FontChange) {
    for (auto& style : advances_) style.fill(-1);
    Relayout();
  }
}

QFont NotationWidget::StyleFont(std::uint8_t attrib) const {
  QFont f = font();
  // Main-line items are bold and inline items italic; every other style uses the plain widget
  // font.
  f.setBold(attrib == kItemMainLine);
  f.setItalic(attrib == kItemInline);
  return f;
}

int NotationWidget::LineHeight() const {
  // Every line gets the height of the kItemVariation style plus 2 pixels of spacing, whatever
  // styles its items use.
  return QFontMetrics(StyleFont(kItemVariation)).height() + 2;
}

int NotationWidget::VisibleLines() const {
  // Counts whole lines only: a partly visible last line is not counted, and a widget shorter than
  // the header gives 0.
  return std::max(0, (height() - kHeaderHeight) / LineHeight());
}

int NotationWidget::FirstVisibleLine() const {
  return scroll_->isVisible() ? scroll_->value() : 0;
}

void NotationWidget::ReadHeader(const TGame& game) {
  names_ = to_text(game.WhiteName + " - " + game.BlackName);
  tournament_ = to_text(FormatHeaderLine(game, true));
  // Game number 0 leaves the number empty; the spaces pad it away from the header's left edge.
  number_ = game.DBGameNo != 0 ? " " + QString::number(game.DBGameNo) + " " : QString();
  deleted_ = (game.Header.Flags & kFlagDeleted) != 0;
  selected_ = game.Selected;
  // Only the header strip is repainted.
  update(0, 0, width(), kHeaderHeight);
}

void NotationWidget::Rebuild(const TGame& game) {
  // The layout must exist before ScrollToCurrent looks up the current node's item. Relayout also
  // decides, through UpdateScrollBar, whether scrolling is possible at all.
  shown_ = game;
  current_ = game.CurMovPos;
  show_init_ = game.Header.ShowFrom;
  Relayout();
  ScrollToCurrent();
  update();
}

void NotationWidget::Relayout() {
  QElapsedTimer clock;
  clock.start();
  TNotationLayoutOptions o = options_;
  // Only the left margin is taken off the widget width.
  o.width = width() - kLeftMargin;
  const TTextWidth measure = [this](std::string_view text, std::uint8_t attrib) {
    int w = 0;
    for (char c : text) w += Advance(static_cast<unsigned char>(c), attrib);
    // Rounds the summed 1/64 advances up to whole pixels. For example, three bytes of 467 sum to
    // 1401, and (1401+63)/64 gives 22.
    return (w + 63) / 64;
  };
  layout_ = LayoutNotation(shown_, o, measure);
  // Covers LayoutNotation together with any advance measuring it triggered.
  layout_us_ = clock.nsecsElapsed() / 1000;
  UpdateScrollBar();
}

void NotationWidget::UpdateScrollBar() {
  const int v = VisibleLines();
  const int last = layout_.last_line;
  scroll_->setGeometry(width() - kScrollBarWidth, kHeaderHeight + 1, kScrollBarWidth,
                       std::max(0, height() - kHeaderHeight - 1));
  if (last >= v && v > 0) {
    scroll_->setRange(0, last - v + 1);
    scroll_->setPageStep(v);
    scroll_->setSingleStep(1);
    scroll_->show();
  } else {
    scroll_->setValue(0);
    scroll_->hide();
  }
}

void NotationWidget::ScrollToCurrent() {
  // Node 0, a hidden bar, or a node without an item leave the scroll position as it is.
  if (!scroll_->isVisible() || current_ == 0) return;
  const int i = NotationItemOfNode(layout_, current_);
  if (i < 0) return;
  const int line = layout_.items[static_cast<std::size_t>(i)].line;
  const int v = VisibleLines();
  int p = scroll_->value();
  if (line < p) p = line;
  if (line >= p + v) p = line - v + 1;
  scroll_->setValue(p);
}

void NotationWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
  ScrollToCurrent();
}

void NotationWidget::wheelEvent(QWheelEvent* event) {
  if (!scroll_->isVisible()) return;
  const int steps = event->angleDelta().y() / 40;
  scroll_->setValue(scroll_->value() - steps);
  event->accept();
}

void NotationWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QColor face = pal.color(QPalette::Button);
  p.fillRect(rect(), face);

  // Header: number (struck out when deleted, red when marked), names, event.
  QRect area(0, 1, width() - (scroll_->isVisible() ? kScrollBarWidth : 0), kHeaderHeight - 2);
  QFont small = font();
  // Kept at 1 point or more for very small fonts.
  small.setPointSize(std::max(1, font().pointSize() - 1));
  small.setStrikeOut(deleted_);
  p.setFont(small);
  p.setPen(selected_ ? QColor(Qt::red) : pal.color(QPalette::WindowText));
  p.drawText(area, Qt::AlignLeft | Qt::AlignTop, number_);
  QFont big = font();
  big.setPointSize(font().pointSize() + 2);
  big.setBold(true);
  p.setFont(big);
  p.setPen(pal.color(QPalette::WindowText));
  p.drawText(area, Qt::AlignHCenter | Qt::AlignTop, names_);
  QFont event_font = font();
  event_font.setItalic(true);
  p.setFont(event_font);
  // The event line starts 27 pixels below the header's top.
  p.drawText(area.adjusted(0, 27, 0, 0), Qt::AlignHCenter | Qt::AlignTop, tournament_);

  // The items of the visible lines.
  const int lh = LineHeight();
  const int first = FirstVisibleLine();
  const int v = VisibleLines();
  const QColor current_back(160, 160, 164);
  const int right = width() - (scroll_->isVisible() ? kScrollBarWidth : 0);
  // The clip keeps items out of the header and from under the scroll bar.
  p.setClipRect(QRect(0, kHeaderHeight, right, height() - kHeaderHeight));
  // Items are taken to be in line order: those before the first visible line are skipped, and the
  // loop stops at the first item below the last visible line.
  for (const TNotationItem& item : layout_.items) {
    if (item.line < first) continue;
    if (item.line >= first + v) break;
    QFont f = StyleFont(item.attrib);
    // Underlines the node where showing starts, except node 0.
    f.setUnderline(item.node != 0 && item.node == show_init_);
    f.setStrikeOut(look_.composer_mode && (item.flags & kFlagHidden) != 0);
    p.setFont(f);
    const QRect box(kLeftMargin + item.posstart, kHeaderHeight + (item.line - first) * lh,
                    item.posend - item.posstart, lh);
    // The current move gets a grey background and the palette's highlighted-text pen instead of
    // its style colour.
    if (item.node != 0 && item.node == current_) {
      p.fillRect(box, current_back);
      p.setPen(pal.color(QPalette::HighlightedText));
    } else {
      p.setPen(look_.colours[std::min<std::size_t>(item.attrib, 3)]);
    }
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, to_text(item.text));
  }
}

int NotationWidget::NodeAt(QPoint point) const {
  // Clicks on the header, including its bottom pixel row, never hit an item.
  if (point.y() <= kHeaderHeight) return -1;
  const int line = (point.y() - kHeaderHeight) / LineHeight() + FirstVisibleLine();
  return NotationItemAt(layout_, line, point.x() - kLeftMargin);
}

// Returns (-1, -1) when the node has no item or its item is scrolled out of view.
QPoint NotationWidget::ItemCentre(int node) const {
  const int i = NotationItemOfNode(layout_, node);
  if (i < 0) return {-1, -1};
  const TNotationItem& item = layout_.items[static_cast<std::size_t>(i)];
  const int line = item.line - FirstVisibleLine();
  if (line < 0 || line >= VisibleLines()) return {-1, -1};
  return {kLeftMargin + (item.posstart + item.posend) / 2,
          kHeaderHeight + line * LineHeight() + LineHeight() / 2};
}

QString NotationWidget::PlainText() const {
  QString text;
  int line = 0;
  for (const TNotationItem& item : layout_.items) {
    // Joins items of one line with a space and starts a new line when the line index changes. It
    // covers the whole layout, not only the visible lines.
    if (!text.isEmpty()) text += item.line != line ? "\n" : " ";
    line = item.line;
    text += to_text(item.text);
  }
  return text;
}

void NotationWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int node = NodeAt(at);
  // A hit on an item takes precedence. Since NodeAt never hits in the header, a right click there
  // always asks for the header menu.
  if (node >= 0) {
    Q_EMIT NodeClicked(node, event->button(), event->globalPosition().toPoint());
    return;
  }
  if (at.y() < kHeaderHeight && event->button() == Qt::RightButton)
    Q_EMIT HeaderMenuRequested(event->globalPosition().toPoint());
}

}  // namespace kelvra::gui
