#pragma once

#include <cstdint>
#include <string>

#include "bobinalix/status.h"
#include "common/byte_source.h"
#include "common/wav_layout.h"

namespace decoder {

// The recording's format as the decoder reads it: its WavLayout, with its
// rate, its frame size, where its frames lie and how each gives its level
// (common/wav_layout.h).

constexpr std::int64_t WAV_MIN_LENGTH = 50; // shorter recordings are refused

// Checks the recording's length and its "WAVE" tag, then reads its layout:
// by its chunks when it has them, at the fixed offsets otherwise. Returns 0,
// ERR_WAV_STRUCTURE for a file under 50 bytes, a missing tag, or a sample
// rate of 0 (no duration can be measured with it), or ERR_WAV_FORMAT for
// chunks that name a format that cannot be read.
bobinalix::StatusCode probe_recording(common::ByteSource& recording, common::WavLayout& format);

// "%i octet%s par échantillon - %i échantillons par seconde".
std::string format_line(const common::WavLayout& format);

} // namespace decoder
