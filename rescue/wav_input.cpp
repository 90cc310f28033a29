#include "rescue/wav_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/file_io.h"

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFFu; // streamed files, RF64
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kFmtBytes = 16;
constexpr std::size_t kExtensibleFmtBytes = 26;
constexpr std::size_t kSubFormatOffset = 24;
constexpr std::size_t kDs64DataSizeOffset = 8;
constexpr std::size_t kDs64Bytes = 16;
constexpr std::size_t kRawChunkBytes = 256 * 1024;
constexpr int kFullScale16 = 32767;
constexpr int kEightBitCentre = 128;

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

bool read_at(std::FILE* file, std::int64_t offset, unsigned char* out, std::size_t count) {
    return seek_to(file, offset, SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
}

// The fields of "fmt " this decoder uses; false for a layout it cannot read.
bool parse_fmt(const unsigned char* payload, std::size_t size, WavLayout& layout) {
    std::uint16_t tag = le16(payload);
    if (tag == kFormatExtensible && size >= kExtensibleFmtBytes) {
        tag = le16(payload + kSubFormatOffset);
    }
    const int channels = le16(payload + 2);
    const std::uint32_t rate = le32(payload + 4);
    const int block_align = le16(payload + 12);
    // A zero channel count or rate, or frames that do not split evenly into
    // channels, describe no signal this decoder can follow.
    if (channels == 0 || rate == 0 || block_align == 0 || block_align % channels != 0) {
        return false;
    }
    const int container = block_align / channels;
    const bool pcm = tag == kFormatPcm && container >= 1 && container <= 4;
    const bool is_float = tag == kFormatFloat && (container == 4 || container == 8);
    if (!pcm && !is_float) {
        return false;
    }
    layout.sample_rate = rate;
    layout.channels = channels;
    layout.container_bytes = container;
    layout.is_float = is_float;
    return true;
}

} // namespace

