#include "common/wav_layout.h"

#include <algorithm>
#include <cstring>

#include "common/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace common {

namespace {

constexpr std::int64_t RIFF_HEADER_SIZE = 12; // "RIFF", its size, "WAVE"
constexpr std::int64_t CHUNK_HEADER_SIZE = 8; // id, little-endian size
constexpr std::size_t FMT_MIN_SIZE = 16;
constexpr std::size_t FMT_EXTENSIBLE_SIZE = 26; // through the sub-format's first two bytes
constexpr std::size_t FMT_TAG_AT = 0;
constexpr std::size_t FMT_CHANNELS_AT = 2;
constexpr std::size_t FMT_RATE_AT = 4;
constexpr std::size_t FMT_BLOCK_ALIGN_AT = 12;
constexpr std::size_t FMT_SUBFORMAT_AT = 24;
constexpr std::size_t DS64_MIN_SIZE = 16; // the RIFF size, then the data size
constexpr std::size_t DS64_DATA_SIZE_AT = 8;
constexpr std::uint32_t STREAMED_SIZE = 0xFFFFFFFF; // size unknown, or kept in ds64
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::size_t PCM_WIDEST = 4;
constexpr std::size_t FLOAT32_SIZE = 4;
constexpr std::size_t FLOAT64_SIZE = 8;
constexpr std::uint8_t SIGN_FLIP = 128;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

bool is_id(const std::uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// Reads exactly `size` bytes at `offset`; false when fewer could be had.
bool read_exactly(ByteSource& bytes, std::int64_t offset, std::uint8_t* out, std::size_t size) {
    return bytes.read_at(offset, out, size) == size;
}

struct FmtFields {
    bool usable = false;
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
};

// The fields of a "fmt " chunk whose payload starts at `payload` and holds
// `inside` bytes within the file.
FmtFields read_fmt(ByteSource& bytes, std::int64_t payload, std::int64_t inside) {
    FmtFields fmt;
    std::uint8_t field[FMT_EXTENSIBLE_SIZE] = {};
    // A chunk too short for the basic fields gives no layout.
    if (inside < static_cast<std::int64_t>(FMT_MIN_SIZE)) {
        return fmt;
    }
    const std::size_t wanted = inside >= static_cast<std::int64_t>(FMT_EXTENSIBLE_SIZE)
                                   ? FMT_EXTENSIBLE_SIZE
                                   : FMT_MIN_SIZE;
    if (!read_exactly(bytes, payload, field, wanted)) {
        return fmt;
    }
    fmt.usable = true;
    fmt.tag = le16(field + FMT_TAG_AT);
    fmt.channels = le16(field + FMT_CHANNELS_AT);
    fmt.rate = le32(field + FMT_RATE_AT);
    fmt.block_align = le16(field + FMT_BLOCK_ALIGN_AT);
    // An extensible header too short for its sub-format keeps the tag 0xFFFE,
    // which no reading accepts.
    if (fmt.tag == FORMAT_EXTENSIBLE && wanted == FMT_EXTENSIBLE_SIZE) {
        fmt.tag = le16(field + FMT_SUBFORMAT_AT);
    }
    return fmt;
}

// The file's first 12 bytes when they open a RIFF or RF64 WAVE file.
bool read_riff_header(ByteSource& bytes, std::int64_t length, std::uint8_t* head) {
    if (length < RIFF_HEADER_SIZE || !read_exactly(bytes, 0, head, RIFF_HEADER_SIZE)) {
        return false;
    }
    return (is_id(head, "RIFF") || is_id(head, "RF64")) && is_id(head + WAV_TAG_OFFSET, "WAVE");
}

// Where the frames end: D plus the data size, or the end of the file when
// the size is unknown (0, 0xFFFFFFFF) or runs past it.
std::int64_t data_end(std::int64_t data_offset, std::uint64_t size, bool size_known,
                      std::int64_t length) {
    const auto left = static_cast<std::uint64_t>(length - data_offset);
    if (!size_known || size == 0 || size > left) {
        return length;
    }
    return data_offset + static_cast<std::int64_t>(size);
}

// Float frames are turned into levels straight from their bytes: the last
// channel's values are loaded from each frame where it lies, several at
// once, and converted in registers.

template <typename Real> Real value_at(const std::uint8_t* bytes) {
    Real value;
    std::memcpy(&value, bytes, sizeof value); // one unaligned load
    return value;
}

constexpr std::size_t ANY_FRAME = 0; // a frame size known only at run time

#if defined(__SSE2__)

constexpr std::size_t LANES = 16; // levels stored at once, one byte each

// float_level of four floats, as 32-bit integers.
__m128i whole_levels(__m128 values) {
    __m128 x = _mm_mul_ps(values, _mm_set1_ps(FLOAT_LEVEL_SCALE));
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x)); // a NaN becomes 0, the level of zero
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(FLOAT_LEVEL_LOWEST)),
                   _mm_set1_ps(FLOAT_LEVEL_HIGHEST));
    const __m128i whole = _mm_cvttps_epi32(x);
    // -1 (all bits set) where the truncation went up, past a negative fraction.
    const __m128i down = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(whole), x));
    return _mm_add_epi32(_mm_add_epi32(whole, down), _mm_set1_epi32(FLOAT_LEVEL_ZERO));
}

