#include "rescue/retries.h"

#include "rescue/conditioned.h"
#include "rescue/matched.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace rescue {

namespace {

struct RetryPlan {
    FrontEndSettings front;
    TimingSettings timing;
};

// In the order they are tried; the first reading used the defaults.
const RetryPlan RETRY_PLANS[] = {
    {{0.15f}, {}},       {{0.5f}, {}},         {{0.07f}, {}},           {{}, {true, 0.2f}},
    {{}, {false, 0.0f}}, {{}, {false, 0.35f}}, {{0.15f}, {true, 0.2f}},
};

// The second front end's readings: its high-pass, smoothing, clipping,
// hysteresis and level window (less than a bit's, for bursts of drops).
const ConditionSettings CONDITION_PLANS[] = {
    {150, 0, 0, 0.3f}, {150, 5, 0, 0.25f}, {300, 3, 3, 0.3f}, {150, 9, 0, 0.2f},
    {0, 0, 0, 0.1f},   {0, 3, 0, 0.07f},   {0, 0, 0, 0.06f},  {0, 0, 0, 0.2f, 20},
};

// The matched readings' frames are found by the conditioned crossings: the
// sync tone's, smoothed, survive more noise than the bits'; at a fixed
// centre, a notch that leaves one tone faint.
struct MatchedPlan {
    ConditionSettings framing;
    ConditionSettings signal;
};
const MatchedPlan MATCHED_PLANS[] = {
    // The bits' correlation taken on the signal high-passed only...
    {{150, 3, 0, 0.2f}, {150, 0, 0, 0.3f}},
    {{0, 0, 0, 0.1f}, {150, 0, 0, 0.3f}},
    // ... or on the signal evened by its level over less than a bit, with
    // the frames found by crossings cut at a level of as short a window:
    // bursts of drops, each a few bits long.
    {{0, 0, 0, 0.2f, 20}, {0, 0, 0, 0.3f, 64, 20}},
};

// The front ends, whose readings must differ for a block to be proven: the
// first one's crossings (the first reading and its retries), the
// conditioned crossings, the bits' shapes.
constexpr int CROSSINGS = 0;
constexpr int CONDITIONED = 1;
constexpr int MATCHED = 2;

// The readings tried first, of each front end (its table and plan): most
// damaged stretches are settled by them.
const std::pair<int, std::size_t> FIRST_READINGS[] = {
    {CROSSINGS, 0}, {CONDITIONED, 4}, {CONDITIONED, 0}, {CONDITIONED, 7}, {MATCHED, 0}};

// Two readings give the same block when they find the same bytes starting
// this close (seconds): the readings differ by a fraction of a sample.
constexpr double SAME_START_SECONDS = 0.001;

// Periods further apart than this (seconds) lie on two sides of a sync run
// or a silence.
constexpr double BREAK_SECONDS = 0.02;

// A block read at most this many times that far from another's start (a
// few bits) is read at the same place, for telling their length bytes apart.
constexpr double NEAR_START_SHARE = 4;

bool same_block(const BlockResult& a, const BlockResult& b, double tolerance) {
    return std::fabs(a.start - b.start) <= tolerance && a.bytes == b.bytes;
}

bool overlap(const BlockResult& a, const BlockResult& b) {
    return a.start < b.end && b.start < a.end;
}

// Does `later`, a block that starts after `block`, hold the bits of `block`
// from its second to its eighth bit on (its first two bytes at least)? Then
// it read the same bits from a later one: its start lost a bit or a few to
// the sync run, and its other length byte contradicts nothing (short of a
// whole byte, a shifted start cannot give an exact count).
bool same_bits_from_later(const BlockResult& block, const BlockResult& later) {
    constexpr std::size_t BYTES_COMPARED = 4;
    const std::size_t count = std::min(later.bytes.size(), BYTES_COMPARED);
    if (later.start <= block.start || count < 2) {
        return false;
    }
    for (int shift = 1; shift < 8; ++shift) {
        bool same = true;
        for (std::size_t i = 0; i < count && same; ++i) {
            const std::size_t bit = static_cast<std::size_t>(shift) + 8 * i;
            if (bit / 8 + 1 >= block.bytes.size()) {
                same = false;
                break;
            }
            const unsigned value = static_cast<unsigned>(block.bytes[bit / 8] >> (bit % 8)) |
                                   static_cast<unsigned>(block.bytes[bit / 8 + 1] << (8 - bit % 8));
            same = (value & 0xFF) == later.bytes[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Bit lengths to start from: what the frame's sync makes them, and the
// lengths and halves of the frame's clear bits in the first reading.
void preset_lengths(const Frame& frame, Timing& timing) {
    lengths_from_sync(timing, frame.sync_length, frame.long_half_first);
    timing.sync = frame.sync_length;
    double sums[2] = {0, 0};
    double halves[2][2] = {{0, 0}, {0, 0}};
    int counts[2] = {0, 0};
    for (const Period& period : frame.periods) {
        if (is_bit(period.kind)) {
            const int one = period.kind == PeriodKind::One ? 1 : 0;
            sums[one] += period.length;
            halves[one][0] += period.first;
            halves[one][1] += period.second;
            ++counts[one];
        }
    }
    for (int bit = 0; bit < 2; ++bit) {
        if (counts[bit] == 0) {
            continue;
        }
        (bit == 0 ? timing.zero : timing.one) = static_cast<float>(sums[bit] / counts[bit]);
        timing.halves[bit][0] = static_cast<float>(halves[bit][0] / counts[bit]);
        timing.halves[bit][1] = static_cast<float>(halves[bit][1] / counts[bit]);
    }
}

// The OK blocks of `reading` that another reading also gives OK, byte for
// byte at the same place, and that no reading contradicts (an OK block of
// other bytes at its place, or any block there with another length byte). In a frame that the first
// reading could not read whole, even its OK blocks need a second reading: the damage there may have
// misled it.
std::vector<bool> confirmed_of(const std::vector<std::vector<BlockResult>>& readings,
                               const std::vector<int>& family, std::size_t which,
                               double tolerance) {
    const std::vector<BlockResult>& mine = readings[which];
    std::vector<bool> confirmed(mine.size(), false);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].state != BlockState::Ok) {
            continue;
        }
        bool agreed = false;
        bool contradicted = false;
        for (std::size_t other = 0; other < readings.size(); ++other) {
            if (other == which) {
                continue;
            }
            for (const BlockResult& block : readings[other]) {
                if (!overlap(block, mine[i])) {
                    continue;
                }
                if (block.state != BlockState::Ok) {
                    // A reading that finds a block at the same place with
                    // another length byte contradicts it, whole or not.
                    contradicted =
                        contradicted ||
                        (block.length >= 0 && block.length != mine[i].length &&
                         std::fabs(block.start - mine[i].start) <= NEAR_START_SHARE * tolerance &&
                         !same_bits_from_later(mine[i], block));
                    continue;
                }
                if (same_block(block, mine[i], tolerance)) {
                    agreed = agreed || family[other] != family[which];
                } else {
                    contradicted = true;
                }
            }
        }
        confirmed[i] = agreed && !contradicted;
    }
    return confirmed;
}

// The frame's blocks from all its readings: the reading that proves the
// most blocks (of those that prove as many, the one with the most whole
// blocks: where only one front end reads the stretch, its blocks show as
// unconfirmed, with their lengths, rather than as lost), its OK blocks that
// no second reading confirms marked as such, and the confirmed blocks of
// the other readings in the place of its damaged entries.
std::vector<BlockResult> agreed_blocks(const std::vector<std::vector<BlockResult>>& readings,
                                       const std::vector<int>& family, double tolerance) {
    std::vector<std::vector<bool>> confirmed;
    std::size_t best = 0;
    std::pair<std::ptrdiff_t, std::ptrdiff_t> best_score = {-1, -1};
    for (std::size_t r = 0; r < readings.size(); ++r) {
        confirmed.push_back(confirmed_of(readings, family, r, tolerance));
        const std::pair<std::ptrdiff_t, std::ptrdiff_t> score = {
            std::count(confirmed[r].begin(), confirmed[r].end(), true),
            std::count_if(readings[r].begin(), readings[r].end(),
                          [](const BlockResult& b) { return b.state == BlockState::Ok; })};
        if (score > best_score) {
            best = r;
            best_score = score;
        }
    }
    std::vector<BlockResult> result = readings[best];
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i].state == BlockState::Ok && !confirmed[best][i]) {
            result[i].state = BlockState::Unconfirmed;
        }
    }
    for (std::size_t r = 0; r < readings.size(); ++r) {
        for (std::size_t i = 0; i < readings[r].size(); ++i) {
            const BlockResult& block = readings[r][i];
            if (r == best || !confirmed[r][i]) {
                continue;
            }
            bool free = true;
            bool present = false;
            for (const BlockResult& entry : result) {
                if (entry.state == BlockState::Ok && overlap(entry, block)) {
                    free = false;
                    present = present || same_block(entry, block, tolerance);
                }
            }
            if (!free || present) {
                continue;
            }
            std::erase_if(result, [&](const BlockResult& entry) { return overlap(entry, block); });
            const auto at = std::find_if(result.begin(), result.end(), [&](const BlockResult& e) {
                return e.start > block.start;
            });
            result.insert(at, block);
        }
    }
    return result;
}

