#include "common/paths.h"

namespace {

#ifdef _WIN32
constexpr const char* FOLDER_SEPARATORS = "\\/:";
#else
constexpr const char* FOLDER_SEPARATORS = "/";
#endif

} // namespace

std::size_t file_name_start(const std::string& path) {
    std::size_t separator = path.find_last_of(FOLDER_SEPARATORS);
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string derive_output_name(const std::string& input_path, const std::string& extension) {
    std::string stem = input_path;
    const std::size_t name_start = file_name_start(input_path);
    for (std::size_t i = stem.size(); i > 1 && i > name_start; --i) {
        if (stem[i - 1] == '.') {
            stem.resize(i - 1);
            break;
        }
    }
    return stem + extension;
}

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t count_characters(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) {
        count += is_continuation_byte(c) ? 0 : 1;
    }
    return count;
}

} // namespace

std::string shorten_for_start_line(const std::string& path, const std::string& remembered_folder) {
    // Paths are UTF-8: count characters, not bytes, so no sequence is cut.
    std::size_t skip = count_characters(remembered_folder) + 1;
    if (count_characters(path) <= skip) {
        return path;
    }
    std::size_t pos = 0;
    for (std::size_t skipped = 0; skipped < skip; ++skipped) {
        ++pos;
        while (pos < path.size() && is_continuation_byte(path[pos])) {
            ++pos;
        }
    }
    return path.substr(pos);
}

std::string start_line(const std::string& input_path, const std::string& output_path,
                       const std::string& remembered_folder) {
    return "Debut de conversion cassette Hector : " +
           shorten_for_start_line(input_path, remembered_folder) + " ---> " +
           shorten_for_start_line(output_path, remembered_folder);
}

bool contains_text(const std::string& path, const std::string& extension) {
    return path.find(extension) != std::string::npos;
}
