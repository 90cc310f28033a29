#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// The whole content of a file; empty if it cannot be read.
Bytes read_bytes(const std::filesystem::path& path);

// Makes or replaces the file `path` with exactly `bytes`.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

} // namespace test_support
