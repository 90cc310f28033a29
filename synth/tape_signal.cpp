/*
 * Turns a K7 image into the levels and run lengths of its tape signal, and computes the length of
 * that signal without producing it. Writing goes from the whole tape down to blocks, then bytes
 * and sync tones, and ends in runs appended to the WAV writer, whose failure flag is checked
 * between these steps. The count walks the same blocks separately, so a change to the signal must
 * be made on both paths; both take the sync length from one shared rule.
 */
#include "synth/tape_signal.h"

#include <bit>
#include <string>

#include "bobinalix/status.h"
#include "common/k7.h"

namespace synth {

using bobinalix::ERR_OUTPUT_WRITE;
using bobinalix::ERR_PREMATURE_END;
using bobinalix::RunIo;
using bobinalix::STATUS_END_OF_DATA;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::BITS_PER_BYTE;
using common::k7_data_count;

namespace {

// Which sync follows a block of `data_count` bytes whose last byte is
// `last_byte`, and the tail byte the next block will see.
int sync_after_block(int data_count, std::uint8_t last_byte, std::uint8_t& previous_tail_byte) {
    int synchro = BLOCK_SYNC_PERIODS;
    // Tested before the tail byte is replaced below, since it concerns the block before this one.
    // After a 5-byte block ending in 0xFE, a 1-byte block gets 150 periods; it then stores 0, so a
    // second 1-byte block gets 4 again.
    if (data_count == 1 && previous_tail_byte == LONG_SYNC_TAIL_BYTE) {
        synchro = LONG_BLOCK_SYNC_PERIODS;
    }
    previous_tail_byte = data_count == LONG_SYNC_TAIL_BLOCK_SIZE ? last_byte : 0;
    return synchro;
}

std::uint64_t bytes_signal_samples(std::span<const std::uint8_t> bytes) {
    std::uint64_t ones = 0;
    for (std::uint8_t byte : bytes) {
        ones += static_cast<std::uint64_t>(std::popcount(byte));
    }
    // Each 1 bit lengthens only its first part, by 30 - 15 = 15 samples. 0x00 takes 8 * 29 = 232
    // samples, and 0xFE with seven ones takes 232 + 105 = 337.
    return bytes.size() * SHORTEST_BYTE_SAMPLES + ones * (BIT1_FIRST_SAMPLES - BIT0_FIRST_SAMPLES);
}

std::uint8_t silence_level(int zero_level) {
    // The zero level is written as one byte: its value modulo 256.
    return static_cast<std::uint8_t>(zero_level);
}

} // namespace

void write_byte_signal(WavWriter& writer, std::uint8_t byte, bool phase_inversion) {
    // Inversion swaps the levels and leaves the durations alone, which is why the sample count
    // needs no phase setting.
    std::uint8_t first = phase_inversion ? BIT_SECOND_LEVEL : BIT_FIRST_LEVEL;
    std::uint8_t second = phase_inversion ? BIT_FIRST_LEVEL : BIT_SECOND_LEVEL;
    for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
        bool one = ((byte >> bit) & 1) != 0;
        append_run(writer, first, one ? BIT1_FIRST_SAMPLES : BIT0_FIRST_SAMPLES);
        append_run(writer, second, BIT_SECOND_SAMPLES);
    }
}

void write_sync(WavWriter& writer, int periods, bool phase_inversion) {
    std::uint8_t first = phase_inversion ? SYNC_SECOND_LEVEL : SYNC_FIRST_LEVEL;
    std::uint8_t second = phase_inversion ? SYNC_FIRST_LEVEL : SYNC_SECOND_LEVEL;
    for (int period = 0; period < periods; ++period) {
        append_run(writer, first, SYNC_FIRST_SAMPLES);
        append_run(writer, second, SYNC_SECOND_SAMPLES);
    }
}

StatusCode write_block_signal(TapeSignal& tape, WavWriter& writer, RunIo& io) {
    const std::size_t end = tape.k7_image.size();
    if (tape.k7_cursor == end) {
        return STATUS_END_OF_DATA;
    }
    std::uint8_t length_byte = tape.k7_image[tape.k7_cursor++];
    write_byte_signal(writer, length_byte, tape.phase_inversion);
    int data_count = k7_data_count(length_byte);
    std::uint8_t last_byte = 0;
    for (int i = 0; i < data_count; ++i) {
        if (tape.k7_cursor == end) {
            // No sync follows a cut block, which matches the early return in count_tape_samples.
            return writer.failed ? ERR_OUTPUT_WRITE : ERR_PREMATURE_END;
        }
        last_byte = tape.k7_image[tape.k7_cursor++];
        write_byte_signal(writer, last_byte, tape.phase_inversion);
    }
    int synchro = sync_after_block(data_count, last_byte, tape.previous_tail_byte);
    write_sync(writer, synchro, tape.phase_inversion);
    // One check covers the whole block, as appends after a failure are harmless. Samples may still
    // wait in the buffer here, so a write error can surface in a later block or at the final
    // flush.
    if (writer.failed) {
        return ERR_OUTPUT_WRITE;
    }
    io.log_line("Bloc long=" + std::to_string(data_count) + " synchro=" + std::to_string(synchro));
    return STATUS_OK;
}

std::uint64_t count_tape_samples(std::span<const std::uint8_t> k7_image) {
    // An empty image gives 88200 + 6000 * 75 + 88200 = 626400 samples.
    std::uint64_t samples = SILENCE_SAMPLES + LEADER_SYNC_PERIODS * SYNC_PERIOD_SAMPLES;
    std::uint8_t previous_tail_byte = 0;
    std::size_t cursor = 0;
    while (cursor < k7_image.size()) {
        std::uint8_t length_byte = k7_image[cursor];
        std::size_t block_end = cursor + 1 + static_cast<std::size_t>(k7_data_count(length_byte));
        if (block_end > k7_image.size()) {
            // A cut block: its bytes are written, then the run stops.
            return samples + bytes_signal_samples(k7_image.subspan(cursor));
        }
        samples += bytes_signal_samples(k7_image.subspan(cursor, block_end - cursor));
        // For a block without data bytes this index would fall on the length byte, which does no
        // harm: the last byte matters only for a 5-byte block.
        int synchro = sync_after_block(k7_data_count(length_byte), k7_image[block_end - 1],
                                       previous_tail_byte);
        samples += static_cast<std::uint64_t>(synchro) * SYNC_PERIOD_SAMPLES;
        cursor = block_end;
    }
    return samples + SILENCE_SAMPLES;
}

StatusCode write_tape_signal(TapeSignal& tape, WavWriter& writer, int zero_level, RunIo& io) {
    append_run(writer, silence_level(zero_level), SILENCE_SAMPLES);
    write_sync(writer, LEADER_SYNC_PERIODS, tape.phase_inversion);
    if (writer.failed) {
        return ERR_OUTPUT_WRITE;
    }
    io.log_line("Synchro=" + std::to_string(LEADER_SYNC_PERIODS));
    // Starts from the same state as count_tape_samples, so both choose the same syncs.
    tape.k7_cursor = 0;
    tape.previous_tail_byte = 0;
    StatusCode status = STATUS_OK;
    while (status == STATUS_OK) {
        status = write_block_signal(tape, writer, io);
    }
    if (status != STATUS_END_OF_DATA) {
        return status;
    }
    append_run(writer, silence_level(zero_level), SILENCE_SAMPLES);
    return writer.failed ? ERR_OUTPUT_WRITE : STATUS_END_OF_DATA;
}

} // namespace synth
