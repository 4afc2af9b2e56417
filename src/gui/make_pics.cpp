// Writes the shipped piece sets: kelvra-make-pics <Pics folder>. Each set is
// a folder with ws.bmp, wk.bmp, bs.bmp, bk.bmp; the bottom-left pixel's
// colour marks the transparent background, as the program reads them.

#include <cstdio>
#include <filesystem>
#include <string>

#include "render/board_picture.h"
#include "render/picture_io.h"

namespace {

using kelvra::render::Piece;
using kelvra::render::TPicture;

constexpr std::uint32_t kKey = 0xFFFF00FF;  // magenta background

// The built-in picture on the key colour; `tint` swaps the red and blue
// channels for a second look.
TPicture Keyed(Piece piece, bool tint) {
  TPicture p = kelvra::render::BuiltInPiece(piece, 69);
  for (std::uint32_t& px : p.pixels) {
    const std::uint32_t a = px >> 24;
    if (a < 128) {
      px = kKey;
      continue;
    }
    if (tint) {
      const std::uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      px = 0xFF000000u | (b << 16) | (g << 8) | r;
    }
    px |= 0xFF000000u;
    if (px == kKey) px ^= 1;  // never the key colour inside the piece
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvra-make-pics <Pics folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const struct {
    const char* name;
    bool tint;
  } sets[] = {{"default", false}, {"Contrast", true}};
  const struct {
    Piece piece;
    const char* file;
  } files[] = {{Piece::kWhiteMan, "ws.bmp"},
               {Piece::kWhiteKing, "wk.bmp"},
               {Piece::kBlackMan, "bs.bmp"},
               {Piece::kBlackKing, "bk.bmp"}};
  for (const auto& set : sets) {
    std::error_code ec;
    std::filesystem::create_directories(root / set.name, ec);
    for (const auto& f : files) {
      std::string error;
      if (!kelvra::render::WriteBmp(Keyed(f.piece, set.tint), (root / set.name / f.file).string(),
                                    &error)) {
        std::fprintf(stderr, "kelvra-make-pics: %s\n", error.c_str());
        return 1;
      }
    }
  }
  return 0;
}
