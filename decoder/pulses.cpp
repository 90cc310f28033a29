#include "decoder/pulses.h"

#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/byte_source.h"
#include "common/status.h"
#include "decoder/crossings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int SAMPLE_SIGN_FLIP = 128; // frames over one byte: signed high byte to unsigned
constexpr int SAMPLE_MAX = 255;

bool on_upper_side(int sample, int zero_level) {
    return sample >= zero_level;
}

// Appends the pulse ended by the accepted crossing at sample s, frame scan.n.
int accept_crossing(PulseScan& scan, int s, PulseList& list) {
    std::int32_t duration = pulse_duration(scan.n - scan.a, scan.sample_rate);
    if (!on_upper_side(scan.prev, scan.zero_level)) {
        duration = -duration;
    }
    scan.a = scan.n;
    scan.prev = s;
    return append_pulse(list, duration);
}

// Sample s has just ended a frame on the other side than prev.
int handle_crossing(PulseScan& scan, int s, PulseList& list) {
    std::int64_t distance = static_cast<std::int64_t>(s) - scan.zero_level;
    if (distance < 0) {
        distance = -distance;
    }
    // Within the noise band: ignored, prev keeps its side so the next sample
    // on the new side is tested again.
    if (2 * distance < scan.noise_amplitude) {
        return STATUS_OK;
    }
    return accept_crossing(scan, s, list);
}

// pulse_duration at the scan's rate, from the table for the common lengths:
// it saves a 64-bit division per pulse.
std::int32_t scan_duration(const PulseScan& scan, std::uint32_t frames) {
    if (frames < scan.short_durations.size()) {
        return scan.short_durations[frames];
    }
    return pulse_duration(frames, scan.sample_rate);
}

// Doubles the capacity until it exceeds `count`, as appending the entries
// one at a time would. Kept out of line: it runs a few times per recording.
[[gnu::noinline]] int make_room(PulseList& list, std::size_t count) {
    std::size_t capacity = list.entries.capacity();
    if (capacity == 0) {
        return start_pulse_list(list) == STATUS_OK ? make_room(list, count) : ERR_OUT_OF_MEMORY;
    }
    while (capacity <= count) {
        capacity *= 2;
    }
    const auto used = static_cast<std::size_t>(list.count);
    return list.entries.grow(capacity, used) ? STATUS_OK : ERR_OUT_OF_MEMORY;
}

// The durations between crossings at 44,100 frames per second: the frame
// counts themselves, their signs alternating. `out[j]` is the pulse ended at
// frames[j], for j from 1 to count - 1.
void frame_differences(const std::uint32_t* frames, std::size_t count, std::int32_t first_sign,
                       std::int32_t* out) {
    std::size_t j = 1;
#if defined(__SSE2__)
    // Four at a time from j = 1, so lane k always holds an entry of the same
    // parity: its sign is first_sign for odd k, the opposite for even k.
    const std::int32_t flip = first_sign > 0 ? -1 : 0; // entries of odd j are negative
    const __m128i negate = _mm_setr_epi32(flip, ~flip, flip, ~flip);
    for (; j + 4 <= count; j += 4) {
        const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + j));
        const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + j - 1));
        const __m128i length = _mm_sub_epi32(end, start);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_sub_epi32(_mm_xor_si128(length, negate), negate));
    }
#endif
    for (; j < count; ++j) {
        const auto length = static_cast<std::int32_t>(frames[j] - frames[j - 1]);
        out[j] = j % 2 == 0 ? first_sign * length : -first_sign * length;
    }
}

// Appends the pulses ended by `count` crossings at the given frames of a
// batch of bytes that starts after `base` frames; `upper` is the side before
// the first of them, and the sides alternate from there.
int append_crossings(PulseScan& scan, const std::uint8_t* data, std::int64_t base,
                     const std::uint32_t* frames, std::size_t count, bool upper, PulseList& list) {
    if (count == 0) {
        return STATUS_OK;
    }
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - list.count)) {
        return ERR_OUT_OF_MEMORY;
    }
    const std::size_t new_count = static_cast<std::size_t>(list.count) + count;
    if (new_count >= list.entries.capacity()) [[unlikely]] {
        const int status = make_room(list, new_count);
        if (status != STATUS_OK) {
            return status;
        }
    }
    std::int32_t* out = list.entries.data() + list.count;
    const std::int32_t first_sign = upper ? 1 : -1;
    out[0] = first_sign * pulse_duration(base + frames[0] - scan.a, scan.sample_rate);
    if (scan.sample_rate == PULSE_UNITS_PER_SECOND) {
        frame_differences(frames, count, first_sign, out);
    } else {
        for (std::size_t j = 1; j < count; ++j) {
            const std::int32_t duration = scan_duration(scan, frames[j] - frames[j - 1]);
            out[j] = j % 2 == 0 ? first_sign * duration : -first_sign * duration;
        }
    }
    scan.a = base + frames[count - 1];
    scan.prev = data[frames[count - 1] - 1];
    list.count = static_cast<std::int32_t>(new_count);
    return STATUS_OK;
}

