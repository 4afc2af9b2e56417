/*
 * Draws a board as a Qt image kMasterSize pixels square and converts it to a TPicture. GeometryOf
 * and SquareCorner place every dark square by its index, and EdgeLabels chooses numbered or
 * lettered edge labels per type. DrawBoard combines these with the frame, highlights, square names
 * and piece images. Pieces come from a loaded set, where LoadPiecePicture makes the bottom-left
 * pixel's colour transparent, or else from BuiltInPiece. BuiltInPiece, LoadPiecePicture, DrawBoard
 * and ScalePicture each call EnsureGuiApplication before using Qt.
 */
#include "render/board_picture.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "render/qt_support.h"

namespace kelvra::render {
namespace {

using detail::ToQColor;

bool FlippedPool(std::uint8_t type, const TDrawOptions& options) {
  // Pool counts as flipped only with the Jamaican notation option.
  return type == kPool && options.notation.ShowJamaican;
}

// Italian, Spanish and a flipped Pool board put the playable squares on the
// other colour and count the pairs of a row from the other side.
bool MirroredBoard(std::uint8_t type, const TDrawOptions& options) {
  return type == kItalian || type == kSpanish || FlippedPool(type, options);
}

// One edge of numeric labels: positions a * k + b, texts c * k + d (normal)
// and rc * k + rd (reversed), for k = 1..n.
struct EdgeRule {
  int a, b, c, d, rc, rd;
};
// Top, bottom, right, left edges of a type with numbered edge labels.
struct NumberedEdges {
  int n;
  EdgeRule top, bottom, right, left;
};

// Example, International top edge: k = 1..5 gives x = 168k - 10 (158, 326, ...) and texts 1..5, or
// -k + 51 = 50..46 when reversed. The right edge texts 10k - 5 run 5, 15, ..., 45.
constexpr NumberedEdges kInternationalEdges = {5,
                                               {168, -10, 1, 0, -1, 51},
                                               {168, -90, 1, 45, -1, 6},
                                               {168, -95, 10, -5, -10, 56},
                                               {168, -15, 10, -4, -10, 55}};
constexpr NumberedEdges kCanadianEdges = {6,
                                          {140, -5, 1, 0, -1, 73},
                                          {140, -75, 1, 66, -1, 7},
                                          {140, -80, 12, -6, -12, 79},
                                          {140, -10, 12, -5, -12, 78}};
constexpr NumberedEdges kItalianEdges = {4,
                                         {210, -130, 1, 0, -1, 33},
                                         {210, -25, 1, 28, -1, 5},
                                         {210, -25, 8, 0, -8, 33},
                                         {210, -130, 8, -7, -8, 40}};
constexpr NumberedEdges kSpanishEdges = {4,
                                         {210, -115, -1, 33, 1, 0},
                                         {210, -25, -1, 5, 1, 28},
                                         {210, -25, -8, 33, 8, 0},
                                         {210, -125, -8, 40, 8, -7}};
constexpr NumberedEdges kPoolFlipped = {4,
                                        {210, -130, 1, 28, -1, 5},
                                        {210, -25, 1, 0, -1, 33},
                                        {210, -25, -8, 36, 8, -3},
                                        {210, -130, -8, 37, 8, -4}};
constexpr NumberedEdges kEnglishEdges = {4,
                                         {210, -25, -1, 33, 1, 0},
                                         {210, -130, -1, 5, 1, 28},
                                         {210, -130, -8, 37, 8, -4},
                                         {210, -25, -8, 36, 8, -3}};
constexpr NumberedEdges kThaiEdges = {4,
                                      {210, -25, 1, 0, -1, 33},
                                      {210, -130, 1, 28, -1, 5},
                                      {210, -130, 8, -4, -8, 37},
                                      {210, -25, 8, -3, -8, 36}};

// Frisian shares the International labels. Pool with chess notation and every unlisted type return
// nullptr, which sends EdgeLabels to its lettered branches.
const NumberedEdges* NumberedEdgesOf(std::uint8_t type, const TDrawOptions& options) {
  switch (type) {
    case kInternational:
    case kFrisian:
      return &kInternationalEdges;
    case kCanadian:
      return &kCanadianEdges;
    case kItalian:
      return &kItalianEdges;
    case kSpanish:
      return &kSpanishEdges;
    case kEnglish:
      return &kEnglishEdges;
    case kThai:
      return &kThaiEdges;
    case kPool:
      if (options.notation.PoolChessNotation) return nullptr;
      return FlippedPool(type, options) ? &kPoolFlipped : &kEnglishEdges;
    default:
      return nullptr;
  }
}

// Labels are 20 pixels for Russian, Brazilian and Czech and 16 for all other types, Pool with
// chess notation included.
int FrameFontSize(std::uint8_t type) {
  return type == kRussian || type == kBrazilian || type == kCzech ? 20 : 16;
}

QFont FrameFont(int pixel_size) {
  QFont font("Tahoma");
  font.setBold(true);
  font.setPixelSize(pixel_size);
  return font;
}

void DrawHighlight(QPainter& painter, const QRect& rect) {
  // save and restore keep this antialiasing, brush and pen from leaking into the square drawing
  // that follows.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(QColor(255, 220, 0, 70));
  painter.setPen(QPen(QColor(255, 200, 0), 4));
  // A semi-transparent yellow fill with a 4-pixel border, inset 2 pixels so the pen stays inside
  // the rect.
  painter.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
  painter.restore();
}

// Piece pictures of a set, each either loaded or built in.
QImage PieceImage(const TBoardLook& look, Piece piece, int edge) {
  // A loaded picture is drawn at its own size; only the built-in piece is made at `edge`.
  if (look.pieces) {
    const TPicture& p = look.pieces->pictures[static_cast<std::size_t>(piece)];
    if (!p.Empty()) return detail::ToQImage(p);
  }
  return detail::ToQImage(BuiltInPiece(piece, edge));
}

}  // namespace

TBoardGeometry GeometryOf(std::uint8_t type) {
  // Chosen by square count alone: 40, 50 and 72 squares have their own geometry, and every other
  // count gets the 8 x 8 one with 105-pixel squares. Each board is 840 pixels wide from x 40.
  switch (GameTypeRules[type].Squares) {
    case 40:
      return {8, 10, 84, 124, 7, 5};
    case 50:
      return {10, 10, 84, 40, 7, 5};
    case 72:
      return {12, 12, 70, 40, 0, 6};
    default:
      return {8, 8, 105, 40, 18, 4};
  }
}

TPoint SquareCorner(int square, std::uint8_t type, const TDrawOptions& options) {
  const TBoardGeometry g = GeometryOf(type);
  const int s = square - 1;
  // Rows count from the top, so index 1 lies in the bottom row.
  int row = g.rows - 1 - s / g.per_row;
  int pair = s % g.per_row;
  if (options.reversed) {
    row = g.rows - 1 - row;
    pair = g.per_row - 1 - pair;
  }
  const bool mirrored = MirroredBoard(type, options);
  // Mirrored types have four pairs per row, so 3 - pair reverses them.
  if (mirrored) pair = 3 - pair;
  // In even rows the dark square is the second of the pair, in odd rows the
  // first; mirrored boards the other way round.
  const bool second = (row % 2 == 0) != mirrored;
  const int column = 2 * pair + (second ? 1 : 0);
  // Example, 50 squares, index 1, neither reversed nor mirrored: row 9 and pair 0. The row is odd,
  // so the dark square is first and the column is 0. The corner is (40, 40 + 9 * 84) = (40, 796).
  return {40 + column * g.edge, g.top + row * g.edge};
}

std::vector<TLabel> EdgeLabels(std::uint8_t type, const TDrawOptions& options) {
  std::vector<TLabel> labels;
  const bool rev = options.reversed;
  if (const NumberedEdges* e = NumberedEdgesOf(type, options)) {
    // Horizontal edges put `pos` on x and `fixed` on y; vertical edges the other way round.
    auto edge = [&](const EdgeRule& rule, bool horizontal, int fixed) {
      for (int k = 1; k <= e->n; ++k) {
        const int value = rev ? rule.rc * k + rule.rd : rule.c * k + rule.d;
        const int pos = rule.a * k + rule.b;
        labels.push_back(
            {std::to_string(value), horizontal ? pos : fixed, horizontal ? fixed : pos});
      }
    };
    // The fixed coordinates are y 5 for the top labels, y 885 for the bottom, x 888 for the right
    // and x 5 for the left.
    edge(e->top, true, 5);
    edge(e->bottom, true, 885);
    edge(e->right, false, 888);
    edge(e->left, false, 5);
    return labels;
  }
  if (type == kSpantsiretti) {
    // The ten column letters are taken from this string, indexed backwards when reversed.
    const std::string letters = "ABCDEFGHIK";
    for (int k = 1; k <= 8; ++k)
      labels.push_back({std::to_string(rev ? k : 9 - k), 10, 84 * k + 64});
    for (int k = 1; k <= 10; ++k)
      labels.push_back({std::string(1, letters[static_cast<std::size_t>(rev ? 10 - k : k - 1)]),
                        84 * k - 10, 801});
    return labels;
  }
  // Russian, Brazilian, Czech and Pool with chess notation: letters and rank numbers.
  const std::string letters = "ABCDEFGH";
  // A flipped Pool board reverses the letters and a reversed view reverses them again, so the two
  // cancel.
  const bool backwards = rev != FlippedPool(type, options);
  for (int k = 1; k <= 8; ++k)
    labels.push_back({std::to_string(rev ? k : 9 - k), 10, 105 * k - 30});
  for (int k = 1; k <= 8; ++k)
    labels.push_back({std::string(1, letters[static_cast<std::size_t>(backwards ? 8 - k : k - 1)]),
                      105 * k - 20, 885});
  return labels;
}

std::vector<int> HighlightSquares(const TMove& move) {
  std::vector<int> squares = {move.Start()};
  if (move.lt == 0) {
    // A plain move lights its start and mv[1]. A capture lights the start and each even entry of
    // mv, one per capture, rather than the odd entries HubMoveText writes as captured squares.
    squares.push_back(move.mv[1]);
  } else {
    for (int i = 1; i <= move.lt; ++i) squares.push_back(move.mv[static_cast<std::size_t>(2 * i)]);
  }
  return squares;
}

TPicture BuiltInPiece(Piece piece, int edge) {
  detail::EnsureGuiApplication();
  // ARGB32 with a transparent fill, so only the drawn disc is opaque.
  QImage image(edge, edge, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const bool white = piece == Piece::kWhiteMan || piece == Piece::kWhiteKing;
  const bool king = piece == Piece::kWhiteKing || piece == Piece::kBlackKing;
  const QColor body = white ? QColor(242, 236, 220) : QColor(48, 36, 34);
  const QColor rim = white ? QColor(120, 110, 96) : QColor(12, 8, 8);
  const QColor ring = white ? QColor(196, 186, 164) : QColor(96, 78, 72);
  const double e = edge;
  // Pen widths grow with the edge but never fall below 1.5 pixels.
  painter.setPen(QPen(rim, std::max(1.5, e / 30)));
  painter.setBrush(body);
  // The body disc is inset 4% of the edge; the inner ring below is inset 20%.
  painter.drawEllipse(QRectF(e * 0.04, e * 0.04, e * 0.92, e * 0.92));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ring, std::max(1.5, e / 24)));
  painter.drawEllipse(QRectF(e * 0.2, e * 0.2, e * 0.6, e * 0.6));
  if (king) {
    // A five-pointed star in gold marks the king.
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      // Ten points alternate between an outer radius of 0.26 and an inner radius of 0.11 of the
      // edge, 36 degrees apart, starting straight up at -90 degrees.
      const double radius = (i % 2 == 0 ? 0.26 : 0.11) * e;
      const double angle = -M_PI / 2 + i * M_PI / 5;
      star << QPointF(e / 2 + radius * std::cos(angle), e / 2 + radius * std::sin(angle));
    }
    painter.setPen(QPen(QColor(140, 100, 0), 1));
    painter.setBrush(QColor(230, 180, 30));
    painter.drawPolygon(star);
  }
  painter.end();
  return detail::FromQImage(image);
}

