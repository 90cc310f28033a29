#include "decoder/pulses.h"

#include <memory>
#include <new>
#include <span>
#include <string>

#include "bobinalix/pulse_list.h"
#include "bobinalix/status.h"
#include "common/frame_reader.h"
#include "common/mapped_file.h"
#include "decoder/pulse_scan.h"
#include "decoder/recording_probe.h"

namespace decoder {

using bobinalix::ConversionSettings;
using bobinalix::drop_pulses_past_count;
using bobinalix::ERR_OUT_OF_MEMORY;
using bobinalix::negate_pulses;
using bobinalix::PulseList;
using bobinalix::release_pulse_list;
using bobinalix::reserve_pulse_storage;
using bobinalix::RunIo;
using bobinalix::start_pulse_list;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSource;
using common::FileSlot;
using common::frame_count;
using common::frame_size;
using common::FrameReader;
using common::levels_are_bytes;
using common::MappedFileSource;
using common::read_level_chunk;
using common::start_frame_pass;
using common::WavLayout;

namespace {

// One scan of the recording's frames, as the work that the source runs
// (ByteSource::run_reading).
struct RecordingScan {
    FrameReader& frames;
    PulseScan& scan;
    PulseList& list;
    StatusCode status = STATUS_OK;
};

// Scans the frames from the layout's start to its end in large chunks of
// whole frames, one level per frame, so the scanner always sees one-byte
// samples. A read error ends the scan like the end of the file.
void scan_chunks(void* context) {
    RecordingScan& job = *static_cast<RecordingScan*>(context);
    start_frame_pass(job.frames);
    for (std::span<const std::uint8_t> levels = read_level_chunk(job.frames); !levels.empty();
         levels = read_level_chunk(job.frames)) {
        job.status = scan_pulse_chunk(job.scan, levels.data(), levels.size(), job.list);
        if (job.status != STATUS_OK) {
            return;
        }
    }
}

StatusCode scan_recording(ByteSource& recording, const WavLayout& format, PulseScan& scan,
                          PulseList& list) {
    const bool direct = levels_are_bytes(format);
    const std::size_t frame = frame_size(format);
    const std::size_t chunk_size = PULSE_READ_CHUNK / frame * frame;
    // Uncleared: a file's bytes are read into the chunk before they are
    // scanned. Memory is scanned where it lies, and needs no chunk.
    std::unique_ptr<std::uint8_t[]> chunk;
    std::unique_ptr<std::uint8_t[]> levels;
    try {
        if (!recording.views_in_place()) {
            chunk = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
        }
        if (!direct) {
            levels = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size / frame);
        }
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    scan.bytes_per_frame = 1; // the scanner sees one level per frame
    FrameReader frames{&recording, format};
    frames.raw = chunk.get();
    frames.levels = levels.get();
    frames.chunk_bytes = chunk_size;
    RecordingScan job{frames, scan, list};
    if (!recording.run_reading(scan_chunks, &job)) {
        // The recording was cut short under the scan: it ends where the
        // pulses appended so far end, as after a read error.
        drop_pulses_past_count(list);
        return STATUS_OK;
    }
    return job.status;
}

} // namespace

StatusCode extract_pulses_from(ByteSource& recording, const ConversionSettings& settings,
                               PulseList& list, RunIo& io) {
    StatusCode status = start_pulse_list(list);
    if (status != STATUS_OK) {
        return status;
    }
    WavLayout format;
    status = probe_recording(recording, format);
    if (status != STATUS_OK) {
        return status;
    }
    io.log_line(format_line(format));
    io.log_line("Analyse du fichier .wav, patientez...");
    reserve_pulse_storage(list, frame_count(format));

    PulseScan scan = start_pulse_scan(settings, format);
    status = scan_recording(recording, format, scan, list);
    if (status != STATUS_OK) {
        release_pulse_list(list); // give the memory back at once
        return status;
    }
    if (settings.phase_inversion) {
        negate_pulses(list);
    }
    io.log_line("Nombre de créneaux détectés : " + std::to_string(list.count));
    return STATUS_OK;
}

StatusCode extract_pulses(FileSlot& wav_file, const ConversionSettings& settings, PulseList& pulses,
                          std::int32_t& pulse_cursor, RunIo& io) {
    pulse_cursor = 0;
    MappedFileSource recording(wav_file.get());
    const StatusCode status = extract_pulses_from(recording, settings, pulses, io);
    if (status == STATUS_OK) {
        wav_file.close(); // read whole: the recording is not needed any more
    }
    return status;
}

} // namespace decoder
