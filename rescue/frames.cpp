#include "rescue/frames.h"

#include <algorithm>
#include <utility>

namespace rescue {

namespace {

// A silence this long (seconds) parts two recordings of a tape, not two
// parts of a block.
constexpr double LONG_SILENCE_SECONDS = 0.5;
// No block lasts longer than this (seconds): 257 bytes of 1 bits on a tape
// running 15 % slow take 2.4 s; two such blocks joined by a lost sync fit.
constexpr double LONGEST_FRAME_SECONDS = 5.0;

} // namespace

void frame_detail::open_frame(FrameSplitter& splitter, const Period& period) {
    std::vector<Period> recycled;
    if (!splitter.spare.empty()) {
        recycled = std::move(splitter.spare.back());
        splitter.spare.pop_back();
        recycled.clear();
    }
    splitter.current = Frame{};
    splitter.current.periods = std::move(recycled);
    splitter.current.synced_start = splitter.after_sync_run;
    if (splitter.after_sync_run) {
        const Period& last = splitter.last_syncs[1];
        splitter.current.span_start = splitter.last_syncs[0].start;
        splitter.current.sync_length = (splitter.last_syncs[0].length + last.length) * 0.5f;
        splitter.current.sync_periods = splitter.last_run;
        splitter.current.long_half_first = last.first > last.second;
        splitter.current.sync_swing = last.swing;
    } else {
        splitter.current.span_start = period.start;
    }
    splitter.open = true;
    splitter.after_sync_run = false;
}

void frame_detail::close_frame(FrameSplitter& splitter, FrameEnd end, double span_end,
                               std::vector<Frame>& frames) {
    splitter.current.end = end;
    splitter.current.span_end = span_end;
    frames.push_back(std::move(splitter.current));
    splitter.current.periods = {};
    splitter.open = false;
}

void recycle_frame(FrameSplitter& splitter, Frame& frame) {
    constexpr std::size_t MOST_SPARE = 4;
    if (splitter.spare.size() < MOST_SPARE && frame.periods.capacity() > 0) {
        splitter.spare.push_back(std::move(frame.periods));
    }
}

void start_frames(FrameSplitter& splitter, std::uint32_t sample_rate) {
    splitter = FrameSplitter{};
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    splitter.long_silence = LONG_SILENCE_SECONDS * rate;
    splitter.longest_frame = LONGEST_FRAME_SECONDS * rate;
}

void split_frames(FrameSplitter& splitter, const Period* periods, std::size_t count,
                  std::vector<Frame>& frames) {
    for (std::size_t i = 0; i < count; ++i) {
        split_period(splitter, periods[i], frames);
    }
}

void finish_frames(FrameSplitter& splitter, std::vector<Frame>& frames, FrameEnd end) {
    if (splitter.open) {
        frame_detail::close_frame(splitter, end, splitter.last_end, frames);
    }
}

double earliest_needed(const FrameSplitter& splitter) {
    if (splitter.open) {
        return splitter.current.span_start;
    }
    // A frame that opens next starts its span at the second-to-last sync
    // period; while a run is still one period long, that is the last one.
    if (splitter.sync_run >= 2) {
        return splitter.last_syncs[0].start;
    }
    if (splitter.sync_run == 1) {
        return splitter.last_syncs[1].start;
    }
    return splitter.last_end;
}

} // namespace rescue
