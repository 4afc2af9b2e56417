#include "gui/app_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace kelvra::gui {

namespace {

struct TPlainStyle {
  bool saved = false;
  QString name;
  QPalette palette;
};

TPlainStyle& Plain() {
  static TPlainStyle plain;
  return plain;
}

bool& On() {
  static bool on = false;
  return on;
}

QPalette CyanNightPalette() {
  const QColor window(30, 36, 40);
  const QColor base(20, 24, 28);
  const QColor text(220, 232, 236);
  const QColor cyan(0, 188, 212);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(40, 48, 54));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 96, 96));
  p.setColor(QPalette::Link, cyan);
  p.setColor(QPalette::Highlight, cyan);
  p.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
  p.setColor(QPalette::PlaceholderText, QColor(120, 136, 144));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(110, 120, 126));
  return p;
}

}  // namespace

void SetCyanNight(bool on) {
  if (on == On()) return;
  TPlainStyle& plain = Plain();
  if (!plain.saved) {
    plain.saved = true;
    plain.name = QApplication::style()->name();
    plain.palette = QApplication::palette();
  }
  if (on) {
    // Fusion draws every control from the palette, so the dark colours
    // reach all of them.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(CyanNightPalette());
  } else {
    if (QStyle* style = QStyleFactory::create(plain.name)) QApplication::setStyle(style);
    QApplication::setPalette(plain.palette);
  }
  On() = on;
}

bool CyanNight() {
  return On();
}

}  // namespace kelvra::gui
