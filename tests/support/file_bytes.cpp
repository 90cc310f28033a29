/*
 * Loads and stores whole files as raw bytes and lists folder entries by name.
 */
#include "tests/support/file_bytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace test_support {

Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open equals the end iterator at once, which gives the empty result.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so without this sort results could differ between file
    // systems.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test_support
