#pragma once

// The renderer's pictures (32-bit ARGB rows) as Qt images.

#include <QImage>

#include "render/board_picture.h"

namespace kelvra::gui {

// A deep copy, so the image outlives the picture.
inline QImage ToQImage(const render::TPicture& p) {
  const QImage view(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                    QImage::Format_ARGB32);
  return view.copy();
}

}  // namespace kelvra::gui
