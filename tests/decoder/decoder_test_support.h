#pragma once

// Shared helpers of the decoder tests: recordings built in memory, from the
// signal pieces of tests/support/tape_recording.h (made apart from the
// synthesiser the decoder is checked against). The scratch folder, the
// recording RunIo and whole-file reads and writes come from tests/support.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bobinalix/pulse_list.h"
#include "bobinalix/state.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tape_recording.h"

namespace decoder_test {

using test_support::Bytes;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::ScratchFolder;
using test_support::write_bytes;

// A 48-byte header with the fields the decoder reads, then the sample bytes;
// without chunks, only the fixed offsets are read.
inline Bytes make_wav(const Bytes& samples, std::uint32_t rate = 44100,
                      std::uint8_t bytes_per_frame = 1, bool chunks = true) {
    const Bytes header = tape::header({rate, bytes_per_frame, chunks});
    Bytes wav(header.size() + samples.size());
    std::copy(header.begin(), header.end(), wav.begin());
    std::copy(samples.begin(), samples.end(),
              wav.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return wav;
}

// A PulseList holding `entries`, with `spare` more places of capacity set
// to `spare_value` (a duration that fits in its byte), which nothing may read.
inline void set_pulse_list(bobinalix::PulseList& list, const std::vector<std::int32_t>& entries,
                           std::size_t spare, std::int8_t spare_value) {
    const std::size_t capacity = entries.size() + spare;
    list.long_pulses.clear();
    if (!list.entries.take(capacity, capacity)) {
        std::abort(); // the test itself cannot go on
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (bobinalix::store_pulse(list, i, entries[i]) != bobinalix::STATUS_OK) {
            std::abort();
        }
    }
    std::fill(list.entries.data() + entries.size(), list.entries.data() + capacity, spare_value);
    list.count = static_cast<std::int32_t>(entries.size());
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
        tape::append_byte(signal, {}, byte);
    }
    return signal;
}

// A sync period: 60 samples at 224, 15 at 32.
inline Bytes sync_periods(int count) {
    Bytes signal;
    tape::append_sync(signal, {}, count);
    return signal;
}

} // namespace decoder_test
