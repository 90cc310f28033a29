#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The texts of both programs are UTF-8: paths, log lines, console output. A
// character is one UTF-8 sequence, a lead byte and the continuation bytes
// after it; a stray continuation byte at the start of a text counts as a
// character of its own, so no text is ever shorter than one character per
// leading byte.

// True for the bytes 0x80 to 0xBF, which only continue a sequence.
inline bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// An ASCII capital letter as its small letter, any other byte as it is: the
// bytes of a UTF-8 sequence are never letters, so they pass unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the two texts are the same but for the case of ASCII letters.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The number of characters in `text`.
std::size_t utf8_length(const std::string& text);

// The first `max_chars` characters of `text` (all of it when shorter), never
// cutting a sequence in two. What a read into a buffer of max_chars + 1
// characters gives: every backend's get_control_text uses it.
std::string utf8_prefix(const std::string& text, std::size_t max_chars);

// The index just past the character that starts at `at`.
std::size_t utf8_next(const std::string& text, std::size_t at);

// The program's arguments after its name, UTF-8. On Windows they are taken
// from the system's own UTF-16 command line, so that names with any
// characters arrive whole, and no wildcard is expanded.
std::vector<std::string> command_line_arguments(int argc, char** argv);

#ifdef _WIN32
// The Windows boundary: the W functions take and give UTF-16.

// A UTF-8 path as UTF-16. A path that is not UTF-8 gives an empty text, which
// opens nothing: U+FFFD in its place could name another file.
std::wstring path_to_wide(const std::string& utf8_path);

// A UTF-8 text to show, as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring text_to_wide(const std::string& utf8_text);

// UTF-16 from the system as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(const std::wstring& wide);
#endif

} // namespace common
