#include "render/picture_io.h"

#include <gif_lib.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "io/file.h"
#include "render/qt_support.h"

namespace kelvra::render {
namespace {

bool Transparent(std::uint32_t argb) {
  return (argb >> 24) == 0;
}

int PaletteBits(int colours) {
  int bits = 1;
  while ((1 << bits) < colours) ++bits;
  return bits;
}

int AppendBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Palette and per-pixel indices of a picture; the transparent colour, when
// used, gets its own index.
struct Indexed {
  std::vector<GifColorType> palette;
  std::vector<GifByteType> indices;
  int transparent = -1;
};

bool IndexExactly(const TPicture& picture, Indexed& out) {
  std::unordered_map<std::uint32_t, int> index;
  out.indices.resize(picture.pixels.size());
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint32_t argb = picture.pixels[i];
    const std::uint32_t key = Transparent(argb) ? 0x01000000u : (argb & 0xFFFFFFu);
    auto [it, added] = index.try_emplace(key, static_cast<int>(out.palette.size()));
    if (added) {
      if (out.palette.size() == 256) return false;
      if (key == 0x01000000u) out.transparent = it->second;
      out.palette.push_back({static_cast<GifByteType>(key >> 16),
                             static_cast<GifByteType>(key >> 8), static_cast<GifByteType>(key)});
    }
    out.indices[i] = static_cast<GifByteType>(it->second);
  }
  return true;
}

bool IndexByMedianCut(const TPicture& picture, Indexed& out) {
  const std::size_t n = picture.pixels.size();
  std::vector<GifByteType> r(n), g(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = static_cast<GifByteType>(picture.pixels[i] >> 16);
    g[i] = static_cast<GifByteType>(picture.pixels[i] >> 8);
    b[i] = static_cast<GifByteType>(picture.pixels[i]);
  }
  int size = 256;
  std::vector<GifColorType> map(256);
  out.indices.resize(n);
  if (GifQuantizeBuffer(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height),
                        &size, r.data(), g.data(), b.data(), out.indices.data(),
                        map.data()) != GIF_OK)
    return false;
  out.palette.assign(map.begin(), map.begin() + size);
  return true;
}

std::vector<std::uint8_t> Encode(const Indexed& indexed, int width, int height) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, AppendBytes, &error);
  if (!gif) return {};
  const int bits = PaletteBits(std::max<int>(2, static_cast<int>(indexed.palette.size())));
  std::vector<GifColorType> colours(static_cast<std::size_t>(1 << bits), GifColorType{0, 0, 0});
  std::copy(indexed.palette.begin(), indexed.palette.end(), colours.begin());
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK;
  if (ok && indexed.transparent >= 0) {
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(indexed.transparent)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif,
                     const_cast<GifPixelType*>(indexed.indices.data() +
                                               static_cast<std::size_t>(y) *
                                                   static_cast<std::size_t>(width)),
                     width) == GIF_OK;
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) bytes.clear();
  return bytes;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool WriteBytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                std::string* error) {
  if (bytes.empty()) {
    if (error) *error = "cannot encode the picture for " + path;
    return false;
  }
  const io::Status written =
      io::WriteFileAtomic(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!written && error) *error = written.Message();
  return written.ok();
}

}  // namespace

std::vector<std::uint8_t> EncodeGif(const TPicture& picture) {
  if (picture.Empty()) return {};
  Indexed indexed;
  if (!IndexExactly(picture, indexed)) {
    indexed = {};
    if (!IndexByMedianCut(picture, indexed)) return {};
  }
  return Encode(indexed, picture.width, picture.height);
}

std::vector<std::uint8_t> EncodeBmp(const TPicture& picture) {
  if (picture.Empty()) return {};
  const auto w = static_cast<std::uint32_t>(picture.width);
  const auto h = static_cast<std::uint32_t>(picture.height);
  const std::uint32_t stride = (w * 3 + 3) & ~3u;
  const std::uint32_t data_size = stride * h;
  std::vector<std::uint8_t> out;
  out.reserve(54 + data_size);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + data_size);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, w);
  Put32(out, h);  // positive height: rows bottom-up
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, data_size);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t argb = picture.At(x, y);
      out.push_back(static_cast<std::uint8_t>(argb));
      out.push_back(static_cast<std::uint8_t>(argb >> 8));
      out.push_back(static_cast<std::uint8_t>(argb >> 16));
    }
    for (std::uint32_t pad = w * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool WriteGif(const TPicture& picture, const std::string& path, std::string* error) {
  return WriteBytes(EncodeGif(picture), path, error);
}

bool WriteBmp(const TPicture& picture, const std::string& path, std::string* error) {
  return WriteBytes(EncodeBmp(picture), path, error);
}

bool DecodeGif(const std::string& path, TPicture& picture, int* colour_count) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    int transparent = -1;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    ok = map != nullptr;
    if (ok) {
      picture.width = gif->SWidth;
      picture.height = gif->SHeight;
      picture.pixels.assign(
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 0);
      const int left = image.ImageDesc.Left, top = image.ImageDesc.Top;
      for (int y = 0; y < image.ImageDesc.Height; ++y)
        for (int x = 0; x < image.ImageDesc.Width; ++x) {
          const int px = left + x, py = top + y;
          if (px >= picture.width || py >= picture.height) continue;
          const int i = image.RasterBits[y * image.ImageDesc.Width + x];
          if (i == transparent || i >= map->ColorCount) continue;
          const GifColorType c = map->Colors[i];
          picture.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) +
                         static_cast<std::size_t>(px)] =
              0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
        }
      if (colour_count) *colour_count = map->ColorCount;
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

bool WriteViewerPictures(const std::string& folder, int cell, const TBoardLook& look,
                         std::string* error) {
  detail::EnsureGuiApplication();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto square = [&](TColorRef colour) {
    QImage image(cell, cell, QImage::Format_ARGB32);
    image.fill(detail::ToQColor(colour));
    return image;
  };
  auto piece = [&](Piece p) {
    QImage image = square(look.dark);
    QImage picture;
    if (look.pieces && !look.pieces->pictures[static_cast<std::size_t>(p)].Empty())
      picture = detail::ToQImage(look.pieces->pictures[static_cast<std::size_t>(p)]);
    else
      picture = detail::ToQImage(BuiltInPiece(p, 70));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(1, 1, cell - 2, cell - 2), picture);
    painter.end();
    return image;
  };
  const std::pair<const char*, QImage> files[] = {
      {"light.gif", square(look.light)},    {"dark.gif", square(look.dark)},
      {"w.gif", piece(Piece::kWhiteMan)},   {"b.gif", piece(Piece::kBlackMan)},
      {"wk.gif", piece(Piece::kWhiteKing)}, {"bk.gif", piece(Piece::kBlackKing)}};
  for (const auto& [name, image] : files)
    if (!WriteGif(detail::FromQImage(image), (std::filesystem::path(folder) / name).string(),
                  error))
      return false;
  TPicture clear{1, 1, {0}};
  return WriteGif(clear, (std::filesystem::path(folder) / "clear.gif").string(), error);
}

}  // namespace kelvra::render
