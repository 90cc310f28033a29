#pragma once

// magnetrix: converts the tape recordings (.wav) of the current folder into
// K7 tape images (.k7), one after the other, from a console dialogue. Its
// steps share the values below.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/batch_outputs.h"
#include "common/file_identity.h"
#include "common/paths.h"
#include "console/recording_stream.h"

namespace console {

// Room reserved for the decoded bytes of one recording; the buffer grows past it.
constexpr std::size_t DECODED_RESERVE = 100000;

// Everything the steps of magnetrix share. Created by main (or by a test) and
// passed by reference; nothing lives in globals.
struct MagnetrixState {
    std::FILE* out = stdout;
    std::FILE* in = stdin;
    std::string recording_name;
    RecordingStream recording;
    int bytes_per_frame = 1;
    std::int64_t samples_per_second = DEFAULT_SAMPLES_PER_SECOND; // a header gives up to 2^32 - 1
    int sens = 1;
    int base0 = 0;
    int base1 = 0;
    std::vector<std::uint8_t> decoded_bytes;
    int decoded_count = 0;
    // The K7 files this batch has written so far, each with its recording.
    common::BatchOutputs batch_outputs;
    // How a K7 file is named after its recording: the dialogue cuts the name
    // at its first point (face.A.wav gives face.k7); the named recordings at
    // the last one, as the rescue does (face.A.wav gives face.A.k7).
    common::OutputNaming k7_naming = common::OutputNaming::FirstPoint;
    // The files the batch reads, which no K7 file may replace.
    std::vector<common::FileIdentity> batch_inputs;
    // What stood at the recording's K7 path when its conversion started: the
    // only state of it that its K7 file may replace.
    std::optional<common::PathState> k7_before;
    // A K7 file that cannot be created is named in an error line (the
    // recordings named on the command line; the dialogue passes it over).
    bool report_unwritable_k7 = false;
};

} // namespace console
