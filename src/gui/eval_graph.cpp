/*
 * Draws the evaluation chart. SetPoints sorts the points by ply and stores them, and XOf and YOf
 * map a ply and a score to pixels inside an 8-pixel margin. paintEvent draws the zero line, a
 * translucent area between the curve and zero, the curve itself and one dot per point, with the
 * current ply drawn larger and in red. A left click finds the nearest point through PlyAt, marks
 * it and emits PlyClicked.
 */
#include "gui/eval_graph.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdlib>

namespace kelvra::gui {
namespace {

constexpr int kMargin = 8;

}  // namespace

EvalGraph::EvalGraph(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 100);
  setCursor(Qt::PointingHandCursor);
}

void EvalGraph::SetPoints(std::vector<TEvalPoint> points) {
  // stable_sort keeps points that share a ply in the order they were given.
  std::stable_sort(points.begin(), points.end(),
                   [](const TEvalPoint& a, const TEvalPoint& b) { return a.ply < b.ply; });
  points_ = std::move(points);
  update();
}

void EvalGraph::SetCurrentPly(int ply) {
  current_ = ply;
  update();
}

int EvalGraph::XOf(int ply) const {
  if (points_.empty()) return kMargin;
  const int first = points_.front().ply;
  const int last = points_.back().ply;
  const int w = width() - 2 * kMargin;
  // A single ply is drawn in the middle of the width.
  if (last == first) return kMargin + w / 2;
  // This is a linear map: a width of 216 gives w 200, and with plies 0 to 40, ply 10 lands at 8 +
  // 10*200/40 = 58.
  return kMargin + (ply - first) * w / (last - first);
}

int EvalGraph::YOf(int score) const {
  const int s = std::clamp(score, -kClip, kClip);
  const int h = height() - 2 * kMargin;
  // A height of 116 gives h 100: score 0 maps to 58, 300 or more maps to 8, and -300 or less maps
  // to 108.
  return kMargin + (kClip - s) * h / (2 * kClip);
}

int EvalGraph::PlyAt(int x) const {
  int best = -1;
  int best_distance = 0;
  for (const TEvalPoint& p : points_) {
    const int d = std::abs(XOf(p.ply) - x);
    // The strict comparison keeps the earlier point on a tie.
    if (best < 0 || d < best_distance) {
      best = p.ply;
      best_distance = d;
    }
  }
  return best;
}

void EvalGraph::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), palette().base());
  const int zero = YOf(0);
  painter.setPen(QPen(palette().mid().color(), 1, Qt::DashLine));
  painter.drawLine(kMargin, zero, width() - kMargin, zero);
  if (points_.empty()) return;

  // White's advantage filled above the zero line, Black's below.
  QPainterPath area;
  area.moveTo(XOf(points_.front().ply), zero);
  for (const TEvalPoint& p : points_) area.lineTo(XOf(p.ply), YOf(p.score));
  area.lineTo(XOf(points_.back().ply), zero);
  area.closeSubpath();
  QColor fill = palette().highlight().color();
  fill.setAlpha(60);
  painter.fillPath(area, fill);

  painter.setPen(QPen(palette().text().color(), 1.5));
  for (std::size_t i = 1; i < points_.size(); ++i)
    painter.drawLine(XOf(points_[i - 1].ply), YOf(points_[i - 1].score), XOf(points_[i].ply),
                     YOf(points_[i].score));
  for (const TEvalPoint& p : points_) {
    const bool current = p.ply == current_;
    painter.setBrush(current ? QBrush(Qt::red) : palette().text());
    const int r = current ? 4 : 2;
    painter.drawEllipse(QPoint(XOf(p.ply), YOf(p.score)), r, r);
  }
}

void EvalGraph::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int ply = PlyAt(static_cast<int>(event->position().x()));
  // -1 means there are no points, so nothing is marked or emitted.
  if (ply < 0) return;
  SetCurrentPly(ply);
  Q_EMIT PlyClicked(ply);
}

}  // namespace kelvra::gui
