#pragma once

// The "Export diagram" window (the diagram size) and the settings window of
// the diagram server that uploaded diagrams go to.

#include <QString>
#include <optional>

#include "export/ftp_upload.h"

class QWidget;

namespace kelvra::gui {

// Diagram sizes: 115 to 920 pixels in steps of 115.
inline constexpr int kDiagramSizeStep = 115;
inline constexpr int kDiagramSizeMax = 920;

// Shows the window modally with `initial` in its "Size" box; the size on
// "OK", nothing when it was closed any other way.
std::optional<int> RunExportDiagramDialog(QWidget* parent, const QString& title,
                                          const QString& size_label, int initial);

// Edits the server, user, password, folder, public address and the
// "Remember password" box; false when cancelled.
bool RunDiagramServerDialog(QWidget* parent, TFtpSettings& settings);

}  // namespace kelvra::gui
