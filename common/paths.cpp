/*
 * Cuts and joins path strings to name a run's output and to word its start line, and settles which
 * path a user's typed text means. The naming functions build on file_name_start and never touch
 * the disk, while typed_path asks the file system what exists. Positions are byte offsets, except
 * in the start line's shortening, which counts characters.
 */
#include "common/paths.h"

#include <algorithm>

#include "common/file_identity.h"
#include "common/shown_name.h"
#include "common/utf8.h"

namespace common {

namespace {

#ifdef _WIN32
constexpr const char* FOLDER_SEPARATORS = "\\/:";
#else
constexpr const char* FOLDER_SEPARATORS = "/";
#endif

// What a paste brings around a path.
constexpr const char* PASTED_AROUND = " \t\r\n\"";

} // namespace

// A path ending in a separator gives path.size(), an empty name.
std::size_t file_name_start(const std::string& path) {
    std::size_t separator = path.find_last_of(FOLDER_SEPARATORS);
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string output_name(const std::string& input_path, const std::string& extension,
                        OutputNaming naming) {
    const std::size_t name_start = file_name_start(input_path);
    // The first place where the "." may stand.
    const std::size_t first = naming == OutputNaming::PathLastPoint
                                  ? std::max<std::size_t>(name_start, 1)
                                  : name_start + 1;
    const std::size_t point =
        naming == OutputNaming::FirstPoint ? input_path.find('.', first) : input_path.rfind('.');
    // The backward search covers the whole path, so a point found before `first` belongs to a
    // folder or to a protected first character. In "a.b/tape" the point is at 1 and `first` at 5
    // for LastPoint, so the extension is appended.
    if (point == std::string::npos || point < first) {
        return input_path + extension;
    }
    return input_path.substr(0, point) + extension;
}

std::string derive_output_name(const std::string& input_path, const std::string& extension) {
    return output_name(input_path, extension, OutputNaming::PathLastPoint);
}

std::string shorten_for_start_line(const std::string& path, const std::string& remembered_folder) {
    // Paths are UTF-8: count characters, not bytes, so no sequence is cut.
    const std::size_t skip = utf8_length(remembered_folder) + 1;
    // Only the folder's length counts; its text is never compared with the path. A folder of 8
    // characters gives a skip of 9, separator included.
    if (utf8_length(path) <= skip) {
        return path;
    }
    return path.substr(utf8_prefix(path, skip).size());
}

std::string start_line(const std::string& input_path, const std::string& output_path,
                       const std::string& remembered_folder) {
    return "Debut de conversion cassette Hector : " +
           shown_name(shorten_for_start_line(input_path, remembered_folder)) + " ---> " +
           shown_name(shorten_for_start_line(output_path, remembered_folder));
}

bool contains_extension(const std::string& path, const std::string& extension) {
    return path.find(extension) != std::string::npos;
}

std::string typed_path(const std::string& path) {
    // The exact text wins, so a file whose name really begins or ends with a blank stays
    // reachable.
    if (path_state(path).exists()) {
        return path;
    }
    const std::size_t first = path.find_first_not_of(PASTED_AROUND);
    if (first == std::string::npos) {
        return path;
    }
    const std::size_t last = path.find_last_not_of(PASTED_AROUND);
    std::string cleaned = path.substr(first, last - first + 1);
    return cleaned != path && path_state(cleaned).exists() ? cleaned : path;
}

} // namespace common
