/*
 * Walks UTF-8 text one character at a time and, on Windows, converts it to and from UTF-16.
 * Counting and cutting both advance through utf8_next, so they agree on where a character ends.
 * Each conversion calls the system twice, first to size the buffer, then to fill it.
 */
#include "common/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace common {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Lowering a letter never changes its byte count, so texts of different sizes cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = utf8_next(text, i)) {
        ++count;
    }
    return count;
}

std::string utf8_prefix(const std::string& text, std::size_t max_chars) {
    std::size_t end = 0;
    for (std::size_t chars = 0; chars < max_chars && end < text.size(); ++chars) {
        // For "é1" (3 bytes) and max_chars 1, end goes from 0 to 2, keeping both bytes of the é.
        end = utf8_next(text, end);
    }
    return text.substr(0, end);
}

std::size_t utf8_next(const std::string& text, std::size_t at) {
    // The first byte is passed whatever it is, so the loops above always advance, even on a stray
    // continuation byte.
    ++at;
    while (at < text.size() && is_utf8_continuation(text[at])) {
        ++at;
    }
    return at;
}

#ifdef _WIN32

namespace {

// MB_ERR_INVALID_CHARS refuses what is not UTF-8; 0 replaces it with U+FFFD.
std::wstring utf8_to_utf16(const std::string& utf8, DWORD flags) {
    // The system call reports a zero length as an error, so an empty text is answered here.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    // Under MB_ERR_INVALID_CHARS, malformed input ends here.
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), n);
    return wide;
}

} // namespace

std::wstring path_to_wide(const std::string& utf8_path) {
    return utf8_to_utf16(utf8_path, MB_ERR_INVALID_CHARS);
}

std::wstring text_to_wide(const std::string& utf8_text) {
    return utf8_to_utf16(utf8_text, 0);
}

std::string wide_to_utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(wide_to_utf8(words[i]));
    }
    // The words share one block, freed once, after their texts are copied.
    LocalFree(words);
    return arguments;
}

#else

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie past the range's end.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

#endif

} // namespace common
