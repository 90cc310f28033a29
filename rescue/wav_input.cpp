/*
 * Turns a WAV recording into samples of one channel, or of a level taken per frame, as 8-bit or
 * 16-bit values. The format is worked out first, from the chunks when they can be used and from
 * fixed header offsets otherwise; a reader is then started on that format, and repeated reads
 * carry on from where its frame pass stands. The two read_samples overloads share the reader's raw
 * buffer and position, so a frame taken through one is not seen again by the other.
 */
#include "rescue/wav_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rescue/half_periods.h"

namespace rescue {

using common::ByteSource;
using common::fixed_offset_layout;
using common::fixed_offset_rate;
using common::frame_level;
using common::frame_levels;
using common::frame_size;
using common::layout_of_chunks;
using common::levels_are_bytes;
using common::read_frame_bytes;
using common::SampleCoding;
using common::start_frame_pass_at;
using common::walk_wav_chunks;
using common::WAV_FIXED_FIELDS_BYTES;
using common::WAV_FRAME_OFFSET;
using common::WAV_TAG_OFFSET;
using common::WavChunks;
using common::WavReading;

namespace {

constexpr std::int64_t PLAIN_DATA_OFFSET = 44; // where a plain header's data chunk starts
constexpr std::size_t RAW_CHUNK_BYTES = 256 * 1024;
constexpr int FULL_SCALE16 = 32767;

// Reads up to `max_frames` whole frames into `reader.raw`, a chunk at the
// most; the count read.
std::size_t read_frames(SampleReader& reader, std::size_t max_frames) {
    const auto frame = frame_size(reader.format.layout);
    // A frame larger than the chunk still gets read, one at a time, or the callers' loops would
    // stop as if the data had ended. With 6-byte frames a chunk holds 262144 / 6 = 43690 frames.
    const std::size_t frames =
        std::min(max_frames, std::max<std::size_t>(1, RAW_CHUNK_BYTES / frame));
    // The buffer only grows, so later reads reuse it; bytes past the frames just read are stale.
    if (reader.raw.size() < frames * frame) {
        reader.raw.resize(frames * frame);
    }
    return read_frame_bytes(reader.frames, reader.raw.data(), frames);
}

// `is_float` is format.is_float(), asked once per read: the sample loop then
// tests a flag that stays in a register instead of the layout's coding.
std::int16_t level16(const std::uint8_t* sample, const RecordingFormat& format, bool is_float) {
    if (is_float) {
        double value = 0;
        if (format.layout.coding == SampleCoding::Float32) {
            float single = 0;
            // Copied rather than cast, since a sample may lie at any alignment in the raw bytes.
            std::memcpy(&single, sample, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, sample, sizeof value);
        }
        // NaN is no level: it counts as silence.
        if (!(value == value)) {
            return 0;
        }
        // Values beyond full scale, infinities included, stop at the ends: -1.0 gives -32767,
        // never -32768, and 0.5 gives 16383.5, rounded to 16384.
        return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * FULL_SCALE16));
    }
    if (format.container_bytes == 1) {
        return static_cast<std::int16_t>((sample[0] - EIGHT_BIT_CENTRE) * EIGHT_BIT_STEP);
    }
    // The top two bytes of a little-endian signed sample.
    const int top = format.container_bytes - 1;
    // Wider samples lose their low bytes: the 24-bit bytes 56 34 12 (hex) give 0x1234, and 00 00
    // FF gives 0xFF00, which is -256.
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(sample[top] << 8 | sample[top - 1]));
}

} // namespace

