/*
 * Serves the database window's game list to a Qt table view, building each row's texts only when
 * the view asks for them. Line() is the one source of a row's header data: it reads the header
 * through cache_, formats it with MakeListLine and keeps the result in lines_, keyed by record
 * number. data() then picks the text, font and colour from that line and from the browser's cursor
 * and selection marks. A change of the browser's generation counter, Reload and SetFrozen(false)
 * all drop every cache. Moves-list texts are cached apart in moves_, keyed by list row.
 */
#include "gui/db_model.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "game/notation.h"

namespace kelvra::gui {

namespace {

// Both line caches are emptied wholesale once they grow past this size, not trimmed: with 4097
// entries stored, the next miss clears the cache before inserting.
constexpr int kMaxCachedLines = 4096;

}  // namespace

DbListModel::DbListModel(TDbBrowser& browser, std::function<QString(std::string_view)> text,
                         QObject* parent)
    : QAbstractTableModel(parent), b_(browser), text_(std::move(text)) {
  // Seven titles, one per Column value, so header_.value(section) always finds one; the two last
  // columns stay untitled.
  header_ = {"N", "Names", "Tournament", "Date", "Res", "", ""};
  const QPalette palette = QGuiApplication::palette();
  // The brushes are wrapped once as QVariants so that data() returns them without building one per
  // cell; the palette ones are copied at construction and do not follow later palette changes.
  selected_text_ = QBrush(QColor(255, 0, 0));
  cursor_text_ = palette.brush(QPalette::HighlightedText);
  deleted_text_ = QBrush(QColor(128, 128, 128));
  text_colour_ = palette.brush(QPalette::WindowText);
  cursor_back_ = QBrush(QColor(128, 128, 128));
  back_ = palette.brush(QPalette::Button);
  // fonts_ must be filled before the first data() call; a default QFont serves until the window
  // passes its own.
  SetFont(QFont());
}

// fonts_[kind][strike]: kind 0 is bold (number, names), 1 italic (third column), 2 plain; strike 1
// adds the strike-through of deleted games, giving six variants of one family and size.
void DbListModel::SetFont(const QFont& font) {
  for (int kind = 0; kind < 3; ++kind)
    for (int strike = 0; strike < 2; ++strike) {
      QFont f = font;
      f.setBold(kind == 0);
      f.setItalic(kind == 1);
      f.setStrikeOut(strike == 1);
      fonts_[kind][strike] = f;
    }
}

int DbListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a cell of this flat table, and cells have no children.
  return parent.isValid() ? 0 : b_.Count();
}

int DbListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

const TListLine& DbListModel::Line(int row) const {
  // A new browser generation means the list or its games changed, so all three caches are stale:
  // lines_ by record number, moves_ by row.
  if (generation_ != b_.Generation()) {
    generation_ = b_.Generation();
    lines_.clear();
    moves_.clear();
    cache_.Clear();
  }
  // Browser lines count from 1 and view rows from 0, so row 0 is entry 1.
  const TDBListRec* e = b_.Entry(row + 1);
  // While frozen or closed the shared empty_ line is returned; data() shows nothing for a line
  // whose num is 0.
  if (!e || frozen_ || !b_.IsOpen()) return empty_;
  auto it = lines_.find(e->num);
  if (it != lines_.end()) return *it;
  if (lines_.size() > kMaxCachedLines) lines_.clear();
  TGameHeader h;
  TListLine line;
  // A failing read is cached too, with its error text in the third column, so it is not reread on
  // every paint until the cache is dropped.
  if (const TDbStatus s = cache_.Get(b_.Db(), e->num, h); s) {
    line = MakeListLine(b_.Db(), e->num, h, result_style_);
  } else {
    line.num = e->num;
    line.names = "ERROR!!!";
    line.third = s.detail();
  }
  // The reference returned points into lines_ and stays valid only until lines_ changes again;
  // data() uses it at once.
  return *lines_.insert(e->num, std::move(line));
}

