#pragma once

#include <string>

namespace gui {

// The version text of the window title, made from the date the program was
// built.

// The version text from a build date in the form of __DATE__:
// "Jan  1 2014" gives "2014.01.01".
std::string build_version_text(const std::string& build_date);

// The compiler's __DATE__ for the dialog logic: the date the program was built.
const char* build_date();

} // namespace gui
