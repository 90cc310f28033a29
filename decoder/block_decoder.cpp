/*
 * Rebuilds K7 blocks from pulses through one routine, decode_block_to, which the file version
 * calls once and decode_blocks repeats until a status other than STATUS_OK. The caller's
 * pulse_cursor carries the position from each block to the next; failed reads do not rewind it.
 */
#include "decoder/block_decoder.h"

#include <cstdio>

#include "bobinalix/status.h"
#include "common/k7.h"
#include "decoder/bit_reader.h"

namespace decoder {

using bobinalix::ERR_NO_VALID_BLOCK;
using bobinalix::ERR_OUTPUT_WRITE;
using bobinalix::ERR_PREMATURE_END;
using bobinalix::PulseList;
using bobinalix::RunIo;
using bobinalix::STATUS_END_OF_DATA;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSink;
using common::FileSink;
using common::FileSlot;
using common::k7_data_count;
using common::K7_MAX_BLOCK;

StatusCode decode_block_to(const PulseList& pulses, std::int32_t seuil, std::int32_t& pulse_cursor,
                           ByteSink& k7, RunIo& io) {
    int length = read_byte(pulses, seuil, pulse_cursor);
    if (length < 0) {
        return STATUS_END_OF_DATA;
    }
    std::uint8_t block[K7_MAX_BLOCK];
    block[0] = static_cast<std::uint8_t>(length);
    // Kept as int because a length byte of 0 gives 256, which a byte cannot hold.
    const int n = k7_data_count(static_cast<std::uint8_t>(length));
    if (read_bytes(pulses, seuil, pulse_cursor, block + 1, n) != n) {
        return ERR_PREMATURE_END;
    }
    char line[32];
    std::snprintf(line, sizeof line, "Bloc : long=%03i  OK", n);
    io.log_line(line);
    // The length byte goes out with its data: a length of 3 writes 4 bytes, a length of 0 writes
    // 257.
    if (!k7.write(block, static_cast<std::size_t>(n) + 1)) {
        return ERR_OUTPUT_WRITE;
    }
    return STATUS_OK;
}

StatusCode decode_block(const PulseList& pulses, std::int32_t seuil, std::int32_t& pulse_cursor,
                        FileSlot& k7_file, RunIo& io) {
    FileSink k7(k7_file.get());
    return decode_block_to(pulses, seuil, pulse_cursor, k7, io);
}

StatusCode decode_blocks(const PulseList& pulses, std::int32_t seuil, std::int32_t& pulse_cursor,
                         ByteSink& k7, RunIo& io) {
    pulse_cursor = 0;
    StatusCode status = STATUS_OK;
    while (status == STATUS_OK) {
        status = decode_block_to(pulses, seuil, pulse_cursor, k7, io);
    }
    // Running out between blocks is the normal end, so only an empty output turns it into an
    // error; a first block cut short keeps ERR_PREMATURE_END.
    if (status == STATUS_END_OF_DATA && k7.length() == 0) {
        status = ERR_NO_VALID_BLOCK;
    }
    return status;
}

} // namespace decoder
