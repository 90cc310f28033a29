#include "rescue/frames.h"

#include <algorithm>
#include <utility>

namespace {

// A silence this long (seconds) parts two recordings of a tape, not two
// parts of a block.
constexpr double kLongSilenceSeconds = 0.5;
// No block lasts longer than this (seconds): 257 bytes of 1 bits on a tape
// running 15 % slow take 2.4 s; two such blocks joined by a lost sync fit.
constexpr double kLongestFrameSeconds = 5.0;

void open_frame(FrameSplitter& splitter, const Period& period) {
    splitter.current = Frame{};
    splitter.current.synced_start = splitter.after_sync_run;
    if (splitter.after_sync_run) {
        splitter.current.span_start = splitter.last_syncs[0].start;
        splitter.current.sync_length =
            (splitter.last_syncs[0].length + splitter.last_syncs[1].length) * 0.5f;
    } else {
        splitter.current.span_start = period.start;
    }
    splitter.open = true;
    splitter.after_sync_run = false;
}

void close_frame(FrameSplitter& splitter, FrameEnd end, double span_end,
                 std::vector<Frame>& frames) {
    splitter.current.end = end;
    splitter.current.span_end = span_end;
    frames.push_back(std::move(splitter.current));
    splitter.current = Frame{};
    splitter.open = false;
}

void take_sync(FrameSplitter& splitter, const Period& period, std::vector<Frame>& frames) {
    splitter.last_syncs[0] = splitter.last_syncs[1];
    splitter.last_syncs[1] = period;
    ++splitter.sync_run;
    if (splitter.sync_run == 2) {
        if (splitter.open) {
            // The first sync period of the run went into the frame, as a
            // lone one would: it belongs to the separator.
            splitter.current.periods.pop_back();
            close_frame(splitter, FrameEnd::Sync, period.end, frames);
        }
        splitter.after_sync_run = true;
    } else if (splitter.sync_run == 1 && splitter.open) {
        splitter.current.periods.push_back(period);
    }
}

void take_other(FrameSplitter& splitter, const Period& period, std::vector<Frame>& frames) {
    splitter.sync_run = 0;
    if (period.kind == PeriodKind::Gap && period.end - period.start >= splitter.long_silence) {
        if (splitter.open) {
            close_frame(splitter, FrameEnd::Silence, period.start, frames);
        }
        splitter.after_sync_run = false;
        return;
    }
    if (!splitter.open) {
        open_frame(splitter, period);
    }
    splitter.current.periods.push_back(period);
    if (period.end - splitter.current.span_start > splitter.longest_frame) {
        close_frame(splitter, FrameEnd::Overflow, period.end, frames);
    }
}

} // namespace

void start_frames(FrameSplitter& splitter, std::uint32_t sample_rate) {
    splitter = FrameSplitter{};
    const double rate = sample_rate == 0 ? kTapeUnitsPerSecond : sample_rate;
    splitter.long_silence = kLongSilenceSeconds * rate;
    splitter.longest_frame = kLongestFrameSeconds * rate;
}

void split_frames(FrameSplitter& splitter, const Period* periods, std::size_t count,
                  std::vector<Frame>& frames) {
    for (std::size_t i = 0; i < count; ++i) {
        if (periods[i].kind == PeriodKind::Sync) {
            take_sync(splitter, periods[i], frames);
        } else {
            take_other(splitter, periods[i], frames);
        }
        splitter.last_end = periods[i].end;
    }
}

void finish_frames(FrameSplitter& splitter, std::vector<Frame>& frames, FrameEnd end) {
    if (splitter.open) {
        close_frame(splitter, end, splitter.last_end, frames);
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
