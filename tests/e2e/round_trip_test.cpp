/*
 * Builds seeded random K7 images, turns each into a WAV recording with run_k7_to_wav, decodes that
 * with run_wav_to_k7 and compares the bytes. Both runs happen in the test's own process, each with
 * its own state and RecordingIo, so only the recording on disk and the phase setting link them.
 * The synthesis has to come first, and its WAV is moved to a subfolder before decoding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/k7.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"

using namespace bobinalix;
using namespace decoder;
using namespace synth;
using test_support::Bytes;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::ScratchFolder;
using test_support::write_bytes;

namespace {

namespace fs = std::filesystem;

// A random image of whole blocks: many 256-byte ones (length byte 0), many
// with length bytes 128 to 255, and short ones, some of them the 5-byte
// block ending in 0xFE and the 1-byte block that get the long sync.
Bytes random_k7_image(std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a seed, and plain remainders add nothing
    // library-dependent, so a failing seed gives the same image everywhere.
    std::mt19937 random(seed);
    Bytes image;
    for (int block = 0; block < 40; ++block) {
        int kind = static_cast<int>(random() % 4);
        // Kinds 2 and 3 both take the last branch, 1 to 127 bytes; for kind 1, a remainder of 72
        // gives 200.
        int count = kind == 0   ? 256
                    : kind == 1 ? 128 + static_cast<int>(random() % 128)
                                : 1 + static_cast<int>(random() % 127);
        image.push_back(static_cast<std::uint8_t>(count));
        for (int i = 0; i < count; ++i) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
        // Count 5 covers 1, 2, 3, 4 and 0xFE, and count 1 the random byte, so the image still ends
        // on a block boundary.
        if (kind == 3) {
            image.insert(image.end(),
                         {5, 1, 2, 3, 4, 0xFE, 1, static_cast<std::uint8_t>(random())});
        }
    }
    return image;
}

struct RoundTripCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::uint32_t seed;
    bool phase_inversion;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

} // namespace

// K7 -> WAV -> K7 must give back the same bytes.
TEST_P(RoundTrip, GivesBackTheSameBytes) {
    const RoundTripCase& c = GetParam();
    ScratchFolder dir;
    fs::create_directory(dir.path() / "back");
    const Bytes image = random_k7_image(c.seed);
    write_bytes(dir.path() / "tape.k7", image);

    BobinalixState synth;
    synth.settings.direction = Direction::K7ToWav;
    synth.settings.input_path = dir.file("tape.k7");
    synth.settings.phase_inversion = c.phase_inversion;
    RecordingIo synth_io;
    ASSERT_EQ(run_k7_to_wav(synth, synth_io), STATUS_END_OF_DATA);
    // The decoder writes its K7 file beside its input; in "back" that cannot be the original
    // tape.k7, which would make the comparison meaningless.
    fs::rename(dir.path() / "tape.wav", dir.path() / "back" / "tape.wav");

    BobinalixState decode;
    decode.settings.direction = Direction::WavToK7;
    decode.settings.input_path = (dir.path() / "back" / "tape.wav").string();
    decode.settings.phase_inversion = c.phase_inversion;
    RecordingIo decode_io;
    ASSERT_EQ(run_wav_to_k7(decode, decode_io), STATUS_END_OF_DATA);
    EXPECT_FALSE(decode.wav_file.is_open());

    Bytes back = read_bytes(dir.path() / "back" / "tape.k7");
    ASSERT_EQ(back.size(), image.size());
    // Compared as a bool, so a failure does not print both images.
    EXPECT_TRUE(back == image) << "the K7 image came back changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip,
                         ::testing::Values(RoundTripCase{"Seed1", 1, false},
                                           RoundTripCase{"Seed2", 2, false},
                                           RoundTripCase{"Seed3", 3, false},
                                           RoundTripCase{"Seed1Inverted", 1, true},
                                           RoundTripCase{"Seed4Inverted", 4, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
