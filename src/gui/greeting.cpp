/*
 * Shows a start-up greeting for the language names it knows, Italian and Portuguese, and shows
 * nothing for any other name. GreetingFor maps a language name to a kind. ShowGreeting builds a
 * non-modal, always-on-top dialog for that kind from a painted board picture and an OK button, and
 * adds a heading and a clickable TLinkLabel for the Italian kind. ShowStartGreeting reads the name
 * from the settings and tries it both in its stored 8-bit form and converted to UTF-8.
 */
#include "gui/greeting.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/session.h"

namespace kelvra::gui {

namespace {

// A link text that is underlined while the mouse is over it and opens its
// address when clicked.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& text, QUrl url, QWidget* parent) : QLabel(text, parent), url_(url) {
    setCursor(Qt::PointingHandCursor);
    QPalette p = palette();
    // A fixed blue text colour marks the label as a link, whatever the style's palette is.
    p.setColor(QPalette::WindowText, QColor(0, 0, 192));
    setPalette(p);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    SetUnderline(true);
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    SetUnderline(false);
    QLabel::leaveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The address opens only when the left button is released inside the label, so a press that is
    // dragged off the label opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      QDesktopServices::openUrl(url_);
    QLabel::mouseReleaseEvent(event);
  }

 private:
  void SetUnderline(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
  }
  QUrl url_;
};

// The greeting's picture: a corner of a board with a few men, in the
// colours of the language's country.
QPixmap GreetingPicture(QColor first, QColor second) {
  // Six cells of 28 pixels make a 168 by 168 picture.
  constexpr int kCell = 28;
  constexpr int kCells = 6;
  QPixmap pm(kCell * kCells, kCell * kCells);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) {
      // A square is dark when row plus column is odd: (0,1) is dark and (0,0) is light.
      const bool dark = (r + c) % 2 == 1;
      p.fillRect(c * kCell, r * kCell, kCell, kCell,
                 dark ? QColor(64, 128, 128) : QColor(227, 240, 240));
      // Men stand only on dark squares of rows 0 to 1 (first colour) and 4 to 5 (second colour);
      // rows 2 and 3 stay empty.
      if (!dark || r == 2 || r == 3) continue;
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(r < 2 ? first : second);
      p.drawEllipse(c * kCell + 3, r * kCell + 3, kCell - 6, kCell - 6);
    }
  return pm;
}

}  // namespace

TGreeting GreetingFor(std::string_view language) {
  // "Português" in UTF-8 or in the Western 8-bit code page.
  if (language == "Portuguese" || language == "Portugues" || language == "Portugu\xC3\xAAs" ||
      language == "Portugu\xEAs")
    return TGreeting::kBrazilian;
  if (language == "Italian" || language == "Italiano") return TGreeting::kItalian;
  return TGreeting::kNone;
}

QWidget* ShowGreeting(QWidget* parent, std::string_view language) {
  const TGreeting kind = GreetingFor(language);
  if (kind == TGreeting::kNone) return nullptr;
  auto* d = new QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint);
  // The dialog deletes itself when closed, so the caller must not keep the returned pointer after
  // that.
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setModal(false);
  d->setObjectName(kind == TGreeting::kItalian ? "greeting_italian" : "greeting_brazilian");
  d->setWindowTitle("Kelvra");
  auto* layout = new QVBoxLayout(d);
  if (kind == TGreeting::kItalian) {
    auto* heading = new QLabel("Benvenuti in Kelvra!", d);
    QFont f = heading->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
  }
  auto* picture = new QLabel(d);
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(kind == TGreeting::kItalian
                         ? GreetingPicture(QColor(0, 146, 70), QColor(206, 43, 55))
                         : GreetingPicture(QColor(0, 156, 59), QColor(255, 223, 0)));
  layout->addWidget(picture);
  if (kind == TGreeting::kItalian) {
    auto* link = new TLinkLabel("Federazione Italiana Dama", QUrl(kItalianFederationUrl), d);
    link->setObjectName("federation_link");
    link->setAlignment(Qt::AlignCenter);
    layout->addWidget(link);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, d);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  layout->addWidget(buttons);
  // The size is worked out before centring, because the frame geometry is needed to place the
  // window's middle on the middle of the screen.
  d->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = d->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    d->move(frame.topLeft());
  }
  d->show();
  return d;
}

QWidget* ShowStartGreeting(QWidget* parent, TSession& session) {
  // The language name is kept in an 8-bit code page; the names that have a
  // greeting are matched both as stored and converted.
  const std::string& name = session.settings.Text(TSetting::LanguageName);
  // The stored form is tried first. Only when it matches no greeting is the UTF-8 form used, and
  // that form may still match nothing, in which case null comes back.
  if (GreetingFor(name) != TGreeting::kNone) return ShowGreeting(parent, name);
  return ShowGreeting(parent, session.ToUtf8(name));
}

}  // namespace kelvra::gui
