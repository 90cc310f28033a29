#pragma once

// Fixtures for the magnetrix suites: recordings built from lists of periods
// or from K7 images, and sessions run in process with their whole transcript
// captured. The scratch current folder (magnetrix works in the current
// folder), the recording RunIo and whole-file reads and writes come from
// tests/support.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "console/dialogue.h"
#include "console/recording_stream.h"
#include "synth/k7_to_wav.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

using test_support::Bytes;
using test_support::CurrentScratchFolder;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::write_bytes;

constexpr std::uint8_t HIGH = 200; // clearly above 128
constexpr std::uint8_t LOW = 50;   // clearly below 128

inline void put_u16(Bytes& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put_u16(bytes, at, value & 0xFFFF);
    put_u16(bytes, at + 2, value >> 16);
}

// A WAV file whose frames start at offset 48, where magnetrix reads them: a
// 44-byte header, then 4 bytes of padding at the start of the data, which the
// reading skips (whole frames when a frame has 1, 2 or 4 bytes). `frames`
// holds whole frames of `channels` samples.
inline Bytes wav_file(const Bytes& frames, unsigned samples_per_second = 44100,
                      unsigned bytes_per_frame = 1, const char* form = "WAVE",
                      unsigned channels = 1) {
    Bytes file(48 + frames.size(), 128);
    const char* ids[] = {"RIFF", form, "fmt ", "data"};
    const std::size_t at[] = {0, 8, 12, 36};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            file[at[i] + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(ids[i][j]);
        }
    }
    auto data = static_cast<std::uint32_t>(frames.size() + 4);
    put_u32(file, 4, 36 + data);
    put_u32(file, 16, 16);
    put_u16(file, 20, 1);
    put_u16(file, 22, channels);
    put_u32(file, 24, samples_per_second);
    put_u32(file, 28, samples_per_second * bytes_per_frame);
    put_u16(file, 32, bytes_per_frame);
    put_u16(file, 34, channels == 0 ? 0 : 8 * bytes_per_frame / channels);
    put_u32(file, 40, data);
    std::copy(frames.begin(), frames.end(), file.begin() + 48);
    return file;
}

// One-byte samples whose rising-edge periods are exactly `periods`: each
// period is a high part then a low part. One low sample leads in, so the
// first measurement is a period of 2 (below every range used), and one high
// sample closes the last period.
inline Bytes signal_of_periods(const std::vector<int>& periods) {
    Bytes samples{LOW};
    for (int period : periods) {
        samples.insert(samples.end(), static_cast<std::size_t>(period - period / 2), HIGH);
        samples.insert(samples.end(), static_cast<std::size_t>(period / 2), LOW);
    }
    samples.push_back(HIGH);
    return samples;
}

// The periods of `bytes`, least significant bit first: 29 frames for a 0 and
// 44 for a 1, as the tape carries them.
inline std::vector<int> periods_of_bytes(const Bytes& bytes) {
    std::vector<int> periods;
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            periods.push_back((byte >> bit) & 1 ? 44 : 29);
        }
    }
    return periods;
}

inline std::vector<int> repeated(int period, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), period);
}

inline std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The recording `wav_name` of the tape signal of `image`, made by bobinalix's
// K7-to-WAV run in the current folder.
inline void write_tape_recording(const std::string& wav_name, const Bytes& image) {
    const std::string source = "tape_source_image";
    write_bytes(source + ".k7", image);
    bobinalix::BobinalixState bobinalix;
    bobinalix.settings.input_path = source + ".k7";
    bobinalix.settings.direction = bobinalix::Direction::K7ToWav;
    RecordingIo io; // answers Yes, though the run has nothing to ask here
    ASSERT_EQ(synth::run_k7_to_wav(bobinalix, io), bobinalix::STATUS_END_OF_DATA);
    bobinalix.wav_file.close();
    fs::rename(source + ".wav", wav_name);
    fs::remove(source + ".k7");
}

// A K7 image of `blocks` full blocks (length byte 0, 256 data bytes) of
// varied bytes: enough bits of each kind to outnumber the leader's 6000
// sync periods once there are four blocks or more.
inline Bytes full_blocks_image(int blocks, unsigned seed) {
    Bytes image;
    unsigned value = seed;
    for (int b = 0; b < blocks; ++b) {
        image.push_back(0);
        for (int i = 0; i < 256; ++i) {
            value = value * 1103515245U + 12345U;
            image.push_back(static_cast<std::uint8_t>(value >> 16));
        }
    }
    return image;
}

// A file that a test reads back whole after writing into it.
class CapturedFile {
  public:
    CapturedFile() : file_(std::tmpfile()) {}
    explicit CapturedFile(const std::string& content) : file_(std::tmpfile()) {
        std::fwrite(content.data(), 1, content.size(), file_);
        std::rewind(file_);
    }
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;
    ~CapturedFile() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string content;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) {
            content.append(chunk, n);
        }
        return content;
    }

  private:
    std::FILE* file_;
};

struct SessionResult {
    int status;
    std::string transcript;
};

// A whole magnetrix session in process, fed `input` on its standard input.
inline SessionResult run_session(const std::string& input) {
    CapturedFile in(input);
    CapturedFile out;
    console::MagnetrixState state;
    state.in = in.get();
    state.out = out.get();
    int status = console::run_magnetrix(state);
    console::close_recording(state);
    return {status, out.text()};
}
