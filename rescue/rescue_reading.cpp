// The rescue's reading of one recording: its channel chosen, and a long
// recording cut into segments that several threads decode at once, with the
// same blocks, in the same order, as one reader from the start would give.

#include "rescue/rescue_reading.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>

#include "common/byte_source.h"
#include "common/file_io.h"
#include "rescue/parallel.h"
#include "rescue/rescue_decoder.h"

namespace rescue {

using common::ByteSource;
using common::FileSlot;
using common::SharedFileSource;

namespace {

constexpr std::size_t CHUNK_FRAMES = 64 * 1024;
// The channel of a multi-channel recording is chosen on this much of it.
constexpr double CHANNEL_PROBE_SECONDS = 30;
// A long recording is decoded in segments of at least this length, several
// at once.
// Each reader starts this much before its segment, so that it has seen a
// whole frame and a sync run, and follows the levels and lengths exactly as
// a reading from the start would, by the time its segment begins: it then
// decides the same blocks. (A frame lasts 5 s at most.)
constexpr double SEGMENT_SECONDS = 120;
constexpr double LONGEST_SEGMENT_SECONDS = 1800;
constexpr double LEAD_IN_SECONDS = 6;
constexpr unsigned MOST_READERS = 8;

// The periods of a channel that the tape signal would give: clear bits and
// sync periods. Noise or silence gives few.
std::size_t signal_periods(ByteSource& recording, const RecordingFormat& format, int channel) {
    SampleReader reader;
    start_sample_reader(reader, recording, format, channel);
    FrontEnd front;
    start_front_end(front, format.layout.sample_rate, format.sample_bits(), FrontEndSettings{});
    Timing timing;
    start_timing(timing, TimingSettings{});
    std::vector<std::int16_t> samples(CHUNK_FRAMES);
    std::vector<HalfPeriod> halves;
    std::vector<Period> periods;
    std::size_t count = 0;
    auto left = static_cast<std::size_t>(CHANNEL_PROBE_SECONDS * format.layout.sample_rate);
    while (left > 0) {
        const std::size_t got =
            read_samples(reader, samples.data(), std::min(left, samples.size()));
        if (got == 0) {
            break;
        }
        left -= got;
        halves.clear();
        scan_samples(front, samples.data(), got, halves);
        if (got < samples.size()) {
            flush_front_end(front, false, halves);
        }
        periods.clear();
        push_half_periods(timing, halves.data(), halves.size(), periods);
        count += static_cast<std::size_t>(
            std::count_if(periods.begin(), periods.end(), [](const Period& p) {
                return is_bit(p.kind) || p.kind == PeriodKind::Sync;
            }));
    }
    return count;
}

// The channel that carries the tape: the one with the most signal, the last
// one when they tie (both channels of a Hector recording carry it).
int choose_channel(ByteSource& recording, const RecordingFormat& format) {
    int best = format.channels - 1;
    std::size_t best_count = 0;
    for (int channel = format.channels - 1; channel >= 0 && format.channels > 1; --channel) {
        const std::size_t count = signal_periods(recording, format, channel);
        if (count > best_count) {
            best = channel;
            best_count = count;
        }
    }
    return best;
}

// Feeds the decoder from the reader and hands every block decided to
// `take`, until the data end, `take` returns false or the decoder has read
// up to `stop_at`; the decoder is finished only at the data end.
void feed_decoder(SampleReader& reader, RescueDecoder& decoder,
                  const std::function<bool(const BlockResult&)>& take,
                  double stop_at = std::numeric_limits<double>::infinity()) {
    while (static_cast<double>(decoder.front.position) < stop_at) {
        const std::size_t got =
            decoder.eight_bit
                ? read_samples(reader, rescue_window_for8(decoder, CHUNK_FRAMES), CHUNK_FRAMES)
                : read_samples(reader, rescue_window_for16(decoder, CHUNK_FRAMES), CHUNK_FRAMES);
        if (got == 0) {
            finish_rescue(decoder);
        } else {
            rescue_samples_added(decoder, got);
        }
        for (const BlockResult& block : decoder.blocks) {
            if (!take(block)) {
                return;
            }
        }
        decoder.blocks.clear();
        if (got == 0) {
            return;
        }
    }
}

// One segment of a long recording: the blocks that start in
// [owned_begin, owned_end), read from `first` on.
struct Segment {
    std::int64_t first = 0;
    std::int64_t owned_begin = 0;
    std::int64_t owned_end = 0;
    std::vector<BlockResult> blocks;
    bool read_failed = false;   // a read came short: the file shrank, or the disk failed
    bool out_of_memory = false; // its reader could not have the memory it needed
};

void decode_segment(std::FILE* file, const RescueReading& reading, Segment& segment,
                    RescueDecoder& decoder) {
    // Each segment reads by offsets of its own from the one open file.
    SharedFileSource recording(file);
    SampleReader reader;
    start_sample_reader(reader, recording, reading.format, reading.channel, segment.first);
    const RecordingFormat& format = reading.format;
    start_rescue(decoder, format.layout.sample_rate, format.sample_bits(), format.is_8bit(),
                 segment.first);
    // Past the segment's end by the longest a block is held, every block it
    // owns has been handed on.
    const double give_up =
        static_cast<double>(segment.owned_end) + LONGEST_HOLD_SECONDS * format.layout.sample_rate;
    feed_decoder(
        reader, decoder,
        [&](const BlockResult& block) {
            if (block.start >= static_cast<double>(segment.owned_end)) {
                return false;
            }
            if (block.start >= static_cast<double>(segment.owned_begin)) {
                segment.blocks.push_back(block);
            }
            return true;
        },
        give_up);
    segment.read_failed = reader.frames.failed;
}

enum class SegmentedReading { NotSegmented, Done, ReadFailed };

// Decodes a long recording in segments, several at once, and hands their
// blocks on in tape order as soon as the segments before them are done. The
// calling thread hands them on, and decodes segments itself when it would
// otherwise wait. A segment whose reading failed ends the whole reading
// there: a recording is never given with a part missing. Memory that a
// reader cannot have is thrown again as std::bad_alloc on the calling
// thread, once every reader has stopped.
SegmentedReading decode_in_segments(std::FILE* file, const RescueReading& reading,
                                    const std::function<void(const BlockResult&)>& on_block,
                                    unsigned readers) {
    const RecordingFormat& format = reading.format;
    const std::uint32_t rate = format.layout.sample_rate;
    const std::int64_t frames = format.frames();
    // Segments start on a level window of the front end, so their readers
    // follow the levels in step with a reading from the start.
    FrontEnd front;
    start_front_end(front, rate, format.sample_bits(), FrontEndSettings{});
    const std::int64_t step = static_cast<std::int64_t>(front.window_blocks) * BLOCK_SAMPLES;
    const auto aligned = [step](double seconds_frames) {
        return std::max<std::int64_t>(step,
                                      static_cast<std::int64_t>(seconds_frames) / step * step);
    };
    // Two segments for each reader at least, each as long as that allows:
    // every segment is read from a lead-in and past its end. Each segment
    // is that share of what is left after the ones before it, so they grow
    // shorter towards the end: the readers, taking them in turn, end close
    // together, however their speeds differ.
    const double seconds = static_cast<double>(frames) / rate;
    const auto segment_length = [&](double left_seconds) {
        return aligned(
            std::clamp(left_seconds / (2.0 * readers), SEGMENT_SECONDS, LONGEST_SEGMENT_SECONDS) *
            rate);
    };
    const std::int64_t lead_in = aligned(LEAD_IN_SECONDS * rate);
    if (readers < 2 || frames < 2 * segment_length(seconds)) {
        return SegmentedReading::NotSegmented;
    }
    std::vector<Segment> segments;
    for (std::int64_t begin = 0; begin < frames;) {
        const std::int64_t left = frames - begin;
        std::int64_t length = segment_length(static_cast<double>(left) / rate);
        if (left - length < length / 2) {
            // No short last segment: its lead-in and run-out would cost more
            // than it saves.
            length = left;
        }
        Segment segment;
        segment.owned_begin = begin;
        segment.owned_end = begin + length;
        segment.first = std::max<std::int64_t>(0, begin - lead_in);
        segments.push_back(std::move(segment));
        begin += length;
    }
    const std::size_t count = segments.size();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i) {
        done[i].store(false);
    }
    // One decoder per reader, kept from segment to segment with its buffers.
    std::vector<RescueDecoder> decoders(readers);
    const auto decode_next_segment = [&](RescueDecoder& decoder) {
        if (stop.load()) {
            return false;
        }
        const std::size_t i = next.fetch_add(1);
        if (i >= count) {
            return false;
        }
        try {
            decode_segment(file, reading, segments[i], decoder);
        } catch (const std::bad_alloc&) {
            segments[i].out_of_memory = true;
        }
        done[i].store(true, std::memory_order_release);
        return true;
    };
    Segment* failed = nullptr;
    run_together(readers, [&](std::size_t reader) {
        if (reader != 0) {
            while (decode_next_segment(decoders[reader])) {
            }
            return;
        }
        try {
            for (std::size_t emitted = 0; emitted < count && failed == nullptr;) {
                if (!done[emitted].load(std::memory_order_acquire)) {
                    if (!decode_next_segment(decoders[0])) {
                        pause_briefly();
                    }
                    continue;
                }
                Segment& segment = segments[emitted];
                if (segment.read_failed || segment.out_of_memory) {
                    failed = &segment;
                    break;
                }
                for (const BlockResult& block : segment.blocks) {
                    on_block(block);
                }
                segment.blocks = {};
                ++emitted;
            }
        } catch (...) {
            stop.store(true);
            throw;
        }
        stop.store(true);
    });
    if (failed != nullptr && failed->out_of_memory) {
        throw std::bad_alloc();
    }
    return failed != nullptr ? SegmentedReading::ReadFailed : SegmentedReading::Done;
}

} // namespace