RecordingStatus read_recording_format(ByteSource& bytes, std::int64_t file_size,
                                      RecordingFormat& format) {
    format = RecordingFormat{};
    std::uint8_t tag[4];
    if (bytes.read_at(WAV_TAG_OFFSET, tag, sizeof tag) != sizeof tag ||
        std::memcmp(tag, "WAVE", sizeof tag) != 0) {
        return RecordingStatus::NotWave;
    }
    const WavChunks chunks = walk_wav_chunks(bytes, file_size);
    WavReading reading =
        chunks.found ? layout_of_chunks(chunks, format.layout) : WavReading::FixedOffsets;
    // Reached without usable chunks or when layout_of_chunks itself asks for it. The header is
    // zeroed first, so fields beyond the end of a short file read as 0.
    if (reading == WavReading::FixedOffsets) {
        std::uint8_t header[WAV_FIXED_FIELDS_BYTES] = {};
        bytes.read_at(0, header, sizeof header);
        format.layout =
            fixed_offset_layout(fixed_offset_rate(header), header[WAV_FRAME_OFFSET], file_size);
        format.by_levels = true;
        format.container_bytes = static_cast<int>(frame_size(format.layout));
        // Whole frames between the plain data offset and the layout's start: 4-byte frames
        // starting at byte 52 give (52 - 44) / 4 = 2. The cast keeps the division signed.
        format.leading_frames = (format.layout.start - PLAIN_DATA_OFFSET) /
                                static_cast<std::int64_t>(frame_size(format.layout));
    } else if (reading == WavReading::Chunks) {
        format.channels = chunks.channels;
        format.container_bytes = chunks.block_align / chunks.channels;
        format.leading_frames = (format.layout.start - chunks.data_offset) / chunks.block_align;
    }
    // A rate of 0 times nothing: no tape signal can be found in it.
    if (reading == WavReading::Unsupported || format.layout.sample_rate == 0) {
        return RecordingStatus::UnsupportedFormat;
    }
    return RecordingStatus::Ok;
}

void start_sample_reader(SampleReader& reader, ByteSource& recording, const RecordingFormat& format,
                         int channel, std::int64_t first_frame) {
    reader.format = format;
    // A negative or too large channel selects the last one: -1 on a stereo recording gives channel
    // 1.
    reader.channel = channel < 0 || channel >= format.channels ? format.channels - 1 : channel;
    // Only the address is kept, so the recording must outlive the reader.
    reader.frames.source = &recording;
    reader.frames.layout = format.layout;
    start_frame_pass_at(reader.frames, first_frame);
}

std::size_t read_samples(SampleReader& reader, std::uint8_t* out, std::size_t max_frames) {
    const RecordingFormat& format = reader.format;
    const std::size_t frame = frame_size(format.layout);
    if (levels_are_bytes(format.layout)) {
        // Mono 8-bit: the file's bytes are the samples, read in place.
        return read_frame_bytes(reader.frames, out, max_frames);
    }
    std::size_t done = 0;
    while (done < max_frames) {
        const std::size_t got = read_frames(reader, max_frames - done);
        if (got == 0) {
            break;
        }
        if (format.by_levels) {
            frame_levels(format.layout, reader.raw.data(), got * frame, out + done);
        } else {
            // The channel number serves as a byte offset, which fits one-byte containers only: in
            // 8-bit stereo, frame 3 of channel 1 is raw[7].
            const auto offset = static_cast<std::size_t>(reader.channel);
            for (std::size_t i = 0; i < got; ++i) {
                out[done + i] = reader.raw[i * frame + offset];
            }
        }
        // Counted before the failure check, so frames that arrived ahead of a failed read are
        // still returned. A count below max_frames means the end or a failure, which frames.failed
        // tells apart.
        done += got;
        if (reader.frames.failed) {
            break;
        }
    }
    return done;
}

std::size_t read_samples(SampleReader& reader, std::int16_t* out, std::size_t max_frames) {
    const RecordingFormat& format = reader.format;
    const std::size_t frame = frame_size(format.layout);
    const auto offset = static_cast<std::size_t>(reader.channel * format.container_bytes);
    const bool is_float = format.is_float();
    std::size_t done = 0;
    while (done < max_frames) {
        const std::size_t got = read_frames(reader, max_frames - done);
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            // By levels, the whole frame gives one value and the channel's offset plays no part;
            // centring and scaling put it on the same scale as 8-bit samples in level16.
            out[done + i] = format.by_levels
                                ? static_cast<std::int16_t>(
                                      (frame_level(format.layout, reader.raw.data() + i * frame) -
                                       EIGHT_BIT_CENTRE) *
                                      EIGHT_BIT_STEP)
                                : level16(reader.raw.data() + i * frame + offset, format, is_float);
        }
        done += got;
        if (reader.frames.failed) {
            break;
        }
    }
    return done;
}

} // namespace rescue
