#pragma once

// Private to the render sources: the Qt side of the plain picture type.

#include <QImage>

#include "render/board_picture.h"

namespace kelvra::render::detail {

// Makes sure a QGuiApplication exists (fonts need one). When the program has
// none, one is created on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; it lives until the process ends.
void EnsureGuiApplication();

QImage ToQImage(const TPicture& picture);
TPicture FromQImage(const QImage& image);
QColor ToQColor(TColorRef colour);

}  // namespace kelvra::render::detail
