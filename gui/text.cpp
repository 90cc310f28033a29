/*
 * Two functions that work on their arguments alone, so they give the same result under every
 * backend.
 */
#include "gui/text.h"

namespace gui {

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int parse_number(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // For "-12x" the value goes 1, then 12, stops at x and is returned as -12.
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

std::string posix_absolute_path(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) {
        return path;
    }
    std::string relative = path;
    // Repeats for stacked prefixes: "././a" becomes "a".
    while (relative.compare(0, 2, "./") == 0) {
        relative.erase(0, 2);
    }
    if (relative.empty() || relative == ".") {
        return folder;
    }
    // The root folder already ends in a slash, so "/" and "a" give "/a", not "//a".
    return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

} // namespace gui
