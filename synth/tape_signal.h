#pragma once

#include <cstdint>
#include <span>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/k7.h"
#include "synth/wav_writer.h"

namespace synth {

// The Hector cassette signal: square-wave bits, least significant bit first,
// told apart by the length of their first part, and sync tones of longer
// periods between the blocks.

constexpr std::uint8_t BIT_FIRST_LEVEL = 240;  // 128 + 112
constexpr std::uint8_t BIT_SECOND_LEVEL = 16;  // 128 - 112
constexpr std::uint8_t SYNC_FIRST_LEVEL = 224; // 128 + 96
constexpr std::uint8_t SYNC_SECOND_LEVEL = 32; // 128 - 96

constexpr int BIT0_FIRST_SAMPLES = 15;
constexpr int BIT1_FIRST_SAMPLES = 30;
constexpr int BIT_SECOND_SAMPLES = 14;
constexpr int SYNC_FIRST_SAMPLES = 60;
constexpr int SYNC_SECOND_SAMPLES = 15;
constexpr int SYNC_PERIOD_SAMPLES = SYNC_FIRST_SAMPLES + SYNC_SECOND_SAMPLES;
// The signal of 0x00, the shortest a byte can take.
constexpr int SHORTEST_BYTE_SAMPLES =
    common::BITS_PER_BYTE * (BIT0_FIRST_SAMPLES + BIT_SECOND_SAMPLES);

constexpr int LEADER_SYNC_PERIODS = 6000;
constexpr int BLOCK_SYNC_PERIODS = 4;
constexpr int LONG_BLOCK_SYNC_PERIODS = 150;
// A 5-byte block ending in this byte makes the sync after a following
// 1-byte block long.
constexpr std::uint8_t LONG_SYNC_TAIL_BYTE = 0xFE;
constexpr int LONG_SYNC_TAIL_BLOCK_SIZE = 5;

constexpr std::uint64_t SILENCE_SAMPLES = 2 * WAV_SAMPLE_RATE; // two seconds

// Where the synthesis stands in the K7 image, carried from block to block.
struct TapeSignal {
    std::span<const std::uint8_t> k7_image;
    std::size_t k7_cursor = 0;
    std::uint8_t previous_tail_byte = 0;
    bool phase_inversion = false;
};

// Appends the eight bits of `byte`, bit 0 first.
void write_byte_signal(WavWriter& writer, std::uint8_t byte, bool phase_inversion);

void write_sync(WavWriter& writer, int periods, bool phase_inversion);

// Writes the block at `k7_cursor` and the sync after it, then logs
// "Bloc long=%i synchro=%i". Returns STATUS_OK, STATUS_END_OF_DATA when the
// cursor already stands at the end (nothing written), ERR_PREMATURE_END when
// the image ends inside the block (what was there is written), or
// ERR_OUTPUT_WRITE when the writer has failed, which outranks the others.
bobinalix::StatusCode write_block_signal(TapeSignal& tape, WavWriter& writer, bobinalix::RunIo& io);

// The number of samples the whole recording of `k7_image` takes: silences,
// long sync, and every block with its sync. For an image that ends inside a
// block, what the run would write before stopping.
std::uint64_t count_tape_samples(std::span<const std::uint8_t> k7_image);

// Steps of a whole recording after the header: leader silence, long sync
// (logging "Synchro=6000"), every block, trailing silence. Returns
// STATUS_END_OF_DATA, ERR_PREMATURE_END (no trailing silence) or
// ERR_OUTPUT_WRITE.
bobinalix::StatusCode write_tape_signal(TapeSignal& tape, WavWriter& writer, int zero_level,
                                        bobinalix::RunIo& io);

} // namespace synth
