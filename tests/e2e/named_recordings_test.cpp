// magnetrix FILE... on recordings as tools and tapes give them. The K7 file
// of each recording is checked against the rescue's reading of it, and the
// check speaks exactly when the K7 file is not the tape. Files that are not
// WAV files, made by sox and ffmpeg and renamed, are refused; two
// recordings never share a K7 file.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoder/wav_to_k7.h"
#include "tests/console/console_test_support.h"
#include "tests/support/run_tool.h"

using namespace bobinalix;
using namespace console;
using namespace decoder;
using test_support::run_tool;
using test_support::text_of;

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun run_magnetrix(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MAGNETRIX_PROGRAM);
    const int status = run_tool(arguments, "magnetrix.log");
    ProgramRun run{status, text_of("magnetrix.log")};
    fs::remove("magnetrix.log");
    return run;
}

// Makes `out` from `in` with a tool: "IN" and "OUT" in `command` stand for
// the two.
void make_with(const std::vector<std::string>& tool, const std::string& in,
               const std::string& out) {
    const std::vector<std::string> command = test_support::on_files(tool, in, out);
    ASSERT_EQ(run_tool(command, "tool.log"), 0)
        << command[0] << " failed (is it installed?): " << text_of("tool.log");
}

// A program as tapes carry one: full blocks of varied bytes, then the
// 5-byte block ending in 0xFE, the 1-byte block that gets the long sync,
// and a short last block.
Bytes program_image() {
    Bytes image = full_blocks_image(8, 3);
    image.insert(image.end(), {5, 'H', 'E', 'C', 'T', 0xFE, 1, 0x42, 3, 0x10, 0x20, 0x30});
    return image;
}

// A dropout of 10 ms: the signal gone, in the middle of the tape's blocks.
void drop_out(const std::string& in, const std::string& out) {
    Bytes recording = read_bytes(in);
    const std::size_t at = recording.size() * 6 / 10;
    std::fill_n(recording.begin() + static_cast<std::ptrdiff_t>(at), 441, 128);
    write_bytes(out, recording);
}

