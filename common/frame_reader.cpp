#include "common/frame_reader.h"

#include <algorithm>

void start_frame_pass(FrameReader& reader) {
    reader.position = reader.layout.start;
    reader.left = std::max<std::int64_t>(0, reader.layout.end - reader.layout.start);
    reader.drained = reader.source == nullptr;
}

void end_frame_pass(FrameReader& reader) {
    reader.left = 0;
    reader.drained = true;
}

std::span<const std::uint8_t> read_level_chunk(FrameReader& reader) {
    if (reader.drained) {
        return {};
    }
    const bool direct = levels_are_bytes(reader.layout);
    const std::size_t frame = frame_size(reader.layout);
    const std::size_t size = direct ? reader.chunk_bytes : reader.chunk_bytes / frame * frame;
    const std::size_t wanted = static_cast<std::uint64_t>(reader.left) < size
                                   ? static_cast<std::size_t>(reader.left)
                                   : size;
    const std::span<const std::uint8_t> bytes =
        wanted == 0 ? std::span<const std::uint8_t>()
                    : reader.source->view_at(reader.position, wanted, reader.raw);
    reader.position += static_cast<std::int64_t>(bytes.size());
    reader.left -= static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < wanted || reader.left == 0) {
        reader.drained = true;
    }
    if (direct) {
        return bytes;
    }
    return {reader.levels, frame_levels(reader.layout, bytes.data(), bytes.size(), reader.levels)};
}
