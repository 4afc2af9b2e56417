// The master board picture: geometry, labels, square names, blind play,
// golden pictures per board kind, and GIF/BMP files read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "game/fen.h"
#include "render/board_layout.h"
#include "render/board_picture.h"
#include "render/diagram.h"
#include "render/picture_io.h"
#include "rules/movegen.h"

namespace kelvra::render {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDark = 0xFF408080;   // 8421440 as ARGB
constexpr std::uint32_t kLight = 0xFFE3F0F0;  // 15790307 as ARGB

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 8) {
  for (int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(x - y) > tolerance) return false;
  }
  return true;
}

// Pixels of a rectangle that differ from a colour.
int Differing(const TPicture& p, int x0, int y0, int w, int h, std::uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += !Near(p.At(x, y), colour, 2);
  return n;
}

TBoard Empty() {
  return TBoard{};
}

std::string LabelAt(const std::vector<TLabel>& labels, int x, int y) {
  for (const auto& l : labels)
    if (l.x == x && l.y == y) return l.text;
  return "?";
}

TEST(BoardPicture, RussianCornerSquareIsDarkAndLabelled) {
  const TPicture p = DrawBoard(Empty(), kRussian, {});
  ASSERT_EQ(p.width, 920);
  ASSERT_EQ(p.height, 920);
  // a1 is square 1: bottom-left, dark; its right neighbour light.
  const TPoint a1 = SquareCorner(1, kRussian, {});
  EXPECT_EQ(a1.x, 40);
  EXPECT_EQ(a1.y, 40 + 7 * 105);
  EXPECT_EQ(p.At(a1.x + 50, a1.y + 50), kDark);
  EXPECT_EQ(p.At(a1.x + 105 + 50, a1.y + 50), kLight);
  // The frame line in the light colour.
  EXPECT_EQ(p.At(38, 500), kLight);
  // Labels: "A" under the first column, "1" beside the bottom row.
  const auto labels = EdgeLabels(kRussian, {});
  EXPECT_EQ(LabelAt(labels, 85, 885), "A");
  EXPECT_EQ(LabelAt(labels, 10, 810), "1");
  // Something is written there in the light colour.
  EXPECT_GT(Differing(p, 85, 885, 20, 28, kDark), 10);
  EXPECT_GT(Differing(p, 10, 810, 20, 28, kDark), 10);
  TDrawOptions reversed;
  reversed.reversed = true;
  const auto rlabels = EdgeLabels(kRussian, reversed);
  EXPECT_EQ(LabelAt(rlabels, 85, 885), "H");
  EXPECT_EQ(LabelAt(rlabels, 10, 810), "8");
  // Reversed, square 1 is in the top-right corner.
  const TPoint r1 = SquareCorner(1, kRussian, reversed);
  EXPECT_EQ(r1.x, 40 + 7 * 105);
  EXPECT_EQ(r1.y, 40);
}

TEST(BoardPicture, EdgeLabelsOfNumberedBoards) {
  struct Case {
    std::uint8_t type;
    bool reversed;
    int x, y;
    const char* text;
  };
  const Case cases[] = {
      {kInternational, false, 158, 5, "1"},  {kInternational, true, 158, 5, "50"},
      {kInternational, false, 888, 73, "5"}, {kInternational, false, 5, 825, "46"},
      {kCanadian, false, 135, 5, "1"},       {kCanadian, true, 765, 885, "1"},
      {kItalian, false, 80, 5, "1"},         {kSpanish, false, 95, 5, "32"},
      {kEnglish, false, 815, 5, "29"},       {kThai, false, 185, 5, "1"},
      {kSpantsiretti, false, 10, 148, "8"},  {kSpantsiretti, true, 830, 801, "A"},
      {kSpantsiretti, false, 830, 801, "K"},
  };
  for (const Case& c : cases) {
    TDrawOptions o;
    o.reversed = c.reversed;
    EXPECT_EQ(LabelAt(EdgeLabels(c.type, o), c.x, c.y), c.text)
        << GameTypeName[c.type] << " reversed " << c.reversed;
  }
  TDrawOptions flipped;
  flipped.notation.ShowJamaican = true;
  EXPECT_EQ(LabelAt(EdgeLabels(kPool, flipped), 80, 5), "29");
  flipped.notation.PoolChessNotation = true;
  EXPECT_EQ(LabelAt(EdgeLabels(kPool, flipped), 85, 885), "H");
}