// The longest stretch of `periods` with no break longer than `most_break`
// samples between two of them (a sync run, a silence), as recording
// positions.
std::pair<double, double> longest_run(const std::vector<Period>& periods, double most_break) {
    std::pair<double, double> best = {0, 0};
    std::size_t first = 0;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        if (i > 0 && periods[i].start - periods[i - 1].end > most_break) {
            first = i;
        }
        if (periods[i].end - periods[first].start > best.second - best.first) {
            best = {periods[first].start, periods[i].end};
        }
    }
    return best;
}

bool all_ok(const std::vector<BlockResult>& blocks) {
    return std::all_of(blocks.begin(), blocks.end(),
                       [](const BlockResult& b) { return b.state == BlockState::Ok; });
}

} // namespace

namespace {

// The frames that the half-periods of a reading of `frame`'s span give,
// the reading's timing started from `timing`.
std::vector<Frame> frames_of(const Frame& frame, const std::vector<HalfPeriod>& halves,
                             Timing& timing, std::uint32_t sample_rate) {
    FrameSplitter splitter;
    start_frames(splitter, sample_rate);
    if (frame.synced_start) {
        // The span opens on the last two periods of the sync run before the
        // frame; the run's earlier ones count as seen.
        splitter.sync_run = std::max(0, frame.sync_periods - 2);
        splitter.after_sync_run = true;
    }
    std::vector<Period> periods;
    push_half_periods(timing, halves.data(), halves.size(), periods);
    finish_half_periods(timing, periods);
    std::vector<Frame> frames;
    split_frames(splitter, periods.data(), periods.size(), frames);
    // A span that ran out before its closing sync run was seen ends like
    // the recording would: whatever the frame still holds cannot be OK.
    finish_frames(splitter, frames, frame.end == FrameEnd::Sync ? FrameEnd::EndOfData : frame.end);
    return frames;
}

void read_halves(const Frame& frame, const std::vector<HalfPeriod>& halves, Timing& timing,
                 std::uint32_t sample_rate, std::vector<BlockResult>& blocks) {
    blocks_of_frames(frame, frames_of(frame, halves, timing, sample_rate), blocks);
}

} // namespace

