#pragma once

// The WAV file that magnetrix --record writes while it records: the
// temporary file of the output (common/output_file), a plain PCM header
// and the frames as they come. Its two length fields are brought up to
// date every second or so, so that after a crash the temporary file is a
// valid recording of everything but the last moments, and any reader that
// reads a data chunk to the end of the file gets those too. Only a stop
// (Enter, Ctrl+C, the silence, the device lost) makes it the final file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/audio_device.h"
#include "common/byte_sink.h"
#include "common/file_io.h"
#include "common/output_file.h"

namespace audio {

struct RecordingFile {
    common::FileSlot slot;
    common::OutputFile output{slot};
    common::FileSink sink{nullptr};
    AudioFormat format;
    std::uint64_t data_bytes = 0; // frames' bytes written so far
    bool failed = false;          // a write failed (a full disk): nothing more is written
};

// The most frame bytes a WAV file's 32-bit length fields can describe.
std::uint64_t recording_data_limit();

// Creates the temporary file for `path` and writes the header. False when
// the file cannot be made.
bool create_recording_file(RecordingFile& file, const std::string& path, const AudioFormat& format);

// Appends `frames` frames; false once a write failed.
bool append_recording(RecordingFile& file, const void* frames, std::size_t count);

// Patches the length fields to the frames written so far.
bool update_recording_lengths(RecordingFile& file);

// Patches the lengths to the frames written and moves the file to its
// target, also after a failed write: what was written before it is kept.
// WriteFailed when that failed (the temporary file is then removed);
// TargetChanged when a file took the target's name meanwhile, which is
// left as it is, the recording kept beside it (output.kept_path()).
common::CommitResult finish_recording_file(RecordingFile& file);

} // namespace audio
