#include "decoder/block_decoder.h"

#include <cstdio>

#include "common/k7.h"
#include "common/status.h"
#include "decoder/bit_reader.h"

int decode_block(BobinalixState& state, RunIo& io) {
    int length = read_byte(state);
    if (length < 0) {
        return STATUS_END_OF_DATA;
    }
    unsigned char block[K7_MAX_BLOCK];
    block[0] = static_cast<unsigned char>(length);
    const int n = k7_data_count(static_cast<std::uint8_t>(length));
    if (read_bytes(state, block + 1, n) != n) {
        return ERR_PREMATURE_END;
    }
    char line[32];
    std::snprintf(line, sizeof line, "Bloc : long=%03i  OK", n);
    io.log_line(line);
    const auto size = static_cast<std::size_t>(n) + 1;
    if (std::fwrite(block, 1, size, state.k7_file.get()) != size) {
        return ERR_OUTPUT_WRITE;
    }
    return STATUS_OK;
}
