#include "decoder/pulses.h"

#include <bit>
#include <limits>
#include <new>
#include <vector>

#include "common/file_io.h"
#include "common/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int SAMPLE_SIGN_FLIP = 128; // frames over one byte: signed high byte to unsigned
constexpr int SAMPLE_MAX = 255;

bool on_upper_side(int sample, int zero_level) { return sample >= zero_level; }

// Index of the first byte of data[0, size) that lies on the other side of the
// zero level than `upper` says, or `size` if there is none. Tape signal holds
// runs of 15 to 60 equal-side samples, so sixteen bytes are compared at once.
std::size_t find_side_change(const std::uint8_t* data, std::size_t size, int zero_level,
                             bool upper) {
    // A zero level outside the byte range puts every sample on one side.
    if (zero_level <= 0) {
        return upper ? size : 0;
    }
    if (zero_level > SAMPLE_MAX) {
        return upper ? 0 : size;
    }
    const auto z = static_cast<std::uint8_t>(zero_level);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zv = _mm_set1_epi8(static_cast<char>(z));
    const unsigned flip = upper ? 0xFFFFu : 0u;
    for (; i + 16 <= size; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto at_or_above =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, zv), v)));
        unsigned other_side = at_or_above ^ flip;
        if (other_side != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(other_side));
        }
    }
#endif
    for (; i < size; ++i) {
        if ((data[i] >= z) != upper) {
            return i;
        }
    }
    return size;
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
    std::int32_t duration = pulse_duration(scan.n - scan.a, scan.sample_rate);
    if (!on_upper_side(scan.prev, scan.zero_level)) {
        duration = -duration;
    }
    scan.a = scan.n;
    scan.prev = s;
    return append_pulse(list, duration);
}

int scan_one_byte_frames(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                         PulseList& list) {
    std::size_t i = 0;
    while (i < size) {
        bool upper = on_upper_side(scan.prev, scan.zero_level);
        std::size_t j = i + find_side_change(data + i, size - i, scan.zero_level, upper);
        if (j > i) {
            scan.prev = data[j - 1];
            scan.n += static_cast<std::int64_t>(j - i);
            i = j;
        }
        if (i == size) {
            break;
        }
        int s = data[i++];
        scan.n += 1;
        int status = handle_crossing(scan, s, list);
        if (status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}

// Reads the sample bytes from offset 48 to the end in large chunks. A read
// error ends the scan like the end of the file.
int scan_recording(std::FILE* file, PulseScan& scan, PulseList& list) {
    if (seek_to(file, WAV_SAMPLES_OFFSET, SEEK_SET) != 0) {
        return STATUS_OK;
    }
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(PULSE_READ_CHUNK);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    for (;;) {
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        int status = scan_pulse_chunk(scan, chunk.data(), got, list);
        if (status != STATUS_OK) {
            return status;
        }
        if (got < chunk.size()) {
            return STATUS_OK;
        }
    }
}

void release_pulse_list(PulseList& list) {
    std::vector<std::int32_t>().swap(list.entries);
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
    try {
        list.entries.resize(PULSE_LIST_START_CAPACITY);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    return STATUS_OK;
}

int append_pulse(PulseList& list, std::int32_t duration) {
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (list.count == std::numeric_limits<std::int32_t>::max()) {
        return ERR_OUT_OF_MEMORY;
    }
    list.entries[static_cast<std::size_t>(list.count)] = duration;
    list.count += 1;
    if (static_cast<std::size_t>(list.count) == list.entries.size()) {
        try {
            list.entries.resize(list.entries.size() * 2);
        } catch (const std::bad_alloc&) {
            return ERR_OUT_OF_MEMORY;
        }
    }
    return STATUS_OK;
}

int scan_pulse_chunk(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                     PulseList& list) {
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

int extract_pulses(BobinalixState& state, RunIo& io) {
    state.pulse_cursor = 0;
    int status = start_pulse_list(state.pulses);
    if (status != STATUS_OK) {
        return status;
    }
    RecordingFormat format;
    status = probe_recording(state.wav_file.get(), format);
    if (status != STATUS_OK) {
        return status;
    }
    io.log_line(format_line(format));
    io.log_line("Analyse du fichier .wav, patientez...");

    PulseScan scan = start_pulse_scan(state.settings, format);
    status = scan_recording(state.wav_file.get(), scan, state.pulses);
    if (status != STATUS_OK) {
        release_pulse_list(state.pulses); // give the memory back at once
        return status;
    }
    state.wav_file.close();
    if (state.settings.phase_inversion) {
        // Entries are clamped to +-INT32_MAX, so negation cannot overflow.
        for (std::int32_t i = 0; i < state.pulses.count; ++i) {
            state.pulses.entries[static_cast<std::size_t>(i)] *= -1;
        }
    }
    io.log_line("Nombre de créneaux détectés : " + std::to_string(state.pulses.count));
    return STATUS_OK;
}
