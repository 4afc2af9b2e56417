#include "gui/book_grid_panel.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QWheelEvent>

#include "gui/session.h"
#include "play/book_grid.h"

namespace kelvra::gui {

BookGridPanel::BookGridPanel(TSession& session, QTableWidget* grid, QWidget* window)
    : QObject(window), s_(session), grid_(grid), window_(window) {
  QFont font("Courier New");
  font.setPointSize(10);
  grid_->setFont(font);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  grid_->setMouseTracking(true);
  grid_->viewport()->setMouseTracking(true);
  viewport_ = grid_->viewport();
  viewport_->installEventFilter(this);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == 0) ClickRow(row);
  });
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(window_);
    FillMenu(&menu, grid_->rowAt(at.y()));
    menu.exec(grid_->viewport()->mapToGlobal(at));
  });
}

void BookGridPanel::Fill(const TBookDisplay& d) {
  const auto& moves = s_.BookMoves().moves;
  const QPalette& pal = grid_->palette();
  grid_->setRowCount(static_cast<int>(d.rows.size()));
  for (int i = 0; i < static_cast<int>(d.rows.size()); ++i) {
    const auto row = static_cast<std::size_t>(i);
    const int col = row < moves.size() ? moves[row].col : 2;
    // Not in the book grey, bad red, normal the text colour, good green.
    const QColor colour = col == 0   ? pal.color(QPalette::Dark)
                          : col == 1 ? QColor(Qt::red)
                          : col == 3 ? QColor(0, 128, 0)
                                     : pal.color(QPalette::WindowText);
    for (int c = 0; c < 2; ++c) {
      const std::string& text = c == 0 ? d.rows[row].first : d.rows[row].second;
      auto* item = new QTableWidgetItem(QString::fromUtf8(s_.ToUtf8(text)));
      item->setForeground(colour);
      item->setBackground(pal.color(QPalette::Button));
      grid_->setItem(i, c, item);
    }
  }
}

void BookGridPanel::ClickRow(int row) {
  const auto& moves = s_.BookMoves().moves;
  if (row < 0 || row >= static_cast<int>(moves.size())) return;
  if (input_allowed && !input_allowed()) return;
  const TOpenMoveEntry entry = moves[static_cast<std::size_t>(row)];
  const TGame& g = s_.Game();
  const bool pool_chess = s_.Notation().PoolChessNotation;
  const std::optional<TMove> move =
      BookEntryMove(entry, g.CurBoard, g.SideToMove, g.Header.TypeOfGame, pool_chess);
  if (!move) return;
  if (add_on_click_) {
    bool allowed = true;
    StopForWrite(allowed);
    if (allowed)
      AddOnClick(s_.Book(), entry, g.CurBoard, g.SideToMove, g.Header.TypeOfGame, pool_chess);
  }
  if (play) play(*move);
}

void BookGridPanel::Mark(int row, std::size_t mark) {
  const auto& moves = s_.BookMoves().moves;
  if (row < 0 || row >= static_cast<int>(moves.size()) || mark >= kBookMarks.size()) return;
  const TOpenMoveEntry entry = moves[static_cast<std::size_t>(row)];
  const TGame& g = s_.Game();
  bool allowed = true;
  const bool restart = StopForWrite(allowed);
  if (!allowed) return;
  const bool written = ApplyBookMark(s_.Book(), kBookMarks[mark], entry, g.CurBoard, g.SideToMove,
                                     g.Header.TypeOfGame, s_.Notation().PoolChessNotation);
  // A failed write leaves the book as it was; the user is told which file.
  if (!written && message && s_.Book().IsOpen())
    message(
        QString::fromStdString(s_.Book().Error().empty() ? s_.BookFileName() : s_.Book().Error()));
  if (book_changed) book_changed(restart);
}

bool BookGridPanel::StopForWrite(bool& allowed) {
  allowed = true;
  if (!s_.engine || !s_.engine->Busy()) return false;
  if (!s_.ctl.modes.analysis) {
    allowed = false;
    return false;
  }
  s_.engine->StopAndWait();
  return true;
}

void BookGridPanel::FillMenu(QMenu* menu, int row) {
  const bool on_row = row >= 0 && row < static_cast<int>(s_.BookMoves().moves.size());
  for (std::size_t i = 0; i < kBookMarks.size(); ++i) {
    if (i == 7) menu->addSeparator();
    QAction* a = menu->addAction(QString::fromLatin1(kBookMarks[i].text.data(),
                                                     static_cast<int>(kBookMarks[i].text.size())));
    a->setEnabled(on_row && s_.Book().IsOpen());
    connect(a, &QAction::triggered, this, [this, row, i] { Mark(row, i); });
  }
  menu->addSeparator();
  QAction* add = menu->addAction(QString::fromUtf8(s_.ToUtf8(s_.Text(207))));
  add->setCheckable(true);
  add->setChecked(add_on_click_);
  connect(add, &QAction::toggled, this, [this](bool on) { add_on_click_ = on; });
}

bool BookGridPanel::eventFilter(QObject* watched, QEvent* event) {
  if (viewport_.isNull() || watched != viewport_.data()) return false;
  if (event->type() == QEvent::Wheel) {
    const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (dy != 0 && step && (!input_allowed || input_allowed())) step(dy < 0);
    return true;
  }
  if (event->type() == QEvent::MouseMove) {
    // A hand over the moves, which a click plays.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const bool on_move = grid_->columnAt(at.x()) == 0 && grid_->rowAt(at.y()) >= 0;
    viewport_->setCursor(on_move ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  return false;
}

QWidget* MakeFederationLogo(QWidget* parent) {
  auto* logo = new QPushButton(parent);
  QPixmap picture(44, 30);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // The Italian colours behind a draughts piece.
  p.fillRect(QRect(0, 0, 15, 30), QColor(0, 146, 70));
  p.fillRect(QRect(15, 0, 14, 30), Qt::white);
  p.fillRect(QRect(29, 0, 15, 30), QColor(206, 43, 55));
  p.setBrush(QColor(30, 30, 30));
  p.setPen(QPen(QColor(200, 200, 200), 2));
  p.drawEllipse(QPoint(22, 15), 10, 10);
  p.end();
  logo->setIcon(QIcon(picture));
  logo->setIconSize(picture.size());
  logo->setFlat(true);
  logo->setFocusPolicy(Qt::NoFocus);
  logo->setCursor(Qt::PointingHandCursor);
  logo->setToolTip(kFederationSite);
  logo->setObjectName("federationLogo");
  QObject::connect(logo, &QPushButton::clicked, logo,
                   [] { QDesktopServices::openUrl(QUrl(kFederationSite)); });
  return logo;
}

}  // namespace kelvra::gui
