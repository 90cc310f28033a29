#pragma once

// Tape signals made in memory for the rescue tests: the square-wave signal
// of a K7 image (tests/support/tape_recording.h) behind a leader long enough
// for the rescue decoder to find the levels and the first sync run, as the
// samples of one channel, and the same with damage done to it.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rescue/rescue_decoder.h"
#include "tests/support/k7_blocks.h"
#include "tests/support/tape_recording.h"

namespace rescue_test {

constexpr int LEADER_PERIODS = 200;
constexpr int SILENCE_SAMPLES = 1000;

// A K7 image of `blocks` blocks of 256 random bytes each, from `seed`.
inline std::vector<std::uint8_t> long_image(std::uint32_t seed, int blocks) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image;
    for (int block = 0; block < blocks; ++block) {
        image.push_back(0);
        for (int i = 0; i < 256; ++i) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return image;
}

// The samples (no header) of `k7` on tape: silence, a leader, every block
// with four sync periods after it, silence.
inline std::vector<std::uint8_t> tape_samples(const std::vector<std::uint8_t>& k7) {
    const tape::Format format;
    std::vector<std::uint8_t> out;
    tape::append_frames(out, format, tape::SILENCE, SILENCE_SAMPLES);
    tape::append_sync(out, format, LEADER_PERIODS);
    for (std::size_t pos = 0; pos < k7.size();) {
        const std::size_t length = k7[pos] == 0 ? 256 : k7[pos];
        const std::size_t end = pos + 1 + length < k7.size() ? pos + 1 + length : k7.size();
        for (; pos < end; ++pos) {
            tape::append_byte(out, format, k7[pos]);
        }
        tape::append_sync(out, format, tape::BLOCK_SYNC_PERIODS);
    }
    tape::append_frames(out, format, tape::SILENCE, SILENCE_SAMPLES);
    return out;
}

// Decodes 8-bit samples at `rate` in chunks of `chunk`.
inline std::vector<rescue::BlockResult> decode(const std::vector<std::uint8_t>& samples,
                                               std::uint32_t rate = 44100,
                                               std::size_t chunk = 4096) {
    rescue::RescueDecoder decoder;
    rescue::start_rescue(decoder, rate, 8, true);
    std::vector<rescue::BlockResult> blocks;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        rescue::rescue_samples(decoder, samples.data() + at, std::min(chunk, samples.size() - at));
        blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
        decoder.blocks.clear();
    }
    rescue::finish_rescue(decoder);
    blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
    return blocks;
}

// Damage that looks like a short sync run: two sync periods in place of the
// bits in the middle of `block` (as a clean reading of `samples` gave it),
// from the start of a period. It cuts the block in two pieces.
inline void put_false_sync(std::vector<std::uint8_t>& samples, const rescue::BlockResult& block) {
    auto at = static_cast<std::size_t>((block.start + block.end) / 2);
    while (!(samples[at - 1] == tape::BIT_LOW && samples[at] == tape::BIT_HIGH)) {
        ++at;
    }
    std::vector<std::uint8_t> sync;
    tape::append_sync(sync, tape::Format{}, 2);
    std::copy(sync.begin(), sync.end(), samples.begin() + static_cast<long>(at));
}

// A WAV file of 8-bit mono samples at 44,100 Hz: the 44 bytes of a plain
// header, then the samples.
inline std::vector<std::uint8_t> wav_of(const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint8_t> file = tape::header({});
    file.resize(44);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

// How many times `part` is in `text`.
inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Names the cases of a parameterised test after their `name` field.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

} // namespace rescue_test
