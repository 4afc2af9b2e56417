#pragma once

// Diagrams of positions and games as pictures and GIF files: the master
// picture drawn anew (frame and coordinates, no highlight) and scaled.

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "render/board_picture.h"

namespace kelvra::render {

struct TDiagramOptions {
  int size = 230;  // edge of the diagram in pixels
  bool reversed = false;
  NotationOptions notation;
  TBoardLook look;
};

// The position drawn into the master picture and scaled to size x size.
TPicture DrawDiagram(const TBoard& board, std::uint8_t type, const TDiagramOptions& options);

// The position as a GIF file.
bool WriteGifDiagram(const TBoard& board, std::uint8_t type, const std::string& path,
                     const TDiagramOptions& options, std::string* error = nullptr);

// The path with its extension replaced by the given one ("pos.bmp" -> "pos.gif").
std::string WithExtension(const std::string& path, const std::string& extension);

// One GIF per position of the main line, from the start position: name +
// "_" + number + ".gif", number from 1 with at least three digits, where name
// is the path without extension. Returns the files written; stops at the
// first failure (error set, the files written so far stay).
std::vector<std::string> WriteGifSeries(const TGame& game, const std::string& path,
                                        const TDiagramOptions& options,
                                        std::string* error = nullptr);

}  // namespace kelvra::render
