#pragma once

#include "common/byte_sink.h"
#include "common/run_io.h"
#include "common/state.h"
#include "common/status.h"

// Decodes one K7 block from the PulseList (a length byte L, then L data bytes,
// 256 when L is 0), logs "Bloc : long=%03i  OK" and appends it to the K7 file
// open in state.k7_file. A block is collected whole before anything of it is
// logged or written.
// Returns 0 when the block was written; STATUS_END_OF_DATA when the pulses ran
// out before the length byte was complete; ERR_PREMATURE_END when they ran out
// inside the data bytes (nothing of the block is written); ERR_OUTPUT_WRITE
// when the K7 file refused the bytes.
StatusCode decode_block(BobinalixState& state, RunIo& io);

// The same into any output: a file or memory.
StatusCode decode_block_to(BobinalixState& state, RunIo& io, ByteSink& k7);

// Sets pulse_cursor to 0 and decodes block after block into `k7` until the
// pulses run out. Returns STATUS_END_OF_DATA, ERR_PREMATURE_END,
// ERR_NO_VALID_BLOCK when nothing at all was written, or ERR_OUTPUT_WRITE.
StatusCode decode_blocks(BobinalixState& state, RunIo& io, ByteSink& k7);
