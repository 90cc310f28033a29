#include "rescue/rescue_decoder.h"

#include "rescue/front_end_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace rescue {

#if defined(HALF_PERIODS_SSE2)
using common::cpu_has_avx2;
#endif

namespace {

// Samples a retry reads before a frame's span, so the front end finds the
// crossing that opens it (tape units).
constexpr double SPAN_MARGIN_UNITS = 8;
// The front end takes this many samples at a time.
constexpr std::size_t STRETCH_SAMPLES = 4096;
// Print-through lies one turn of tape away: 1.4 s near the hub to 3.3 s on
// a full reel. A block is judged against the signal this far around it.
constexpr double ECHO_SECONDS = 3.5;
// A block this much fainter than the loudest signal around it (-20 dB) is
// no block of the tape; nor is one that repeats a block just read, byte
// for byte, this much fainter than it (-9 dB).
constexpr float ECHO_SHARE = 0.1f;
// A frame without blocks this much fainter than the signal around it (-10
// dB) is hiss between two recordings or after the last block.
constexpr float NOISE_SHARE = 0.3f;
constexpr float COPY_SHARE = 0.35f;
// A damaged block whose pieces may still come waits at most this long past
// its end for them (seconds): a block lasts 2.4 s at most.
constexpr double LONGEST_WAIT_SECONDS = 2.5;
// The frames of one damaged stretch are read again together, up to this
// long (seconds) from the first one's start, and from up to this long
// before it.
constexpr double LONGEST_GROUP_SECONDS = 6;
constexpr double LOOK_BACK_SECONDS = 3;
// A block cut by a stretch's end is left to the next stretch only when it
// starts this far inside what that one reads again.
constexpr double LEFT_OVER_MARGIN_SECONDS = 0.2;
// The level ring covers the blocks held and the signal around them.
constexpr double LEVEL_RING_SECONDS = 4 * ECHO_SECONDS + 2 * LONGEST_WAIT_SECONDS;

template <typename Sample>
Sample* window_for(std::vector<Sample>& window, RescueDecoder& decoder, std::size_t count) {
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
        // Room for twice what is kept, so that what is kept moves once every
        // few chunks, not at every one.
        if (2 * (decoder.window_used + count) > window.size()) {
            window.resize(2 * (decoder.window_used + count));
        }
    }
    if (decoder.window_used + count > window.size()) {
        window.resize(std::max(window.size() * 2, decoder.window_used + count));
    }
    return window.data() + decoder.window_used;
}