// float_level of two doubles, as 32-bit integers in the low half.
__m128i whole_levels(__m128d values) {
    __m128d x = _mm_mul_pd(values, _mm_set1_pd(FLOAT_LEVEL_SCALE));
    x = _mm_and_pd(x, _mm_cmpord_pd(x, x));
    x = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(FLOAT_LEVEL_LOWEST)),
                   _mm_set1_pd(FLOAT_LEVEL_HIGHEST));
    __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    whole = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(whole, x), _mm_set1_pd(1.0)));
    return _mm_add_epi32(_mm_cvttpd_epi32(whole), _mm_set1_epi32(FLOAT_LEVEL_ZERO));
}

// The levels of the four frames whose last values start at `last`, each
// `frame` bytes after the one before (FRAME when the size is fixed). Mono
// and stereo are loaded as whole vectors, other frames value by value.
template <std::size_t FRAME>
__m128i four_levels(const float*, const std::uint8_t* last, std::size_t frame) {
    if constexpr (FRAME == sizeof(float)) {
        return whole_levels(_mm_loadu_ps(reinterpret_cast<const float*>(last)));
    } else if constexpr (FRAME == 2 * sizeof(float)) {
        // Two frames per vector, the second channel of each kept.
        const __m128 first = _mm_loadu_ps(reinterpret_cast<const float*>(last - sizeof(float)));
        const __m128 second =
            _mm_loadu_ps(reinterpret_cast<const float*>(last + 3 * sizeof(float)));
        return whole_levels(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
        return whole_levels(_mm_setr_ps(value_at<float>(last), value_at<float>(last + frame),
                                        value_at<float>(last + 2 * frame),
                                        value_at<float>(last + 3 * frame)));
    }
}

template <std::size_t FRAME>
__m128i four_levels(const double*, const std::uint8_t* last, std::size_t frame) {
    __m128d low;
    __m128d high;
    if constexpr (FRAME == sizeof(double)) {
        low = _mm_loadu_pd(reinterpret_cast<const double*>(last));
        high = _mm_loadu_pd(reinterpret_cast<const double*>(last + 2 * sizeof(double)));
    } else {
        low = _mm_setr_pd(value_at<double>(last), value_at<double>(last + frame));
        high = _mm_setr_pd(value_at<double>(last + 2 * frame), value_at<double>(last + 3 * frame));
    }
    return _mm_unpacklo_epi64(whole_levels(low), whole_levels(high));
}

template <typename Real, std::size_t FRAME>
void real_levels(const std::uint8_t* last, std::size_t frame, std::size_t count,
                 std::uint8_t* levels) {
    if constexpr (FRAME != ANY_FRAME) {
        frame = FRAME; // a constant: no multiplication per frame
    }
    const Real* const real = nullptr; // picks the overload of four_levels
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const std::uint8_t* at = last + i * frame;
        const __m128i low = _mm_packs_epi32(four_levels<FRAME>(real, at, frame),
                                            four_levels<FRAME>(real, at + 4 * frame, frame));
        const __m128i high = _mm_packs_epi32(four_levels<FRAME>(real, at + 8 * frame, frame),
                                             four_levels<FRAME>(real, at + 12 * frame, frame));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i) {
        levels[i] = float_level<Real>(value_at<Real>(last + i * frame));
    }
}

