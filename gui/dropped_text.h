#pragma once

#include <string>

namespace gui {

// A drop of files onto the FLTK window arrives as text: one item a line, each
// a file URI ("file:///home/me/jeu%20un.wav", from a file manager) or a plain
// absolute path. This gives the local path of the first item, or an empty
// text when the first item names no local file (a web address, a relative
// name, a URI that decodes to a NUL byte). A URI's host part is dropped: the
// drop comes from a window of this same display.
std::string dropped_file_path(const std::string& text);

} // namespace gui
