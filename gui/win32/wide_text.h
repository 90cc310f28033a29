#pragma once

#include <string>

// The Windows boundary: the core speaks UTF-8, the W functions UTF-16.

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring to_wide(const std::string& utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(const std::wstring& wide);

// A log line as the list box shows it: the histogram's bar byte 0x7F drawn
// as U+2588 FULL BLOCK, so the bars read as solid columns.
std::wstring log_text_to_wide(const std::string& utf8);

// The bar byte of the histogram and the character it is shown as.
inline constexpr char LOG_BAR_BYTE = '\x7F';
inline constexpr wchar_t LOG_BAR_SHOWN = L'\u2588';
