/*
 * Captures samples written through a WAV writer in memory and builds expected ones from (level,
 * count) runs, so tests can compare the two as byte vectors.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "synth/wav_writer.h"

// A writer into memory, and what it has written.
struct MemoryWav {
    MemoryWav() {
        synth::prepare_wav_writer(writer);
        writer.sink = &sink;
    }
    // The writer points at this object's own sink, so a copied writer would still write into the
    // original's.
    MemoryWav(const MemoryWav&) = delete;
    MemoryWav& operator=(const MemoryWav&) = delete;

    std::vector<std::uint8_t> contents() {
        // Samples still in the writer's buffer reach the sink only by this flush.
        synth::flush_wav_writer(writer);
        return sink.bytes;
    }

    common::MemorySink sink;
    synth::WavWriter writer;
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
