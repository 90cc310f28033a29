#include "rescue/retries.h"

#include <algorithm>
#include <iterator>

namespace {

struct RetryPlan {
    FrontEndSettings front;
    TimingSettings timing;
};

// In the order they are tried; the first reading used the defaults.
const RetryPlan kRetryPlans[] = {
    {{0.15f}, {}},      {{0.5f}, {}},        {{0.07f}, {}},
    {{}, {true, 0.2f}}, {{}, {false, 0.0f}}, {{}, {false, 0.35f}},
};

std::size_t ok_count(const std::vector<BlockResult>& blocks) {
    return static_cast<std::size_t>(
        std::count_if(blocks.begin(), blocks.end(),
                      [](const BlockResult& b) { return b.state == BlockState::Ok; }));
}

// Bit lengths to start from: those the frame's clear bits had in the first
// reading, or what its sync run makes them.
void preset_lengths(const Frame& frame, Timing& timing) {
    timing.sync = frame.sync_length;
    const BitLengths lengths = mean_bit_lengths(frame.periods.data(), frame.periods.size());
    timing.zero =
        lengths.zero > 0 ? lengths.zero : frame.sync_length * (kNominalZero / kNominalSync);
    timing.one = lengths.one > 0 ? lengths.one : frame.sync_length * (kNominalOne / kNominalSync);
}

} // namespace

void read_span_periods(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                       const FrontEndSettings& front_settings, Timing& timing,
                       std::vector<HalfPeriod>& halves, std::vector<Period>& periods) {
    FrontEnd front;
    start_front_end(front, sample_rate, sample_bits, front_settings, span.first_position);
    // The span opens on sync signal: its first window gives the levels.
    const std::size_t first_window = std::min<std::size_t>(
        span.count, static_cast<std::size_t>(front.window_blocks) * kBlockSamples);
    if (span.eight_bit != nullptr) {
        preset_levels(front, span.eight_bit, first_window);
        scan_samples(front, span.eight_bit, span.count, halves);
    } else {
        preset_levels(front, span.levels, first_window);
        scan_samples(front, span.levels, span.count, halves);
    }
    flush_front_end(front, span.eight_bit != nullptr, halves);
    push_half_periods(timing, halves.data(), halves.size(), periods);
    finish_half_periods(timing, periods);
}

void read_span(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
               int sample_bits, const FrontEndSettings& front_settings,
               const TimingSettings& timing_settings, std::vector<BlockResult>& blocks) {
    if (span.count == 0 || frame.periods.empty()) {
        return;
    }
    Timing timing;
    start_timing(timing, timing_settings);
    preset_lengths(frame, timing);
    FrameSplitter splitter;
    start_frames(splitter, sample_rate);
    if (frame.synced_start) {
        // The span opens on the sync run before the frame.
        splitter.sync_run = 2;
        splitter.after_sync_run = true;
    }
    std::vector<HalfPeriod> halves;
    std::vector<Period> periods;
    read_span_periods(span, sample_rate, sample_bits, front_settings, timing, halves, periods);
    std::vector<Frame> frames;
    split_frames(splitter, periods.data(), periods.size(), frames);
    // A span that ran out before its closing sync run was seen ends like
    // the recording would: whatever the frame still holds cannot be OK.
    finish_frames(splitter, frames, frame.end == FrameEnd::Sync ? FrameEnd::EndOfData : frame.end);
    // Blocks before the frame (the end of the sync run read partly) are not
    // the frame's.
    const double units_per_sample =
        kTapeUnitsPerSecond / (sample_rate == 0 ? kTapeUnitsPerSecond : sample_rate);
    const double frame_start =
        frame.periods.front().start - static_cast<double>(frame.sync_length) / units_per_sample;
    for (const Frame& found : frames) {
        std::vector<BlockResult> found_blocks;
        parse_frame(found, found_blocks);
        for (BlockResult& block : found_blocks) {
            block.front = front_settings;
            block.timing = timing_settings;
            if (block.start >= frame_start) {
                blocks.push_back(std::move(block));
            }
        }
    }
}

void retry_frame(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                 int sample_bits, std::vector<BlockResult>& blocks) {
    std::size_t best = ok_count(blocks);
    for (const RetryPlan& plan : kRetryPlans) {
        if (best == blocks.size()) {
            return;
        }
        std::vector<BlockResult> attempt;
        read_span(frame, span, sample_rate, sample_bits, plan.front, plan.timing, attempt);
        const std::size_t ok = ok_count(attempt);
        if (ok > best) {
            best = ok;
            blocks = std::move(attempt);
        }
    }
}