// The blocks of `frames`, but those before the span of `frame` (the end
// of a sync run read partly), which are not the frame's.
void blocks_of_frames(const Frame& frame, const std::vector<Frame>& frames,
                      std::vector<BlockResult>& blocks) {
    for (const Frame& found : frames) {
        std::vector<BlockResult> found_blocks;
        parse_frame(found, found_blocks);
        for (BlockResult& block : found_blocks) {
            if (block.start >= frame.span_start) {
                blocks.push_back(std::move(block));
            }
        }
    }
}

namespace {

// The half-periods of `span` by the first front end with `front_settings`.
void span_halves(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                 const FrontEndSettings& front_settings, std::vector<HalfPeriod>& halves) {
    FrontEnd front;
    start_front_end(front, sample_rate, sample_bits, front_settings, span.first_position);
    // The span opens on sync signal: its first blocks give the levels.
    const std::size_t first_window = std::min<std::size_t>(span.count, 3 * BLOCK_SAMPLES);
    if (span.eight_bit != nullptr) {
        preset_levels(front, span.eight_bit, first_window);
        scan_samples(front, span.eight_bit, span.count, halves);
    } else {
        preset_levels(front, span.levels, first_window);
        scan_samples(front, span.levels, span.count, halves);
    }
    flush_front_end(front, span.eight_bit != nullptr, halves);
}

} // namespace

void read_span_periods(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                       const FrontEndSettings& front_settings, Timing& timing,
                       std::vector<HalfPeriod>& halves, std::vector<Period>& periods) {
    span_halves(span, sample_rate, sample_bits, front_settings, halves);
    push_half_periods(timing, halves.data(), halves.size(), periods);
    finish_half_periods(timing, periods);
}

