/*
 * Reads a file in binary chunks and turns a failed open, a failed read or an empty result into an
 * exception that names the path.
 */
#include "tests/support/golden_text.h"

#include <cstdio>
#include <stdexcept>

namespace test_support {

std::string golden_text(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path path = folder / name;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw std::runtime_error("golden file " + path.string() + " cannot be opened");
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        // Appending by count keeps zero bytes and a short last chunk intact.
        text.append(chunk, n);
    }
    // A folder opens, but its first read fails.
    const bool failed = std::ferror(file) != 0;
    // The error flag is taken before this call, which ends the stream's life; closing ahead of the
    // throws leaves no handle open.
    std::fclose(file);
    if (failed) {
        throw std::runtime_error("golden file " + path.string() + " cannot be read");
    }
    if (text.empty()) {
        throw std::runtime_error("golden file " + path.string() + " is empty");
    }
    return text;
}

} // namespace test_support
