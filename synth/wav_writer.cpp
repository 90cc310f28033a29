#include "synth/wav_writer.h"

#include <algorithm>
#include <new>

#include "bobinalix/status.h"

namespace synth {

using bobinalix::ERR_OUTPUT_TOO_LARGE;
using bobinalix::ERR_OUTPUT_WRITE;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSink;

namespace {

constexpr std::uint32_t WAV_FORMAT_CHUNK_SIZE = 16;
constexpr std::uint16_t WAV_FORMAT_PCM = 1;
constexpr std::uint16_t WAV_CHANNELS = 1;
constexpr std::uint16_t WAV_BITS_PER_SAMPLE = 8;
constexpr std::uint64_t WAV_LENGTH_FIELD_MAX = 0xFFFFFFFFu;
// The RIFF chunk size counts everything after its own field: the file less 8.
constexpr std::uint64_t WAV_RIFF_SIZE_EXCLUDED = 8;

void put_u16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

bool write_u32_at(ByteSink& sink, std::size_t offset, std::uint64_t value) {
    std::uint8_t bytes[4];
    put_u32(bytes, static_cast<std::uint32_t>(value));
    return sink.write_at(static_cast<std::int64_t>(offset), bytes, sizeof bytes);
}

} // namespace

bool prepare_wav_writer(WavWriter& writer) {
    writer.used = 0;
    writer.samples = 0;
    writer.failed = false;
    try {
        if (writer.capacity == 0) {
            writer.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(WAV_BUFFER_SIZE);
            writer.capacity = WAV_BUFFER_SIZE;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory before the first sample: nothing written yet.
        return false;
    }
    return true;
}

StatusCode flush_wav_writer(WavWriter& writer) {
    // After a failure the rest of the signal is dropped: the run stops at the
    // end of the current block and reports the error.
    if (!writer.failed && writer.used > 0 &&
        (writer.sink == nullptr || !writer.sink->write(writer.buffer.get(), writer.used))) {
        writer.failed = true;
    }
    writer.used = 0;
    return writer.failed ? ERR_OUTPUT_WRITE : STATUS_OK;
}

void append_run_slow(WavWriter& writer, std::uint8_t level, std::uint64_t length) {
    writer.samples += length;
    if (writer.capacity == 0) {
        // A writer that was never started has nowhere to put samples.
        writer.failed = true;
        return;
    }
    while (length > 0) {
        if (writer.used == writer.capacity) {
            flush_wav_writer(writer);
        }
        std::size_t room = writer.capacity - writer.used;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
        std::memset(writer.buffer.get() + writer.used, level, n);
        writer.used += n;
        length -= n;
    }
}

void fill_wav_header(std::uint8_t (&header)[WAV_HEADER_SIZE], std::uint32_t rate, int channels,
                     int bits) {
    const auto frame_bytes = static_cast<std::uint16_t>(channels * bits / 8);
    std::memset(header, 0, WAV_HEADER_SIZE);
    std::memcpy(header + 0, "RIFF", 4);
    // Offsets 4 and 40, the two lengths, stay 0 until they are patched.
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put_u32(header + 16, WAV_FORMAT_CHUNK_SIZE);
    put_u16(header + 20, WAV_FORMAT_PCM);
    put_u16(header + 22, static_cast<std::uint16_t>(channels));
    put_u32(header + 24, rate);
    put_u32(header + 28, rate * frame_bytes);
    put_u16(header + 32, frame_bytes);
    put_u16(header + 34, static_cast<std::uint16_t>(bits));
    std::memcpy(header + 36, "data", 4);
}

bool write_wav_lengths(ByteSink& sink, std::uint64_t length) {
    return write_u32_at(sink, WAV_RIFF_SIZE_OFFSET, length - WAV_RIFF_SIZE_EXCLUDED) &&
           write_u32_at(sink, WAV_DATA_SIZE_OFFSET, length - WAV_HEADER_SIZE);
}

StatusCode write_wav_header(WavWriter& writer) {
    std::uint8_t header[WAV_HEADER_SIZE];
    fill_wav_header(header, WAV_SAMPLE_RATE, WAV_CHANNELS, WAV_BITS_PER_SAMPLE);
    // A writer that was never started has nowhere to put the header.
    if (writer.capacity == 0) {
        writer.failed = true;
        return ERR_OUTPUT_WRITE;
    }
    if (writer.capacity - writer.used < WAV_HEADER_SIZE) {
        flush_wav_writer(writer);
    }
    std::memcpy(writer.buffer.get() + writer.used, header, WAV_HEADER_SIZE);
    writer.used += WAV_HEADER_SIZE;
    return writer.failed ? ERR_OUTPUT_WRITE : STATUS_OK;
}

bool wav_fits_length_fields(std::uint64_t samples) {
    return WAV_HEADER_SIZE + samples - WAV_RIFF_SIZE_EXCLUDED <= WAV_LENGTH_FIELD_MAX;
}

StatusCode patch_wav_lengths(WavWriter& writer) {
    if (flush_wav_writer(writer) != STATUS_OK) {
        return ERR_OUTPUT_WRITE;
    }
    const std::int64_t position = writer.sink->length();
    if (position < static_cast<std::int64_t>(WAV_HEADER_SIZE)) {
        writer.failed = true;
        return ERR_OUTPUT_WRITE;
    }
    std::uint64_t length = static_cast<std::uint64_t>(position);
    if (length - WAV_RIFF_SIZE_EXCLUDED > WAV_LENGTH_FIELD_MAX) {
        // Refused before the output was created; kept so a field never wraps.
        return ERR_OUTPUT_TOO_LARGE;
    }
    if (!write_wav_lengths(*writer.sink, length) || !writer.sink->flush()) {
        writer.failed = true;
        return ERR_OUTPUT_WRITE;
    }
    return STATUS_OK;
}

} // namespace synth
