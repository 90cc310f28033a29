// Whole runs through dialog_driver, compared with golden transcripts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/golden_text.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string TMP_MARK = "<TMP>";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A K7 image whose blocks exercise the sync rules: a 5-byte block ending in
// 0xFE followed by a 1-byte block (long sync), a full 256-byte block, a short one.
std::string fixture_k7() {
    std::string k7;
    auto add_block = [&k7](int count, int seed) {
        k7 += static_cast<char>(count == 256 ? 0 : count);
        for (int i = 0; i < count; ++i) {
            k7 += static_cast<char>((i * 37 + seed) & 0xFF);
        }
    };
    add_block(5, 1);
    k7.back() = static_cast<char>(0xFE);
    add_block(1, 2);
    add_block(256, 3);
    add_block(17, 4);
    return k7;
}

class DialogDriver : public ::testing::Test {
  protected:
    // Runs the driver in the test's folder (its remembered folder) on a
    // script where <TMP> stands for that folder; returns what it printed,
    // with the folder written back as <TMP>.
    std::string run_script(const std::string& script) {
        const std::string folder = folder_.string();
        write_file(folder_ / "script.txt", replace_all(script, TMP_MARK, folder));
        const std::string command =
            "cd '" + folder + "' && '" DIALOG_DRIVER "' < script.txt > transcript.txt";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string transcript = read_file(folder_ / "transcript.txt");
        // The version in the title is the build date.
        transcript =
            std::regex_replace(transcript, std::regex("(Version )\\d{4}\\.\\d{2}\\.\\d{2}\n"),
                               "$1<VERSION>\n", std::regex_constants::format_first_only);
        return replace_all(transcript, folder, TMP_MARK);
    }

    std::string golden(const std::string& name) {
        return test_support::golden_text(GOLDEN_DIR, name);
    }

    test_support::ScratchFolder scratch_;
    fs::path folder_ = scratch_.path();
};

TEST_F(DialogDriver, ConvertsK7ToWavAndBackByteForByte) {
    const std::string original = fixture_k7();
    write_file(folder_ / "jeu.k7", original);
    std::string transcript = run_script("radio 731\n"
                                        "set 600 <TMP>/jeu.k7\n"
                                        "click 1\n"
                                        "radio 730\n"
                                        "set 600 <TMP>/jeu.wav\n"
                                        "answer yes\n"
                                        "answer yes\n"
                                        "click 1\n");
    EXPECT_EQ(transcript, golden("round_trip.txt"));
    EXPECT_EQ(read_file(folder_ / "jeu.k7"), original);
}

TEST_F(DialogDriver, AnswersNoLeaveExistingFilesAlone) {
    write_file(folder_ / "jeu.k7", fixture_k7());
    write_file(folder_ / "jeu.wav", "ancien");
    std::string transcript = run_script("radio 731\n"
                                        "set 600 <TMP>/jeu.k7\n"
                                        "answer no\n"
                                        "click 1\n"
                                        "pick cancel\n"
                                        "click 601\n"
                                        "pick <TMP>/jeu.k7\n"
                                        "click 601\n"
                                        "click 4\n"
                                        "click 2\n"
                                        "click 1\n");
    EXPECT_EQ(transcript, golden("answer_no.txt"));
    EXPECT_EQ(read_file(folder_ / "jeu.wav"), "ancien");
}

} // namespace
