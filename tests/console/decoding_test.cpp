// Byte assembly and K7 output of magnetrix.

#include "console/decoding.h"
#include "console_test_support.h"

#include <cstdlib>
#include <iterator>

#include "tests/support/file_size_limit.h"

using namespace console;

namespace {

struct Decoded {
    std::string printed;
    Bytes bytes;
};

// Decodes a recording made of `periods` with the given timing values.
Decoded decode(const std::vector<int>& periods, int base0 = 44, int base1 = 29, int sens = 1) {
    // d.wav is overwritten on each call in the current folder, so a CurrentScratchFolder has to
    // exist before decode is called.
    write_bytes("d.wav", wav_file(signal_of_periods(periods)));
    CapturedFile out;
    MagnetrixState state;
    state.out = out.get();
    state.recording_name = "d.wav";
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // Decoded cannot do.
    EXPECT_TRUE(open_recording(state));
    // The timing values go straight into the state between opening and decoding, so the periods
    // meet chosen limits instead of measured ones.
    state.sens = sens;
    state.base0 = base0;
    state.base1 = base1;
    decode_bytes(state);
    close_recording(state);
    // decoded_count and the buffer's size have to agree; the tests of write_k7_file set both by
    // hand.
    EXPECT_EQ(state.decoded_count, static_cast<int>(state.decoded_bytes.size()));
    return {out.text(), state.decoded_bytes};
}

TEST(DecodeBytes, TapePeriodsMakeBytesLeastSignificantBitFirst) {
    CurrentScratchFolder folder;
    // A long period (44) is a 1 and a short one (29) a 0, the first being bit 0. Here bits 2, 5
    // and 7 are set: 4 + 32 + 128 = 164, or 0xA4.
    Decoded d = decode({29, 29, 44, 29, 29, 44, 29, 44});
    EXPECT_EQ(d.printed, "\nsens=1 base0=44 base1=29 min=15 seuil=37 max=59\n");
    EXPECT_EQ(d.bytes, Bytes{0xA4});
    // One period makes no whole byte; this run checks only that a negative sens is printed as
    // given.
    EXPECT_EQ(decode({44}, 44, 29, -1).printed,
              "\nsens=-1 base0=44 base1=29 min=15 seuil=37 max=59\n");
}

TEST(DecodeBytes, RangeAndThresholdLimits) {
    CurrentScratchFolder folder;
    struct Case {
        const char* name;
        std::vector<int> periods;
        Bytes bytes;
    };
    // The 29s that follow complete a byte, so a limit misplaced by one changes its value: 15 then
    // 59 give bits 0 and 1, hence 0x02. After three 44s, a 14 merely skipped would end in 0x07;
    // dropping the byte leaves eight 29s to make 0x00. Seven 44s and a 75 must leave nothing
    // behind, or the next byte would be 0x7F instead of 0x80.
    const Case cases[] = {
        {"15 and 59 are bits", joined({15, 59}, repeated(29, 6)), {0x02}},
        {"37 is a 0 and 38 a 1", joined({37, 38}, repeated(29, 6)), {0x02}},
        {"14 drops the byte under way",
         joined(joined(repeated(44, 3), {14}), repeated(29, 8)),
         {0x00}},
        {"60 drops the byte under way",
         joined(joined(repeated(44, 3), {60}), repeated(29, 8)),
         {0x00}},
        // A sync period after seven bits: the next byte starts afresh, same place.
        {"seven bits then 75",
         joined(joined(repeated(44, 7), {75}), joined(repeated(29, 7), {44})),
         {0x80}},
        {"an unfinished last byte is dropped", joined(repeated(44, 8), repeated(29, 5)), {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.periods).bytes, c.bytes);
    }
}

TEST(WriteK7File, ListsBlocksAndWritesTheDecodedBytes) {
    CurrentScratchFolder folder;
    // Each block is a size byte and its data: 3 with three bytes, then 0, which stands for 256.
    Bytes listing_example = {3, 10, 20, 30, 0};
    for (int i = 0; i < 256; ++i) {
        // The values wrap at 256 and, 7 being odd, take every byte value once. Data that looks
        // like a size must be stepped over, not listed.
        listing_example.push_back(static_cast<std::uint8_t>(i * 7));
    }
    struct Case {
        const char* name;
        Bytes decoded;
        std::string lines;
    };
    const Case cases[] = {
        {"a block of 3, a block of 256", listing_example, "\nBloc taille = 3\nBloc taille = 256"},
        // The last block announces 10 bytes but only 3 were decoded: nothing is made up.
        {"a last block cut short", {2, 8, 9, 10, 1, 2, 3}, "\nBloc taille = 2\nBloc taille = 10"},
        {"nothing decoded", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 500 bytes is longer than the longest case, 261, so a tail of the old file left in place
        // would show.
        write_bytes("tape.k7", Bytes(500, 0xEE)); // an older file is replaced
        CapturedFile out;
        MagnetrixState state;
        state.out = out.get();
        state.recording_name = "tape.wav";
        state.decoded_bytes = c.decoded;
        state.decoded_count = static_cast<int>(c.decoded.size());
        write_k7_file(state);
        EXPECT_EQ(out.text(), c.lines);
        // The K7 file is made even when nothing was decoded, and is then empty.
        ASSERT_TRUE(fs::exists("tape.k7"));
        EXPECT_EQ(read_bytes("tape.k7"), c.decoded);
    }
}

TEST(WriteK7File, NameIsCutAtTheFirstDot) {
    CurrentScratchFolder folder;
    struct Case {
        const char* recording;
        const char* k7;
    };
    for (Case c :
         {Case{"FACE1.WAV", "FACE1.k7"}, Case{"face.A.wav", "face.k7"}, Case{"tape", "tape.k7"}}) {
        SCOPED_TRACE(c.recording);
        // The name is checked on its own here, and again below by reading the file that
        // write_k7_file made under it.
        EXPECT_EQ(k7_name_cut_at_first_dot(c.recording), c.k7);
        MagnetrixState state;
        state.recording_name = c.recording;
        state.decoded_bytes = {1, 0x42};
        state.decoded_count = 2;
        CapturedFile out;
        state.out = out.get();
        EXPECT_TRUE(write_k7_file(state));
        EXPECT_EQ(read_bytes(c.k7), (Bytes{1, 0x42}));
    }
    // A name given with its folder is cut in its last part: the K7 file goes
    // beside the recording. The name's first character is never the dot, so
    // ".hidden.wav" and ".wav" do not both give ".k7".
    for (Case c : {Case{"bandes.2026/face.A.wav", "bandes.2026/face.k7"},
                   Case{"../bandes/tape", "../bandes/tape.k7"}, Case{"./a.wav", "./a.k7"},
                   Case{"/x.y/z/.wav", "/x.y/z/.wav.k7"}, Case{".hidden.wav", ".hidden.k7"},
                   Case{"z/.a.b.wav", "z/.a.k7"}}) {
        EXPECT_EQ(k7_name_cut_at_first_dot(c.recording), c.k7) << c.recording;
    }
}

// A full disk: the error line names the K7 file, and the old one stays.
TEST(WriteK7File, FailedWriteIsReportedAndKeepsTheOldFile) {
    CurrentScratchFolder folder;
    write_bytes("full.k7", {'o', 'l', 'd'});
    EXPECT_TRUE(test_support::holds_under_file_size_limit(1, [] {
        char* text = nullptr;
        std::size_t size = 0;
        // A stream in memory, since the limit on file sizes would also stop a transcript kept in a
        // file.
        std::FILE* out = open_memstream(&text, &size);
        MagnetrixState state;
        state.out = out;
        state.recording_name = "full.wav";
        state.decoded_bytes = {2, 1, 2};
        state.decoded_count = 3;
        const bool written = write_k7_file(state);
        // text and size are up to date only after a flush or a close, so the stream is closed
        // before they are read. The buffer outlives it and has to be freed here.
        std::fclose(out);
        const bool shown =
            std::string(text, size) == "\nBloc taille = 2\nErreur d'ecriture du fichier full.k7";
        std::free(text);
        return shown && !written;
    }));
    EXPECT_EQ(read_bytes("full.k7"), (Bytes{'o', 'l', 'd'}));
    // The one entry is full.k7 itself: the failed write leaves no partial file beside it. There is
    // no full.wav, as write_k7_file works from the state alone.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST(WriteK7File, UncreatableFileIsSkippedSilently) {
    CurrentScratchFolder folder;
    // A folder at the path stops even root from creating the file, which permissions would not.
    fs::create_directory("busy.k7");
    CapturedFile out;
    MagnetrixState state;
    state.out = out.get();
    state.recording_name = "busy.wav";
    state.decoded_bytes = {1, 5};
    state.decoded_count = 2;
    EXPECT_FALSE(write_k7_file(state));
    // Unlike the full disk above, this failure comes before any block is listed.
    EXPECT_EQ(out.text(), "");
}

TEST(ConvertRecording, SecondRecordingStartsFromAnEmptyBuffer) {
    CurrentScratchFolder folder;
    // Nine bytes, then two: if the buffer were kept between conversions, b.k7 would hold eleven.
    const Bytes first = {5, 1, 2, 3, 4, 5, 2, 0xF0, 0x0F};
    const Bytes second = {1, 0x77};
    write_bytes("a.wav", wav_file(signal_of_periods(periods_of_bytes(first))));
    write_bytes("b.wav", wav_file(signal_of_periods(periods_of_bytes(second))));
    CapturedFile in;
    CapturedFile out;
    MagnetrixState state;
    // The input is empty, so the pause that ends each conversion meets the end of input and does
    // not wait.
    state.in = in.get();
    state.out = out.get();
    convert_recording(state, "a.wav");
    convert_recording(state, "b.wav");
    EXPECT_EQ(read_bytes("a.k7"), first);
    EXPECT_EQ(read_bytes("b.k7"), second);
}

TEST(ConvertRecording, LongTapeRoundTripsThroughBobinalixSignal) {
    CurrentScratchFolder folder;
    // 400 full blocks: over 100,000 bytes, and far more than 6000 bits of
    // each kind, so the bits outnumber the leader's sync periods.
    const Bytes image = full_blocks_image(400, 1);
    // The image must outgrow the reserved room, or the test would not show that decoding can go
    // past it.
    ASSERT_GT(image.size(), DECODED_RESERVE);
    write_tape_recording("long.wav", image);
    CapturedFile in;
    CapturedFile out;
    MagnetrixState state;
    state.in = in.get();
    state.out = out.get();
    convert_recording(state, "long.wav");
    // Nothing here sets the timing values: they have to come out of the conversion.
    EXPECT_EQ(state.base0, 44);
    EXPECT_EQ(state.base1, 29);
    EXPECT_EQ(state.decoded_count, static_cast<int>(image.size()));
    EXPECT_TRUE(read_bytes("long.k7") == image);
}

} // namespace

// The K7 file replaces only what stood at its path when the recording's
// conversion started: one put there meanwhile, or made where there was
// none, is left as it is, and said so.
TEST(WriteK7File, K7PathThatChangedSinceTheStartIsLeftAsItIs) {
    CurrentScratchFolder folder;
    for (const bool old_file : {false, true}) {
        SCOPED_TRACE(old_file ? "an old K7 file replaced" : "a K7 file made");
        // Clears what the previous round left; fs::remove accepts a path where nothing stands.
        fs::remove("tape.k7");
        if (old_file) {
            write_bytes("tape.k7", {'o', 'l', 'd'});
        }
        MagnetrixState state;
        state.recording_name = "tape.wav";
        state.decoded_bytes = {1, 0x42};
        state.decoded_count = 2;
        // The note has to be taken before the swap below, as it records the path's state at the
        // start. Without a note, as in the tests above, an existing file is simply replaced.
        note_k7_target(state);
        fs::remove("tape.k7");
        write_bytes("autre", {'n', 'e', 'w'});
        fs::rename("autre", "tape.k7");
        CapturedFile out;
        state.out = out.get();

        EXPECT_FALSE(write_k7_file(state));

        // No block line comes first: the change is noticed before the listing starts.
        EXPECT_EQ(out.text(), "\nErreur : tape.k7 a change pendant la conversion, il n'est pas "
                              "remplace");
        EXPECT_EQ(read_bytes("tape.k7"), (Bytes{'n', 'e', 'w'}));
    }
}
