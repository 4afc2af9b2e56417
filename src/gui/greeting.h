#pragma once

// The greeting windows shown at start-up for the Italian and the
// Portuguese language: a picture and "OK", always on top, centred on the
// screen, never blocking the main window. The Italian one also carries a
// heading and a link to the national draughts federation.

#include <QString>
#include <string_view>

class QWidget;

namespace kelvra::gui {

class TSession;

enum class TGreeting { kNone, kBrazilian, kItalian };

// The greeting of a language name (UTF-8, as the language list shows it).
TGreeting GreetingFor(std::string_view language);

// The federation's web address behind the Italian greeting's link.
inline constexpr const char* kItalianFederationUrl = "https://www.fid.it";

// Shows the greeting of `language` without waiting for it; it deletes
// itself when closed. Returns the window, or null when the language has no
// greeting.
QWidget* ShowGreeting(QWidget* parent, std::string_view language);
// The greeting of the session's language at start-up.
QWidget* ShowStartGreeting(QWidget* parent, TSession& session);

}  // namespace kelvra::gui
