#pragma once

// Helpers of the synth suites: the shared scratch folder, recording RunIo and
// whole-file reads and writes, and a little-endian field read.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

using test_support::Bytes;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::ScratchFolder;
using test_support::write_bytes;

inline std::uint32_t u32_at(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}
