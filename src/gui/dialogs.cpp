/*
 * Builds and runs the main window's secondary windows: "Set time", "Interface", engine options,
 * "Select colors" and a help page. Each Run function builds a QDialog on the stack, parents every
 * widget to it so they all go when it returns, and then blocks in exec(). Settings are written in
 * two ways. "Set time" and the General tab of "Interface" copy widget values back only on OK. The
 * Pool tab and every control of "Select colors" write into the session's settings the moment they
 * change and call the caller's `changed`, so closing the window undoes none of them. The help
 * window is the one exception: it is heap-allocated, non-modal and deletes itself on close.
 */
#include "gui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

#include "gui/app_style.h"
#include "gui/coach_dialogs.h"
#include "gui/picture_image.h"
#include "gui/session.h"
#include "render/board_picture.h"

namespace kelvra::gui {

namespace {

// Every visible label goes through here: text number n from the session's language table, passed
// through the session's ToUtf8. Dialogs are rebuilt on each call, so they show the current
// language.
QString Text(TSession& s, int n) {
  return QString::fromUtf8(s.ToUtf8(s.Text(n)));
}

// Reads red from the low byte, green from the next and blue from the third. For example 0x00336699
// gives red 0x99, green 0x66 and blue 0x33; bits above 24 are ignored.
QColor FromRef(TIniColor c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

// Hands the three channels to IniColor; the alpha channel is dropped.
TIniColor ToRef(const QColor& c) {
  return IniColor(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                  static_cast<std::uint8_t>(c.blue()));
}

// The colour goes in as "#rrggbb" through a style sheet, so the button shows it as its whole
// background.
void PaintButton(QPushButton* b, const QColor& c) {
  b->setStyleSheet(QString("background-color: %1;").arg(c.name()));
}

// A radio group in a box; returns the buttons' group with ids 0..n-1.
QButtonGroup* RadioGroup(QWidget* parent, QVBoxLayout* into, const QString& title,
                         const QStringList& items, int checked) {
  // The box owns the layout and the QButtonGroup, so both live as long as the box's parent does.
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(items[i], box);
    // The id is the item's position, and callers store checkedId() directly as the setting's
    // integer.
    group->addButton(r, i);
    layout->addWidget(r);
    // If `checked` is outside 0..n-1, no button starts checked, and checkedId() later returns -1
    // unless the user picks one.
    r->setChecked(i == checked);
  }
  into->addWidget(box);
  return group;
}

// The Pool page: board orientation, chess notation, Russian games read as
// Pool. Every box takes effect at once (also when the window is then
// cancelled); `changed` redraws the board and rebuilds the notation.
void AddPoolPage(QTabWidget* tabs, TSession& s, const std::function<void()>& changed) {
  TSettings& st = s.settings;
  auto* page = new QWidget(tabs);
  page->setObjectName("pool_page");
  tabs->addTab(page, Text(s, 9));
  auto* layout = new QVBoxLayout(page);
  auto box = [&](TSetting setting, int text, const char* name) {
    auto* b = new QCheckBox(Text(s, text), page);
    b->setObjectName(name);
    b->setChecked(st.Bool(setting));
    // `st` is captured by reference because it belongs to the session, which outlives the page.
    // `changed` is captured by value so the handler holds its own copy of the callback.
    QObject::connect(b, &QCheckBox::toggled, page, [&st, setting, changed](bool on) {
      st.SetBool(setting, on);
      // LoadRusAsPool is only stored; the other three boxes also call `changed` so the board and
      // notation follow at once.
      if (setting != TSetting::LoadRusAsPool && changed) changed();
    });
    layout->addWidget(b);
    return b;
  };
  QCheckBox* jamaican = box(TSetting::ShowJamaican, 250, "pool_jamaican");
  QCheckBox* white_bottom = box(TSetting::PoolWhiteBottom, 287, "pool_white_bottom");
  QCheckBox* chess = box(TSetting::PoolChessNotation, 286, "pool_chess_notation");
  box(TSetting::LoadRusAsPool, 169, "pool_load_russian");

  // Ready-made combinations of the three board and notation boxes.
  auto* quick = new QComboBox(page);
  quick->setObjectName("pool_quick");
  quick->addItems({"Custom", "Unified Pool", "American Pool", "Jamaican Pool"});
  // activated fires only on a user choice, not on programmatic changes, so it cannot loop with the
  // boxes.
  QObject::connect(quick, &QComboBox::activated, page, [=](int index) {
    struct TQuick {
      bool chess, white_bottom, jamaican;
    };
    static constexpr TQuick kQuick[] = {
        {true, true, false}, {false, false, false}, {false, false, true}};
    if (index < 1 || index > 3) return;  // "Custom" changes nothing
    // Row index-1 of the table holds the preset. For example "American Pool" (index 2) takes
    // kQuick[1] and clears all three boxes. Each setChecked that really changes a box fires its
    // toggled handler, which stores the setting and redraws.
    const TQuick& q = kQuick[index - 1];
    chess->setChecked(q.chess);
    white_bottom->setChecked(q.white_bottom);
    jamaican->setChecked(q.jamaican);
  });
  layout->addWidget(new QLabel(Text(s, 285) + ":", page));
  layout->addWidget(quick);
  layout->addStretch(1);
}

}  // namespace

// Seconds are limited to 0..59, and minutes and moves to 0..kMaxField. setValue clamps an incoming
// value to that range, so a stored 75 seconds shows as 59.
bool RunSetTimeDialog(QWidget* parent, TSetTime& fields, const QString& title, const QString& white,
                      const QString& black, const QString& for_text, const QString& moves_text) {
  QDialog d(parent);
  d.setWindowTitle(title);
  auto* form = new QFormLayout(&d);
  auto spin = [&d](int value, int max) {
    auto* s = new QSpinBox(&d);
    s->setRange(0, max);
    s->setValue(value);
    return s;
  };
  QSpinBox* wmin = spin(fields.white_minutes, TSetTime::kMaxField);
  QSpinBox* wsec = spin(fields.white_seconds, 59);
  QSpinBox* bmin = spin(fields.black_minutes, TSetTime::kMaxField);
  QSpinBox* bsec = spin(fields.black_seconds, 59);
  QSpinBox* moves = spin(fields.moves, TSetTime::kMaxField);
  auto row = [&d](QSpinBox* a, QSpinBox* b) {
    auto* w = new QWidget(&d);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(a);
    l->addWidget(new QLabel(":", w));
    l->addWidget(b);
    return w;
  };
  form->addRow(white, row(wmin, wsec));
  form->addRow(black, row(bmin, bsec));
  form->addRow(for_text + " ... " + moves_text, moves);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  // On cancel `fields` is left exactly as passed in.
  if (d.exec() != QDialog::Accepted) return false;
  fields.white_minutes = wmin->value();
  fields.white_seconds = wsec->value();
  fields.black_minutes = bmin->value();
  fields.black_seconds = bsec->value();
  fields.moves = moves->value();
  return true;
}

// The General tab is applied only on OK. The Pool tab, added by AddPoolPage, has already written
// its boxes by then, whatever button closes the window.
void RunInterfaceDialog(QWidget* parent, TSession& s, const std::function<void()>& changed) {
  TSettings& st = s.settings;
  QDialog d(parent);
  d.setWindowTitle(Text(s, 139));
  auto* outer = new QVBoxLayout(&d);
  auto* tabs = new QTabWidget(&d);
  outer->addWidget(tabs);
  auto* general = new QWidget(tabs);
  tabs->addTab(general, Text(s, 266));
  auto* top = new QHBoxLayout(general);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  top->addLayout(left);
  top->addLayout(right);

  auto* languages = new QListWidget(&d);
  std::vector<std::string> names = LanguageNames(LanguageFolder(s.folder));
  // Puts "English" first when no language file carries that name, so the built-in texts can always
  // be chosen.
  if (std::find(names.begin(), names.end(), "English") == names.end())
    names.insert(names.begin(), "English");
  for (const std::string& n : names) {
    languages->addItem(QString::fromStdString(n));
    // Selects the row matching the saved language. If none matches, no row is current and OK
    // leaves the language as it was.
    if (n == st.Text(TSetting::LanguageName)) languages->setCurrentRow(languages->count() - 1);
  }
  left->addWidget(languages);
  left->addWidget(new QLabel(Text(s, 134), &d));
  auto* user = new QLineEdit(QString::fromUtf8(s.ToUtf8(st.Text(TSetting::RegistrationName))), &d);
  left->addWidget(user);

  // Item order fixes the stored integer: picking the third notation button stores 2.
  QButtonGroup* notation =
      RadioGroup(&d, right, Text(s, 140), {Text(s, 142), Text(s, 141), Text(s, 267)},
                 st.Integer(TSetting::Notation));
  QButtonGroup* capture =
      RadioGroup(&d, right, Text(s, 143), {":", "x"}, st.Integer(TSetting::TakeChar));
  QButtonGroup* result = RadioGroup(&d, right, Text(s, 80), {"1-0; 1/2-1/2", "2-0; 1-1"},
                                    st.Integer(TSetting::ResType));

  struct TCheck {
    TSetting setting;
    int text;
  };
  const TCheck checks[] = {
      {TSetting::HighlightMove, 149},   {TSetting::ShowCoords, 194},
      {TSetting::Line3InLine, 248},     {TSetting::ComposerMode, 270},
      {TSetting::UseItalPDN, 233},      {TSetting::AutoCapture, 249},
      {TSetting::SaveGameChanges, 252}, {TSetting::TimeoutMessages, 253},
      {TSetting::Sound, 136},
  };
  // Each box is kept with its setting so that, after OK, every box writes back its own value.
  std::vector<std::pair<QCheckBox*, TSetting>> boxes;
  for (const TCheck& c : checks) {
    auto* box = new QCheckBox(Text(s, c.text), &d);
    box->setChecked(st.Bool(c.setting));
    left->addWidget(box);
    boxes.emplace_back(box, c.setting);
  }
  AddPoolPage(tabs, s, changed);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  outer->addWidget(buttons);
  if (d.exec() != QDialog::Accepted) return;

  st.SetText(TSetting::RegistrationName, user->text().toStdString());
  // checkedId() gives -1 when no button in the group is checked.
  st.SetInteger(TSetting::Notation, notation->checkedId());
  st.SetInteger(TSetting::TakeChar, capture->checkedId());
  st.SetInteger(TSetting::ResType, result->checkedId());
  for (const auto& [box, setting] : boxes) st.SetBool(setting, box->isChecked());
  if (QListWidgetItem* item = languages->currentItem()) {
    const std::string name = item->text().toStdString();
    // Only a different name is read, so OK with the same language keeps the current table.
    if (name != st.Text(TSetting::LanguageName)) {
      // Each language starts from the English texts, so that texts of the
      // language left behind never remain, and "English" without a file of
      // its own gives back the built-in texts.
      TLanguageTable table;
      const TLanguageReadStatus status = ReadLanguage(LanguageFolder(s.folder), name, table);
      // On a failed read both the table and the stored name stay as they were, and no message is
      // shown.
      if (status.ok()) {
        s.language = table;
        st.SetText(TSetting::LanguageName, name);
      }
    }
  }
}

void RunEngineDialog(QWidget* parent, TSession& s) {
  EngineOptionsDialog d(s, parent);
  // Nothing is applied unless the window is closed with OK.
  if (d.exec() == QDialog::Accepted) d.Apply();
}

namespace {

// The four piece pictures of "Select colors", in the order shown.
struct TPieceSlot {
  render::Piece piece;
  TSetting setting;
  const char* name;
};
// The array order is the left-to-right order of the picture buttons and the index into
// piece_buttons. The `piece` value selects the picture from the loaded set.
constexpr std::array<TPieceSlot, 4> kPieceSlots = {{
    {render::Piece::kWhiteMan, TSetting::FigWSName, "piece_ws"},
    {render::Piece::kWhiteKing, TSetting::FigWKName, "piece_wk"},
    {render::Piece::kBlackMan, TSetting::FigBSName, "piece_bs"},
    {render::Piece::kBlackKing, TSetting::FigBKName, "piece_bk"},
}};

}  // namespace

// Every change is stored and redrawn at once. The window has only OK and Defaults, so no change is
// rolled back when it closes.
void RunColorsDialog(QWidget* parent, TSession& s, const TColorsHooks& hooks) {
  TSettings& st = s.settings;
  // Wraps the hook so callers may leave `changed` unset.
  const auto changed = [&hooks] {
    if (hooks.changed) hooks.changed();
  };
  QDialog d(parent);
  d.setWindowTitle(Text(s, 158));
  auto* form = new QFormLayout(&d);
  auto colour_button = [&](TSetting setting, int text) {
    auto* b = new QPushButton(&d);
    b->setFixedSize(60, 24);
    PaintButton(b, FromRef(st.Color(setting)));
    // `b` and `setting` are copied because they belong to this call of the lambda. Everything else
    // refers to locals that live until exec() returns.
    QObject::connect(b, &QPushButton::clicked, &d, [&, b, setting] {
      const QColor c = QColorDialog::getColor(FromRef(st.Color(setting)), &d);
      // A cancelled colour dialog returns an invalid colour; nothing is stored or repainted then.
      if (!c.isValid()) return;
      st.SetColor(setting, ToRef(c));
      PaintButton(b, c);
      changed();
    });
    form->addRow(Text(s, text), b);
    return b;
  };
  QPushButton* dark = colour_button(TSetting::BoardDarkSquares, 162);
  QPushButton* light = colour_button(TSetting::BoardLightSquares, 163);
  // The notation panel's colours: main line, variations, inline lines, comments.
  form->addRow(new QLabel("<b>" + Text(s, 171) + "</b>", &d));
  const std::array<std::pair<TSetting, int>, 4> notation_colours = {
      {{TSetting::GameColorMainLine, 172},
       {TSetting::GameColorSecondLine, 173},
       {TSetting::GameColorThirdLine, 174},
       {TSetting::GameColorComment, 175}}};
  // Kept in the same order as notation_colours so Defaults can repaint each button from its own
  // setting.
  std::array<QPushButton*, 4> notation_buttons{};
  for (std::size_t i = 0; i < notation_colours.size(); ++i)
    notation_buttons[i] = colour_button(notation_colours[i].first, notation_colours[i].second);

  // The piece pictures as the board draws them (built-in where a file is
  // missing); a click picks another picture file for that piece.
  const std::filesystem::path pics = s.folder / "Pics";
  auto* piece_row = new QHBoxLayout();
  std::array<QPushButton*, 4> piece_buttons{};
  // Loads all four pictures from the files the settings name now, so it reflects any setting just
  // written.
  const auto show_pieces = [&] {
    render::TPieceSet set;
    render::LoadFigures(s.PieceFiles(), set);
    for (std::size_t i = 0; i < kPieceSlots.size(); ++i) {
      const render::TPicture& p = set.pictures[static_cast<std::size_t>(kPieceSlots[i].piece)];
      const QPixmap pixmap = QPixmap::fromImage(ToQImage(p));
      piece_buttons[i]->setIcon(pixmap);
      piece_buttons[i]->setIconSize(pixmap.size());
    }
  };
  for (std::size_t i = 0; i < kPieceSlots.size(); ++i) {
    auto* b = new QPushButton(&d);
    b->setObjectName(kPieceSlots[i].name);
    b->setFixedSize(84, 84);
    piece_buttons[i] = b;
    piece_row->addWidget(b);
    // `i` is copied per button; the loop variable would be gone when the click arrives.
    QObject::connect(b, &QPushButton::clicked, &d, [&, i] {
      // The hook, when set, replaces the system file dialog; either way an empty result means
      // cancelled.
      const QString file =
          hooks.pick_picture
              ? hooks.pick_picture(QString::fromStdString(pics.string()))
              : QFileDialog::getOpenFileName(&d, QString(), QString::fromStdString(pics.string()),
                                             "*.BMP (*.bmp *.BMP)");
      if (file.isEmpty()) return;
      // A file that is not a readable picture would silently leave the old
      // piece on the board while the setting names the new file.
      render::TPicture probe;
      // `probe` is only a readability check and is thrown away; show_pieces loads the file again.
      if (!render::LoadPiecePicture(file.toStdString(), probe)) {
        if (hooks.show_message) hooks.show_message("Cannot read the picture " + file);
        return;
      }
      st.SetText(kPieceSlots[i].setting, file.toStdString());
      show_pieces();
      changed();
    });
  }
  show_pieces();
  form->addRow(piece_row);

  auto* style = new QComboBox(&d);
  for (const std::string& name : render::PieceSetNames(pics.string()))
    style->addItem(QString::fromStdString(name));
  // No set appears chosen at first, so any pick, the first one included, fires textActivated.
  style->setCurrentIndex(-1);
  QObject::connect(style, &QComboBox::textActivated, &d, [&](const QString& name) {
    // All four file names are taken from the chosen set folder and stored without the readability
    // check used for single pictures.
    const render::TPieceFiles f = render::PieceSetFiles((pics / name.toStdString()).string());
    st.SetText(TSetting::FigWSName, f.white_man);
    st.SetText(TSetting::FigWKName, f.white_king);
    st.SetText(TSetting::FigBSName, f.black_man);
    st.SetText(TSetting::FigBKName, f.black_king);
    show_pieces();
    changed();
  });
  form->addRow(Text(s, 247), style);

  // The whole program's look; for this run only.
  auto* night = new QCheckBox("Cyan Night", &d);
  night->setObjectName("cyan_night");
  night->setChecked(CyanNight());
  QObject::connect(night, &QCheckBox::toggled, &d, [](bool on) { SetCyanNight(on); });
  form->addRow(night);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  QPushButton* defaults = buttons->addButton(Text(s, 164), QDialogButtonBox::ResetRole);
  defaults->setObjectName("defaults");
  QObject::connect(defaults, &QPushButton::clicked, &d, [&] {
    // Resets through the text form of each setting, which covers both the colours and the picture
    // file names.
    for (TSetting id :
         {TSetting::BoardDarkSquares, TSetting::BoardLightSquares, TSetting::GameColorMainLine,
          TSetting::GameColorSecondLine, TSetting::GameColorThirdLine, TSetting::GameColorComment,
          TSetting::FigBKName, TSetting::FigBSName, TSetting::FigWSName, TSetting::FigWKName})
      st.SetText(id, st.DefaultText(id));
    // The buttons do not follow the settings by themselves, so each is repainted from the reset
    // value.
    PaintButton(dark, FromRef(st.Color(TSetting::BoardDarkSquares)));
    PaintButton(light, FromRef(st.Color(TSetting::BoardLightSquares)));
    for (std::size_t i = 0; i < notation_colours.size(); ++i)
      PaintButton(notation_buttons[i], FromRef(st.Color(notation_colours[i].first)));
    show_pieces();
    changed();
    const render::TPieceFiles f = s.PieceFiles();
    std::error_code ec;
    // One missing default file is enough: the message is shown once, then the loop stops. The
    // error_code overload keeps is_regular_file from throwing.
    for (const std::string* path : {&f.black_king, &f.black_man, &f.white_man, &f.white_king})
      if (!std::filesystem::is_regular_file(*path, ec)) {
        if (hooks.show_message)
          hooks.show_message("To see changes for figures please restart application");
        break;
      }
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  form->addRow(buttons);
  // The result is ignored because every change has already been stored.
  d.exec();
}

void ShowHelpWindow(QWidget* parent, const std::filesystem::path& program_folder,
                    const std::string& language) {
  // For example language "Deutsch" opens Docs/Deutsch.htm; without that file, Docs/NoLang.htm is
  // shown.
  std::filesystem::path page = program_folder / "Docs" / (language + ".htm");
  if (!std::filesystem::exists(page)) page = program_folder / "Docs" / "NoLang.htm";
  // Allocated on the heap and shown with show(), not exec(), so the call returns at once.
  // WA_DeleteOnClose frees the window when the user closes it.
  auto* d = new QDialog(parent);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle("Help");
  d->resize(720, 600);
  auto* layout = new QVBoxLayout(d);
  auto* browser = new QTextBrowser(d);
  browser->setOpenExternalLinks(true);
  // Loading by file URL lets relative links and images in the page resolve against its own folder.
  browser->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  layout->addWidget(browser);
  d->show();
}

}  // namespace kelvra::gui