void read_span(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
               int sample_bits, const FrontEndSettings& front_settings,
               const TimingSettings& timing_settings, std::vector<BlockResult>& blocks) {
    if (span.count == 0 || frame.periods.empty()) {
        return;
    }
    std::vector<HalfPeriod> halves;
    span_halves(span, sample_rate, sample_bits, front_settings, halves);
    Timing timing;
    start_timing(timing, timing_settings);
    preset_lengths(frame, timing);
    const std::size_t before = blocks.size();
    read_halves(frame, halves, timing, sample_rate, blocks);
    for (std::size_t i = before; i < blocks.size(); ++i) {
        blocks[i].front = front_settings;
        blocks[i].timing = timing_settings;
    }
}

std::vector<Frame> conditioned_frames(const Frame& frame, const SampleSpan& span,
                                      std::uint32_t sample_rate,
                                      const ConditionSettings& settings) {
    if (span.count == 0 || frame.periods.empty()) {
        return {};
    }
    std::vector<float> samples;
    condition_span(span, sample_rate, settings, samples);
    std::vector<HalfPeriod> halves;
    scan_conditioned(samples, span.first_position, sample_rate, settings, halves);
    // The halves of this reading are its own: the lengths start from the
    // frame's sync alone.
    Timing timing;
    start_timing(timing, TimingSettings{});
    lengths_from_sync(timing, frame.sync_length, frame.long_half_first);
    timing.sync = frame.sync_length;
    return frames_of(frame, halves, timing, sample_rate);
}

void read_conditioned(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                      const ConditionSettings& settings, std::vector<BlockResult>& blocks) {
    blocks_of_frames(frame, conditioned_frames(frame, span, sample_rate, settings), blocks);
}

void retry_frame(const Frame& frame, const SampleSpan& samples, std::uint32_t sample_rate,
                 int sample_bits, std::vector<BlockResult>& blocks) {
    // The conditioned and matched readings take the mains hum out first.
    const std::vector<float> hum = span_hum(samples, sample_rate);
    SampleSpan span = samples;
    span.hum = hum.empty() ? nullptr : &hum;
    // Two tracks summed out of time are undone after the hum, sought on the
    // longest stretch of the frames' periods (no sync tone, no silence).
    const auto [from, to] = longest_run(frame.periods, BREAK_SECONDS * sample_rate);
    const TwoTracks tracks = to > from ? span_tracks(span, sample_rate, from, to) : TwoTracks{};
    span.tracks = tracks.gain > 0 ? &tracks : nullptr;
    const double tolerance = SAME_START_SECONDS * (sample_rate == 0 ? 44100.0 : sample_rate);
    std::vector<std::vector<BlockResult>> readings = {blocks};
    std::vector<int> family = {CROSSINGS};
    // One reading: with plan `index` of the tables of front end `kind`.
    const auto read = [&](int kind, std::size_t index) {
        std::vector<BlockResult> attempt;
        if (kind == CROSSINGS) {
            const RetryPlan& plan = RETRY_PLANS[index];
            read_span(frame, span, sample_rate, sample_bits, plan.front, plan.timing, attempt);
        } else if (kind == CONDITIONED) {
            read_conditioned(frame, span, sample_rate, CONDITION_PLANS[index], attempt);
        } else {
            const MatchedPlan& plan = MATCHED_PLANS[index];
            read_matched(frame, span, sample_rate, plan.framing, plan.signal, attempt);
        }
        readings.push_back(std::move(attempt));
        family.push_back(kind);
        blocks = agreed_blocks(readings, family, tolerance);
        return all_ok(blocks);
    };
    // First the first readings; the others only when some reading found a
    // whole block that a second one may prove, or one whose count fits but
    // some of whose bits are doubtful, which another reading may read.
    for (const auto& [kind, index] : FIRST_READINGS) {
        if (read(kind, index)) {
            return;
        }
    }
    const bool candidates = std::any_of(readings.begin(), readings.end(), [](const auto& found) {
        return std::any_of(found.begin(), found.end(), [](const BlockResult& b) {
            return b.state == BlockState::Ok || b.state == BlockState::DoubtfulBits;
        });
    });
    if (!candidates) {
        return;
    }
    const auto first = [](int kind, std::size_t index) {
        return std::find(std::begin(FIRST_READINGS), std::end(FIRST_READINGS),
                         std::pair{kind, index}) != std::end(FIRST_READINGS);
    };
    const std::size_t counts[] = {std::size(RETRY_PLANS), std::size(CONDITION_PLANS),
                                  std::size(MATCHED_PLANS)};
    for (int kind = CROSSINGS; kind <= MATCHED; ++kind) {
        for (std::size_t index = 0; index < counts[kind]; ++index) {
            if (!first(kind, index) && read(kind, index)) {
                return;
            }
        }
    }
}

} // namespace rescue
