#pragma once

// The rescue decoder's view of a recording: where its frames lie (the WAV
// reading both programs share, common/wav_layout) and the samples of one
// channel at their full precision, read a chunk at a time and never held
// whole.
//
// A RIFF or RF64 WAVE file walked by its chunks gives PCM of 1 to 4 bytes or
// float of 4 or 8, any channel count, and any one channel can be read. A
// WAVE file whose chunks cannot be followed is read at the fixed offsets of
// the plain header, by the 0-255 level of each frame, as both other
// decoders read it. A file without "WAVE" at byte 8 is no recording.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "common/frame_reader.h"
#include "common/wav_layout.h"

namespace rescue {

enum class RecordingStatus { Ok, NotWave, UnsupportedFormat };

struct RecordingFormat {
    common::WavLayout layout; // the rate, the frame size and where the frames lie
    int channels = 1;
    int container_bytes = 1; // bytes of one channel's sample
    bool by_levels = false;  // the fixed-offset reading: each frame's 0-255 level
    // Frames of the data before the first one read (the frames start at
    // byte 48 at the earliest), so that times count from the data's start.
    std::int64_t leading_frames = 0;
    std::int64_t frames() const { return common::frame_count(layout); }
    bool is_float() const {
        return layout.coding == common::SampleCoding::Float32 ||
               layout.coding == common::SampleCoding::Float64;
    }
    // 8-bit samples keep their own bytes: the decoder's fast path.
    bool is_8bit() const { return by_levels || (!is_float() && container_bytes == 1); }
    // Bits of resolution of the samples as the decoder takes them.
    int sample_bits() const { return is_8bit() ? 8 : 16; }
};

// Reads the format of a recording of `file_size` bytes: a file or memory.
RecordingStatus read_recording_format(common::ByteSource& recording, std::int64_t file_size,
                                      RecordingFormat& format);

// Reads whole frames from the current position and keeps one channel's
// sample of each. The 8-bit form stores the unsigned level as it stands;
// the 16-bit form a signed level, full scale 32767 (8-bit samples become
// (byte - 128) * 256, wider ones keep their top 16 bits, floats are clamped
// to [-1, 1], NaN is 0). Returns the frames read; fewer than asked only at
// the end of the data or on a read error.
struct SampleReader {
    RecordingFormat format;
    int channel = 0; // the channel kept, 0 for the first
    // The frames read from the caller's source, alive while it is read
    // (common/frame_reader); frames.failed: a read error ended the data early.
    common::FrameReader frames;
    std::vector<std::uint8_t> raw; // frames as read, before the channel is kept
};

// Starts reading at frame `first_frame`, keeping `channel` (-1 for the last).
void start_sample_reader(SampleReader& reader, common::ByteSource& recording,
                         const RecordingFormat& format, int channel = -1,
                         std::int64_t first_frame = 0);
std::size_t read_samples(SampleReader& reader, std::uint8_t* out, std::size_t max_frames);
std::size_t read_samples(SampleReader& reader, std::int16_t* out, std::size_t max_frames);

} // namespace rescue