bool LoadPiecePicture(const std::string& path, TPicture& picture) {
  detail::EnsureGuiApplication();
  QImage image;
  if (!image.load(QString::fromStdString(path))) return false;
  // ARGB32 gives an alpha channel and lets each scan line be read as QRgb values.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  // The bottom-left pixel's colour is the key: every pixel of exactly that colour becomes fully
  // transparent.
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
  }
  picture = detail::FromQImage(image);
  return true;
}

int LoadFigures(const TPieceFiles& files, TPieceSet& set) {
  const std::pair<const std::string*, Piece> order[] = {{&files.black_king, Piece::kBlackKing},
                                                        {&files.black_man, Piece::kBlackMan},
                                                        {&files.white_man, Piece::kWhiteMan},
                                                        {&files.white_king, Piece::kWhiteKing}};
  int loaded = 0;
  for (const auto& [path, piece] : order) {
    // The error_code overload keeps a filesystem failure from throwing; it counts as not a file.
    // Empty paths, missing files and failed loads leave their slot as it was and lower the count.
    std::error_code ec;
    if (!path->empty() && std::filesystem::is_regular_file(*path, ec) &&
        LoadPiecePicture(*path, set.pictures[static_cast<std::size_t>(piece)]))
      ++loaded;
  }
  return loaded;
}

