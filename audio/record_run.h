#pragma once

// magnetrix --record OUT.wav: records a tape from the sound card's input
// and decodes it with the rescue decoder while it records, so that a
// damaged block shows while the tape still plays. Stops on Enter, on
// Ctrl+C, or after a silence once a block was read; then writes OUT.wav
// and OUT.k7 and prints the table and summary as --rescue does.
//
//   magnetrix --record OUT.wav [--device NAME] [--rate HZ] [--channels 1|2]
//             [--stop-after-silence S] [--keep-damaged] [--report FILE.csv|FILE.html] [--open]
//   magnetrix --list-devices

#include <cstdio>
#include <string>

#include "audio/audio_device.h"
#include "rescue/rescue_run.h"

namespace audio {

struct RecordOptions {
    std::string path;             // the recording to write
    std::string device;           // DEFAULT_AUDIO_DEVICE for the system's default
    AudioFormat format;           // 16-bit, the rate and channels asked for
    int stop_after_silence = 5;   // seconds; 0: only Enter or Ctrl+C stop
    rescue::RescueOptions rescue; // --keep-damaged, --report and --open, as with --rescue
};

// Why the recording may not be made at `options.path`, or empty: the file
// is there already (a recording is never replaced), or its K7 file would
// take its name.
std::string record_path_error(const RecordOptions& options);

// The whole run, printing to `out`; returns the exit status as --rescue's
// (0 every block OK, 3 some damaged, 1 nothing read or a failure: the
// device missing or lost, a file not written).
int run_record(const RecordOptions& options, std::FILE* out);

// magnetrix --list-devices: the inputs and the outputs the system knows of.
void print_audio_devices(std::FILE* out);

// The message for a device that could not be opened, with a line end first.
std::string audio_open_message(const std::string& device, AudioOpenError error,
                               const std::string& detail, const AudioFormat& format);

} // namespace audio
