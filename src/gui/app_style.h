#pragma once

// The program-wide visual style: the plain system style or the built-in
// dark style "Cyan Night" (dark surfaces, cyan highlights).

namespace kelvra::gui {

// Switches every window to "Cyan Night" (true) or back to the style and
// palette the program started with (false).
void SetCyanNight(bool on);
bool CyanNight();

}  // namespace kelvra::gui
