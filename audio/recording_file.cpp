#include "audio/recording_file.h"

#include <cstdio>

#include "synth/wav_writer.h"

namespace audio {

using common::CommitResult;
using common::FileSink;
using synth::fill_wav_header;
using synth::WAV_HEADER_SIZE;
using synth::write_wav_lengths;

namespace {

// The RIFF length counts the file less its first 8 bytes.
constexpr std::uint64_t LENGTH_FIELD_MAX = 0xFFFFFFFFu;
constexpr std::uint64_t RIFF_EXCLUDED = 8;

} // namespace

std::uint64_t recording_data_limit() {
    return LENGTH_FIELD_MAX + RIFF_EXCLUDED - WAV_HEADER_SIZE;
}

bool create_recording_file(RecordingFile& file, const std::string& path,
                           const AudioFormat& format) {
    file.format = format;
    file.data_bytes = 0;
    file.failed = false;
    if (!file.output.create(path, "wb")) {
        return false;
    }
    // Worth more whole up to an interrupt than not at all: one that comes
    // while no stop key is watched (before the recording starts, or as it
    // ends) moves the file to its place instead of removing it.
    file.output.commit_on_interrupt();
    // Unbuffered: every chunk goes to the system as it comes, so a crash
    // loses nothing the program had, and a write that fails (a full disk)
    // leaves nothing pending that would stop the file from being finished.
    std::setvbuf(file.slot.get(), nullptr, _IONBF, 0);
    file.sink = FileSink(file.slot.get());
    std::uint8_t header[WAV_HEADER_SIZE];
    fill_wav_header(header, format.rate, format.channels, format.bits);
    if (!file.sink.write(header, sizeof header) || !update_recording_lengths(file)) {
        file.output.discard();
        return false;
    }
    return true;
}

bool append_recording(RecordingFile& file, const void* frames, std::size_t count) {
    const std::size_t frame_bytes = file.format.frame_bytes();
    const std::size_t bytes = count * frame_bytes;
    if (file.failed) {
        return false;
    }
    if (file.sink.write(static_cast<const std::uint8_t*>(frames), bytes)) {
        file.data_bytes += bytes;
        return true;
    }
    // A write cut short (a full disk) keeps the frames it wrote whole. The
    // file is unbuffered, so its length is what reached it.
    const std::int64_t length = file.sink.length();
    const std::int64_t before = static_cast<std::int64_t>(WAV_HEADER_SIZE + file.data_bytes);
    if (length > before) {
        const auto written = static_cast<std::size_t>(length - before);
        file.data_bytes += written / frame_bytes * frame_bytes;
    }
    file.failed = true;
    return false;
}

bool update_recording_lengths(RecordingFile& file) {
    // The frames are written already (unbuffered), and the lengths count
    // only those written whole: the header never describes more than the
    // file holds.
    return write_wav_lengths(file.sink, WAV_HEADER_SIZE + file.data_bytes) && file.sink.flush();
}

CommitResult finish_recording_file(RecordingFile& file) {
    // After a failed write the file still holds every frame written before
    // it; those are kept.
    std::clearerr(file.slot.get());
    if (!update_recording_lengths(file)) {
        file.output.discard();
        return CommitResult::WriteFailed;
    }
    return file.output.commit();
}

} // namespace audio
