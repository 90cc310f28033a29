#pragma once

// Shared helpers of the decoder tests: recordings built in memory. The
// scratch folder, the recording RunIo and whole-file reads and writes come
// from tests/support.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"

namespace decoder_test {

using test_support::Bytes;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::ScratchFolder;
using test_support::write_bytes;

// A 48-byte header with the fields the decoder reads, then the sample bytes.
inline Bytes make_wav(const Bytes& samples, std::uint32_t rate = 44100,
                      std::uint8_t bytes_per_frame = 1) {
    Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav.resize(48, 0);
    wav[24] = static_cast<std::uint8_t>(rate);
    wav[25] = static_cast<std::uint8_t>(rate >> 8);
    wav[26] = static_cast<std::uint8_t>(rate >> 16);
    wav[32] = bytes_per_frame;
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

// `count` samples of one level.
inline Bytes run_of(std::uint8_t level, std::size_t count) {
    return Bytes(count, level);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void append_run(Bytes& signal, std::uint8_t level, std::size_t count) {
    signal.insert(signal.end(), count, level);
}

// The tape signal of bytes as the synthesiser draws it: per bit, a first part
// at 240 of 30 samples (1) or 15 (0), then 14 samples at 16, least
// significant bit first.
inline Bytes tape_signal(const Bytes& k7) {
    Bytes signal;
    for (std::uint8_t byte : k7) {
        for (int bit = 0; bit < 8; ++bit) {
            append_run(signal, 240, ((byte >> bit) & 1) ? 30 : 15);
            append_run(signal, 16, 14);
        }
    }
    return signal;
}

// A sync period: 60 samples at 224, 15 at 32.
inline Bytes sync_periods(int count) {
    Bytes signal;
    for (int i = 0; i < count; ++i) {
        append_run(signal, 224, 60);
        append_run(signal, 32, 15);
    }
    return signal;
}

} // namespace decoder_test