// Print-through: the tape's signal again, 40 dB under it and one turn of
// tape (2 s) late, heard whole in the silence after the tape (16 bits, so
// that it stays above the quantisation). The rescue reads its blocks there,
// as echoes, which are no blocks of the tape.
void print_through(const std::string& in, const std::string& out) {
    const Bytes recording = read_bytes(in);
    const std::size_t data = 44; // bobinalix's header: the samples follow it
    const std::size_t tape = recording.size() - data;
    const std::size_t turn = 2 * 44100;
    std::vector<double> levels(tape + turn, 0.0);
    for (std::size_t n = 0; n < tape; ++n) {
        const double level = (recording[data + n] - 128) * 256.0;
        levels[n] += level;
        levels[n + turn] += level * 0.01;
    }
    Bytes frames;
    for (double level : levels) {
        const auto sample = static_cast<std::uint16_t>(std::lround(level));
        frames.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        frames.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    write_bytes(out, wav_file(frames, 44100, 2));
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

enum class Magnetrix { Right, Wrong };

struct CheckRow {
    const char* name;
    const Bytes* image;
    std::vector<std::string> command; // empty: `make` instead
    void (*make)(const std::string& in, const std::string& out);
    Magnetrix magnetrix; // what its decoding gives for this recording
};

} // namespace

// For every recording: a K7 file that is the tape, and no check line and
// status 0; or a K7 file that is not, one check line naming the rescue and
// status 3. The rows cover both sides: recordings below 44,100 Hz, whose
// stray bytes shift magnetrix's byte boundaries, a short tape whose leader
// outweighs its bits, and a dropout, against clean ones.
TEST(NamedRecordings, TheCheckSpeaksExactlyWhenTheK7FileIsNotTheTape) {
    CurrentScratchFolder folder;
    const Bytes program = program_image();
    const Bytes short_tape = full_blocks_image(2, 5);
    write_tape_recording("program.wav", program);
    write_tape_recording("short.wav", short_tape);
    auto sox_rate = [](const char* rate) {
        return std::vector<std::string>{"sox", "-R", "IN", "-b", "16", "OUT", "rate", rate};
    };
    const std::vector<CheckRow> rows = {
        {"44,100 Hz, 8 bits, as written", &program, {"cp", "IN", "OUT"}, nullptr, Magnetrix::Right},
        {"sox 48,000 Hz", &program, sox_rate("48000"), nullptr, Magnetrix::Right},
        {"sox 96,000 Hz", &program, sox_rate("96000"), nullptr, Magnetrix::Right},
        {"sox 32,000 Hz", &program, sox_rate("32000"), nullptr, Magnetrix::Right},
        {"sox 22,050 Hz", &program, sox_rate("22050"), nullptr, Magnetrix::Wrong},
        {"sox 16,000 Hz", &program, sox_rate("16000"), nullptr, Magnetrix::Wrong},
        {"sox 11,025 Hz", &program, sox_rate("11025"), nullptr, Magnetrix::Wrong},
        {"sox 8,000 Hz", &program, sox_rate("8000"), nullptr, Magnetrix::Wrong},
        {"sox 16-bit stereo, left inverted",
         &program,
         {"sox", "IN", "-b", "16", "OUT", "remix", "1v-1", "1"},
         nullptr,
         Magnetrix::Right},
        {"a short tape of two blocks", &short_tape, {"cp", "IN", "OUT"}, nullptr, Magnetrix::Wrong},
        {"a dropout of 10 ms", &program, {}, drop_out, Magnetrix::Wrong},
    };
    int number = 0;
    for (const CheckRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string stem = "row" + std::to_string(number++);
        const std::string source = row.image == &program ? "program.wav" : "short.wav";
        if (row.make != nullptr) {
            row.make(source, stem + ".wav");
        } else {
            make_with(row.command, source, stem + ".wav");
        }
        const ProgramRun run = run_magnetrix({stem + ".wav"});
        const bool right = read_bytes(stem + ".k7") == *row.image;
        EXPECT_EQ(right, row.magnetrix == Magnetrix::Right) << "the row no longer shows its case";
        if (right) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out.find("\nVerification"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(count_of(run.out, "\nVerification : "), 1u) << run.out;
            EXPECT_NE(run.out.find(" ; essayez magnetrix --rescue " + stem + ".wav\n"),
                      std::string::npos)
                << run.out;
            // The rescue reads blocks that the K7 file lacks, and says so.
            EXPECT_NE(run.out.find("\nLa lecture de sauvetage lit "), std::string::npos) << run.out;
        }
    }
    // Print-through after the tape: magnetrix writes the echo's blocks after
    // the tape's, and the check names exactly those; the rescue's echoes are
    // no blocks of the tape, which the K7 file would lack.
    print_through("program.wav", "echo.wav");
    const ProgramRun echo = run_magnetrix({"echo.wav"});
    const Bytes k7 = read_bytes("echo.k7");
    ASSERT_GT(k7.size(), program.size()) << "the echo no longer reads as blocks";
    EXPECT_TRUE(std::equal(program.begin(), program.end(), k7.begin()));
    EXPECT_EQ(echo.status, 3);
    EXPECT_NE(echo.out.find("\nVerification : 3 blocs de echo.k7 sur 14 different de la lecture "
                            "de sauvetage (blocs 12 a 14) ; essayez magnetrix --rescue echo.wav\n"),
              std::string::npos)
        << echo.out;
    EXPECT_EQ(echo.out.find("La lecture de sauvetage lit"), std::string::npos) << echo.out;
    // Unchecked, a wrong K7 file is written as before, without a word.
    const ProgramRun plain = run_magnetrix({"--no-check", "row4.wav"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("Verification"), std::string::npos);
}

namespace {

struct NotWavRow {
    const char* kind; // as the refusal names it
    std::vector<std::string> command;
};

// Files of other formats, as sox and ffmpeg write them; "OUT" takes the
// format's own extension, so that the tools choose it.
const std::vector<NotWavRow>& not_wav_rows() {
    const auto ffmpeg = test_support::ffmpeg_command;
    static const std::vector<NotWavRow> rows = {
        {"AIFF", {"sox", "IN", "-t", "aiff", "OUT"}},
        {"AIFF", {"sox", "IN", "-t", "aifc", "OUT"}},
        {"AIFF", ffmpeg({"-f", "aiff"})},
        {"FLAC", {"sox", "IN", "-t", "flac", "OUT"}},
        {"FLAC", ffmpeg({"-f", "flac"})},
        {"MP3", ffmpeg({"-c:a", "libmp3lame", "-f", "mp3"})},
        // Without its ID3 tag: the first MPEG frame at byte 0.
        {"MP3",
         ffmpeg({"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3"})},
        {"Ogg", {"sox", "IN", "-t", "ogg", "OUT"}},
        {"Ogg", ffmpeg({"-c:a", "libvorbis", "-f", "ogg"})},
        {"W64", {"sox", "IN", "-t", "w64", "OUT"}},
        {"W64", ffmpeg({"-f", "w64"})},
    };
    return rows;
}

} // namespace

// Each file renamed to .wav is refused with a line that names what it seems
// to be, gets no K7 file, and an older K7 file of its name is kept; the
// recordings after it are converted, and the status is 1.
TEST(NamedRecordings, FilesThatAreNotWavAreRefusedAndAnOlderK7FileIsKept) {
    CurrentScratchFolder folder;
    const Bytes program = program_image();
    write_tape_recording("program.wav", program);
    std::vector<std::string> names;
    std::string expected;
    for (const NotWavRow& row : not_wav_rows()) {
        const std::string stem = "file" + std::to_string(names.size());
        make_with(row.command, "program.wav", stem + ".audio");
        fs::rename(stem + ".audio", stem + ".wav");
        write_bytes(stem + ".k7", {'a', 'n', 'c', 'i', 'e', 'n'});
        names.push_back(stem + ".wav");
        expected += "\n*********************************** " + stem + ".wav\nErreur : " + stem +
                    ".wav n'est pas un enregistrement .wav mais semble etre un fichier " +
                    row.kind + "\n";
    }
    write_bytes("notes.wav", {'b', 'o', 'n', 'j', 'o', 'u', 'r', '\n'});
    write_bytes("empty.wav", {});
    for (const char* name : {"notes.wav", "empty.wav"}) {
        names.push_back(name);
        expected += std::string("\n*********************************** ") + name +
                    "\nErreur : " + name + " n'est pas un enregistrement .wav\n";
    }
    names.push_back("program.wav");
    const ProgramRun run = run_magnetrix(names);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(expected + "\n*********************************** program.wav\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_bytes("program.k7"), program);
    for (std::size_t i = 0; i < not_wav_rows().size(); ++i) {
        EXPECT_EQ(read_bytes("file" + std::to_string(i) + ".k7"),
                  Bytes({'a', 'n', 'c', 'i', 'e', 'n'}));
    }
    EXPECT_FALSE(fs::exists("notes.k7"));
    EXPECT_FALSE(fs::exists("empty.k7"));

    // An RF64 file is a WAV file, and is converted.
    make_with(test_support::ffmpeg_command({"-rf64", "always"}), "program.wav", "rf64.wav");
    EXPECT_EQ(run_magnetrix({"rf64.wav"}).status, 0);
    EXPECT_EQ(read_bytes("rf64.k7"), program);

    // The dialogue keeps its own reading: the FLAC file is read at the fixed
    // offsets, as any file without "WAVE".
    fs::rename("file3.wav", "flac.wav");
    const SessionResult session = run_session("flac\no\n");
    EXPECT_NE(session.transcript.find("*********************************** flac.wav"
                                      "\nNombre d'octets par echantillon   : 1"
                                      "\nNombre d'echantillons par seconde : 44100"),
              std::string::npos)
        << session.transcript;
    EXPECT_TRUE(fs::exists("flac.k7"));
}

// face.A.wav and face.B.wav give face.A.k7 and face.B.k7, as the rescue
// names them. Two recordings that still map to one K7 file (the same one
// named twice, a.wav and a.WAV): the second is refused, status 1, and the
// first one's K7 file is kept.
TEST(NamedRecordings, OneK7FilePerRecording) {
    CurrentScratchFolder folder;
    const Bytes side_a = program_image();
    const Bytes side_b = full_blocks_image(6, 9);
    write_tape_recording("face.A.wav", side_a);
    write_tape_recording("face.B.wav", side_b);
    ProgramRun run = run_magnetrix({"face.A.wav", "face.B.wav"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_bytes("face.A.k7"), side_a);
    EXPECT_EQ(read_bytes("face.B.k7"), side_b);
    EXPECT_FALSE(fs::exists("face.k7"));

    fs::copy_file("face.B.wav", "face.A.WAV");
    struct Case {
        std::vector<std::string> names;
        std::string refused;
    };
    const Case cases[] = {
        {{"face.A.wav", "./face.A.wav"},
         "\nErreur : ./face.A.wav remplacerait face.A.k7, "
         "deja cree a partir de face.A.wav\n"},
        {{"face.A.wav", "face.A.WAV"},
         "\nErreur : face.A.WAV remplacerait face.A.k7, "
         "deja cree a partir de face.A.wav\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[1]);
        fs::remove("face.A.k7");
        run = run_magnetrix(c.names);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("\n*********************************** " + c.names[1] + c.refused),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(read_bytes("face.A.k7"), side_a);
    }
}

// On Linux a backslash is a character of a file's name like any other, for
// every program: a recording named as a Windows path pasted whole gets one
// K7 name from bobinalix, from magnetrix and from its rescue, cut at the
// last point of the whole name (here before the backslash).
TEST(NamedRecordings, ANameWithABackslashGetsOneK7NameFromEveryProgram) {
#ifndef _WIN32
    CurrentScratchFolder folder;
    const Bytes image = program_image();
    const std::string recording = "bandes.1985\\face";
    const std::string k7 = "bandes.k7";
    write_tape_recording(recording, image);

    BobinalixState state;
    state.settings.input_path = (fs::current_path() / recording).string();
    RecordingIo io;
    ASSERT_EQ(run_wav_to_k7(state, io), STATUS_END_OF_DATA);
    EXPECT_EQ(read_bytes(k7), image);
    fs::remove(k7);

    EXPECT_EQ(run_magnetrix({recording}).status, 0);
    EXPECT_EQ(read_bytes(k7), image);
    fs::remove(k7);

    EXPECT_EQ(run_magnetrix({"--rescue", recording}).status, 0);
    EXPECT_EQ(read_bytes(k7), image);
    EXPECT_FALSE(fs::exists("bandes.1985\\face.k7"));
#endif
}
