/*
 * Converts the line first, then swaps each bar for one wide character, so the length stays the
 * same.
 */
#include "gui/win32/wide_text.h"

#include <algorithm>

namespace gui::win32 {

using bobinalix::LOG_BAR_BYTE;
using common::text_to_wide;

std::wstring log_text_to_wide(const std::string& utf8) {
    std::wstring wide = text_to_wide(utf8);
    std::replace(wide.begin(), wide.end(), static_cast<wchar_t>(LOG_BAR_BYTE), LOG_BAR_SHOWN);
    return wide;
}

} // namespace gui::win32