#else

template <typename Real, std::size_t FRAME>
void real_levels(const std::uint8_t* last, std::size_t frame, std::size_t count,
                 std::uint8_t* levels) {
    for (std::size_t i = 0; i < count; ++i) {
        levels[i] = float_level<Real>(value_at<Real>(last + i * frame));
    }
}

#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define WAV_LAYOUT_AVX512 1

// AVX-512 converts 16 values at once: floor is the conversion rounding
// down, and the levels are narrowed to bytes in one instruction. The masked
// forms, every lane set, keep GCC from warning about the unmasked ones'
// undefined fill.
constexpr __mmask16 ALL_16 = 0xFFFF;
constexpr std::size_t PREFETCH_AHEAD = 2048; // bytes ahead of the frames being read
constexpr __mmask8 ALL_8 = 0xFF;

[[gnu::target("avx512f")]] inline __m512i avx512_levels(__m512 values) {
    __m512 x = _mm512_mul_ps(values, _mm512_set1_ps(FLOAT_LEVEL_SCALE));
    x = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), x); // a NaN becomes 0
    x = _mm512_maskz_max_ps(ALL_16, x, _mm512_set1_ps(FLOAT_LEVEL_LOWEST));
    x = _mm512_maskz_min_ps(ALL_16, x, _mm512_set1_ps(FLOAT_LEVEL_HIGHEST));
    const __m512i whole =
        _mm512_maskz_cvt_roundps_epi32(ALL_16, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm512_add_epi32(whole, _mm512_set1_epi32(FLOAT_LEVEL_ZERO));
}

[[gnu::target("avx512f")]] inline __m256i avx512_levels(__m512d values) {
    __m512d x = _mm512_mul_pd(values, _mm512_set1_pd(FLOAT_LEVEL_SCALE));
    x = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(x, x, _CMP_ORD_Q), x);
    x = _mm512_maskz_max_pd(ALL_8, x, _mm512_set1_pd(FLOAT_LEVEL_LOWEST));
    x = _mm512_maskz_min_pd(ALL_8, x, _mm512_set1_pd(FLOAT_LEVEL_HIGHEST));
    const __m256i whole =
        _mm512_maskz_cvt_roundpd_epi32(ALL_8, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_add_epi32(whole, _mm256_set1_epi32(FLOAT_LEVEL_ZERO));
}

// Eight or sixteen values of the last of CHANNELS channels (1 or 2), from
// the frames that start at `bytes`: the second channel is picked out of two
// vectors of pairs.
template <std::size_t CHANNELS>
[[gnu::target("avx512f")]] inline __m512 avx512_values(const float* values) {
    if constexpr (CHANNELS == 1) {
        return _mm512_loadu_ps(values);
    } else {
        const __m512i odd =
            _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        return _mm512_permutex2var_ps(_mm512_loadu_ps(values), odd, _mm512_loadu_ps(values + 16));
    }
}

template <std::size_t CHANNELS>
[[gnu::target("avx512f")]] inline __m512d avx512_values(const double* values) {
    if constexpr (CHANNELS == 1) {
        return _mm512_loadu_pd(values);
    } else {
        const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
        return _mm512_permutex2var_pd(_mm512_loadu_pd(values), odd, _mm512_loadu_pd(values + 8));
    }
}

