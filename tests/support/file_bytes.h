#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// The whole content of a file; empty if it cannot be read.
Bytes read_bytes(const std::filesystem::path& path);

// Makes or replaces the file `path` with exactly `bytes`.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

// The names of a folder's entries, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

} // namespace test_support
