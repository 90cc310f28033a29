#pragma once

// Shared helpers of the decoder tests: a RunIo that records lines and answers
// from a script, a scratch folder per test, and recordings built in memory.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/run_io.h"
#include "common/status.h"

namespace decoder_test {

struct AskedQuestion {
    Question kind;
    std::string path;
    std::size_t lines_before; // how many lines were logged when it was asked
};

class RecordingIo : public RunIo {
  public:
    std::vector<std::string> lines;
    std::vector<AskedQuestion> questions;
    std::deque<int> answers; // scripted; Yes once they run out

    void log_line(const std::string& text) override { lines.push_back(text); }
    int ask_confirmation(Question kind, const std::string& output_path) override {
        questions.push_back({kind, output_path, lines.size()});
        if (answers.empty()) {
            return STATUS_OK;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A scratch folder unique to the running test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("decoder_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 48-byte header with the fields the decoder reads, then the sample bytes.
inline Bytes make_wav(const Bytes& samples, std::uint32_t rate = 44100,
                      std::uint8_t bytes_per_frame = 1) {
    Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav.resize(48, 0);
    wav[24] = static_cast<std::uint8_t>(rate);
    wav[25] = static_cast<std::uint8_t>(rate >> 8);
    wav[26] = static_cast<std::uint8_t>(rate >> 16);
    wav[32] = bytes_per_frame;
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

// `count` samples of one level.
inline Bytes run_of(std::uint8_t level, std::size_t count) {
    return Bytes(count, level);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void append_run(Bytes& signal, std::uint8_t level, std::size_t count) {
    signal.insert(signal.end(), count, level);
}

// The tape signal of bytes as the synthesiser draws it: per bit, a first part
// at 240 of 30 samples (1) or 15 (0), then 14 samples at 16, least
// significant bit first.
inline Bytes tape_signal(const Bytes& k7) {
    Bytes signal;
    for (std::uint8_t byte : k7) {
        for (int bit = 0; bit < 8; ++bit) {
            append_run(signal, 240, ((byte >> bit) & 1) ? 30 : 15);
            append_run(signal, 16, 14);
        }
    }
    return signal;
}

// A sync period: 60 samples at 224, 15 at 32.
inline Bytes sync_periods(int count) {
    Bytes signal;
    for (int i = 0; i < count; ++i) {
        append_run(signal, 224, 60);
        append_run(signal, 32, 15);
    }
    return signal;
}

} // namespace decoder_test