// The levels of frames of CHANNELS values each, 16 frames at a time; returns
// how many frames were done, the rest left to the caller.
template <typename Real, std::size_t CHANNELS>
[[gnu::target("avx512f")]] std::size_t avx512_real_levels(const std::uint8_t* bytes,
                                                          std::size_t count, std::uint8_t* levels) {
    constexpr std::size_t FRAMES_AT_ONCE = 16;
    std::size_t i = 0;
    for (; i + FRAMES_AT_ONCE <= count; i += FRAMES_AT_ONCE) {
        // The frames are read where they lie, as unaligned vectors.
        const auto* values = reinterpret_cast<const Real*>(bytes + i * CHANNELS * sizeof(Real));
        // A mapped recording is read straight from memory, where the
        // processor's own prefetch stops at each 4 KiB page: the frames half
        // a page ahead are asked for now, one cache line at a time.
        for (std::size_t line = 0; line < FRAMES_AT_ONCE * CHANNELS * sizeof(Real); line += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(values) + line + PREFETCH_AHEAD,
                         _MM_HINT_T0);
        }
        if constexpr (sizeof(Real) == sizeof(float)) {
            const __m512i whole = avx512_levels(avx512_values<CHANNELS>(values));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i),
                             _mm512_maskz_cvtepi32_epi8(ALL_16, whole));
        } else {
            // Two vectors of eight levels, packed down to bytes.
            const __m256i first = avx512_levels(avx512_values<CHANNELS>(values));
            const __m256i second = avx512_levels(avx512_values<CHANNELS>(values + 8 * CHANNELS));
            const __m128i first_words =
                _mm_packs_epi32(_mm256_castsi256_si128(first), _mm256_extracti128_si256(first, 1));
            const __m128i second_words = _mm_packs_epi32(_mm256_castsi256_si128(second),
                                                         _mm256_extracti128_si256(second, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i),
                             _mm_packus_epi16(first_words, second_words));
        }
    }
    return i;
}

#endif

// Mono and stereo, the layouts that recording tools write, with their frame
// size fixed (and 16 frames at a time with AVX-512); any other frame size as
// it comes.
template <typename Real>
void real_frame_levels(const std::uint8_t* bytes, std::size_t frame, std::size_t count,
                       std::uint8_t* levels) {
#if defined(WAV_LAYOUT_AVX512)
    if ((frame == sizeof(Real) || frame == 2 * sizeof(Real)) && cpu_has_avx512()) {
        const std::size_t done = frame == sizeof(Real)
                                     ? avx512_real_levels<Real, 1>(bytes, count, levels)
                                     : avx512_real_levels<Real, 2>(bytes, count, levels);
        bytes += done * frame;
        levels += done;
        count -= done;
    }
#endif
    const std::uint8_t* last = bytes + frame - sizeof(Real);
    if (frame == sizeof(Real)) {
        real_levels<Real, sizeof(Real)>(last, frame, count, levels);
    } else if (frame == 2 * sizeof(Real)) {
        real_levels<Real, 2 * sizeof(Real)>(last, frame, count, levels);
    } else {
        real_levels<Real, ANY_FRAME>(last, frame, count, levels);
    }
}

// The last byte of each of `count` frames of FRAME bytes, XOR `flip`. The
// frame size is a constant here, so the loop runs without a multiplication
// or a division per frame.
template <std::size_t FRAME>
void last_bytes_of(const std::uint8_t* bytes, std::size_t count, std::uint8_t flip,
                   std::uint8_t* levels) {
    const std::uint8_t* last = bytes + FRAME - 1;
    for (std::size_t i = 0; i < count; ++i) {
        levels[i] = static_cast<std::uint8_t>(last[i * FRAME] ^ flip);
    }
}

#if defined(__SSE2__)

// Frames of 2 and 4 bytes (16-bit mono, 8-bit stereo, 16-bit stereo, 32-bit
// mono), 16 at a time: each frame's last byte is shifted to the bottom of
// its lane, and the lanes are packed down to bytes.
std::size_t last_bytes_2(const std::uint8_t* bytes, std::size_t count, std::uint8_t flip,
                         std::uint8_t* levels) {
    const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const auto* in = reinterpret_cast<const __m128i*>(bytes + 2 * i);
        const __m128i low = _mm_srli_epi16(_mm_loadu_si128(in), 8);
        const __m128i high = _mm_srli_epi16(_mm_loadu_si128(in + 1), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i),
                         _mm_xor_si128(_mm_packus_epi16(low, high), flips));
    }
    return i;
}

