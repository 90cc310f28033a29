#pragma once

// WAV files built chunk by chunk in memory, as recording tools lay them out,
// for the tests of the chunk walk, the fuzz seeds and the bench's
// recordings: any chunk in any order, honest or lying sizes.

#include <cstdint>
#include <cstring>
#include <vector>

namespace wav_chunks {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t PCM = 1;
constexpr std::uint16_t IEEE_FLOAT = 3;
constexpr std::uint16_t EXTENSIBLE = 0xFFFE;

inline void put_le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void put_id(Bytes& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk whose size field says `size`, whatever the payload holds; no pad.
inline Bytes chunk_sized(const char* id, std::uint32_t size, const Bytes& payload) {
    Bytes out;
    put_id(out, id);
    put_le(out, size, 4);
    return out + payload;
}

// An honest chunk: its payload's size, and the pad byte after an odd payload.
inline Bytes chunk(const char* id, const Bytes& payload) {
    Bytes out = chunk_sized(id, static_cast<std::uint32_t>(payload.size()), payload);
    if (payload.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// The 16 bytes of a basic "fmt " payload.
inline Bytes fmt_payload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                         std::uint16_t block_align, std::uint16_t bits) {
    Bytes out;
    put_le(out, tag, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, static_cast<std::uint64_t>(rate) * block_align, 4);
    put_le(out, block_align, 2);
    put_le(out, bits, 2);
    return out;
}

inline Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t block_align, std::uint16_t bits) {
    return chunk("fmt ", fmt_payload(tag, channels, rate, block_align, bits));
}

// WAVE_FORMAT_EXTENSIBLE: 40 bytes, the sub-format GUID starting with `sub_format`.
inline Bytes fmt_extensible(std::uint16_t sub_format, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t block_align, std::uint16_t bits) {
    Bytes payload = fmt_payload(EXTENSIBLE, channels, rate, block_align, bits);
    put_le(payload, 22, 2);   // extension size
    put_le(payload, bits, 2); // valid bits
    put_le(payload, 0, 4);    // channel mask
    put_le(payload, sub_format, 2);
    const std::uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    payload.insert(payload.end(), guid_tail, guid_tail + sizeof guid_tail);
    return chunk("fmt ", payload);
}

// An RF64 "ds64" chunk: RIFF size, data size, sample count, no table.
inline Bytes ds64(std::uint64_t data_size) {
    Bytes payload;
    put_le(payload, 0, 8);
    put_le(payload, data_size, 8);
    put_le(payload, 0, 8);
    put_le(payload, 0, 4);
    return chunk("ds64", payload);
}

// A LIST INFO chunk with one software name, as ffmpeg writes it.
inline Bytes list_info(const char* text) {
    Bytes payload;
    put_id(payload, "INFO");
    const std::size_t size = std::strlen(text) + 1;
    Bytes value(text, text + size);
    payload = payload + chunk("ISFT", value);
    return chunk("LIST", payload);
}

// "RIFF" (or `form`), the size of what follows, "WAVE", then the chunks.
inline Bytes riff(const Bytes& chunks, const char* form = "RIFF") {
    Bytes out;
    put_id(out, form);
    put_le(out, 4 + chunks.size(), 4);
    put_id(out, "WAVE");
    return out + chunks;
}

} // namespace wav_chunks