WavLayoutStatus read_wav_layout(std::FILE* file, std::int64_t file_size, WavLayout& layout) {
    unsigned char head[kRiffHeaderBytes];
    if (file_size < static_cast<std::int64_t>(kRiffHeaderBytes) ||
        !read_at(file, 0, head, sizeof head)) {
        return WavLayoutStatus::NotWave;
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((std::memcmp(head, "RIFF", 4) != 0 && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return WavLayoutStatus::NotWave;
    }
    bool have_fmt = false;
    bool fmt_readable = false;
    std::uint64_t ds64_data_size = 0;
    std::int64_t offset = kRiffHeaderBytes;
    // Each step moves forward by at least a chunk header, so the walk ends.
    while (file_size - offset >= static_cast<std::int64_t>(kChunkHeaderBytes)) {
        unsigned char chunk[kChunkHeaderBytes];
        if (!read_at(file, offset, chunk, sizeof chunk)) {
            break;
        }
        const std::uint32_t size = le32(chunk + 4);
        const std::int64_t payload = offset + static_cast<std::int64_t>(kChunkHeaderBytes);
        const std::int64_t room = file_size - payload;
        if (std::memcmp(chunk, "data", 4) == 0 && have_fmt) {
            if (!fmt_readable) {
                return WavLayoutStatus::UnsupportedFormat;
            }
            std::uint64_t data_size = size;
            if (size == kSizeUnknown && rf64 && ds64_data_size != 0) {
                data_size = ds64_data_size;
            }
            // A size of 0 or "unknown" (a streamed file), or one past the end
            // of the file, means the data run to the end of the file.
            if (data_size == 0 || data_size == kSizeUnknown ||
                data_size > static_cast<std::uint64_t>(room)) {
                data_size = static_cast<std::uint64_t>(room);
            }
            const auto frame = static_cast<std::uint64_t>(layout.frame_bytes());
            layout.data_offset = payload;
            layout.data_end = payload + static_cast<std::int64_t>(data_size / frame * frame);
            return WavLayoutStatus::Ok;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_fmt) {
            // A "fmt " cut by the end of the file is no layout at all.
            if (size < kFmtBytes || size > room) {
                return WavLayoutStatus::NotWave;
            }
            unsigned char fmt[kExtensibleFmtBytes] = {};
            const std::size_t wanted = std::min<std::size_t>(size, sizeof fmt);
            if (!read_at(file, payload, fmt, wanted)) {
                return WavLayoutStatus::NotWave;
            }
            have_fmt = true;
            fmt_readable = parse_fmt(fmt, wanted, layout);
        } else if (std::memcmp(chunk, "ds64", 4) == 0 && size >= kDs64Bytes && size <= room) {
            unsigned char ds64[kDs64Bytes];
            if (read_at(file, payload, ds64, sizeof ds64)) {
                ds64_data_size = le64(ds64 + kDs64DataSizeOffset);
            }
        }
        // A size that runs past the end of the file ends the walk: no chunk
        // can follow it.
        const std::int64_t next = payload + static_cast<std::int64_t>(size) + (size & 1u);
        if (next > file_size) {
            break;
        }
        offset = next;
    }
    return have_fmt && !fmt_readable ? WavLayoutStatus::UnsupportedFormat
                                     : WavLayoutStatus::NotWave;
}

bool start_sample_reader(SampleReader& reader, std::FILE* file, const WavLayout& layout,
                         int channel, std::int64_t first_frame) {
    reader.file = file;
    reader.layout = layout;
    reader.channel = channel < 0 || channel >= layout.channels ? layout.channels - 1 : channel;
    const std::int64_t frames = (layout.data_end - layout.data_offset) / layout.frame_bytes();
    reader.position = layout.data_offset +
                      std::clamp<std::int64_t>(first_frame, 0, frames) * layout.frame_bytes();
    reader.failed = false;
    return seek_to(file, reader.position, SEEK_SET) == 0;
}

namespace {

// Reads up to `max_frames` whole frames into `raw`; the count read.
std::size_t read_frames(SampleReader& reader, std::size_t max_frames) {
    std::vector<unsigned char>& raw = reader.raw;
    const auto frame = static_cast<std::size_t>(reader.layout.frame_bytes());
    const auto left = static_cast<std::uint64_t>(reader.layout.data_end - reader.position);
    std::size_t frames = std::min<std::uint64_t>(max_frames, left / frame);
    frames = std::min(frames, std::max<std::size_t>(1, kRawChunkBytes / frame));
    raw.resize(frames * frame);
    const std::size_t got = frames == 0 ? 0 : std::fread(raw.data(), 1, raw.size(), reader.file);
    if (got < raw.size()) {
        reader.failed = frames != 0;
    }
    reader.position += static_cast<std::int64_t>(got / frame * frame);
    return got / frame;
}

std::int16_t to_level16(const unsigned char* sample, const WavLayout& layout) {
    if (layout.is_float) {
        double value = 0;
        if (layout.container_bytes == 4) {
            float single = 0;
            std::memcpy(&single, sample, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, sample, sizeof value);
        }
        // NaN is no level: it counts as silence.
        if (!(value == value)) {
            return 0;
        }
        value = std::clamp(value, -1.0, 1.0);
        return static_cast<std::int16_t>(std::lround(value * kFullScale16));
    }
    if (layout.container_bytes == 1) {
        return static_cast<std::int16_t>((sample[0] - kEightBitCentre) * 256);
    }
    // The top two bytes of a little-endian signed sample.
    const int top = layout.container_bytes - 1;
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(sample[top] << 8 | sample[top - 1]));
}

} // namespace

std::size_t read_samples(SampleReader& reader, std::uint8_t* out, std::size_t max_frames) {
    const WavLayout& layout = reader.layout;
    std::size_t done = 0;
    while (done < max_frames) {
        if (layout.channels == 1) {
            // Mono 8-bit: the file's bytes are the samples, read in place.
            const auto left = static_cast<std::uint64_t>(layout.data_end - reader.position);
            const std::size_t wanted = std::min<std::uint64_t>(max_frames - done, left);
            if (wanted == 0) {
                break;
            }
            const std::size_t got = std::fread(out + done, 1, wanted, reader.file);
            reader.position += static_cast<std::int64_t>(got);
            done += got;
            if (got < wanted) {
                reader.failed = true;
                break;
            }
            continue;
        }
        const std::size_t got = read_frames(reader, max_frames - done);
        if (got == 0) {
            break;
        }
        const auto frame = static_cast<std::size_t>(layout.frame_bytes());
        const auto channel = static_cast<std::size_t>(reader.channel);
        for (std::size_t i = 0; i < got; ++i) {
            out[done + i] = reader.raw[i * frame + channel];
        }
        done += got;
        if (reader.failed) {
            break;
        }
    }
    return done;
}

std::size_t read_samples(SampleReader& reader, std::int16_t* out, std::size_t max_frames) {
    const WavLayout& layout = reader.layout;
    const auto frame = static_cast<std::size_t>(layout.frame_bytes());
    const auto channel = static_cast<std::size_t>(reader.channel * layout.container_bytes);
    std::size_t done = 0;
    while (done < max_frames) {
        const std::size_t got = read_frames(reader, max_frames - done);
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            out[done + i] = to_level16(reader.raw.data() + i * frame + channel, layout);
        }
        done += got;
        if (reader.failed) {
            break;
        }
    }
    return done;
}