QVariant DbListModel::data(const QModelIndex& index, int role) const {
  // Rows past Count are answered empty, in case the view asks before a reset reaches it.
  if (!index.isValid() || index.row() >= b_.Count()) return {};
  const int row = index.row();
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole: {
      const TListLine& l = Line(row);
      if (l.num == 0) return {};
      switch (col) {
        case kNum:
          return l.num;
        case kNames:
          return text_(l.names);
        case kThird:
          // In moves-list mode the third column shows the game's moves from its goto move instead
          // of the header text; each row needs a full game read, so the text is kept by row.
          if (moves_list_) {
            auto it = moves_.find(row);
            if (it != moves_.end()) return *it;
            if (moves_.size() > kMaxCachedLines) moves_.clear();
            TGame game;
            const TDBListRec* e = b_.Entry(row + 1);
            QString text;
            if (const TDbStatus s = b_.Db().ReadGame(e->num, true, game); s)
              text = text_(MovesListText(game, e->gotomove, kStyleShort, capture_sign_));
            else
              text = text_(s.detail());
            return *moves_.insert(row, text);
          }
          return text_(l.third);
        case kDate:
          return QString::fromStdString(l.date);
        case kResult:
          return text_(l.result);
        case kLength:
          return QString::fromStdString(l.length);
        case kLetters:
          return QString::fromStdString(l.letters);
      }
      return {};
    }
    case Qt::TextAlignmentRole:
      if (col == kNum) return int(Qt::AlignRight | Qt::AlignVCenter);
      if (col >= kDate && col <= kLength) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
      // Number and names use the bold font, the third column italic, the rest plain, matching
      // SetFont's kinds.
      const int kind = col == kNum || col == kNames ? 0 : col == kThird ? 1 : 2;
      return fonts_[kind][Line(row).deleted ? 1 : 0];
    }
    case Qt::ForegroundRole: {
      const TDBListRec* e = b_.Entry(row + 1);
      // A selected line is red even under the cursor; the cursor colour wins over the grey of
      // deleted games.
      if (e && e->selected) return selected_text_;
      if (row + 1 == b_.Cur()) return cursor_text_;
      return Line(row).deleted ? deleted_text_ : text_colour_;
    }
    case Qt::BackgroundRole:
      return row + 1 == b_.Cur() ? cursor_back_ : back_;
    default:
      return {};
  }
}

QVariant DbListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return header_.value(section);
  return {};
}

void DbListModel::Reload() {
  beginResetModel();
  // All-ones makes the next Line() call treat the browser's generation as new, after the caches
  // are already cleared here.
  generation_ = ~std::uint64_t{0};
  lines_.clear();
  moves_.clear();
  cache_.Clear();
  endResetModel();
}

// The rows are added between beginInsertRows and endInsertRows so the view grows without a reset:
// with Count 10 and 3 hits the new rows are 10 to 12. Existing rows keep their moves_ keys since
// the hits go at the end.
void DbListModel::Append(const std::vector<TDBListRec>& entries) {
  if (entries.empty()) return;
  const int first = b_.Count();
  beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
  b_.List().insert(b_.List().end(), entries.begin(), entries.end());
  endInsertRows();
}

void DbListModel::Repaint() {
  // Asks the view to repaint every cell while keeping scroll position and caches; changed texts
  // show only once the caches were dropped elsewhere, for instance by a new generation.
  if (b_.Count() > 0) Q_EMIT dataChanged(index(0, 0), index(b_.Count() - 1, kColumns - 1));
}

void DbListModel::SetHeaderTexts(const QStringList& texts) {
  header_ = texts;
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void DbListModel::SetMovesList(bool on) {
  moves_list_ = on;
  moves_.clear();
  Repaint();
}

// Cached moves texts were built with the old capture sign, so they are dropped; nothing is
// repainted here.
void DbListModel::SetNotation(int style, std::string capture_sign) {
  notation_style_ = style;
  capture_sign_ = std::move(capture_sign);
  moves_.clear();
}

void DbListModel::SetFrozen(bool on) {
  frozen_ = on;
  // On unfreezing the caches are dropped, because the command that froze the model may have
  // rewritten the records behind them.
  if (!on) {
    lines_.clear();
    moves_.clear();
    cache_.Clear();
  }
  Repaint();
}

}  // namespace kelvra::gui
