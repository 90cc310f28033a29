#pragma once

// Opens a file with the program the desktop has for it: the report page in
// the user's browser. On Linux, xdg-open is started with the file's absolute
// path as its one argument (never through a shell), and its verdict awaited
// a few seconds at most; on Windows, the Shell opens it (ShellExecute).
// False when it could not be opened.

#include <string>

namespace rescue {

bool open_with_desktop(const std::string& path);

} // namespace rescue
