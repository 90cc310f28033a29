/*
 * Walks a recording's frames up to the end of its layout, as one level per frame or as raw whole
 * frames. Starting a pass sets `position` and `left`; both readers advance that pair, so each goes
 * on where the other stopped. A new reader counts as drained, so a pass must be started first.
 */
#include "common/frame_reader.h"

#include <algorithm>

namespace common {

void start_frame_pass(FrameReader& reader) {
    start_frame_pass_at(reader, 0);
}

void start_frame_pass_at(FrameReader& reader, std::int64_t first_frame) {
    const std::int64_t frames =
        std::clamp<std::int64_t>(first_frame, 0, frame_count(reader.layout));
    reader.position =
        reader.layout.start + frames * static_cast<std::int64_t>(frame_size(reader.layout));
    reader.left = std::max<std::int64_t>(0, reader.layout.end - reader.position);
    reader.drained = reader.source == nullptr;
    reader.failed = false;
}

void end_frame_pass(FrameReader& reader) {
    // Both are set because read_frame_bytes stops on `left` alone, without looking at `drained`.
    reader.left = 0;
    reader.drained = true;
}

std::span<const std::uint8_t> read_level_chunk(FrameReader& reader) {
    if (reader.drained) {
        return {};
    }
    const bool direct = levels_are_bytes(reader.layout);
    const std::size_t frame = frame_size(reader.layout);
    // Rounded down so that no frame is split between chunks: 10 bytes of room with 4-byte frames
    // read 8. The room must hold at least one frame, or `position` never moves.
    const std::size_t size = direct ? reader.chunk_bytes : reader.chunk_bytes / frame * frame;
    const std::size_t wanted = static_cast<std::uint64_t>(reader.left) < size
                                   ? static_cast<std::size_t>(reader.left)
                                   : size;
    const std::span<const std::uint8_t> bytes =
        wanted == 0 ? std::span<const std::uint8_t>()
                    : reader.source->view_at(reader.position, wanted, reader.raw);
    reader.position += static_cast<std::int64_t>(bytes.size());
    reader.left -= static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < wanted) {
        reader.failed = true;
    }
    if (bytes.size() < wanted || reader.left == 0) {
        reader.drained = true;
    }
    if (direct) {
        return bytes;
    }
    return {reader.levels, frame_levels(reader.layout, bytes.data(), bytes.size(), reader.levels)};
}

std::size_t read_frame_bytes(FrameReader& reader, std::uint8_t* out, std::size_t max_frames) {
    const std::size_t frame = frame_size(reader.layout);
    // The division drops an incomplete last frame: 11 bytes left with 4-byte frames give 2.
    const std::size_t frames =
        std::min<std::uint64_t>(max_frames, static_cast<std::uint64_t>(reader.left) / frame);
    if (frames == 0 || reader.source == nullptr) {
        return 0;
    }
    const std::size_t got = reader.source->read_at(reader.position, out, frames * frame);
    // After a short read only whole frames count: 10 bytes got of 12 move `position` by 8.
    const std::size_t whole = got / frame;
    reader.position += static_cast<std::int64_t>(whole * frame);
    reader.left -= static_cast<std::int64_t>(whole * frame);
    if (got < frames * frame) {
        reader.failed = true;
        reader.drained = true;
    }
    return whole;
}

} // namespace common
