#include "decoder/pulse_scan.h"

#include <limits>

#include "bobinalix/pulse_list.h"
#include "bobinalix/status.h"
#include "decoder/crossings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decoder {

using bobinalix::append_pulse;
using bobinalix::ConversionSettings;
using bobinalix::drop_pulses_past_count;
using bobinalix::ERR_OUT_OF_MEMORY;
using bobinalix::grow_pulse_list;
using bobinalix::PULSE_BYTE_MAX;
using bobinalix::PulseList;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using bobinalix::store_pulse;
using common::WavLayout;

namespace {

constexpr int SAMPLE_SIGN_FLIP = 128; // frames over one byte: signed high byte to unsigned
constexpr int SAMPLE_MAX = 255;

bool on_upper_side(int sample, int zero_level) {
    return sample >= zero_level;
}

// ---- The exact scanner: one byte at a time. ----

// Appends the pulse ended by the accepted crossing at sample s, frame scan.frames_read.
StatusCode accept_crossing(PulseScan& scan, int s, PulseList& list) {
    std::int32_t duration =
        pulse_duration(scan.frames_read - scan.last_crossing_frame, scan.sample_rate);
    if (!on_upper_side(scan.side_sample, scan.zero_level)) {
        duration = -duration;
    }
    scan.last_crossing_frame = scan.frames_read;
    scan.side_sample = s;
    return append_pulse(list, duration);
}

// Sample s has just ended a frame on the other side than the side sample.
StatusCode handle_crossing(PulseScan& scan, int s, PulseList& list) {
    std::int64_t distance = static_cast<std::int64_t>(s) - scan.zero_level;
    if (distance < 0) {
        distance = -distance;
    }
    // Within the noise band: ignored, the side sample keeps its side so the next sample
    // on the new side is tested again.
    if (2 * distance < scan.noise_amplitude) {
        return STATUS_OK;
    }
    return accept_crossing(scan, s, list);
}

// ---- The fast scanner: one-byte frames, the crossings of a batch at once. ----

// pulse_duration at the scan's rate, from the table for the common lengths:
// it saves a 64-bit division per pulse.
std::int32_t scan_duration(const PulseScan& scan, std::uint32_t frames) {
    if (frames < scan.short_durations.size()) {
        return scan.short_durations[frames];
    }
    return pulse_duration(frames, scan.sample_rate);
}

// The pulses ended by crossings j = 1 to count - 1 at 44,100 frames per
// second: the frame counts between them, their signs alternating, stored at
// places first + j. Returns 0 or ERR_OUT_OF_MEMORY.
StatusCode store_frame_differences(const std::uint16_t* frames, std::size_t count,
                                   std::int32_t first_sign, PulseList& list, std::size_t first) {
    std::size_t j = 1;
#if defined(__SSE2__)
    // Sixteen at a time from j = 1, so lane k always holds an entry of the
    // same parity: its sign is first_sign for odd k, the opposite for even
    // k. A batch's places are 16 bits wide, and so are the lengths between
    // them; they are packed down to bytes and stored so when all sixteen fit
    // in a byte, otherwise one at a time below.
    const auto flip = static_cast<short>(first_sign > 0 ? -1 : 0); // entries of odd j are negative
    const auto keep = static_cast<short>(~flip);
    const __m128i negate = _mm_setr_epi16(flip, keep, flip, keep, flip, keep, flip, keep);
    const __m128i byte_max = _mm_set1_epi16(PULSE_BYTE_MAX);
    std::int8_t* out = list.entries.data() + first;
    for (; j + 16 <= count; j += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(frames + j);
        const auto* before = reinterpret_cast<const __m128i*>(frames + j - 1);
        const __m128i low = _mm_sub_epi16(_mm_loadu_si128(at), _mm_loadu_si128(before));
        const __m128i high = _mm_sub_epi16(_mm_loadu_si128(at + 1), _mm_loadu_si128(before + 1));
        // The lengths are 1 to 4096: only too long ones need a long pulse.
        const __m128i longer =
            _mm_or_si128(_mm_cmpgt_epi16(low, byte_max), _mm_cmpgt_epi16(high, byte_max));
        if (_mm_movemask_epi8(longer) == 0) [[likely]] {
            const __m128i signed_low = _mm_sub_epi16(_mm_xor_si128(low, negate), negate);
            const __m128i signed_high = _mm_sub_epi16(_mm_xor_si128(high, negate), negate);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                             _mm_packs_epi16(signed_low, signed_high));
            continue;
        }
        for (std::size_t k = j; k < j + 16; ++k) {
            const std::int32_t length = frames[k] - frames[k - 1];
            if (store_pulse(list, first + k,
                            k % 2 == 0 ? first_sign * length : -first_sign * length) != STATUS_OK) {
                return ERR_OUT_OF_MEMORY;
            }
        }
    }
#endif
    for (; j < count; ++j) {
        const std::int32_t length = frames[j] - frames[j - 1];
        if (store_pulse(list, first + j, j % 2 == 0 ? first_sign * length : -first_sign * length) !=
            STATUS_OK) {
            return ERR_OUT_OF_MEMORY;
        }
    }
    return STATUS_OK;
}

// The same at any other rate: each frame count scaled to 44,100 per second.
StatusCode store_scaled_durations(const PulseScan& scan, const std::uint16_t* frames,
                                  std::size_t count, std::int32_t first_sign, PulseList& list,
                                  std::size_t first) {
    for (std::size_t j = 1; j < count; ++j) {
        const std::int32_t duration = scan_duration(scan, frames[j] - frames[j - 1]);
        if (store_pulse(list, first + j,
                        j % 2 == 0 ? first_sign * duration : -first_sign * duration) != STATUS_OK) {
            return ERR_OUT_OF_MEMORY;
        }
    }
    return STATUS_OK;
}

