#pragma once

// A small chart of the score after each move of a game: the x axis counts
// half-moves, the y axis is the score from White's side (clipped to three
// men either way, so a won position does not flatten the rest). A click
// near a point reports its half-move. It takes plain data so that any
// window with scores per move (an analysed game, an engine game) can use it.

#include <QWidget>
#include <vector>

namespace kelvra::gui {

struct TEvalPoint {
  int ply = 0;    // half-moves from the start to the position after the move
  int score = 0;  // hundredths of a man, White's view
};

class EvalGraph : public QWidget {
  Q_OBJECT
 public:
  explicit EvalGraph(QWidget* parent = nullptr);

  // Points in any order; they are shown sorted by half-move.
  void SetPoints(std::vector<TEvalPoint> points);
  const std::vector<TEvalPoint>& Points() const { return points_; }
  // Marks the half-move shown on the board (-1: none).
  void SetCurrentPly(int ply);
  // The half-move of the point nearest to x, or -1 without points.
  int PlyAt(int x) const;
  // The widget's x of a half-move.
  int XOf(int ply) const;

  static constexpr int kClip = 300;

  QSize sizeHint() const override { return {420, 160}; }

 Q_SIGNALS:
  void PlyClicked(int ply);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int YOf(int score) const;
  std::vector<TEvalPoint> points_;
  int current_ = -1;
};

}  // namespace kelvra::gui
