/*
 * Validates a recording's header and settles the layout that the scan of its frames depends on,
 * then words that layout for the log. Length, header bytes and tag are tested in turn, so the
 * layout is read only from a recording that passed all three.
 */
#include "decoder/recording_probe.h"

#include <cstring>

#include "bobinalix/status.h"

namespace decoder {

using bobinalix::ERR_WAV_FORMAT;
using bobinalix::ERR_WAV_STRUCTURE;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSource;
using common::fixed_offset_layout;
using common::fixed_offset_rate;
using common::read_wav_layout;
using common::WAV_FRAME_OFFSET;
using common::WAV_SAMPLES_OFFSET;
using common::WAV_TAG_OFFSET;
using common::WavLayout;
using common::WavReading;

StatusCode probe_recording(ByteSource& recording, WavLayout& format) {
    // A recording that cannot be measured (-1) is as short as one without header.
    const std::int64_t length = recording.size();
    if (length < WAV_MIN_LENGTH) {
        return ERR_WAV_STRUCTURE;
    }
    std::uint8_t header[WAV_SAMPLES_OFFSET];
    // A partial read is refused too, so the tag comparison and the fixed-offset fields below never
    // use unfilled bytes of the buffer.
    if (recording.read_at(0, header, sizeof header) != sizeof header) {
        return ERR_WAV_STRUCTURE;
    }
    if (std::memcmp(header + WAV_TAG_OFFSET, "WAVE", 4) != 0) {
        return ERR_WAV_STRUCTURE;
    }
    switch (read_wav_layout(recording, length, format)) {
    case WavReading::Unsupported:
        return ERR_WAV_FORMAT;
    case WavReading::FixedOffsets: {
        // Overwrites the whole layout, built from the header bytes already in memory and the
        // measured length.
        format = fixed_offset_layout(fixed_offset_rate(header), header[WAV_FRAME_OFFSET], length);
        break;
    }
    case WavReading::Chunks:
        break;
    }
    // A rate of 0 would divide by zero in every duration: refuse the header.
    if (format.sample_rate == 0) {
        return ERR_WAV_STRUCTURE;
    }
    return STATUS_OK;
}

std::string format_line(const WavLayout& format) {
    // Plural from 2 up: 1 gives "1 octet", 2 gives "2 octets".
    std::string plural = format.bytes_per_frame > 1 ? "s" : "";
    return std::to_string(format.bytes_per_frame) + " octet" + plural + " par échantillon - " +
           std::to_string(format.sample_rate) + " échantillons par seconde";
}

} // namespace decoder
