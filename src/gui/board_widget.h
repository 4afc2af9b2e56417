#pragma once

// The screen board: shows the board picture scaled to the board size and
// reports clicks in its own pixels.

#include <QImage>
#include <QWidget>

namespace kelvra::gui {

class BoardWidget : public QWidget {
  Q_OBJECT
 public:
  explicit BoardWidget(QWidget* parent = nullptr);
  // The picture to show, already at the widget's size.
  void SetPicture(QImage picture);
  const QImage& Picture() const { return picture_; }

 Q_SIGNALS:
  void Clicked(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace kelvra::gui
