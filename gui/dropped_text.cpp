#include "gui/dropped_text.h"

#include <cstddef>
#include <string_view>

#include "common/utf8.h"

namespace gui {

using common::equal_ignoring_ascii_case;

namespace {

constexpr char FILE_SCHEME[] = "file:";
constexpr std::size_t FILE_SCHEME_CHARS = sizeof(FILE_SCHEME) - 1;
constexpr char AUTHORITY_MARK[] = "//";
constexpr char COMMENT_MARK = '#'; // a comment line of a text/uri-list

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool starts_with_file_scheme(const std::string& item) {
    return equal_ignoring_ascii_case(std::string_view(item).substr(0, FILE_SCHEME_CHARS),
                                     FILE_SCHEME);
}

// The first line that is neither empty nor a comment, without its line end.
std::string first_item(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != COMMENT_MARK) {
            return line;
        }
        start = end + 1;
    }
    return std::string();
}

// Percent escapes decoded; a '%' not followed by two hex digits stays as it
// is. Empty when an escape gives a NUL byte, which would cut the path short
// at the system's calls and name another file.
std::string percent_decoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool escape = text[i] == '%' && i + 2 < text.size();
        int high = escape ? hex_value(text[i + 1]) : -1;
        int low = escape ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            decoded += text[i];
            continue;
        }
        char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') {
            return std::string();
        }
        decoded += byte;
        i += 2;
    }
    return decoded;
}

} // namespace

std::string dropped_file_path(const std::string& text) {
    std::string item = first_item(text);
    if (!starts_with_file_scheme(item)) {
        // A plain path: taken as it is when absolute.
        return !item.empty() && item[0] == '/' ? item : std::string();
    }
    std::string rest = item.substr(FILE_SCHEME_CHARS);
    if (rest.compare(0, 2, AUTHORITY_MARK) == 0) {
        // file://host/path: the path starts at the first slash after the host.
        std::size_t path_start = rest.find('/', 2);
        if (path_start == std::string::npos) {
            return std::string();
        }
        rest = rest.substr(path_start);
    }
    if (rest.empty() || rest[0] != '/') {
        return std::string(); // a relative file URI names nothing here
    }
    return percent_decoded(rest);
}

} // namespace gui
