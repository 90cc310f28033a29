#pragma once

#include <string>

namespace gui {

// Text rules of the dialog that depend on no window system.

// A base-10 integer from the start of `text`: leading white space skipped,
// an optional sign, then digits up to the first other character; 0 without
// a digit. The dialog gives it at most three characters, so nothing
// overflows.
int parse_number(const std::string& text);

// `path` made absolute against `folder` by the POSIX rule: a path that starts
// with "/" stays as it is; any other is appended to the folder after a "/",
// without its leading "./" parts. ".." parts stay: resolving them by the text
// alone would be wrong through a symbolic link. An empty folder (the current
// one could not be had) leaves the path as it is.
std::string posix_absolute_path(const std::string& folder, const std::string& path);

} // namespace gui
