#pragma once

// The secondary windows of the main window: "Interface", the engine
// options, "Select colors", "Set time" and the help page.

#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "play/controller.h"

class QWidget;

namespace kelvra::gui {

class TSession;

// "Set time": true on "OK" with the fields changed.
bool RunSetTimeDialog(QWidget* parent, TSetTime& fields, const QString& title, const QString& white,
                      const QString& black, const QString& for_text, const QString& moves_text);
// "Interface": display and notation settings, the language; `changed`
// redraws the board and rebuilds the notation after a setting that takes
// effect at once.
void RunInterfaceDialog(QWidget* parent, TSession& session, const std::function<void()>& changed);
// "Engine options": per-type engine, parameter file and book, learning,
// book limits, memory, endgame folder, threads.
void RunEngineDialog(QWidget* parent, TSession& session);
// "Select colors": square and notation colours, the piece pictures and piece
// sets, the "Cyan Night" look.
struct TColorsHooks {
  std::function<void()> changed;  // redraws the board and rebuilds the notation
  // Asks for a picture file, starting in the folder; empty when cancelled.
  // Unset: the system's file dialog.
  std::function<QString(const QString& folder)> pick_picture;
  std::function<void(const QString&)> show_message;
};
void RunColorsDialog(QWidget* parent, TSession& session, const TColorsHooks& hooks);
// The help page of the language (or the page for no language) in a window.
void ShowHelpWindow(QWidget* parent, const std::filesystem::path& program_folder,
                    const std::string& language);

}  // namespace kelvra::gui