std::vector<std::string> PieceSetNames(const std::string& pics_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a folder that cannot be opened yields no entries rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(pics_folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only subfolders count, and names starting with a dot are skipped; sorting gives a stable
    // order.
    if (entry.is_directory(ec) && !name.empty() && name.front() != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TPieceFiles PieceSetFiles(const std::string& folder) {
  const std::filesystem::path f(folder);
  return {(f / "ws.bmp").string(), (f / "wk.bmp").string(), (f / "bs.bmp").string(),
          (f / "bk.bmp").string()};
}

TPicture DrawBoard(const TBoard& board, std::uint8_t type, const TDrawOptions& options,
                   const TBoardLook& look) {
  detail::EnsureGuiApplication();
  const TBoardGeometry g = GeometryOf(type);
  const QColor dark = ToQColor(look.dark);
  const QColor light = ToQColor(look.light);
  QImage image(kMasterSize, kMasterSize, QImage::Format_ARGB32);
  // The dark fill stays visible around the squares inside the frame; each dark square and its
  // light partner are painted over it below.
  image.fill(dark);
  QPainter painter(&image);

  // Frame: the bands of the 8 x 10 board, the rectangle, the edge labels.
  int frame_top = 38, frame_bottom = 883;
  if (type == kSpantsiretti) {
    // On a Spantsiretti board, bands at the top (0..84) and the bottom (836 to the end) take the
    // window background, and the frame shrinks to y 121..799.
    painter.fillRect(0, 0, kMasterSize, 84, ToQColor(look.window_background));
    painter.fillRect(0, 836, kMasterSize, kMasterSize - 836, ToQColor(look.window_background));
    frame_top = 121;
    frame_bottom = 799;
  }
  painter.setPen(QPen(light, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  // The frame runs from (38, frame_top) to (883, frame_bottom), just outside the 840-pixel span of
  // squares that starts at 40.
  painter.drawRect(QRect(QPoint(38, frame_top), QPoint(883, frame_bottom)));
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(FrameFont(FrameFontSize(type)));
  painter.setPen(light);
  for (const TLabel& label : EdgeLabels(type, options))
    painter.drawText(QRect(label.x, label.y, 60, 40), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(label.text));

  // Squares, highlight, names and pieces.
  const bool mirrored = MirroredBoard(type, options);
  // English, and Pool unless White is at the bottom, swap the piece colours by negating each
  // square's value.
  const bool negate = type == kEnglish || (type == kPool && !options.notation.PoolWhiteBottom);
  // Pieces are drawn piece_offset in from each side, so their edge is the square minus both
  // offsets.
  const int piece_edge = g.edge - 2 * g.piece_offset;
  // This array is indexed by the Piece value when drawing, so its order must follow that enum's
  // order.
  const std::array<QImage, 4> pieces = {PieceImage(look, Piece::kWhiteMan, piece_edge),
                                        PieceImage(look, Piece::kWhiteKing, piece_edge),
                                        PieceImage(look, Piece::kBlackMan, piece_edge),
                                        PieceImage(look, Piece::kBlackKing, piece_edge)};
  const QFont name_font = FrameFont(14);
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
    const TPoint p = SquareCorner(s, type, options);
    // The light partner lies left of the dark square when the dark one is
    // the second of its pair, else to its right.
    const int row = (p.y - g.top) / g.edge;
    const bool second = (row % 2 == 0) != mirrored;
    const int light_x = second ? p.x - g.edge : p.x + g.edge;
    // The light partner is painted first and the dark square after it, so each pair fills two
    // columns.
    painter.fillRect(light_x, p.y, g.edge, g.edge, light);
    painter.fillRect(p.x, p.y, g.edge, g.edge, dark);
    const QRect square(p.x, p.y, g.edge, g.edge);
    if (std::find(options.highlighted.begin(), options.highlighted.end(), s) !=
        options.highlighted.end())
      DrawHighlight(painter, square.adjusted(5, 5, -5, -5));
    if (options.show_coords) {
      painter.setFont(name_font);
      painter.setPen(light);
      painter.drawText(QRect(p.x + 1, p.y, g.edge, g.edge), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(SquareName(s, type, true, options.notation)));
    }
    int value = board[s];
    if (negate) value = -value;
    // Blind mode still draws the squares, highlights and names, but no pieces.
    if (options.blind || value == 0) continue;
    // After negation, 1 and 2 are the white man and king, -1 a black man, and any other nonzero
    // value a black king.
    const Piece piece = value == 1    ? Piece::kWhiteMan
                        : value == 2  ? Piece::kWhiteKing
                        : value == -1 ? Piece::kBlackMan
                                      : Piece::kBlackKing;
    painter.drawImage(p.x + g.piece_offset, p.y + g.piece_offset,
                      pieces[static_cast<std::size_t>(piece)]);
  }
  painter.end();
  return detail::FromQImage(image);
}

TPicture ScalePicture(const TPicture& picture, int size) {
  detail::EnsureGuiApplication();
  // A matching size returns the picture unchanged; any other size is stretched to size x size,
  // ignoring the aspect ratio, with smooth filtering.
  if (size == picture.width && size == picture.height) return picture;
  const QImage scaled =
      detail::ToQImage(picture).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return detail::FromQImage(scaled);
}

}  // namespace kelvra::render
