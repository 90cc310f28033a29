#pragma once

#include <cstddef>

#include <cstdint>

#include "bobinalix/pulse_list.h"
#include "bobinalix/run_io.h"
#include "bobinalix/settings.h"
#include "bobinalix/status.h"
#include "common/byte_source.h"
#include "common/file_io.h"

namespace decoder {

// Pulse extraction, the first step of the WAV-to-K7 run: the recording's
// header checked, its format logged, every frame read and scanned into the
// PulseList (decoder/pulse_scan.h), phase inversion, the count logged.

constexpr std::size_t PULSE_READ_CHUNK = 256 * 1024;

// Probes the recording, logs its format, and turns all its frames into the
// list, inverted when the settings say so; logs the count. Returns 0, the
// header's ERR_WAV_STRUCTURE or ERR_WAV_FORMAT (the new list empty), or
// ERR_OUT_OF_MEMORY (the list released). The recording may be a file or
// memory.
bobinalix::StatusCode extract_pulses_from(common::ByteSource& recording,
                                          const bobinalix::ConversionSettings& settings,
                                          bobinalix::PulseList& list, bobinalix::RunIo& io);

// extract_pulses_from on the recording open in `wav_file`, into `pulses`,
// with `pulse_cursor` set to 0. Returns 0 with the list filled and the
// recording closed (its slot emptied), ERR_WAV_STRUCTURE or ERR_WAV_FORMAT
// with the recording still open and the new list empty, or ERR_OUT_OF_MEMORY
// with the recording still open and the list released.
bobinalix::StatusCode extract_pulses(common::FileSlot& wav_file,
                                     const bobinalix::ConversionSettings& settings,
                                     bobinalix::PulseList& pulses, std::int32_t& pulse_cursor,
                                     bobinalix::RunIo& io);

} // namespace decoder
