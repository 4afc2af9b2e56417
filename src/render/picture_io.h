#pragma once

// Writing pictures as GIF (at most 256 colours, giflib) and BMP, in memory
// or to files (through a temporary file, so a failed write leaves nothing
// half-written under the target name).

#include <cstdint>
#include <string>
#include <vector>

#include "render/board_picture.h"

namespace kelvra::render {

// GIF 89a of the picture. A picture of at most 256 colours keeps them
// exactly; others are reduced to 256 by median cut. Fully transparent
// pixels become the transparent colour. Empty result on failure.
std::vector<std::uint8_t> EncodeGif(const TPicture& picture);
// 24-bit uncompressed BMP.
std::vector<std::uint8_t> EncodeBmp(const TPicture& picture);

bool WriteGif(const TPicture& picture, const std::string& path, std::string* error = nullptr);
bool WriteBmp(const TPicture& picture, const std::string& path, std::string* error = nullptr);

// Reads a GIF (first image) back into a picture: for tests and checks.
bool DecodeGif(const std::string& path, TPicture& picture, int* colour_count = nullptr);

// The pictures the active HTML board names, written into a folder:
// light.gif, dark.gif (squares), w.gif, b.gif, wk.gif, bk.gif (pieces on a
// dark square) of cell x cell pixels and clear.gif (1 x 1, transparent).
bool WriteViewerPictures(const std::string& folder, int cell, const TBoardLook& look,
                         std::string* error = nullptr);

}  // namespace kelvra::render
