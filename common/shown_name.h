#pragma once

#include <string>

namespace common {

// A name (a path, a typed answer) as the programs show it, in every console
// line and log line: its control characters escaped the way `ls -b` writes
// them, so that a name can never move the cursor, clear the screen, change
// the terminal's colours or start a line of its own. \a \b \t \n \v \f \r
// stand for those, any other control character (C0, DEL, and the C1 range
// U+0080 to U+009F) and any byte that is not part of a UTF-8 sequence is
// written as a backslash and three octal digits (ESC is \033). Everything
// else is left as it is: blanks, accents, backslashes (Windows paths).
// The files themselves keep their names.
std::string shown_name(const std::string& name);

} // namespace common
