/*
 * Two modal dialogs built on the stack and run with exec. The size dialog offers a spin box that
 * steps by kDiagramSizeStep and returns the value rounded to a whole step, or nothing when it is
 * closed without OK. The server dialog fills line edits from a TFtpSettings and writes them back
 * only when accepted.
 */
#include "gui/export_diagram_window.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kelvra::gui {

std::optional<int> RunExportDiagramDialog(QWidget* parent, const QString& title,
                                          const QString& size_label, int initial) {
  QDialog d(parent);
  d.setObjectName("export_diagram");
  d.setWindowTitle(title);
  auto* form = new QFormLayout(&d);
  auto* size = new QSpinBox(&d);
  size->setObjectName("size");
  size->setRange(kDiagramSizeStep, kDiagramSizeMax);
  size->setSingleStep(kDiagramSizeStep);
  // Typed values snap to the nearest step, so only the offered sizes reach
  // the exports.
  size->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  size->setValue(initial);
  form->addRow(size_label, size);
  auto* ok = new QPushButton("OK", &d);
  ok->setObjectName("ok");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  form->addRow(ok);
  // The dialog has only an OK button; closing it with Escape or from the title bar gives no size.
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  // Rounds to the nearest step, with halves going up: 300 gives (300+57)/115 = 3, so 345; 170
  // gives 1, so 115.
  const int steps = (size->value() + kDiagramSizeStep / 2) / kDiagramSizeStep;
  // The step count is kept between 1 and 8, so the result always lies between 115 and 920.
  return std::clamp(steps, 1, kDiagramSizeMax / kDiagramSizeStep) * kDiagramSizeStep;
}

bool RunDiagramServerDialog(QWidget* parent, TFtpSettings& settings) {
  QDialog d(parent);
  d.setObjectName("diagram_server");
  d.setWindowTitle("Diagram server");
  auto* form = new QFormLayout(&d);
  auto field = [&](const char* name, const char* label, const std::string& value) {
    auto* e = new QLineEdit(QString::fromStdString(value), &d);
    e->setObjectName(name);
    form->addRow(label, e);
    return e;
  };
  QLineEdit* site = field("site", "FTP site", settings.site);
  QLineEdit* user = field("user", "User", settings.user);
  QLineEdit* pass = field("password", "Password", settings.password);
  pass->setEchoMode(QLineEdit::Password);
  QLineEdit* folder = field("folder", "Folder", settings.folder);
  QLineEdit* web = field("web_folder", "Web address of the folder", settings.web_folder);
  auto* remember = new QCheckBox("Remember password", &d);
  remember->setObjectName("remember");
  remember->setChecked(settings.remember_password);
  form->addRow(remember);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  // On Cancel the settings are left exactly as they came in.
  if (d.exec() != QDialog::Accepted) return false;
  // The site and both folders lose surrounding spaces; the user and password are stored as typed.
  settings.site = site->text().trimmed().toStdString();
  settings.user = user->text().toStdString();
  settings.password = pass->text().toStdString();
  settings.folder = folder->text().trimmed().toStdString();
  settings.web_folder = web->text().trimmed().toStdString();
  settings.remember_password = remember->isChecked();
  return true;
}

}  // namespace kelvra::gui