// Crossings are gathered per batch of bytes before their pulses are
// appended, so that neither step branches per crossing.
constexpr std::size_t BATCH_BYTES = 4096;

int scan_one_byte_frames(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                         PulseList& list) {
    const StrongLevels levels = strong_levels(scan.zero_level, scan.noise_amplitude);
    std::uint32_t frames[BATCH_BYTES + CROSSING_SLACK];
    for (std::size_t start = 0; start < size; start += BATCH_BYTES) {
        const std::uint8_t* batch = data + start;
        const std::size_t length = size - start < BATCH_BYTES ? size - start : BATCH_BYTES;
        const bool upper_at_start = on_upper_side(scan.prev, scan.zero_level);
        bool upper = upper_at_start;
        const std::size_t count = find_crossings(batch, length, levels, upper, frames);
        const int status =
            append_crossings(scan, batch, scan.n, frames, count, upper_at_start, list);
        if (status != STATUS_OK) {
            return status;
        }
        scan.n += static_cast<std::int64_t>(length);
    }
    return STATUS_OK;
}

// Reads the frames from the layout's start to its end in large chunks of
// whole frames. 8-bit mono bytes are scanned as they are; other frames are
// first turned into one level each, so the scanner always sees one-byte
// samples. A read error ends the scan like the end of the file.
int scan_recording(ByteSource& recording, const RecordingFormat& format, PulseScan& scan,
                   PulseList& list) {
    const bool direct = levels_are_bytes(format);
    const std::size_t frame = frame_size(format);
    const std::size_t chunk_size = PULSE_READ_CHUNK / frame * frame; // frames of at most 64 KiB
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
    std::int64_t at = format.start;
    std::int64_t left = format.end - format.start;
    while (left > 0) {
        const std::size_t wanted = static_cast<std::uint64_t>(left) < chunk_size
                                       ? static_cast<std::size_t>(left)
                                       : chunk_size;
        const std::span<const std::uint8_t> bytes = recording.view_at(at, wanted, chunk.get());
        at += static_cast<std::int64_t>(bytes.size());
        left -= static_cast<std::int64_t>(bytes.size());
        int status =
            direct
                ? scan_pulse_chunk(scan, bytes.data(), bytes.size(), list)
                : scan_pulse_chunk(scan, levels.get(),
                                   frame_levels(format, bytes.data(), bytes.size(), levels.get()),
                                   list);
        if (status != STATUS_OK) {
            return status;
        }
        if (bytes.size() < wanted) {
            return STATUS_OK;
        }
    }
    return STATUS_OK;
}

void release_pulse_list(PulseList& list) {
    list.entries.release();
    list.count = 0;
}

} // namespace

PulseScan start_pulse_scan(const ConversionSettings& settings, const RecordingFormat& format) {
    PulseScan scan;
    scan.zero_level = settings.zero_level;
    scan.noise_amplitude = settings.noise_amplitude;
    scan.sample_rate = format.sample_rate;
    scan.bytes_per_frame = format.bytes_per_frame;
    scan.prev = settings.zero_level;
    if (scan.sample_rate != PULSE_UNITS_PER_SECOND && scan.sample_rate != 0) {
        scan.short_durations.resize(SHORT_DURATIONS);
        for (std::size_t frames = 0; frames < SHORT_DURATIONS; ++frames) {
            scan.short_durations[frames] =
                pulse_duration(static_cast<std::int64_t>(frames), scan.sample_rate);
        }
    }
    return scan;
}

