#pragma once

// The rescue decoder, streaming: samples in, checked blocks out, in tape
// order. It holds the state of each stage and a window of the recent samples
// (the frame under way, at most a few seconds), never the whole recording.
//
//   samples -> half-periods -> periods -> frames -> blocks (+ retries)
//           -> held a few seconds: echoes and split blocks -> the caller
//
// A block is handed on only once the signal a few seconds past it has been
// seen: print-through puts a faint copy of the tape one turn of tape away
// (1.4 to 3.3 s on a cassette), before and after, and a block far fainter
// than the signal around it, or a faint copy of a block just read, is such a
// copy ("echo probable"), never OK and never part of the tape's numbering.
// The wait also joins the pieces of a block that damage split into two
// entries, so that it is counted, numbered and written once.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "rescue/blocks.h"
#include "rescue/retries.h"

namespace rescue {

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
    std::vector<HalfPeriod> stretch_halves; // the front end's output for one stretch
    std::vector<Frame> frames;

    // The window: samples from recording position window_start on, the
    // first window_used of the buffer in use.
    std::vector<std::uint8_t> window8;
    std::vector<std::int16_t> window16;
    std::int64_t window_start = 0;
    std::size_t window_used = 0;
    std::int64_t keep_from = 0; // nothing before this is needed again

    // The loudest swing of the signal in each stretch of LEVEL_STEP_SAMPLES,
    // over the last few seconds (a ring), for telling echoes.
    std::vector<std::uint16_t> levels;
    std::int64_t levels_first = 0; // the first stretch the ring holds
    std::int64_t levels_next = 0;  // one past the last stretch written
    std::size_t level_slot = 0;    // where the last stretch lies in the ring

    // The frames of a damaged stretch under way, and their first reading's
    // blocks, read again together once it ends.
    std::vector<Frame> group;
    std::vector<BlockResult> group_blocks;
    // A block that the stretch read last found cut by its end, left to the
    // next stretch to read whole; its entry should that one not find it.
    std::vector<BlockResult> left_over;
    double decided_until = 0; // where the last block decided ended
    // A reading that begins inside the recording (a segment's reader) begins
    // in the middle of a frame: where that frame starts, -1 until it is seen.
    bool started_inside = false;
    double cut_frame_start = -1;

    // Blocks decided and waiting for the signal after them; and the last
    // blocks handed on, for the faint copies that follow them.
    std::deque<BlockResult> held;
    std::deque<BlockResult> recent;

    // Blocks decided, in tape order, for the caller to take.
    std::vector<BlockResult> blocks;
};

// The samples of one step of the level ring.
constexpr std::int64_t LEVEL_STEP_SAMPLES = 1024;
// A block is handed on at most this long after it starts (seconds): it
// lasts 2.4 s at most, a damaged one waits 2.5 s more for its pieces, and
// then the signal 3.5 s past it is seen.
constexpr double LONGEST_HOLD_SECONDS = 9;

// Prepares a decoder for a recording of `sample_rate` samples per second
// with `sample_bits` of resolution; `eight_bit` when the samples come as
// unsigned bytes. The first samples it is given stand at recording position
// `first_position`. A decoder may be started again for another stretch or
// recording; it keeps its buffers' room.
void start_rescue(RescueDecoder& decoder, std::uint32_t sample_rate, int sample_bits,
                  bool eight_bit, std::int64_t first_position = 0);

// Room for `count` samples at the end of the window, to be filled by the
// caller (the file reader reads straight into it) and then decoded with
// rescue_samples_added. Only the form that matches `eight_bit` may be used.
std::uint8_t* rescue_window_for8(RescueDecoder& decoder, std::size_t count);
std::int16_t* rescue_window_for16(RescueDecoder& decoder, std::size_t count);
void rescue_samples_added(RescueDecoder& decoder, std::size_t count);

// Decodes samples held by the caller (tests, the fuzz target).
void rescue_samples(RescueDecoder& decoder, const std::uint8_t* samples, std::size_t count);
void rescue_samples(RescueDecoder& decoder, const std::int16_t* samples, std::size_t count);

// At the end of the recording: decides what is still open.
void finish_rescue(RescueDecoder& decoder);

// The samples the decoder keeps for what is still to be decided (its buffer
// holds at most twice as many). A few seconds of signal, whatever the input.
std::size_t rescue_window_samples(const RescueDecoder& decoder);

} // namespace rescue