TEST(BoardPicture, SquareNamesOnEveryDarkSquare) {
  for (std::uint8_t type : {kRussian, kInternational, kSpantsiretti, kCanadian, kItalian}) {
    TDrawOptions o;
    o.show_coords = true;
    const TPicture named = DrawBoard(Empty(), type, o);
    const TPicture plain = DrawBoard(Empty(), type, {});
    for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
      const TPoint c = SquareCorner(s, type, o);
      int changed = 0;
      for (int y = c.y; y < c.y + 20; ++y)
        for (int x = c.x; x < c.x + 30; ++x) changed += named.At(x, y) != plain.At(x, y);
      EXPECT_GT(changed, 5) << GameTypeName[type] << " square " << s;
      // The centre of the square stays the dark colour.
      EXPECT_EQ(named.At(c.x + GeometryOf(type).edge - 5, c.y + GeometryOf(type).edge - 5), kDark);
    }
  }
}

TEST(BoardPicture, BlindPlayDrawsNoPiecesButKeepsHighlight) {
  const TBoard start = StartPosition(kRussian);
  TDrawOptions o;
  o.blind = true;
  o.highlighted = {1, 5};
  const TPicture blind = DrawBoard(start, kRussian, o);
  const TPicture empty = DrawBoard(Empty(), kRussian, {});
  for (int s = 1; s <= 32; ++s) {
    const TPoint c = SquareCorner(s, kRussian, o);
    const bool lit = s == 1 || s == 5;
    // No piece in the centre, and only highlighted squares differ from an empty board.
    EXPECT_EQ(blind.At(c.x + 52, c.y + 52) == empty.At(c.x + 52, c.y + 52), !lit) << s;
    EXPECT_EQ(Differing(blind, c.x, c.y, 105, 105, kDark) > 100, lit) << s;
  }
  // Without blind play the men are there.
  const TPicture shown = DrawBoard(start, kRussian, {});
  const TPoint c = SquareCorner(1, kRussian, {});
  EXPECT_GT(Differing(shown, c.x, c.y, 105, 105, kDark), 1000);
}

TEST(BoardPicture, PiecesFollowColourExchangeAndPlacement) {
  TBoard board{};
  board[1] = kWhiteMan;
  const TPoint c = SquareCorner(1, kRussian, {});
  const std::uint32_t russian = DrawBoard(board, kRussian, {}).At(c.x + 52, c.y + 52);
  const std::uint32_t english = DrawBoard(board, kEnglish, {}).At(c.x + 52, c.y + 52);
  // A light man in Russian, a dark one in English (first player shown as Black).
  EXPECT_GT(russian & 0xFF, 150u);
  EXPECT_LT(english & 0xFF, 100u);
  // Italian square 1 is the bottom-right square of the bottom row's last pair.
  EXPECT_EQ(SquareCorner(1, kItalian, {}).x, 40 + 7 * 105);
  EXPECT_EQ(DrawBoard(Empty(), kItalian, {}).At(40 + 7 * 105 + 50, 40 + 7 * 105 + 50), kDark);
}

TEST(BoardPicture, PoolOptionsAndLoadedPieces) {
  TBoard board{};
  board[1] = kWhiteMan;
  // Pool draws the first player black unless "white at the bottom".
  TDrawOptions pool;
  TPoint c = SquareCorner(1, kPool, pool);
  EXPECT_LT(DrawBoard(board, kPool, pool).At(c.x + 52, c.y + 52) & 0xFF, 100u);
  pool.notation.PoolWhiteBottom = true;
  EXPECT_GT(DrawBoard(board, kPool, pool).At(c.x + 52, c.y + 52) & 0xFF, 150u);
  // A flipped board puts square 1 at the bottom right, on the other colour.
  pool.notation.ShowJamaican = true;
  c = SquareCorner(1, kPool, pool);
  EXPECT_EQ(c.x, 40 + 7 * 105);
  EXPECT_EQ(DrawBoard(TBoard{}, kPool, pool).At(c.x + 5, c.y + 100), kDark);
  // A loaded piece picture is drawn unscaled at the piece offset.
  TPieceSet set;
  set.pictures[static_cast<std::size_t>(Piece::kWhiteMan)] =
      TPicture{10, 10, std::vector<std::uint32_t>(100, 0xFFFF0000)};
  TBoardLook look;
  look.pieces = &set;
  const TPicture p = DrawBoard(board, kRussian, {}, look);
  c = SquareCorner(1, kRussian, {});
  EXPECT_EQ(p.At(c.x + 18, c.y + 18), 0xFFFF0000u);
  EXPECT_EQ(p.At(c.x + 27, c.y + 27), 0xFFFF0000u);
  EXPECT_EQ(p.At(c.x + 28, c.y + 28), kDark);
  EXPECT_EQ(p.At(c.x + 17, c.y + 17), kDark);
}

