#include "rescue/rescue_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Samples a retry reads before a frame's span, so the front end finds the
// crossing that opens it (tape units).
constexpr double kSpanMarginUnits = 8;

template <typename Sample>
Sample* room(std::vector<Sample>& window, RescueDecoder& decoder, std::size_t count) {
    // Drop what no frame needs any more once it is most of the buffer, so
    // the window stays the frame under way plus a chunk.
    const auto dead = static_cast<std::size_t>(
        std::clamp<std::int64_t>(decoder.keep_from - decoder.window_start, 0,
                                 static_cast<std::int64_t>(decoder.window_used)));
    if (decoder.window_used + count > window.size() && dead > 0) {
        std::memmove(window.data(), window.data() + dead,
                     (decoder.window_used - dead) * sizeof(Sample));
        decoder.window_used -= dead;
        decoder.window_start += static_cast<std::int64_t>(dead);
    }
    if (decoder.window_used + count > window.size()) {
        window.resize(std::max(window.size() * 2, decoder.window_used + count));
    }
    return window.data() + decoder.window_used;
}

SampleSpan span_of(const RescueDecoder& decoder, const Frame& frame) {
    const double margin = kSpanMarginUnits / decoder.front.units_per_sample;
    const std::int64_t window_end =
        decoder.window_start + static_cast<std::int64_t>(decoder.window_used);
    const std::int64_t first =
        std::clamp(static_cast<std::int64_t>(std::floor(frame.span_start - margin)),
                   decoder.window_start, window_end);
    const std::int64_t last = std::clamp(
        static_cast<std::int64_t>(std::ceil(frame.span_end + margin)), first, window_end);
    SampleSpan span;
    span.first_position = first;
    span.count = static_cast<std::size_t>(last - first);
    const auto offset = static_cast<std::size_t>(first - decoder.window_start);
    if (decoder.eight_bit) {
        span.eight_bit = decoder.window8.data() + offset;
    } else {
        span.levels = decoder.window16.data() + offset;
    }
    return span;
}

// The signal's swing over a block as the front end follows it: the highest
// minus the lowest level of its level windows, averaged, as a share of the
// full swing. For the report's level curve, which needs no more than a mean:
// at most kLevelWindows windows are measured, spread over the block.
constexpr std::size_t kLevelWindows = 16;

template <typename Sample>
float swing_of(const Sample* samples, std::size_t count, std::size_t window, float full) {
    const std::size_t windows = std::max<std::size_t>(1, count / window);
    const std::size_t measured = std::min(windows, kLevelWindows);
    double sum = 0;
    std::size_t taken = 0;
    for (std::size_t k = 0; k < measured && count > 0; ++k) {
        const std::size_t at = k * windows / measured * window;
        const std::size_t n = std::min(window, count - at);
        Sample low = samples[at];
        Sample high = samples[at];
        for (std::size_t i = at + 1; i < at + n; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        sum += static_cast<double>(high - low) * static_cast<double>(n);
        taken += n;
    }
    return taken == 0 ? 0 : static_cast<float>(sum / static_cast<double>(taken) / full);
}

float block_level(const RescueDecoder& decoder, const BlockResult& block) {
    const std::int64_t window_end =
        decoder.window_start + static_cast<std::int64_t>(decoder.window_used);
    const std::int64_t first = std::clamp(static_cast<std::int64_t>(std::floor(block.start)),
                                          decoder.window_start, window_end);
    const std::int64_t last =
        std::clamp(static_cast<std::int64_t>(std::ceil(block.end)), first, window_end);
    const auto offset = static_cast<std::size_t>(first - decoder.window_start);
    const auto count = static_cast<std::size_t>(last - first);
    const auto window = static_cast<std::size_t>(decoder.front.window_blocks) * kBlockSamples;
    constexpr float kFullSwing8 = 255;
    constexpr float kFullSwing16 = 65535;
    return decoder.eight_bit
               ? swing_of(decoder.window8.data() + offset, count, window, kFullSwing8)
               : swing_of(decoder.window16.data() + offset, count, window, kFullSwing16);
}

bool all_ok(const std::vector<BlockResult>& blocks) {
    return std::all_of(blocks.begin(), blocks.end(),
                       [](const BlockResult& b) { return b.state == BlockState::Ok; });
}

void decide_frames(RescueDecoder& decoder) {
    for (const Frame& frame : decoder.frames) {
        std::vector<BlockResult> found;
        parse_frame(frame, found);
        if (decoder.retries && !found.empty() && !all_ok(found)) {
            retry_frame(frame, span_of(decoder, frame), decoder.sample_rate, decoder.sample_bits,
                        found);
        }
        for (BlockResult& block : found) {
            block.level = block_level(decoder, block);
            decoder.blocks.push_back(std::move(block));
        }
    }
    decoder.frames.clear();
}

void decode_periods(RescueDecoder& decoder) {
    decoder.periods.clear();
    push_half_periods(decoder.timing, decoder.halves.data(), decoder.halves.size(),
                      decoder.periods);
    split_frames(decoder.splitter, decoder.periods.data(), decoder.periods.size(), decoder.frames);
    decide_frames(decoder);
    const double margin = kSpanMarginUnits / decoder.front.units_per_sample;
    decoder.keep_from =
        static_cast<std::int64_t>(std::floor(earliest_needed(decoder.splitter) - margin));
}

} // namespace