// Appends the pulses ended by `count` crossings at the given frames of a
// batch of bytes that starts after `base` frames; `upper` is the side before
// the first of them, and the sides alternate from there.
StatusCode append_crossings(PulseScan& scan, const std::uint8_t* data, std::int64_t base,
                            const std::uint16_t* frames, std::size_t count, bool upper,
                            PulseList& list) {
    if (count == 0) {
        return STATUS_OK;
    }
    // Read before the list changes: a mapped recording cut short faults on
    // its bytes, and the scan then ends with the list as it stood.
    const int side_sample = data[frames[count - 1] - 1];
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - list.count)) {
        return ERR_OUT_OF_MEMORY;
    }
    const std::size_t new_count = static_cast<std::size_t>(list.count) + count;
    if (new_count >= list.entries.capacity()) [[unlikely]] {
        const StatusCode status = grow_pulse_list(list, new_count);
        if (status != STATUS_OK) {
            return status;
        }
    }
    const auto first = static_cast<std::size_t>(list.count);
    const std::int32_t first_sign = upper ? 1 : -1;
    StatusCode status = store_pulse(
        list, first,
        first_sign * pulse_duration(base + frames[0] - scan.last_crossing_frame, scan.sample_rate));
    if (status == STATUS_OK) {
        status = scan.sample_rate == PULSE_UNITS_PER_SECOND
                     ? store_frame_differences(frames, count, first_sign, list, first)
                     : store_scaled_durations(scan, frames, count, first_sign, list, first);
    }
    if (status != STATUS_OK) {
        drop_pulses_past_count(list); // the long ones stored for this batch
        return status;
    }
    scan.last_crossing_frame = base + frames[count - 1];
    scan.side_sample = side_sample;
    list.count = static_cast<std::int32_t>(new_count);
    return STATUS_OK;
}

// Crossings are gathered per batch of bytes before their pulses are
// appended, so that neither step branches per crossing.
constexpr std::size_t BATCH_BYTES = 4096;

StatusCode scan_one_byte_frames(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                                PulseList& list) {
    const StrongLevels levels = strong_levels(scan.zero_level, scan.noise_amplitude);
    std::uint16_t frames[BATCH_BYTES + CROSSING_SLACK];
    for (std::size_t start = 0; start < size; start += BATCH_BYTES) {
        const std::uint8_t* batch = data + start;
        const std::size_t length = size - start < BATCH_BYTES ? size - start : BATCH_BYTES;
        const bool upper_at_start = on_upper_side(scan.side_sample, scan.zero_level);
        bool upper = upper_at_start;
        const std::size_t count = find_crossings(batch, length, levels, upper, frames);
        const StatusCode status =
            append_crossings(scan, batch, scan.frames_read, frames, count, upper_at_start, list);
        if (status != STATUS_OK) {
            return status;
        }
        scan.frames_read += static_cast<std::int64_t>(length);
    }
    return STATUS_OK;
}

} // namespace

PulseScan start_pulse_scan(const ConversionSettings& settings, const WavLayout& format) {
    PulseScan scan;
    scan.zero_level = settings.zero_level;
    scan.noise_amplitude = settings.noise_amplitude;
    scan.sample_rate = format.sample_rate;
    scan.bytes_per_frame = format.bytes_per_frame;
    scan.side_sample = settings.zero_level;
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
    constexpr std::int64_t LARGEST = std::numeric_limits<std::int32_t>::max();
    if (rate == PULSE_UNITS_PER_SECOND) {
        return static_cast<std::int32_t>(frames < LARGEST ? frames : LARGEST);
    }
    // Formed in 64 bits: frames * 44,100 passes 32 bits after 48,700 frames.
    // A very low rate or a huge gap is clamped instead of wrapped.
    if (frames > (std::numeric_limits<std::int64_t>::max() - rate) / PULSE_UNITS_PER_SECOND) {
        return static_cast<std::int32_t>(LARGEST);
    }
    std::int64_t units = (frames * PULSE_UNITS_PER_SECOND + rate / 2) / rate;
    return static_cast<std::int32_t>(units < LARGEST ? units : LARGEST);
}

StatusCode scan_pulse_chunk_exact(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                                  PulseList& list) {
    for (std::size_t i = 0; i < size; ++i) {
        scan.frame_bytes_read += 1;
        if (scan.frame_bytes_read < scan.bytes_per_frame) {
            continue; // not the last byte of its frame
        }
        scan.frames_read += 1;
        scan.frame_bytes_read = 0;
        int s = data[i];
        if (scan.bytes_per_frame > 1) {
            s = (s + SAMPLE_SIGN_FLIP) % (SAMPLE_MAX + 1);
        }
        if (on_upper_side(s, scan.zero_level) == on_upper_side(scan.side_sample, scan.zero_level)) {
            scan.side_sample = s;
            continue;
        }
        StatusCode status = handle_crossing(scan, s, list);
        if (status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}

StatusCode scan_pulse_chunk(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                            PulseList& list) {
    if (scan.bytes_per_frame <= 1) {
        return scan_one_byte_frames(scan, data, size, list);
    }
    return scan_pulse_chunk_exact(scan, data, size, list);
}

} // namespace decoder
