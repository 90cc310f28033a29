/*
 * Reads a recording once, chunk by chunk, and reduces it to what its page draws: minimum and
 * maximum buckets for the whole tape and for each block, and raw samples around failures. Every
 * target range is planned from the frame count and the blocks' positions before the first sample
 * is read, so one forward pass fills them all, each target taking its overlap with the chunk. The
 * gathered samples are decoded again only after that pass, when each range is complete. The work
 * is a template on the sample type, so samples keep their own width until they become 0 to 255
 * levels for the page.
 */
#include "rescue/report_signal.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "rescue/excerpt.h"

namespace rescue {

using common::ByteSource;

namespace {

constexpr std::size_t CHUNK_FRAMES = 64 * 1024;
// The timeline's envelope of the whole recording.
constexpr std::size_t OVERVIEW_BUCKETS = 2000;
// The blocks' coarse views share this many buckets, each block having
// between the two bounds.
constexpr std::size_t VIEW_BUDGET = 600000;
// The budget is divided by the number of blocks and clamped: 1000 blocks get 600 buckets each, 100
// blocks stop at 800, and 10000 blocks, whose share would be 60, still get 64.
constexpr std::size_t LEAST_VIEW_BUCKETS = 64;
constexpr std::size_t MOST_VIEW_BUCKETS = 800;
// A view shows this much before and after its block: four sync periods.
constexpr double VIEW_MARGIN_UNITS = 300;
// Full excerpts: this much each side of the failure, for so many damaged
// blocks, the front end reading this much before each to find the levels
// (a few of its level windows).
constexpr double EXCERPT_UNITS = 2000;
constexpr double LEAD_IN_UNITS = 800;
constexpr std::size_t MOST_EXCERPTS = 300;

std::uint8_t level8(std::uint8_t sample) {
    return sample;
}
std::uint8_t level8(std::int16_t sample) {
    // The shift gives -128 to 127 and the offset moves that to 0 to 255: -32768 becomes 0, 0
    // becomes 128 and 32767 becomes 255. Silence thus lands on 128, the centre that close_envelope
    // also uses.
    return static_cast<std::uint8_t>((sample >> 8) + 128);
}

// The lowest and the highest of `count` samples (at least one), as plain
// minimum and maximum loops that the compiler makes vector code of.
template <typename Sample>
std::pair<Sample, Sample> extremes(const Sample* samples, std::size_t count) {
    Sample low = samples[0];
    Sample high = samples[0];
    for (std::size_t i = 1; i < count; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    return {low, high};
}

// An envelope being filled: `first` is the recording position of its first
// bucket's first sample, and each bucket covers `per_bucket` samples.
struct Filling {
    Envelope* envelope = nullptr;
    std::int64_t first = 0;
    std::int64_t last = 0; // past its last sample
    double per_bucket = 1;
};

Filling start_filling(Envelope& envelope, std::int64_t first, std::int64_t last,
                      std::size_t most_buckets) {
    // There are no more buckets than samples, so a bucket spans at least one sample. An empty
    // range gets no buckets, and fill then returns early.
    const auto samples = static_cast<std::size_t>(std::max<std::int64_t>(0, last - first));
    const std::size_t buckets = std::min(most_buckets, samples);
    // Starting with low above high lets the first sample replace both, and marks a bucket that no
    // sample has reached, which is what close_envelope tests for.
    envelope.low.assign(buckets, 255);
    envelope.high.assign(buckets, 0);
    Filling filling;
    filling.envelope = &envelope;
    filling.first = first;
    filling.last = last;
    // The width may be fractional, so that the buckets cover the range evenly: 5000 samples in
    // 2000 buckets give 2.5 samples each.
    filling.per_bucket = buckets == 0 ? 1 : static_cast<double>(samples) / buckets;
    return filling;
}

// The part of `chunk` (its first sample at recording position `at`) that
// falls in the envelope.
template <typename Sample>
void fill(const Filling& filling, const Sample* chunk, std::int64_t at, std::size_t count) {
    Envelope& envelope = *filling.envelope;
    const std::int64_t from = std::max(at, filling.first);
    const std::int64_t to = std::min(at + static_cast<std::int64_t>(count), filling.last);
    if (from >= to || envelope.low.empty()) {
        return;
    }
    // A chunk can begin in the middle of a bucket, so the index is worked out from the position.
    // With 2.5 samples per bucket, offset 3 gives 1.2, hence bucket 1.
    auto bucket =
        static_cast<std::size_t>(static_cast<double>(from - filling.first) / filling.per_bucket);
    for (std::int64_t position = from; position < to; ++bucket) {
        bucket = std::min(bucket, envelope.low.size() - 1);
        // Rounding the end up gives whole samples to each bucket: at 2.5 per bucket, bucket 0
        // takes offsets 0 to 2, bucket 1 takes 3 and 4, and bucket 2 takes 5 to 7.
        const auto bucket_end = std::min(
            to, filling.first + static_cast<std::int64_t>(std::ceil(
                                    static_cast<double>(bucket + 1) * filling.per_bucket)));
        // At least one sample is taken each time, even if rounding puts the bucket's end at or
        // before the position. Without this the loop might not advance, and extremes needs at
        // least one sample.
        const std::int64_t end = std::max(bucket_end, position + 1);
        const auto [low, high] =
            extremes(chunk + (position - at), static_cast<std::size_t>(end - position));
        // Merged with what is there, not assigned, because a bucket that straddles two chunks is
        // filled in two calls.
        envelope.low[bucket] = std::min(envelope.low[bucket], level8(low));
        envelope.high[bucket] = std::max(envelope.high[bucket], level8(high));
        position = end;
    }
}

// Buckets no sample reached (a recording cut short) show the centre.
void close_envelope(Envelope& envelope) {
    for (std::size_t i = 0; i < envelope.low.size(); ++i) {
        if (envelope.low[i] > envelope.high[i]) {
            envelope.low[i] = envelope.high[i] = 128;
        }
    }
}

// An excerpt's samples being gathered: [first, last) of the recording, the
// shown part from `shown`.
template <typename Sample> struct Gathering {
    std::size_t block = 0;
    std::int64_t first = 0;
    std::int64_t shown = 0;
    std::int64_t last = 0;
    std::vector<Sample> samples;
};

template <typename Sample>
void gather(Gathering<Sample>& gathering, const Sample* chunk, std::int64_t at, std::size_t count) {
    // Chunks must come in ascending order without gaps: the samples are simply appended, and
    // excerpt_of takes samples[i] to lie at position first + i.
    const std::int64_t from = std::max(at, gathering.first);
    const std::int64_t to = std::min(at + static_cast<std::int64_t>(count), gathering.last);
    if (from < to) {
        gathering.samples.insert(gathering.samples.end(), chunk + (from - at), chunk + (to - at));
    }
}

// The span only points into the vector, which must outlive it and stay unchanged while it is read.
// The sample type decides which of the two pointers is set.
template <typename Sample>
SampleSpan samples_from(const std::vector<Sample>& samples, std::int64_t first) {
    SampleSpan span;
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        span.eight_bit = samples.data();
    } else {
        span.levels = samples.data();
    }
    span.count = samples.size();
    span.first_position = first;
    return span;
}

template <typename Sample>
PageExcerpt excerpt_of(const Gathering<Sample>& gathering, const PageRecording& page,
                       const RecordingFormat& format) {
    const PageBlock& block = page.blocks[gathering.block];
    const std::uint32_t rate = format.layout.sample_rate;
    // The reading is given the lead-in too, so that it can settle on the levels before the shown
    // part begins.
    const ExcerptReading reading =
        read_excerpt(samples_from(gathering.samples, gathering.first), rate, format.sample_bits(),
                     block.reading, static_cast<double>(gathering.shown));
    PageExcerpt excerpt;
    excerpt.block = gathering.block;
    excerpt.start = page_seconds(page, static_cast<double>(gathering.shown));
    excerpt.rate = rate;
    // The lead-in is skipped here, so the page's first sample is the one at `shown`, matching
    // excerpt.start.
    for (std::size_t i = static_cast<std::size_t>(gathering.shown - gathering.first);
         i < gathering.samples.size(); ++i) {
        excerpt.samples.push_back(level8(gathering.samples[i]));
    }
    for (double crossing : reading.crossings) {
        excerpt.crossings.push_back(page_seconds(page, crossing));
    }
    for (const Period& period : reading.periods) {
        excerpt.periods.push_back(
            {page_seconds(page, period.start), page_seconds(page, period.end), period.kind});
    }
    return excerpt;
}

template <typename Sample>
void read_signal(ByteSource& recording, const RecordingFormat& format, int channel,
                 PageRecording& page) {
    const std::int64_t frames = std::max<std::int64_t>(0, format.frames());
    // A sample rate of zero counts as 1, which keeps the divisions below finite.
    const double rate = format.layout.sample_rate == 0 ? 1 : format.layout.sample_rate;
    const double samples_per_unit = rate / TAPE_UNITS_PER_SECOND;
    const auto samples_of = [&](double units) {
        return static_cast<std::int64_t>(std::ceil(units * samples_per_unit));
    };
    page.duration = static_cast<double>(frames + format.leading_frames) / rate;

    Filling overview = start_filling(page.overview, 0, frames, OVERVIEW_BUCKETS);
    page.overview.start = page_seconds(page, 0);
    page.overview.step = overview.per_bucket / rate;

    const std::size_t view_buckets =
        page.blocks.empty()
            ? 0
            : std::clamp(VIEW_BUDGET / page.blocks.size(), LEAST_VIEW_BUCKETS, MOST_VIEW_BUCKETS);
    // Sized in full before the loop, since each Filling keeps a pointer to its Envelope; resizing
    // this vector during the pass would leave those pointers dangling.
    page.block_views.assign(page.blocks.size(), Envelope{});
    std::vector<Filling> views;
    std::vector<Gathering<Sample>> excerpts;
    const std::int64_t margin = samples_of(VIEW_MARGIN_UNITS);
    for (std::size_t i = 0; i < page.blocks.size(); ++i) {
        const BlockResult& block = page.blocks[i].reading;
        const std::int64_t first = std::clamp(
            static_cast<std::int64_t>(std::floor(block.start)) - margin, std::int64_t{0}, frames);
        // Clamping from `first` upwards keeps the range from being negative, even for a block
        // placed past the end of the recording.
        const std::int64_t last =
            std::clamp(static_cast<std::int64_t>(std::ceil(block.end)) + margin, first, frames);
        Envelope& view = page.block_views[i];
        views.push_back(start_filling(view, first, last, view_buckets));
        view.start = page_seconds(page, static_cast<double>(first));
        view.step = views.back().per_bucket / rate;
        // Only a damaged block with a known failure position gets an excerpt; a negative failure
        // means there is none. The view was added above, so views stay in step with page.blocks.
        if (block.state == BlockState::Ok || block.failure < 0) {
            continue;
        }
        // Blocks are visited in order, so the earliest ones use up the budget and the later ones
        // are only counted.
        if (excerpts.size() == MOST_EXCERPTS) {
            ++page.excerpts_left_out;
            continue;
        }
        Gathering<Sample> gathering;
        gathering.block = i;
        const auto failure = static_cast<std::int64_t>(block.failure);
        // At one sample per unit, a failure at 5000 is shown from 3000 to 7000 and gathered from
        // 2200. Near the start of the tape both the shown part and the lead-in shrink: a failure
        // at 500 is shown from 0, with no lead-in.
        gathering.shown = std::clamp(failure - samples_of(EXCERPT_UNITS), std::int64_t{0}, frames);
        gathering.first = std::max<std::int64_t>(0, gathering.shown - samples_of(LEAD_IN_UNITS));
        gathering.last = std::clamp(failure + samples_of(EXCERPT_UNITS), gathering.shown, frames);
        excerpts.push_back(std::move(gathering));
    }

    SampleReader reader;
    start_sample_reader(reader, recording, format, channel);
    std::vector<Sample> chunk(CHUNK_FRAMES);
    std::size_t first_view = 0;
    std::size_t first_excerpt = 0;
    for (std::int64_t at = 0;;) {
        const std::size_t got = read_samples(reader, chunk.data(), chunk.size());
        if (got == 0) {
            break;
        }
        const std::int64_t end = at + static_cast<std::int64_t>(got);
        fill(overview, chunk.data(), at, got);
        // The views and excerpts come in tape order: those that ended
        // before this chunk are done.
        while (first_view < views.size() && views[first_view].last <= at) {
            ++first_view;
        }
        // Stops at the first view that starts past the chunk, which relies on ascending starts.
        // Margins make neighbouring views overlap, so one chunk may feed several; a view in
        // between that has already ended is ignored by fill.
        for (std::size_t i = first_view; i < views.size() && views[i].first < end; ++i) {
            fill(views[i], chunk.data(), at, got);
        }
        while (first_excerpt < excerpts.size() && excerpts[first_excerpt].last <= at) {
            ++first_excerpt;
        }
        for (std::size_t i = first_excerpt; i < excerpts.size() && excerpts[i].first < end; ++i) {
            gather(excerpts[i], chunk.data(), at, got);
        }
        at = end;
    }
    close_envelope(page.overview);
    for (Envelope& view : page.block_views) {
        close_envelope(view);
    }
    for (const Gathering<Sample>& gathering : excerpts) {
        // An excerpt cut short, because the recording gave fewer samples than its format
        // announced, is dropped. The others still match their blocks, as each carries its block's
        // index.
        if (static_cast<std::int64_t>(gathering.samples.size()) ==
            gathering.last - gathering.first) {
            page.excerpts.push_back(excerpt_of(gathering, page, format));
        }
    }
}

} // namespace

void read_page_signal(ByteSource& recording, const RecordingFormat& format, int channel,
                      PageRecording& page) {
    // These must be set before read_signal, which turns positions into seconds through
    // page_seconds, and that is given nothing but the page and a position.
    page.sample_rate = format.layout.sample_rate;
    page.leading_frames = format.leading_frames;
    if (format.is_8bit()) {
        read_signal<std::uint8_t>(recording, format, channel, page);
    } else {
        read_signal<std::int16_t>(recording, format, channel, page);
    }
}

} // namespace rescue
