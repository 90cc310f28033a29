#include "gui/text.h"

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !is_continuation_byte(text[i])) {
            ++count;
        }
    }
    return count;
}

std::string utf8_prefix(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !is_continuation_byte(text[i])) {
            if (chars == max_chars) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

std::string posix_absolute_path(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) {
        return path;
    }
    std::string relative = path;
    while (relative.compare(0, 2, "./") == 0) {
        relative.erase(0, 2);
    }
    if (relative.empty() || relative == ".") {
        return folder;
    }
    return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}
