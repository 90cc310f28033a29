#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "bobinalix/status.h"
#include "common/byte_sink.h"

namespace synth {

// The output side of the K7-to-WAV run: a plain RIFF WAVE file, 8-bit
// unsigned mono at 44,100 Hz. The samples are collected in a large buffer as
// runs of one level and written out a buffer at a time; the writer counts the
// samples and remembers the first failure, so the run can check once per
// block instead of after every sample.

constexpr std::uint32_t WAV_SAMPLE_RATE = 44100;
constexpr std::size_t WAV_HEADER_SIZE = 44;
constexpr std::size_t WAV_RIFF_SIZE_OFFSET = 4;
constexpr std::size_t WAV_DATA_SIZE_OFFSET = 40;
constexpr std::size_t WAV_BUFFER_SIZE = std::size_t{1} << 20;

struct WavWriter {
    common::ByteSink* sink = nullptr; // the output: a file or memory, the caller's
    // WAV_BUFFER_SIZE bytes once started, uncleared: every byte written out
    // was put there first.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;  // bytes of `buffer`, 0 until started
    std::size_t used = 0;      // bytes of `buffer` waiting to be written
    std::uint64_t samples = 0; // samples appended after the header
    bool failed = false;       // a write, flush or seek has failed
};

// Takes the writer's buffer and clears its counts; the caller then sets
// `sink`. Returns false when the buffer's memory cannot be had, so this is
// done before the output file is created.
bool prepare_wav_writer(WavWriter& writer);

// Writes what the buffer holds to the output. Returns STATUS_OK or
// ERR_OUTPUT_WRITE (also when an earlier write had already failed).
bobinalix::StatusCode flush_wav_writer(WavWriter& writer);

// Appends the 44 header bytes with both length fields 0.
bobinalix::StatusCode write_wav_header(WavWriter& writer);

// The 44 bytes of a plain PCM header for `rate` frames per second of
// `channels` samples of `bits` each, both length fields 0.
void fill_wav_header(std::uint8_t (&header)[WAV_HEADER_SIZE], std::uint32_t rate, int channels,
                     int bits);

// Writes the two length fields of a file of `length` bytes, header
// included, into `sink`: length - 8 at offset 4, length - 44 at offset 40.
bool write_wav_lengths(common::ByteSink& sink, std::uint64_t length);

// Flushes the samples, takes the output's length L and writes L - 8 at
// offset 4 and L - 44 at offset 40.
bobinalix::StatusCode patch_wav_lengths(WavWriter& writer);

// True when a file of the header and `samples` samples can be described by
// the two 32-bit length fields.
bool wav_fits_length_fields(std::uint64_t samples);

void append_run_slow(WavWriter& writer, std::uint8_t level, std::uint64_t length);

// Appends `length` samples of one level. The common case (a bit part of a few
// dozen samples) fits in the buffer and costs one memset.
inline void append_run(WavWriter& writer, std::uint8_t level, std::uint64_t length) {
    if (length <= writer.capacity - writer.used) {
        std::memset(writer.buffer.get() + writer.used, level, static_cast<std::size_t>(length));
        writer.used += static_cast<std::size_t>(length);
        writer.samples += length;
        return;
    }
    append_run_slow(writer, level, length);
}

} // namespace synth
