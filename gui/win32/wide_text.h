#pragma once

#include <string>

#include "bobinalix/run_io.h"
#include "common/utf8.h"

namespace gui::win32 {

// What the list box shows for the histogram's bar byte: U+2588 FULL BLOCK,
// so the bars read as solid columns.
inline constexpr wchar_t LOG_BAR_SHOWN = L'\u2588';

// A log line as the list box shows it, in UTF-16 with its bars drawn.
std::wstring log_text_to_wide(const std::string& utf8);

} // namespace gui::win32