void start_rescue(RescueDecoder& decoder, std::uint32_t sample_rate, int sample_bits,
                  bool eight_bit, std::int64_t first_position) {
    // The buffers keep the room they have: a decoder started again (the next
    // segment of a long recording) takes no memory afresh.
    decoder.halves.clear();
    decoder.periods.clear();
    decoder.frames.clear();
    decoder.blocks.clear();
    decoder.window_used = 0;
    decoder.retries = true;
    decoder.sample_rate = sample_rate;
    decoder.sample_bits = sample_bits;
    decoder.eight_bit = eight_bit;
    decoder.window_start = first_position;
    decoder.keep_from = first_position;
    start_front_end(decoder.front, sample_rate, sample_bits, FrontEndSettings{}, first_position);
    start_timing(decoder.timing, TimingSettings{});
    start_frames(decoder.splitter, sample_rate);
}

std::uint8_t* rescue_room8(RescueDecoder& decoder, std::size_t count) {
    return room(decoder.window8, decoder, count);
}

std::int16_t* rescue_room16(RescueDecoder& decoder, std::size_t count) {
    return room(decoder.window16, decoder, count);
}

void rescue_filled(RescueDecoder& decoder, std::size_t count) {
    decoder.halves.clear();
    if (decoder.eight_bit) {
        scan_samples(decoder.front, decoder.window8.data() + decoder.window_used, count,
                     decoder.halves);
    } else {
        scan_samples(decoder.front, decoder.window16.data() + decoder.window_used, count,
                     decoder.halves);
    }
    decoder.window_used += count;
    decode_periods(decoder);
}

void rescue_samples(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count) {
    std::memcpy(rescue_room8(decoder, count), samples, count);
    rescue_filled(decoder, count);
}

void rescue_samples(RescueDecoder& decoder, const std::int16_t* samples, std::size_t count) {
    std::memcpy(rescue_room16(decoder, count), samples, count * sizeof(std::int16_t));
    rescue_filled(decoder, count);
}

void finish_rescue(RescueDecoder& decoder) {
    decoder.halves.clear();
    flush_front_end(decoder.front, decoder.eight_bit, decoder.halves);
    decoder.periods.clear();
    push_half_periods(decoder.timing, decoder.halves.data(), decoder.halves.size(),
                      decoder.periods);
    finish_half_periods(decoder.timing, decoder.periods);
    split_frames(decoder.splitter, decoder.periods.data(), decoder.periods.size(), decoder.frames);
    finish_frames(decoder.splitter, decoder.frames);
    decide_frames(decoder);
}
