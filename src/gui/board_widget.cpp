#include "gui/board_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kelvra::gui {

BoardWidget::BoardWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void BoardWidget::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void BoardWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!picture_.isNull()) p.drawImage(0, 0, picture_);
}

void BoardWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  Q_EMIT Clicked(at.x(), at.y(), event->button(), event->modifiers());
}

}  // namespace kelvra::gui
