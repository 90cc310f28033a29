#include "decoder/block_decoder.h"

#include <cstdio>

#include "common/k7.h"
#include "common/status.h"
#include "decoder/bit_reader.h"

StatusCode decode_block_to(BobinalixState& state, RunIo& io, ByteSink& k7) {
    int length = read_byte(state);
    if (length < 0) {
        return STATUS_END_OF_DATA;
    }
    std::uint8_t block[K7_MAX_BLOCK];
    block[0] = static_cast<std::uint8_t>(length);
    const int n = k7_data_count(static_cast<std::uint8_t>(length));
    if (read_bytes(state, block + 1, n) != n) {
        return ERR_PREMATURE_END;
    }
    char line[32];
    std::snprintf(line, sizeof line, "Bloc : long=%03i  OK", n);
    io.log_line(line);
    if (!k7.write(block, static_cast<std::size_t>(n) + 1)) {
        return ERR_OUTPUT_WRITE;
    }
    return STATUS_OK;
}

StatusCode decode_block(BobinalixState& state, RunIo& io) {
    FileSink k7(state.k7_file.get());
    return decode_block_to(state, io, k7);
}

StatusCode decode_blocks(BobinalixState& state, RunIo& io, ByteSink& k7) {
    state.pulse_cursor = 0;
    StatusCode status = STATUS_OK;
    while (status == STATUS_OK) {
        status = decode_block_to(state, io, k7);
    }
    if (status == STATUS_END_OF_DATA && k7.length() == 0) {
        status = ERR_NO_VALID_BLOCK;
    }
    return status;
}