std::int32_t pulse_duration(std::int64_t frames, std::uint32_t rate) {
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    if (rate == PULSE_UNITS_PER_SECOND) {
        return static_cast<std::int32_t>(frames < largest ? frames : largest);
    }
    // Formed in 64 bits: frames * 44,100 passes 32 bits after 48,700 frames.
    // A very low rate or a huge gap is clamped instead of wrapped.
    if (frames > (std::numeric_limits<std::int64_t>::max() - rate) / PULSE_UNITS_PER_SECOND) {
        return static_cast<std::int32_t>(largest);
    }
    std::int64_t units = (frames * PULSE_UNITS_PER_SECOND + rate / 2) / rate;
    return static_cast<std::int32_t>(units < largest ? units : largest);
}

int start_pulse_list(PulseList& list) {
    release_pulse_list(list);
    return list.entries.take(PULSE_LIST_START_CAPACITY, PULSE_LIST_START_CAPACITY)
               ? STATUS_OK
               : ERR_OUT_OF_MEMORY;
}

void reserve_pulse_storage(PulseList& list, std::int64_t frames) {
    // Each accepted crossing ends at a frame of its own, so there are at most
    // as many entries as frames, and the capacity never doubles past the
    // first one above that. Beyond 2^31 the count itself would overflow.
    constexpr std::size_t largest = std::size_t{1} << 31;
    std::size_t reserve = PULSE_LIST_START_CAPACITY;
    while (reserve < largest && static_cast<std::int64_t>(reserve) <= frames) {
        reserve *= 2;
    }
    if (list.count != 0 || reserve <= list.entries.capacity()) {
        return;
    }
    const std::size_t capacity =
        list.entries.capacity() != 0 ? list.entries.capacity() : PULSE_LIST_START_CAPACITY;
    // Taken anew with the address space set aside; should even the capacity
    // not be had again, the first append takes the list as usual.
    list.entries.take(capacity, reserve);
}

int append_pulse(PulseList& list, std::int32_t duration) {
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (list.count == std::numeric_limits<std::int32_t>::max()) {
        return ERR_OUT_OF_MEMORY;
    }
    // A list that was never taken has no room yet: take it now.
    if (list.entries.capacity() == 0 && start_pulse_list(list) != STATUS_OK) [[unlikely]] {
        return ERR_OUT_OF_MEMORY;
    }
    list.entries[static_cast<std::size_t>(list.count)] = duration;
    list.count += 1;
    if (static_cast<std::size_t>(list.count) == list.entries.capacity()) [[unlikely]] {
        return make_room(list, static_cast<std::size_t>(list.count));
    }
    return STATUS_OK;
}

int scan_pulse_chunk(PulseScan& scan, const std::uint8_t* data, std::size_t size, PulseList& list) {
    if (scan.bytes_per_frame <= 1) {
        return scan_one_byte_frames(scan, data, size, list);
    }
    return scan_pulse_chunk_exact(scan, data, size, list);
}

int scan_pulse_chunk_exact(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                           PulseList& list) {
    for (std::size_t i = 0; i < size; ++i) {
        scan.k += 1;
        if (scan.k < scan.bytes_per_frame) {
            continue; // not the last byte of its frame
        }
        scan.n += 1;
        scan.k = 0;
        int s = data[i];
        if (scan.bytes_per_frame > 1) {
            s = (s + SAMPLE_SIGN_FLIP) % (SAMPLE_MAX + 1);
        }
        if (on_upper_side(s, scan.zero_level) == on_upper_side(scan.prev, scan.zero_level)) {
            scan.prev = s;
            continue;
        }
        int status = handle_crossing(scan, s, list);
        if (status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}

int extract_pulses_from(ByteSource& recording, const ConversionSettings& settings, PulseList& list,
                        RunIo& io) {
    int status = start_pulse_list(list);
    if (status != STATUS_OK) {
        return status;
    }
    RecordingFormat format;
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
        // Entries are clamped to +-INT32_MAX, so negation cannot overflow.
        for (std::int32_t i = 0; i < list.count; ++i) {
            list.entries[static_cast<std::size_t>(i)] *= -1;
        }
    }
    io.log_line("Nombre de créneaux détectés : " + std::to_string(list.count));
    return STATUS_OK;
}

int extract_pulses(BobinalixState& state, RunIo& io) {
    state.pulse_cursor = 0;
    FileSource recording(state.wav_file.get());
    const int status = extract_pulses_from(recording, state.settings, state.pulses, io);
    if (status == STATUS_OK) {
        state.wav_file.close();
    }
    return status;
}