TEST(BoardPicture, SpantsirettiBandsUseWindowColour) {
  TBoardLook look;
  look.window_background = 0x00102030;
  const TPicture p = DrawBoard(Empty(), kSpantsiretti, {}, look);
  EXPECT_EQ(p.At(400, 40), 0xFF302010u);
  EXPECT_EQ(p.At(400, 900), 0xFF302010u);
  EXPECT_EQ(p.At(38, 400), kLight);  // frame from y = 121 to 799
}

// Compares with a golden picture (tests/data/render/NAME.png) with a
// tolerance for font rendering; KELVRA_UPDATE_GOLDEN=1 writes them anew.
void ExpectGolden(const TPicture& picture, const std::string& name) {
  const std::string path = std::string(KELVRA_TEST_DATA) + "/render/" + name + ".png";
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) image.setPixel(x, y, picture.At(x, y));
  if (std::getenv("KELVRA_UPDATE_GOLDEN")) {
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(path))) << path;
  golden = golden.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(golden.width(), picture.width);
  ASSERT_EQ(golden.height(), picture.height);
  int off = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) off += !Near(golden.pixel(x, y), picture.At(x, y), 40);
  // Text may be rendered a little differently; squares and pieces may not.
  EXPECT_LT(off, picture.width * picture.height / 100) << name;
}

TEST(BoardPicture, GoldenPicturePerBoardKind) {
  struct Case {
    std::uint8_t type;
    const char* name;
    const char* fen;
    bool reversed;
  };
  const Case cases[] = {
      {kRussian, "russian", "W:Wc1,e3,Kd2:Bf6,Kh8", false},
      {kInternational, "international", "B:W31,32,K50:B19,20,K1", false},
      {kSpantsiretti, "spantsiretti", "W:W1,2,K40:B39,K3", false},
      {kCanadian, "canadian", "W:W1,2,K72:B70,K3", true},
      {kItalian, "italian", "W:W1,K5:B32,K28", false},
  };
  for (const Case& c : cases) {
    const FenPosition pos = ParseFEN(c.fen, c.type);
    TDiagramOptions o;
    o.reversed = c.reversed;
    ExpectGolden(DrawDiagram(pos.board, c.type, o), c.name);
  }
}

TEST(BoardLayout, SizeCommandsAndClamping) {
  EXPECT_EQ(AverageBoardSize(1285, 1300), 650);
  EXPECT_EQ(AverageBoardSize(1285, 970), 550);
  EXPECT_EQ(AverageBoardSize(500, 400), 300);
  // A narrow window still gets a 300-pixel board.
  EXPECT_EQ(LayoutBoardSize(kLargeBoard, 0, 584, 900), 300);
  EXPECT_EQ(LayoutBoardSize(kLargeBoard, 0, 1285, 970), 820);
  EXPECT_EQ(LayoutBoardSize(0, 600, 1285, 970), 600);
  EXPECT_EQ(SideColumnWidth(1285, 600), 670);
  EXPECT_EQ(SideColumnWidth(800, 600), 250);
}

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvra_render_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PictureFiles, GifOfABoardReadsBackWithItsSizeAndColours) {
  for (int size : {115, 230, 920}) {
    TDiagramOptions o;
    o.size = size;
    const TPicture picture = DrawDiagram(StartPosition(kRussian), kRussian, o);
    const std::string path = Path("pos" + std::to_string(size) + ".gif");
    ASSERT_TRUE(WriteGif(picture, path));
    TPicture read;
    int colours = 0;
    ASSERT_TRUE(DecodeGif(path, read, &colours));
    EXPECT_EQ(read.width, size);
    EXPECT_EQ(read.height, size);
    EXPECT_LE(colours, 256);
    // The square colours survive the reduction to 256 colours.
    const TPoint c = SquareCorner(13, kRussian, {});  // an empty dark square
    const double k = size / 920.0;
    EXPECT_TRUE(Near(read.At(static_cast<int>((c.x + 52) * k), static_cast<int>((c.y + 52) * k)),
                     kDark, 6));
    EXPECT_TRUE(Near(read.At(static_cast<int>((c.x + 157) * k), static_cast<int>((c.y + 52) * k)),
                     kLight, 6));
  }
}

