#pragma once

namespace gui::fltk {

// Gives every window of the program, the dialog and its question boxes, the
// program's icon at each size drawn at the build, for the desktop's dock,
// taskbar and window switcher. Call before the first window is shown.
void set_window_icons();

} // namespace gui::fltk
