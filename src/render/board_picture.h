#pragma once

// The board picture: every position is drawn into one 920 x 920 master
// picture (frame, edge coordinates, squares, pieces, highlight, square
// names); the screen board and every exported diagram are scaled copies.
// Plain C++ interface: the drawing itself uses QtGui inside the sources.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/notation.h"
#include "rules/board.h"

namespace kelvra::render {

inline constexpr int kMasterSize = 920;

// A colour as the configuration stores it: 0x00BBGGRR (red in the low byte).
using TColorRef = std::uint32_t;
inline constexpr TColorRef kDefaultDarkSquares = 8421440;
inline constexpr TColorRef kDefaultLightSquares = 15790307;

// A picture in memory: row-major 0xAARRGGBB pixels.
struct TPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The four piece pictures, in the order white man, white king, black man,
// black king. An empty picture means the built-in one.
enum class Piece { kWhiteMan = 0, kWhiteKing = 1, kBlackMan = 2, kBlackKing = 3 };
struct TPieceSet {
  std::array<TPicture, 4> pictures;
};

// Built-in piece picture of the given edge (pixels).
TPicture BuiltInPiece(Piece piece, int edge = 70);

// Loads a piece picture file (.bmp or any format the system reads). The
// colour of the bottom-left pixel becomes transparent, as in the classic
// piece bitmaps. False (picture unchanged) when the file cannot be read.
bool LoadPiecePicture(const std::string& path, TPicture& picture);

// The four configured piece files (FigWSName, FigWKName, FigBSName, FigBKName).
struct TPieceFiles {
  std::string white_man, white_king, black_man, black_king;
};

// Loads each of the four files that exists, in the order black king, black
// man, white man, white king; a missing or unreadable file leaves that
// picture as it was. Returns how many were loaded.
int LoadFigures(const TPieceFiles& files, TPieceSet& set);

// The files "ws.bmp", "wk.bmp", "bs.bmp", "bk.bmp" of a piece set folder.
TPieceFiles PieceSetFiles(const std::string& folder);
// Names of the piece sets: the sub-folders of the pictures folder, sorted,
// without those whose names begin with ".".
std::vector<std::string> PieceSetNames(const std::string& pics_folder);

inline int LoadPieceSetFolder(const std::string& folder, TPieceSet& set) {
  return LoadFigures(PieceSetFiles(folder), set);
}

struct TBoardLook {
  TColorRef dark = kDefaultDarkSquares;
  TColorRef light = kDefaultLightSquares;
  // Spantsiretti: the bands above and below the 8 x 10 board.
  TColorRef window_background = 0xF0F0F0;
  const TPieceSet* pieces = nullptr;  // nullptr: built-in pictures
};

struct TDrawOptions {
  bool reversed = false;
  bool show_coords = false;      // square names in the corner of every dark square
  bool blind = false;            // no pieces
  std::vector<int> highlighted;  // squares 1..N under the highlight picture
  NotationOptions notation;      // Pool: ShowJamaican, PoolWhiteBottom, PoolChessNotation
};

// Draws the position into a new 920 x 920 master picture.
TPicture DrawBoard(const TBoard& board, std::uint8_t type, const TDrawOptions& options,
                   const TBoardLook& look = {});

// Scales with smooth resampling (averaging when shrinking) to size x size.
TPicture ScalePicture(const TPicture& picture, int size);

// Highlighted squares of a move: for a capture the start and every landing
// square, else the start and the destination.
std::vector<int> HighlightSquares(const TMove& move);

// Geometry of the master picture for a board kind.
struct TBoardGeometry {
  int rows, columns, edge, top, piece_offset, per_row;
};
TBoardGeometry GeometryOf(std::uint8_t type);

// Top-left corner of the playable square s (1..N) in the master picture.
struct TPoint {
  int x = 0, y = 0;
};
TPoint SquareCorner(int square, std::uint8_t type, const TDrawOptions& options);

// One edge label: its text and the top-left corner of the text.
struct TLabel {
  std::string text;
  int x = 0, y = 0;
};
std::vector<TLabel> EdgeLabels(std::uint8_t type, const TDrawOptions& options);

}  // namespace kelvra::render
