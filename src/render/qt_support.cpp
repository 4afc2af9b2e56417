#include "render/qt_support.h"

#include <QColor>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kelvra::render::detail {

namespace {

// Pictures are drawn offscreen and need no runtime folder, but Qt warns on
// stderr when XDG_RUNTIME_DIR is unset (a command-line run over ssh or from
// cron). Give it the private folder it would fall back to, without the
// warning; a folder that is not ours and private is left to Qt's checks.
void EnsureRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 0777) == 0700)
    qputenv("XDG_RUNTIME_DIR", folder.c_str());
}

}  // namespace

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureRuntimeFolder();
  static int argc = 1;
  static char name[] = "kelvra";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

QImage ToQImage(const TPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y),
                picture.pixels.data() +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width),
                static_cast<std::size_t>(picture.width) * 4);
  return image;
}

TPicture FromQImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  TPicture picture;
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(picture.pixels.data() +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width),
                image.constScanLine(y), static_cast<std::size_t>(picture.width) * 4);
  return picture;
}

QColor ToQColor(TColorRef colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace kelvra::render::detail