std::size_t last_bytes_4(const std::uint8_t* bytes, std::size_t count, std::uint8_t flip,
                         std::uint8_t* levels) {
    const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const auto* in = reinterpret_cast<const __m128i*>(bytes + 4 * i);
        const __m128i a = _mm_srli_epi32(_mm_loadu_si128(in), 24);
        const __m128i b = _mm_srli_epi32(_mm_loadu_si128(in + 1), 24);
        const __m128i c = _mm_srli_epi32(_mm_loadu_si128(in + 2), 24);
        const __m128i d = _mm_srli_epi32(_mm_loadu_si128(in + 3), 24);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_xor_si128(packed, flips));
    }
    return i;
}

#endif

// The last byte of every frame, XOR `flip` (128 turns a signed high byte
// into its unsigned level).
void last_bytes(const std::uint8_t* bytes, std::size_t frame, std::size_t count, std::uint8_t flip,
                std::uint8_t* levels) {
    std::size_t done = 0;
#if defined(__SSE2__)
    if (frame == 2) {
        done = last_bytes_2(bytes, count, flip, levels);
    } else if (frame == 4) {
        done = last_bytes_4(bytes, count, flip, levels);
    }
#endif
    bytes += done * frame;
    levels += done;
    count -= done;
    switch (frame) {
    case 1:
        last_bytes_of<1>(bytes, count, flip, levels);
        break;
    case 2:
        last_bytes_of<2>(bytes, count, flip, levels);
        break;
    case 3:
        last_bytes_of<3>(bytes, count, flip, levels);
        break;
    case 4:
        last_bytes_of<4>(bytes, count, flip, levels);
        break;
    case 6:
        last_bytes_of<6>(bytes, count, flip, levels);
        break;
    case 8:
        last_bytes_of<8>(bytes, count, flip, levels);
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            levels[i] = static_cast<std::uint8_t>(bytes[(i + 1) * frame - 1] ^ flip);
        }
        break;
    }
}

} // namespace

std::int64_t frame_count(const WavLayout& layout) {
    if (layout.end <= layout.start) {
        return 0;
    }
    return (layout.end - layout.start) / static_cast<std::int64_t>(frame_size(layout));
}

WavLayout fixed_offset_layout(std::uint32_t sample_rate, int bytes_per_frame, std::int64_t length) {
    WavLayout layout;
    layout.sample_rate = sample_rate;
    layout.bytes_per_frame = bytes_per_frame;
    layout.coding = bytes_per_frame > 1 ? SampleCoding::SignedHigh : SampleCoding::Unsigned8;
    layout.start = WAV_SAMPLES_OFFSET;
    layout.end = length;
    return layout;
}

WavChunks walk_wav_chunks(ByteSource& bytes, std::int64_t length) {
    WavChunks result;
    std::uint8_t head[RIFF_HEADER_SIZE];
    if (!read_riff_header(bytes, length, head)) {
        return result;
    }
    const bool rf64 = is_id(head, "RF64");
    bool seen_fmt = false;
    FmtFields fmt;
    bool seen_ds64 = false;
    std::uint64_t ds64_data_size = 0;

    // Every step moves on by 8 bytes or more, so the walk ends by the end of the file.
    for (std::int64_t at = RIFF_HEADER_SIZE; length - at >= CHUNK_HEADER_SIZE;) {
        std::uint8_t header[CHUNK_HEADER_SIZE];
        if (!read_exactly(bytes, at, header, sizeof header)) {
            return result; // a read error: the file is read at its fixed offsets
        }
        const std::uint32_t size = le32(header + 4);
        const std::int64_t payload = at + CHUNK_HEADER_SIZE;
        const std::int64_t inside = std::min<std::int64_t>(size, length - payload);

        if (is_id(header, "data") && seen_fmt) {
            const bool in_ds64 = rf64 && size == STREAMED_SIZE && seen_ds64;
            const std::uint64_t data_size = in_ds64 ? ds64_data_size : size;
            const bool size_known = in_ds64 || size != STREAMED_SIZE;
            result.found = true;
            result.format_tag = fmt.tag;
            result.channels = fmt.channels;
            result.sample_rate = fmt.rate;
            result.block_align = fmt.block_align;
            result.data_offset = payload;
            result.data_end = data_end(payload, data_size, size_known, length);
            return result;
        }
        if (is_id(header, "fmt ") && !seen_fmt) {
            seen_fmt = true;
            fmt = read_fmt(bytes, payload, inside);
            if (!fmt.usable) {
                return result; // only the first "fmt " chunk counts
            }
        }
        if (rf64 && is_id(header, "ds64") && !seen_ds64 &&
            inside >= static_cast<std::int64_t>(DS64_MIN_SIZE)) {
            std::uint8_t field[DS64_MIN_SIZE];
            if (read_exactly(bytes, payload, field, sizeof field)) {
                seen_ds64 = true;
                ds64_data_size = le64(field + DS64_DATA_SIZE_AT);
            }
        }
        // A size that runs past the file: no chunk can follow it. Compared as
        // bytes left, so a size near 4 GiB cannot overflow the position.
        const std::int64_t step = static_cast<std::int64_t>(size) + (size & 1);
        if (step > length - payload) {
            return result;
        }
        at = payload + step;
    }
    return result; // a chunk header cut by the end of the file, or no data chunk
}

