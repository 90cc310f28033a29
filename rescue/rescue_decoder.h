#pragma once

// The rescue decoder, streaming: samples in, checked blocks out, in tape
// order. It holds the state of each stage and a window of the recent samples
// (the frame under way, at most a few seconds), never the whole recording.
//
//   samples -> half-periods -> periods -> frames -> blocks (+ retries)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rescue/blocks.h"
#include "rescue/retries.h"

struct RescueDecoder {
    std::uint32_t sample_rate = 0;
    int sample_bits = 16;
    bool eight_bit = false; // samples are kept as the recording's bytes
    bool retries = true;

    FrontEnd front;
    Timing timing;
    FrameSplitter splitter;

    // Reused from chunk to chunk.
    std::vector<HalfPeriod> halves;
    std::vector<Period> periods;
    std::vector<Frame> frames;

    // The window: samples from recording position window_start on, the
    // first window_used of the buffer in use.
    std::vector<std::uint8_t> window8;
    std::vector<std::int16_t> window16;
    std::int64_t window_start = 0;
    std::size_t window_used = 0;
    std::int64_t keep_from = 0; // nothing before this is needed again

    // Blocks decided, in tape order, for the caller to take.
    std::vector<BlockResult> blocks;
};

// Prepares a decoder for a recording of `sample_rate` samples per second
// with `sample_bits` of resolution; `eight_bit` when the samples come as
// unsigned bytes. The first samples it is given stand at recording position
// `first_position`. A decoder may be started again for another stretch or
// recording; it keeps its buffers' room.
void start_rescue(RescueDecoder& decoder, std::uint32_t sample_rate, int sample_bits,
                  bool eight_bit, std::int64_t first_position = 0);

// Room for `count` samples at the end of the window, to be filled by the
// caller (the file reader reads straight into it) and then decoded with
// rescue_filled. Only the form that matches `eight_bit` may be used.
std::uint8_t* rescue_room8(RescueDecoder& decoder, std::size_t count);
std::int16_t* rescue_room16(RescueDecoder& decoder, std::size_t count);
void rescue_filled(RescueDecoder& decoder, std::size_t count);

// Decodes samples held by the caller (tests, the fuzz target).
void rescue_samples(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count);
void rescue_samples(RescueDecoder& decoder, const std::int16_t* samples, std::size_t count);

// At the end of the recording: decides what is still open.
void finish_rescue(RescueDecoder& decoder);