SampleSpan frame_samples(const RescueDecoder& decoder, const Frame& frame) {
    const double margin = SPAN_MARGIN_UNITS / decoder.front.units_per_sample;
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
// at most LEVEL_WINDOWS windows are measured, spread over the block.
constexpr std::size_t LEVEL_WINDOWS = 16;

template <typename Sample>
float swing_of(const Sample* samples, std::size_t count, std::size_t window, float full) {
    const std::size_t windows = std::max<std::size_t>(1, count / window);
    const std::size_t measured = std::min(windows, LEVEL_WINDOWS);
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
    const auto window = static_cast<std::size_t>(decoder.front.window_blocks) * BLOCK_SAMPLES;
    constexpr float FULL_SWING8 = 255;
    constexpr float FULL_SWING16 = 65535;
    return decoder.eight_bit
               ? swing_of(decoder.window8.data() + offset, count, window, FULL_SWING8)
               : swing_of(decoder.window16.data() + offset, count, window, FULL_SWING16);
}

bool all_ok(const std::vector<BlockResult>& blocks) {
    return std::all_of(blocks.begin(), blocks.end(),
                       [](const BlockResult& b) { return b.state == BlockState::Ok; });
}

double seconds(const RescueDecoder& decoder, double value) {
    return value * (decoder.sample_rate == 0 ? 44100.0 : decoder.sample_rate);
}

// The loudest swing of the level step that a period ends in.
[[gnu::always_inline]] inline void note_level(RescueDecoder& decoder, const Period& period) {
    // Positions are never negative.
    const auto step = static_cast<std::int64_t>(static_cast<std::uint64_t>(period.end) /
                                                static_cast<std::uint64_t>(LEVEL_STEP_SAMPLES));
    if (step >= decoder.levels_next) [[unlikely]] {
        // Steps without a period (a silence) were silent.
        const auto size = static_cast<std::int64_t>(decoder.levels.size());
        const std::int64_t first_new = std::max(decoder.levels_next, step - size + 1);
        for (std::int64_t s = first_new; s <= step; ++s) {
            decoder.levels[static_cast<std::size_t>(s % size)] = 0;
        }
        decoder.levels_next = step + 1;
        decoder.levels_first = std::max(decoder.levels_first, decoder.levels_next - size);
        decoder.level_slot = static_cast<std::size_t>(step % size);
    }
    std::uint16_t& level = decoder.levels[decoder.level_slot];
    level = std::max(level, period.swing);
}

// Each period, as it is completed, into the level ring and the frames.
struct TakePeriod {
    RescueDecoder& decoder;
    [[gnu::always_inline]] void operator()(const Period& period) const {
        note_level(decoder, period);
        split_period(decoder.splitter, period, decoder.frames);
    }
};

void take_halves(RescueDecoder& decoder, const HalfPeriod* halves, std::size_t count) {
    TakePeriod take{decoder};
    feed_halves(decoder.timing, halves, count, take);
}

// A stretch of 8-bit samples through the front end, and its half-periods on
// to the periods and frames: built for AVX2 where the processor has it (the
// masks inline, and the periods' timing in that build too), and for the
// x86-64 baseline. The AVX2 build has no FMA: each sum and product rounds
// as in the baseline build, and the periods come out the same.
#if defined(HALF_PERIODS_SSE2)
void scan8_wide(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count,
                HalfPeriod* halves);
#endif

void scan8(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count,
           HalfPeriod* halves) {
#if defined(HALF_PERIODS_SSE2)
    static const bool wide = cpu_has_avx2();
    if (wide) {
        scan8_wide(decoder, samples, count, halves);
        return;
    }
#endif
    take_halves(decoder, halves, scan_samples_into(decoder.front, samples, count, halves));
}

// The loudest signal within ECHO_SECONDS of a block, outside it.
float level_around(const RescueDecoder& decoder, const BlockResult& block) {
    const auto size = static_cast<std::int64_t>(decoder.levels.size());
    const double reach = seconds(decoder, ECHO_SECONDS);
    const auto own_first = static_cast<std::int64_t>(std::floor(block.start)) / LEVEL_STEP_SAMPLES;
    const auto own_last = static_cast<std::int64_t>(std::floor(block.end)) / LEVEL_STEP_SAMPLES;
    const std::int64_t first =
        std::max(decoder.levels_first,
                 static_cast<std::int64_t>(std::floor(block.start - reach)) / LEVEL_STEP_SAMPLES);
    const std::int64_t last =
        std::min(decoder.levels_next - 1,
                 static_cast<std::int64_t>(std::floor(block.end + reach)) / LEVEL_STEP_SAMPLES);
    std::uint16_t loudest = 0;
    for (std::int64_t s = first; s <= last; ++s) {
        if (s < own_first || s > own_last) {
            loudest = std::max(loudest, decoder.levels[static_cast<std::size_t>(s % size)]);
        }
    }
    return loudest;
}

bool is_echo(const RescueDecoder& decoder, const BlockResult& block) {
    if (block.swing < ECHO_SHARE * level_around(decoder, block)) {
        return true;
    }
    for (const BlockResult& before : decoder.recent) {
        if (before.bytes.size() > 1 && before.bytes == block.bytes &&
            block.swing < COPY_SHARE * before.swing) {
            return true;
        }
    }
    return false;
}

// When a held block may be handed on: once the signal ECHO_SECONDS past it
// (and past where a damaged one could still end) has been seen.
double release_at(const RescueDecoder& decoder, const BlockResult& block) {
    double end = block.end;
    if (block.state != BlockState::Ok && std::isfinite(block.end_latest)) {
        end = std::clamp(block.end_latest, block.end,
                         block.end + seconds(decoder, LONGEST_WAIT_SECONDS));
    }
    return end + seconds(decoder, ECHO_SECONDS);
}

void release(RescueDecoder& decoder, bool all) {
    const double seen = static_cast<double>(decoder.front.position);
    while (!decoder.held.empty() && (all || seen >= release_at(decoder, decoder.held.front()))) {
        BlockResult block = std::move(decoder.held.front());
        decoder.held.pop_front();
        if (block.state == BlockState::Unreadable &&
            block.swing < NOISE_SHARE * static_cast<float>(level_around(decoder, block))) {
            // Hiss in a silence, no stretch of the tape's signal: no row.
            continue;
        }
        if (is_echo(decoder, block)) {
            block.state = BlockState::EchoProbable;
        }
        if (block.state != BlockState::EchoProbable) {
            decoder.recent.push_back(block);
        }
        decoder.blocks.push_back(std::move(block));
    }
    const double reach = seconds(decoder, ECHO_SECONDS);
    while (!decoder.recent.empty() && decoder.recent.front().end + reach < seen) {
        decoder.recent.pop_front();
    }
}

// A block is held; or, when it is a piece of the damaged block before it
// (it starts where that one could not have ended yet, or where it could
// still be running and nothing confirms a block of its own), it is joined
// to that one, which is counted, numbered and written once.
void hold(RescueDecoder& decoder, BlockResult&& block) {
    decoder.decided_until = std::max(decoder.decided_until, block.end);
    block.level = block_level(decoder, block);
    if (!decoder.held.empty()) {
        BlockResult& before = decoder.held.back();
        const bool damaged = before.state != BlockState::Ok && std::isfinite(before.end_latest);
        const bool unconfirmed =
            block.state == BlockState::NoSyncBefore || block.state == BlockState::Unreadable;
        // Signal that could not be read has no length to be a block of: a
        // block read whole in it is not a piece of it.
        const bool whole_in_unreadable =
            before.state == BlockState::Unreadable && block.state == BlockState::Ok;
        if (damaged && !whole_in_unreadable && block.start < before.end_latest &&
            (block.start < before.end_earliest || unconfirmed)) {
            before.end = std::max(before.end, block.end);
            return;
        }
        if (before.state != BlockState::Ok && block.state == BlockState::Ok &&
            before.start < block.start && block.start < before.end) {
            // A block read whole where the damaged entry before it was seen
            // to go on (a stretch read again from before its start): the
            // damage ends where that block starts.
            before.end = block.start;
            before.end_latest = std::min(before.end_latest, block.start);
            before.end_earliest = std::min(before.end_earliest, block.start);
        }
    }
    decoder.held.push_back(std::move(block));
}

// The frames of a damaged stretch, read again together: damage that made
// the first reading cut a block into pieces (a false sync run) leaves the
// retries the whole stretch, from the sync run before it to the one after.
// A stretch cut for its length (`following` opens the next) may end inside a block
// that the readings then find cut by the stretch's end: that block is left
// to the next stretch, which is read again from where the blocks before it
// ended, its sync run included, so it is read whole there, once.
void retry_group(RescueDecoder& decoder, const Frame* following = nullptr) {
    std::vector<BlockResult> left_over = std::move(decoder.left_over);
    decoder.left_over.clear();
    if (decoder.group.empty()) {
        for (BlockResult& block : left_over) {
            hold(decoder, std::move(block));
        }
        return;
    }
    Frame whole = decoder.group.front();
    for (std::size_t i = 1; i < decoder.group.size(); ++i) {
        const Frame& next = decoder.group[i];
        whole.periods.insert(whole.periods.end(), next.periods.begin(), next.periods.end());
        whole.span_end = next.span_end;
        whole.end = next.end;
    }
    // The stretch is read again from where the blocks before it ended (a
    // lost sync can have cut the first reading's frames inside a block), up
    // to LOOK_BACK_SECONDS before it; the reading finds the sync run there.
    const double back =
        std::max(decoder.decided_until, whole.span_start - seconds(decoder, LOOK_BACK_SECONDS));
    if (back < whole.span_start) {
        whole.span_start = back;
        whole.synced_start = false;
        whole.sync_periods = 0;
    }
    // The frame a reading began inside, alone in its stretch, is not read
    // again: the signal before it is not there, so no reading gives its
    // first block back, and its blocks lie seconds before the segment that
    // reading is for, which drops them.
    const bool lone_cut_frame =
        decoder.group.size() == 1 && decoder.group.front().span_start == decoder.cut_frame_start;
    std::vector<BlockResult> found = std::move(decoder.group_blocks);
    decoder.group.clear();
    decoder.group_blocks.clear();
    // A stretch whose first reading found nothing (the rest of a damaged one
    // cut for its length) is read again too.
    if (decoder.retries && !lone_cut_frame && (found.empty() || !all_ok(found))) {
        retry_frame(whole, frame_samples(decoder, whole), decoder.sample_rate, decoder.sample_bits,
                    found);
    }
    // Signal that no reading found anything in keeps an entry of its own.
    // It decides nothing: the stretch after is still read again from where
    // the blocks before it ended.
    const bool nothing_read = found.empty();
    if (nothing_read) {
        add_unread_stretch(whole, found);
    }
    // The block left by the stretch before, where this one finds nothing.
    for (BlockResult& block : left_over) {
        const bool read = std::any_of(found.begin(), found.end(), [&](const BlockResult& b) {
            return b.state != BlockState::Unreadable && b.start < block.end && block.start < b.end;
        });
        if (!read) {
            found.insert(std::find_if(found.begin(), found.end(),
                                      [&](const BlockResult& b) { return b.start > block.start; }),
                         std::move(block));
        }
    }
    if (following != nullptr && found.size() > 1 && found.back().state == BlockState::CutByEnd &&
        found.back().start > following->span_start - seconds(decoder, LOOK_BACK_SECONDS) +
                                 seconds(decoder, LEFT_OVER_MARGIN_SECONDS)) {
        decoder.left_over.push_back(std::move(found.back()));
        found.pop_back();
    }
    for (BlockResult& block : found) {
        const bool unread_stretch = nothing_read && block.state == BlockState::Unreadable;
        const double decided = decoder.decided_until;
        hold(decoder, std::move(block));
        if (unread_stretch) {
            decoder.decided_until = decided;
        }
    }
}

void decide_frames(RescueDecoder& decoder) {
    const double longest = seconds(decoder, LONGEST_GROUP_SECONDS);
    for (Frame& frame : decoder.frames) {
        std::vector<BlockResult> found;
        parse_frame(frame, found);
        const bool whole = !found.empty() && all_ok(found);
        if (decoder.started_inside) {
            decoder.started_inside = false;
            if (!frame.synced_start) {
                decoder.cut_frame_start = frame.span_start;
            }
        }
        if (whole || (decoder.group.empty() && found.empty())) {
            retry_group(decoder);
            for (BlockResult& block : found) {
                hold(decoder, std::move(block));
            }
            recycle_frame(decoder.splitter, frame);
            continue;
        }
        if (!decoder.group.empty() && frame.span_end - decoder.group.front().span_start > longest) {
            retry_group(decoder, &frame);
        }
        const bool silence_after = frame.end == FrameEnd::Silence;
        decoder.group_blocks.insert(decoder.group_blocks.end(),
                                    std::make_move_iterator(found.begin()),
                                    std::make_move_iterator(found.end()));
        decoder.group.push_back(std::move(frame));
        if (silence_after) {
            retry_group(decoder);
        }
    }
    decoder.frames.clear();
}

void decide_blocks(RescueDecoder& decoder) {
    decide_frames(decoder);
    release(decoder, false);
    const double margin = SPAN_MARGIN_UNITS / decoder.front.units_per_sample;
    // Before the first crossing, or in a silence already marked (it closed
    // what it ended), nothing that came is needed again.
    double needed = decoder.front.side == 0 || decoder.front.silence_marked
                        ? static_cast<double>(decoder.front.position - BLOCK_SAMPLES)
                        : earliest_needed(decoder.splitter) - margin;
    if (!decoder.group.empty()) {
        needed = std::min(needed, decoder.group.front().span_start - margin);
    }
    // A damaged stretch that starts later is read again from up to
    // LOOK_BACK_SECONDS before it.
    needed -= seconds(decoder, LOOK_BACK_SECONDS);
    decoder.keep_from = static_cast<std::int64_t>(std::floor(needed));
}

#if defined(HALF_PERIODS_SSE2)
// The same front end again, every function of it built for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#define FRONT_END_WIDE 1
namespace front_end_wide {
#include "rescue/front_end_scan.inc"
} // namespace front_end_wide
#undef FRONT_END_WIDE

void scan8_wide(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count,
                HalfPeriod* halves) {
    FrontEnd& front = decoder.front;
    front_end_wide::HalfPeriodsInto out{halves};
    front_end_wide::scan(front, samples, count, front.waiting8, out);
    TakePeriod take{decoder};
    feed_halves(decoder.timing, halves, out.used, take);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

} // namespace

void start_rescue(RescueDecoder& decoder, std::uint32_t sample_rate, int sample_bits,
                  bool eight_bit, std::int64_t first_position) {
    // The buffers keep the room they have: a decoder started again (the next
    // segment of a long recording) takes no memory afresh.
    decoder.halves.clear();
    decoder.frames.clear();
    decoder.blocks.clear();
    decoder.held.clear();
    decoder.recent.clear();
    decoder.group.clear();
    decoder.group_blocks.clear();
    decoder.left_over.clear();
    decoder.decided_until = static_cast<double>(first_position);
    decoder.started_inside = first_position > 0;
    decoder.cut_frame_start = -1;
    decoder.window_used = 0;
    decoder.retries = true;
    decoder.sample_rate = sample_rate;
    decoder.sample_bits = sample_bits;
    decoder.eight_bit = eight_bit;
    decoder.window_start = first_position;
    decoder.keep_from = first_position;
    const double rate = sample_rate == 0 ? 44100.0 : sample_rate;
    const auto steps = static_cast<std::size_t>(
        std::ceil(LEVEL_RING_SECONDS * rate / static_cast<double>(LEVEL_STEP_SAMPLES)) + 2);
    decoder.levels.assign(steps, 0);
    decoder.levels_first = std::max<std::int64_t>(0, first_position) / LEVEL_STEP_SAMPLES;
    decoder.levels_next = decoder.levels_first;
    decoder.level_slot = 0;
    start_front_end(decoder.front, sample_rate, sample_bits, FrontEndSettings{}, first_position);
    start_timing(decoder.timing, TimingSettings{});
    start_frames(decoder.splitter, sample_rate);
}

std::uint8_t* rescue_window_for8(RescueDecoder& decoder, std::size_t count) {
    return window_for(decoder.window8, decoder, count);
}

std::int16_t* rescue_window_for16(RescueDecoder& decoder, std::size_t count) {
    return window_for(decoder.window16, decoder, count);
}

void rescue_samples_added(RescueDecoder& decoder, std::size_t count) {
    // The samples go through the front end a stretch at a time, each
    // stretch's half-periods then on to the periods and frames: two short
    // loops run faster than one long one.
    if (decoder.stretch_halves.empty()) {
        decoder.stretch_halves.resize(half_periods_at_most(STRETCH_SAMPLES));
    }
    for (std::size_t done = 0; done < count;) {
        const std::size_t part = std::min(STRETCH_SAMPLES, count - done);
        const std::size_t at = decoder.window_used + done;
        HalfPeriod* stretch = decoder.stretch_halves.data();
        if (decoder.eight_bit) {
            scan8(decoder, decoder.window8.data() + at, part, stretch);
        } else {
            take_halves(
                decoder, stretch,
                scan_samples_into(decoder.front, decoder.window16.data() + at, part, stretch));
        }
        done += part;
    }
    decoder.window_used += count;
    decide_blocks(decoder);
}

void rescue_samples(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count) {
    std::memcpy(rescue_window_for8(decoder, count), samples, count);
    rescue_samples_added(decoder, count);
}

void rescue_samples(RescueDecoder& decoder, const std::int16_t* samples, std::size_t count) {
    std::memcpy(rescue_window_for16(decoder, count), samples, count * sizeof(std::int16_t));
    rescue_samples_added(decoder, count);
}

void finish_rescue(RescueDecoder& decoder) {
    decoder.halves.clear();
    flush_front_end(decoder.front, decoder.eight_bit, decoder.halves);
    take_halves(decoder, decoder.halves.data(), decoder.halves.size());
    finish_halves(decoder.timing, [&](const Period& period) {
        note_level(decoder, period);
        split_period(decoder.splitter, period, decoder.frames);
    });
    finish_frames(decoder.splitter, decoder.frames);
    decide_frames(decoder);
    retry_group(decoder);
    release(decoder, true);
}

std::size_t rescue_window_samples(const RescueDecoder& decoder) {
    // From the first sample still needed to the last one read; the buffer
    // holds at most twice as many (what is no longer needed goes when it
    // fills).
    const std::int64_t end = decoder.window_start + static_cast<std::int64_t>(decoder.window_used);
    return static_cast<std::size_t>(end - std::clamp(decoder.keep_from, decoder.window_start, end));
}

} // namespace rescue
