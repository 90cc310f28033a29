#pragma once

#include <cstdint>

#include "bobinalix/pulse_list.h"
#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/byte_sink.h"
#include "common/file_io.h"

namespace decoder {

// Decodes one K7 block from the PulseList (a length byte L, then L data bytes,
// 256 when L is 0), read with `seuil` from `pulse_cursor` on, logs
// "Bloc : long=%03i  OK" and appends it to the K7 file open in `k7_file`. A
// block is collected whole before anything of it is logged or written.
// Returns 0 when the block was written; STATUS_END_OF_DATA when the pulses ran
// out before the length byte was complete; ERR_PREMATURE_END when they ran out
// inside the data bytes (nothing of the block is written); ERR_OUTPUT_WRITE
// when the K7 file refused the bytes.
bobinalix::StatusCode decode_block(const bobinalix::PulseList& pulses, std::int32_t seuil,
                                   std::int32_t& pulse_cursor, common::FileSlot& k7_file,
                                   bobinalix::RunIo& io);

// The same into any output: a file or memory.
bobinalix::StatusCode decode_block_to(const bobinalix::PulseList& pulses, std::int32_t seuil,
                                      std::int32_t& pulse_cursor, common::ByteSink& k7,
                                      bobinalix::RunIo& io);

// Sets pulse_cursor to 0 and decodes block after block into `k7` until the
// pulses run out. Returns STATUS_END_OF_DATA, ERR_PREMATURE_END,
// ERR_NO_VALID_BLOCK when nothing at all was written, or ERR_OUTPUT_WRITE.
bobinalix::StatusCode decode_blocks(const bobinalix::PulseList& pulses, std::int32_t seuil,
                                    std::int32_t& pulse_cursor, common::ByteSink& k7,
                                    bobinalix::RunIo& io);

} // namespace decoder