bool decode_open_recording(std::FILE* file, RescueReading& reading,
                           const std::function<void(const BlockResult&)>& on_block,
                           unsigned readers) {
    SharedFileSource recording(file);
    const std::int64_t size = recording.size();
    if (size < 0) {
        reading.read_failed = true;
        return false;
    }
    reading.status = read_recording_format(recording, size, reading.format);
    if (reading.status != RecordingStatus::Ok) {
        return false;
    }
    const RecordingFormat& format = reading.format;
    reading.channel = choose_channel(recording, format);
    if (readers == 0) {
        readers = std::min(processor_count(), MOST_READERS);
    }
    switch (decode_in_segments(file, reading, on_block, readers)) {
    case SegmentedReading::Done:
        return true;
    case SegmentedReading::ReadFailed:
        reading.read_failed = true;
        return false;
    case SegmentedReading::NotSegmented:
        break;
    }
    SampleReader reader;
    start_sample_reader(reader, recording, format, reading.channel);
    RescueDecoder decoder;
    start_rescue(decoder, format.layout.sample_rate, format.sample_bits(), format.is_8bit());
    feed_decoder(reader, decoder, [&](const BlockResult& block) {
        on_block(block);
        return true;
    });
    reading.read_failed = reader.frames.failed;
    return !reader.frames.failed;
}

bool decode_recording(const std::string& path, RescueReading& reading,
                      const std::function<void(const BlockResult&)>& on_block, unsigned readers) {
    FileSlot file;
    reading = RescueReading{};
    if (!file.open(path, "rb")) {
        return false;
    }
    reading.opened = true;
    return decode_open_recording(file.get(), reading, on_block, readers);
}

} // namespace rescue
