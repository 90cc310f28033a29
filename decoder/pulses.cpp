#include "decoder/pulses.h"

#include <bit>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/file_io.h"
#include "common/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr int SAMPLE_SIGN_FLIP = 128; // frames over one byte: signed high byte to unsigned
constexpr int SAMPLE_MAX = 255;

bool on_upper_side(int sample, int zero_level) {
    return sample >= zero_level;
}

// Samples that would be accepted as a crossing from each side: a sample is
// "strongly below" when s < Z and 2 * |s - Z| >= noise, that is s <= low_max,
// and "strongly above" when s >= Z and 2 * |s - Z| >= noise, that is
// s >= high_min. Only such samples can end a half-period, and the side of
// prev changes only at accepted crossings, so the scan of one-byte frames
// reduces to finding the next strong sample on the other side.
struct StrongLevels {
    std::int64_t low_max;
    std::int64_t high_min;
};

StrongLevels strong_levels(int zero_level, int noise_amplitude) {
    std::int64_t half =
        noise_amplitude > 0 ? (static_cast<std::int64_t>(noise_amplitude) + 1) / 2 : 0;
    return {zero_level - (half > 1 ? half : 1), zero_level + half};
}

constexpr std::size_t MASK_BYTES = 64;

struct SideMasks {
    std::uint64_t below = 0; // bit i: byte i is strongly below
    std::uint64_t above = 0; // bit i: byte i is strongly above
};

SideMasks side_masks_scalar(const std::uint8_t* data, std::size_t size,
                            const StrongLevels& levels) {
    SideMasks masks;
    for (std::size_t i = 0; i < size; ++i) {
        masks.below |= static_cast<std::uint64_t>(data[i] <= levels.low_max) << i;
        masks.above |= static_cast<std::uint64_t>(data[i] >= levels.high_min) << i;
    }
    return masks;
}

#if defined(__SSE2__)
// The comparisons need byte bounds; a level outside 0 to 255 leaves every
// byte on one side, which the scalar path handles.
bool levels_fit_in_bytes(const StrongLevels& levels) {
    return levels.low_max >= 0 && levels.low_max <= SAMPLE_MAX && levels.high_min >= 0 &&
           levels.high_min <= SAMPLE_MAX;
}

SideMasks side_masks_64(const std::uint8_t* data, __m128i low_max, __m128i high_min) {
    SideMasks masks;
    for (unsigned part = 0; part < 4; ++part) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
        auto below = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, low_max), v)));
        auto above = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, high_min), v)));
        masks.below |= static_cast<std::uint64_t>(below) << (16 * part);
        masks.above |= static_cast<std::uint64_t>(above) << (16 * part);
    }
    return masks;
}
#endif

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

// The accepted crossings of up to 4 KiB of one-byte frames, gathered before
// their pulses are appended, so that neither step branches per crossing.
constexpr std::size_t BATCH_BYTES = 64 * MASK_BYTES;
constexpr int UNROLLED_CROSSINGS = 8; // a block of tape signal holds 2 to 5

struct CrossingBatch {
    std::uint32_t count = 0;
    // Frame of each crossing, counted from the batch start (1 = its first
    // byte); room for the unrolled writes past the last one.
    std::uint32_t frame[BATCH_BYTES + UNROLLED_CROSSINGS];
};

// Counts the set bits without a library call: the baseline x86-64 has no
// popcount instruction, and the call would cost more than this.
std::uint32_t bit_count(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

// The side of the signal is a latch: set by a strongly-above byte, reset by a
// strongly-below one, kept by the others. Adding the set bits to the
// not-reset bits carries the side from each byte to the next, so one addition
// gives the side before every byte of the block, and the crossings are the
// bytes after which it differs. `upper` is the side before the block on
// entry and after it on exit.
void collect_crossings(CrossingBatch& batch, std::uint32_t offset, SideMasks masks, bool& upper) {
    const std::uint64_t not_below = ~masks.below;
    const std::uint64_t side_before =
        (masks.above + not_below + (upper ? 1u : 0u)) ^ masks.above ^ not_below;
    const std::uint64_t side_after = (side_before | masks.above) & not_below;
    std::uint64_t crossings = side_after ^ side_before;
    upper = (side_after >> 63) != 0;

    std::uint32_t* out = batch.frame + batch.count;
    const std::uint32_t count = bit_count(crossings);
    // Unconditional writes: slots past `count` are scratch (countr_zero(0) is 64).
    for (int k = 0; k < UNROLLED_CROSSINGS; ++k) {
        out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(crossings)) + 1;
        crossings &= crossings - 1;
    }
    for (int k = UNROLLED_CROSSINGS; crossings != 0; ++k) {
        out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(crossings)) + 1;
        crossings &= crossings - 1;
    }
    batch.count += count;
}

