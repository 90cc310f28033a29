#pragma once

// Helpers shared by the synth and end-to-end suites: a temporary folder per
// test, whole-file reads and writes, and a RunIo that records what a run says.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/run_io.h"
#include "common/status.h"

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, named after the
// running test and the process, and removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("bobinalix_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            c = plain ? c : '_';
        }
        // The process id keeps two builds running the same test apart.
        path_ = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

inline Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t u32_at(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

// Records every line and question in order; questions appear in `events`
// as "? <path>". Each question is answered with `answer`.
class RecordingIo : public RunIo {
  public:
    void log_line(const std::string& text) override {
        lines.push_back(text);
        events.push_back(text);
    }
    int ask_confirmation(Question kind, const std::string& output_path) override {
        questions.push_back(kind);
        events.push_back("? " + output_path);
        return answer;
    }

    int answer = STATUS_OK;
    std::vector<std::string> lines;
    std::vector<Question> questions;
    std::vector<std::string> events;
};