TEST_F(PictureFiles, FewColoursAreKeptExactlyAndTransparencySurvives) {
  TPicture p{3, 2, {0xFF000000, 0xFFFF0000, 0x00000000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}};
  ASSERT_TRUE(WriteGif(p, Path("small.gif")));
  TPicture read;
  ASSERT_TRUE(DecodeGif(Path("small.gif"), read));
  EXPECT_EQ(read.pixels[1], 0xFFFF0000u);
  EXPECT_EQ(read.pixels[2], 0u);  // transparent
  EXPECT_EQ(read.pixels[4], 0xFF0000FFu);
}

TEST_F(PictureFiles, BmpHeaderAndPixels) {
  TPicture p{2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}};
  const auto bmp = EncodeBmp(p);
  ASSERT_EQ(bmp.size(), 54u + 2 * 8);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[18], 2);   // width
  EXPECT_EQ(bmp[28], 24);  // bits per pixel
  // Bottom row first, blue-green-red.
  EXPECT_EQ(bmp[54], 0x99);
  EXPECT_EQ(bmp[55], 0x88);
  EXPECT_EQ(bmp[56], 0x77);
  // Qt reads what we wrote.
  ASSERT_TRUE(WriteBmp(p, Path("p.bmp")));
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(Path("p.bmp"))));
  EXPECT_EQ(image.pixel(1, 0), 0xFF445566u);
}

TEST_F(PictureFiles, GifSeriesNamesEveryPositionOfTheMainLine) {
  TGame game;
  ClearGame(game, kRussian);
  game.StartBoard = PackBoard(StartPosition(kRussian));
  GoToMove(game, 0);
  TMoveList legal;
  int node = 0;
  for (int ply = 0; ply < 11; ++ply) {
    GoToMove(game, node);
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, kRussian);
    node = AddMove(game, legal.front(), node, true);
  }
  TDiagramOptions o;
  o.size = 115;
  std::string error;
  const auto files = WriteGifSeries(game, Path("pos.bmp"), o, &error);
  ASSERT_EQ(files.size(), 12u) << error;
  EXPECT_EQ(files.front(), Path("pos_001.gif"));
  EXPECT_EQ(files.back(), Path("pos_012.gif"));
  // A write error is reported, not hidden.
  const auto none = WriteGifSeries(game, Path("missing/pos"), o, &error);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(PictureFiles, ViewerPicturesAndPieceSets) {
  ASSERT_TRUE(WriteViewerPictures(Path("pics"), 30, {}));
  for (const char* name : {"light", "dark", "w", "b", "wk", "bk", "clear"}) {
    TPicture read;
    ASSERT_TRUE(DecodeGif(Path(std::string("pics/") + name + ".gif"), read)) << name;
    EXPECT_EQ(read.width, std::string(name) == "clear" ? 1 : 30) << name;
  }
  // A piece set folder: the bottom-left colour of a bitmap is transparent.
  fs::create_directories(Path("set"));
  TPicture red{4, 4, std::vector<std::uint32_t>(16, 0xFFFF0000)};
  red.pixels[5] = 0xFF00FF00;
  ASSERT_TRUE(WriteBmp(red, Path("set/ws.bmp")));
  std::ofstream(Path("set/bk.bmp")) << "not a picture";
  TPieceSet set;
  EXPECT_EQ(LoadPieceSetFolder(Path("set"), set), 1);
  EXPECT_TRUE(set.pictures[static_cast<std::size_t>(Piece::kBlackKing)].Empty());
  const TPicture& ws = set.pictures[static_cast<std::size_t>(Piece::kWhiteMan)];
  ASSERT_EQ(ws.width, 4);
  EXPECT_EQ(ws.pixels[0] >> 24, 0u);
  EXPECT_EQ(ws.pixels[5], 0xFF00FF00u);
  EXPECT_TRUE(set.pictures[static_cast<std::size_t>(Piece::kBlackMan)].Empty());
  // The set names: folders only, sorted, hidden ones left out.
  fs::create_directories(Path(".hidden"));
  fs::create_directories(Path("alpha"));
  EXPECT_EQ(PieceSetNames(dir_.string()), (std::vector<std::string>{"alpha", "pics", "set"}));
}

}  // namespace
}  // namespace kelvra::render

int main(int argc, char** argv) {
  // Also when the test list is read at build time, without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