// Appends the pulses of a batch that starts after `base` frames; `upper` is
// the side before its first crossing, and the sides alternate from there.
int append_batch(PulseScan& scan, const std::uint8_t* data, std::int64_t base,
                 const CrossingBatch& batch, bool upper, PulseList& list) {
    const std::uint32_t count = batch.count;
    if (count == 0) {
        return STATUS_OK;
    }
    const std::int32_t first_sign = upper ? 1 : -1;
    const std::int32_t first = pulse_duration(base + batch.frame[0] - scan.a, scan.sample_rate);
    scan.a = base + batch.frame[count - 1];
    scan.prev = data[batch.frame[count - 1] - 1];

    if (static_cast<std::size_t>(list.count) + count >= list.entries.size()) {
        // The list grows inside this batch: take the entries one by one.
        std::int32_t sign = first_sign;
        for (std::uint32_t j = 0; j < count; ++j) {
            std::int32_t duration =
                j == 0 ? first
                       : pulse_duration(batch.frame[j] - batch.frame[j - 1], scan.sample_rate);
            int status = append_pulse(list, sign * duration);
            if (status != STATUS_OK) {
                return status;
            }
            sign = -sign;
        }
        return STATUS_OK;
    }
    std::int32_t* out = list.entries.data() + list.count;
    out[0] = first_sign * first;
    if (scan.sample_rate == PULSE_UNITS_PER_SECOND) {
        // Durations are frame counts; signs alternate from the first.
        for (std::uint32_t j = 1; j < count; ++j) {
            auto frames = static_cast<std::int32_t>(batch.frame[j] - batch.frame[j - 1]);
            out[j] = (j % 2 == 0 ? first_sign : -first_sign) * frames;
        }
    } else {
        for (std::uint32_t j = 1; j < count; ++j) {
            std::int32_t duration =
                pulse_duration(batch.frame[j] - batch.frame[j - 1], scan.sample_rate);
            out[j] = (j % 2 == 0 ? first_sign : -first_sign) * duration;
        }
    }
    list.count += static_cast<std::int32_t>(count);
    return STATUS_OK;
}

