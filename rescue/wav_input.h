#pragma once

// The rescue decoder's view of a recording: the layout of its WAV chunks and
// the samples of one channel, read a chunk at a time and never held whole.
//
// Layouts read: PCM with 1 to 4 bytes per sample, IEEE float with 4 or 8,
// plain or WAVE_FORMAT_EXTENSIBLE, any channel count, RIFF or RF64. The
// channel kept is the last one of each frame, as both other decoders do: a
// Hector tape carries the same signal on both channels, and mixing them would
// cancel it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum class WavLayoutStatus { Ok, NotWave, UnsupportedFormat };

struct WavLayout {
    std::uint32_t sample_rate = 0;
    int channels = 0;
    int container_bytes = 0; // bytes of one sample of one channel
    bool is_float = false;
    std::int64_t data_offset = 0; // first byte of the first frame
    std::int64_t data_end = 0;    // one past the last byte of whole frames
    int frame_bytes() const { return channels * container_bytes; }
    // 8-bit files keep their own bytes as samples: the decoder's fast path.
    bool is_8bit() const { return !is_float && container_bytes == 1; }
};

// Walks the chunks of the file and fills `layout`; the file position is left
// anywhere. `file_size` bounds every size field the file states.
WavLayoutStatus read_wav_layout(std::FILE* file, std::int64_t file_size, WavLayout& layout);

// Reads whole frames from the current position and keeps one channel's
// sample of each (the last one unless told otherwise). The 8-bit form stores the unsigned byte as
// it stands; the 16-bit form stores a signed level, full scale 32767 (8-bit samples are moved to it
// by (byte - 128) * 256, wider ones keep their top 16 bits, floats are clamped to [-1, 1]). Returns
// the frames read; fewer than asked only at the end of the data or on a read error.
struct SampleReader {
    std::FILE* file = nullptr;
    WavLayout layout;
    int channel = 0;                // the channel kept, 0 for the first
    std::int64_t position = 0;      // byte offset of the next frame
    bool failed = false;            // a read error ended the data early
    std::vector<unsigned char> raw; // frames as read, before the channel is kept
};

// Starts reading at frame `first_frame` of the data, keeping `channel` (-1
// for the last).
bool start_sample_reader(SampleReader& reader, std::FILE* file, const WavLayout& layout,
                         int channel = -1, std::int64_t first_frame = 0);
std::size_t read_samples(SampleReader& reader, std::uint8_t* out, std::size_t max_frames);
std::size_t read_samples(SampleReader& reader, std::int16_t* out, std::size_t max_frames);
