#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_source.h"
#include "common/wav_layout.h"

namespace common {

// A recording's frames read in chunks: each chunk handed on as one level per
// frame (common/wav_layout.h), 8-bit mono bytes as they are, seen in place
// when the source can show them there, wider frames turned into their levels
// first; or whole frames as they are, into the caller's room. The scanners
// of both programs and the rescue's sample reader read their recordings
// through it, a pass at a time.
struct FrameReader {
    ByteSource* source = nullptr;
    WavLayout layout;
    std::int64_t position = 0; // the byte that the pass reads next
    std::int64_t left = 0;     // bytes of the frames not read yet in this pass
    bool drained = true;       // the frames have given all they had (or a read came short)
    bool failed = false;       // a read came short: the data end there, early
    // The caller's buffers, left uncleared: `raw`, room for `chunk_bytes`
    // bytes read (unused where the source views its bytes in place), and
    // `levels`, room for the levels of one chunk of frames wider than a byte
    // (chunk_bytes / frame_size of them; unused for 8-bit mono).
    std::uint8_t* raw = nullptr;
    std::uint8_t* levels = nullptr;
    std::size_t chunk_bytes = 0;
};

// Starts a pass over the frames of reader.layout in reader.source, from the
// first, or from frame `first_frame` (kept within the frames).
void start_frame_pass(FrameReader& reader);
void start_frame_pass_at(FrameReader& reader, std::int64_t first_frame);

// Ends the pass: no more chunks until the next start.
void end_frame_pass(FrameReader& reader);

// The levels of the next chunk of whole frames, at most chunk_bytes of the
// data; none once the frames have ended. A read that comes short (the file
// cut, a failing disk) ends the frames there, as their end does; an
// incomplete last frame gives no level.
std::span<const std::uint8_t> read_level_chunk(FrameReader& reader);

// Reads the bytes of up to `max_frames` whole frames as they are, from where
// the pass stands, into `out` (room for max_frames frames), and returns the
// frames read: fewer than asked only at the end of the frames, or when a
// read comes short (`failed` then set; the bytes of a part frame are left
// out).
std::size_t read_frame_bytes(FrameReader& reader, std::uint8_t* out, std::size_t max_frames);

} // namespace common