int scan_one_byte_frames(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                         PulseList& list) {
    const StrongLevels levels = strong_levels(scan.zero_level, scan.noise_amplitude);
#if defined(__SSE2__)
    const bool vector_masks = levels_fit_in_bytes(levels);
    const __m128i low_max = _mm_set1_epi8(static_cast<char>(levels.low_max));
    const __m128i high_min = _mm_set1_epi8(static_cast<char>(levels.high_min));
#endif
    CrossingBatch batch;
    for (std::size_t start = 0; start < size; start += BATCH_BYTES) {
        const std::uint8_t* chunk = data + start;
        const std::size_t length = size - start < BATCH_BYTES ? size - start : BATCH_BYTES;
        const bool upper_at_start = on_upper_side(scan.prev, scan.zero_level);
        bool upper = upper_at_start;
        batch.count = 0;
        for (std::size_t i = 0; i < length; i += MASK_BYTES) {
            const std::size_t part = length - i < MASK_BYTES ? length - i : MASK_BYTES;
            SideMasks masks;
#if defined(__SSE2__)
            if (vector_masks && part == MASK_BYTES) {
                masks = side_masks_64(chunk + i, low_max, high_min);
            } else {
                masks = side_masks_scalar(chunk + i, part, levels);
            }
#else
            masks = side_masks_scalar(chunk + i, part, levels);
#endif
            collect_crossings(batch, static_cast<std::uint32_t>(i), masks, upper);
        }
        int status = append_batch(scan, chunk, scan.n, batch, upper_at_start, list);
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
int scan_recording(std::FILE* file, const RecordingFormat& format, PulseScan& scan,
                   PulseList& list) {
    if (seek_to(file, format.start, SEEK_SET) != 0) {
        return STATUS_OK;
    }
    const bool direct = levels_are_bytes(format);
    const std::size_t frame = frame_size(format);
    std::vector<std::uint8_t> chunk;
    std::vector<std::uint8_t> levels;
    try {
        chunk.resize(PULSE_READ_CHUNK / frame * frame); // frames of at most 64 KiB
        if (!direct) {
            levels.resize(chunk.size() / frame);
        }
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    scan.bytes_per_frame = 1; // the scanner sees one level per frame
    std::int64_t left = format.end - format.start;
    while (left > 0) {
        const std::size_t wanted = static_cast<std::uint64_t>(left) < chunk.size()
                                       ? static_cast<std::size_t>(left)
                                       : chunk.size();
        const std::size_t got = std::fread(chunk.data(), 1, wanted, file);
        left -= static_cast<std::int64_t>(got);
        int status =
            direct ? scan_pulse_chunk(scan, chunk.data(), got, list)
                   : scan_pulse_chunk(scan, levels.data(),
                                      frame_levels(format, chunk.data(), got, levels.data()), list);
        if (status != STATUS_OK) {
            return status;
        }
        if (got < wanted) {
            return STATUS_OK;
        }
    }
    return STATUS_OK;
}

// When the new capacity fits in the storage set aside, asks the kernel to
// provide its pages in one call: taking them one fault at a time costs more
// than the whole scan of a long recording. Merely advice.
void populate_storage([[maybe_unused]] PulseList& list, [[maybe_unused]] std::size_t capacity) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (capacity > list.entries.capacity()) {
        return;
    }
    const std::uintptr_t page = 4096;
    auto first =
        (reinterpret_cast<std::uintptr_t>(list.entries.data() + list.entries.size()) + page - 1) &
        ~(page - 1);
    auto end = reinterpret_cast<std::uintptr_t>(list.entries.data() + capacity) & ~(page - 1);
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#endif
}

// Doubles the storage, keeping the entries. Kept out of line: it runs a few
// times per recording, the append around it millions of times.
[[gnu::noinline]] int grow_pulse_list(PulseList& list) {
    populate_storage(list, list.entries.size() * 2);
    try {
        list.entries.resize(list.entries.size() * 2);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    return STATUS_OK;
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

void reserve_pulse_storage(PulseList& list, std::int64_t expected) {
    constexpr std::size_t largest = std::size_t{1} << 31; // the count stays below 2^31
    std::size_t capacity = list.entries.size();
    while (capacity > 0 && capacity < largest && static_cast<std::int64_t>(capacity) <= expected) {
        capacity *= 2;
    }
    if (capacity <= list.entries.capacity()) {
        return;
    }
    try {
        list.entries.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return; // the list will take what it needs as it grows
    } catch (const std::length_error&) {
        return;
    }
}

int append_pulse(PulseList& list, std::int32_t duration) {
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (list.count == std::numeric_limits<std::int32_t>::max()) {
        return ERR_OUT_OF_MEMORY;
    }
    // A list that was never taken has no room yet: take it now.
    if (list.entries.empty() && start_pulse_list(list) != STATUS_OK) [[unlikely]] {
        return ERR_OUT_OF_MEMORY;
    }
    list.entries[static_cast<std::size_t>(list.count)] = duration;
    list.count += 1;
    if (static_cast<std::size_t>(list.count) == list.entries.size()) [[unlikely]] {
        return grow_pulse_list(list);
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
    reserve_pulse_storage(state.pulses, frame_count(format) / FRAMES_PER_EXPECTED_PULSE);

    PulseScan scan = start_pulse_scan(state.settings, format);
    status = scan_recording(state.wav_file.get(), format, scan, state.pulses);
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