WavReading layout_of_chunks(const WavChunks& chunks, WavLayout& layout) {
    // No channel, or frames that the channels do not divide evenly.
    if (chunks.channels == 0 || chunks.block_align % chunks.channels != 0) {
        return WavReading::Unsupported;
    }
    const std::size_t container = chunks.block_align / chunks.channels;
    SampleCoding coding = SampleCoding::Unsigned8;
    if (chunks.format_tag == FORMAT_PCM && container >= 1 && container <= PCM_WIDEST) {
        coding = container == 1 ? SampleCoding::Unsigned8 : SampleCoding::SignedHigh;
    } else if (chunks.format_tag == FORMAT_FLOAT &&
               (container == FLOAT32_SIZE || container == FLOAT64_SIZE)) {
        coding = container == FLOAT32_SIZE ? SampleCoding::Float32 : SampleCoding::Float64;
    } else {
        return WavReading::Unsupported;
    }
    const std::int64_t frame = chunks.block_align;
    const std::int64_t before = std::max<std::int64_t>(0, WAV_SAMPLES_OFFSET - chunks.data_offset);
    layout.sample_rate = chunks.sample_rate;
    layout.bytes_per_frame = chunks.block_align;
    layout.coding = coding;
    layout.start = chunks.data_offset + (before + frame - 1) / frame * frame;
    layout.end = chunks.data_end;
    return WavReading::Chunks;
}

WavReading read_wav_layout(ByteSource& bytes, std::int64_t length, WavLayout& layout) {
    const WavChunks chunks = walk_wav_chunks(bytes, length);
    if (!chunks.found) {
        return WavReading::FixedOffsets;
    }
    return layout_of_chunks(chunks, layout);
}

std::uint8_t frame_level(const WavLayout& layout, const std::uint8_t* frame) {
    const std::uint8_t* end = frame + frame_size(layout);
    switch (layout.coding) {
    case SampleCoding::Unsigned8:
        return end[-1];
    case SampleCoding::SignedHigh:
        return static_cast<std::uint8_t>(end[-1] + SIGN_FLIP);
    case SampleCoding::Float32: {
        float v = 0;
        std::memcpy(&v, end - FLOAT32_SIZE, sizeof v);
        return float_level<float>(v);
    }
    case SampleCoding::Float64: {
        double v = 0;
        std::memcpy(&v, end - FLOAT64_SIZE, sizeof v);
        return float_level<double>(v);
    }
    }
    return end[-1];
}

std::size_t frame_levels(const WavLayout& layout, const std::uint8_t* bytes, std::size_t size,
                         std::uint8_t* levels) {
    const std::size_t frame = frame_size(layout);
    const std::size_t count = size / frame;
    // No whole frame (an empty read, whose bytes may be no memory at all).
    if (count == 0) {
        return 0;
    }
    switch (layout.coding) {
    case SampleCoding::Unsigned8:
        last_bytes(bytes, frame, count, 0, levels);
        break;
    case SampleCoding::SignedHigh:
        last_bytes(bytes, frame, count, SIGN_FLIP, levels);
        break;
    case SampleCoding::Float32:
        real_frame_levels<float>(bytes, frame, count, levels);
        break;
    case SampleCoding::Float64:
        real_frame_levels<double>(bytes, frame, count, levels);
        break;
    }
    return count;
}

} // namespace common
