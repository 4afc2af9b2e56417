#pragma once

// The database window's list as a table model: one row per entry of the
// game list, read on demand from a small cache of index records, so only the
// rows on screen are ever read.

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QString>
#include <functional>
#include <string_view>

#include "db/db_browser.h"
#include "db/db_view.h"

namespace kelvra::gui {

class DbListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kNum, kNames, kThird, kDate, kResult, kLength, kLetters, kColumns };

  // `text` turns the database's 8-bit texts into display text.
  DbListModel(TDbBrowser& browser, std::function<QString(std::string_view)> text,
              QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list changed size or order (open, close, reset, search).
  void Reload();
  // Entries added at the end of the list (hits of a running search).
  void Append(const std::vector<TDBListRec>& entries);
  // Games changed in place (marks, headers, selection, cursor).
  void Repaint();
  void SetHeaderTexts(const QStringList& texts);
  void SetMovesList(bool on);
  bool MovesList() const { return moves_list_; }
  void SetResultStyle(int style) { result_style_ = style; }
  void SetNotation(int style, std::string capture_sign);
  void SetFont(const QFont& font);
  // While a command rewrites the database nothing is read.
  void SetFrozen(bool on);
  // Index blocks read so far (measurements).
  std::int64_t BlockReads() const { return cache_.Reads(); }

 private:
  const TListLine& Line(int row) const;

  TDbBrowser& b_;
  std::function<QString(std::string_view)> text_;
  mutable TRecordCache cache_;
  mutable QHash<int, TListLine> lines_;  // by record number, dropped when large
  mutable QHash<int, QString> moves_;    // moves-list texts by list row
  mutable TListLine empty_;
  mutable std::uint64_t generation_ = ~std::uint64_t{0};
  QStringList header_;
  bool moves_list_ = false;
  bool frozen_ = false;
  int result_style_ = 0;
  int notation_style_ = 0;
  std::string capture_sign_ = ":";
  // The fonts of the columns (bold, italic, regular), without and with the
  // strike-through of deleted games, and the line colours, made once.
  QVariant fonts_[3][2];
  QVariant selected_text_, cursor_text_, deleted_text_, text_colour_, cursor_back_, back_;
};

}  // namespace kelvra::gui
