#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "synth/wav_writer.h"

// A writer over an anonymous temporary file, and what it has written.
struct MemoryWav {
    MemoryWav() {
        file = std::tmpfile();
        prepare_wav_writer(writer);
        writer.file = file;
    }
    MemoryWav(const MemoryWav&) = delete;
    MemoryWav& operator=(const MemoryWav&) = delete;
    ~MemoryWav() { std::fclose(file); }

    std::vector<std::uint8_t> contents() {
        flush_wav_writer(writer);
        std::fflush(file);
        std::rewind(file);
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fseek(file, 0, SEEK_END);
        return bytes;
    }

    std::FILE* file = nullptr;
    WavWriter writer;
};

// Samples given as (level, count) runs.
inline std::vector<std::uint8_t> runs(std::initializer_list<std::pair<int, int>> list) {
    std::vector<std::uint8_t> samples;
    for (auto [level, count] : list) {
        samples.insert(samples.end(), static_cast<std::size_t>(count),
                       static_cast<std::uint8_t>(level));
    }
    return samples;
}
