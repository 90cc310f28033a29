// Writes the seed corpora of the fuzz targets into the folder given as the
// only argument: a few small inputs of each kind that reach the interesting
// paths at once (real tape signal in several frame sizes and in the chunk
// layouts that recording tools write, short and odd headers, K7 images with
// every kind of block and a cut one).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tape_recording.h"
#include "tests/support/wav_chunks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Settings prefix of fuzz_recording: zero level 128, noise 10, no inversion,
// whole-file chunks.
const Bytes DEFAULT_SETTINGS = {227, 0, 10, 0xFC};
// Differs from DEFAULT_SETTINGS in the last byte alone. The tape_inverted seed keeps the very
// signal of tape_8bit, so the inversion is asked for by the settings and is not made in the
// samples.
const Bytes INVERTED_SETTINGS = {227, 0, 10, 0x05};

// Writes the prefix and then the body as one input, replacing a file of the same name. The folder
// must exist already, since fopen does not make it; main sees to that first.
bool write_seed(const fs::path& folder, const std::string& name, const Bytes& prefix,
                const Bytes& body) {
    std::FILE* file = std::fopen((folder / name).string().c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // An empty prefix or body passes, as fwrite then returns 0, equal to its size. The body is
    // skipped when the prefix did not go out whole.
    bool ok = std::fwrite(prefix.data(), 1, prefix.size(), file) == prefix.size() &&
              std::fwrite(body.data(), 1, body.size(), file) == body.size();
    // fclose stands before `ok` so that the file is closed after a failed write too; its own
    // result counts because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Three blocks, each a length byte and its data: 3 with "HEC", 5 with 1, 2, 3, 4 and 0xFE, and 1
// with 0x42, twelve bytes in all.
Bytes small_k7() {
    return {3, 'H', 'E', 'C', 5, 1, 2, 3, 4, 0xFE, 1, 0x42};
}

// bytes_per_frame may be 0, as in the tape_frame_0 seeds: the fixed-offset reading in
// wav_reference.h counts such a frame as one byte.
Bytes with_format(std::uint32_t rate, int bytes_per_frame, const Bytes& k7) {
    return tape::recording_of(k7, tape::Format{rate, bytes_per_frame});
}

// A header and two sample bytes on opposite sides of the middle level 128: 200 is 72 above it and
// 20 is 108 below.
Bytes minimal_wave() {
    Bytes bytes = tape::header({});
    bytes.push_back(200);
    bytes.push_back(20);
    return bytes;
}

// A true recording but for one letter: offset 8 is where "WAVE" starts, and the id is compared
// byte for byte, so "wAVE" is not recognised.
Bytes not_wave() {
    Bytes bytes = with_format(44100, 1, {2, 'O', 'K'});
    bytes[8] = 'w';
    return bytes;
}

// The tape signal of `k7` in another coding, the last of `channels`
// channels carrying it and the others its opposite.
enum class Coding { U8, S16, S24, F32, F64 };

// Appends one sample whose reading gives `level` back, for levels from 0 to 255 with 128 as
// silence. Bytes go out lowest first, so in the signed codings the top byte holds the offset from
// 128.
void put_level(Bytes& out, Coding coding, int level) {
    const int offset = level - 128;
    switch (coding) {
    case Coding::U8:
        out.push_back(static_cast<std::uint8_t>(level));
        break;
    case Coding::S16:
        // Level 200 gives 72 * 256 = 0x4800, written 00 48; level 0 gives -32768, which the
        // unsigned cast wraps so that its low two bytes are 0x8000.
        wav_chunks::put_le(out, static_cast<std::uint32_t>(offset * 256), 2);
        break;
    case Coding::S24:
        // The same with two empty low bytes: level 200 becomes 0x480000 and level 0 becomes
        // 0x800000 in the three bytes kept.
        wav_chunks::put_le(out, static_cast<std::uint32_t>(offset * 65536), 3);
        break;
    case Coding::F32: {
        // Runs from -1.0 to 127/128, and dividing by a power of two is exact. Level 200 gives
        // 0.5625, and floor(0.5625 * 128) + 128 is 200 again, with no rounding loss.
        const float v = static_cast<float>(offset) / 128;
        std::uint32_t bits = 0;
        // Copies the bit pattern rather than the value, so that put_le can write the float's own
        // bytes in the file's order.
        std::memcpy(&bits, &v, 4);
        wav_chunks::put_le(out, bits, 4);
        break;
    }
    case Coding::F64: {
        const double v = offset / 128.0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        wav_chunks::put_le(out, bits, 8);
        break;
    }
    }
}

// Returns the bare frames, without a header, for the caller to wrap in a "data" chunk. The signal
// goes last in each frame because the level is read from the frame's last bytes; a reader taking
// another channel would get the mirrored signal.
Bytes coded_signal(const Bytes& k7, Coding coding, int channels) {
    const Bytes plain = with_format(44100, 1, k7);
    Bytes out;
    for (std::size_t i = tape::SAMPLES_OFFSET; i < plain.size(); ++i) {
        for (int c = 1; c < channels; ++c) {
            // Mirrors within the byte range: 0 becomes 255 and 200 becomes 55. Taking it from 256
            // would send 0 out of range.
            put_level(out, coding, 255 - plain[i]);
        }
        put_level(out, coding, plain[i]);
    }
    return out;
}

// Recordings as sox and ffmpeg lay them out, and formats that are refused.
bool chunk_seeds(const fs::path& folder, const Bytes& prefix) {
    using namespace wav_chunks;
    const Bytes k7 = {2, 'O', 'K'};
    // Placed both before and after the data in the stereo seed: the second one shows whether a
    // reader stops at the end of the "data" chunk or runs on to the end of the file.
    const Bytes list = list_info("Lavf59.27.100");
    // The 3-byte "odd " chunk makes the walk step over a pad byte to find "fmt ". In the RF64 seed
    // the data size 0xFFFFFFFF sends the reader to the ds64 chunk for the real one. Format tag 2
    // in the last seed is refused, as reference_chunks reads tags 1 and 3 alone. The first failed
    // write stops the chain.
    return write_seed(folder, "chunks_junk_s16", prefix,
                      riff(chunk("JUNK", Bytes(28, 0)) + chunk("odd ", {1, 2, 3}) +
                           fmt(PCM, 1, 44100, 2, 16) +
                           chunk("data", coded_signal(k7, Coding::S16, 1)))) &&
           write_seed(folder, "chunks_lists_u8_stereo", prefix,
                      riff(fmt(PCM, 2, 44100, 2, 8) + list +
                           chunk("data", coded_signal(k7, Coding::U8, 2)) + list)) &&
           write_seed(folder, "chunks_extensible_s24", prefix,
                      riff(fmt_extensible(PCM, 1, 48000, 3, 24) +
                           chunk("data", coded_signal(k7, Coding::S24, 1)))) &&
           write_seed(folder, "chunks_f32", prefix,
                      riff(fmt(IEEE_FLOAT, 1, 44100, 4, 32) +
                           chunk("data", coded_signal(k7, Coding::F32, 1)))) &&
           write_seed(folder, "chunks_f64", prefix,
                      riff(fmt(IEEE_FLOAT, 1, 22050, 8, 64) +
                           chunk("data", coded_signal({1, 7}, Coding::F64, 1)))) &&
           write_seed(folder, "chunks_rf64", prefix,
                      riff(ds64(200) + fmt(PCM, 1, 44100, 1, 8) +
                               chunk_sized("data", 0xFFFFFFFF, coded_signal(k7, Coding::U8, 1)),
                           "RF64")) &&
           write_seed(folder, "chunks_adpcm", prefix,
                      riff(fmt(2, 1, 44100, 256, 4) + chunk("data", Bytes(600, 0x11))));
}

bool recording_seeds(const fs::path& folder) {
    // As a body this leaves the "empty" seed with its four settings bytes and a recording of no
    // bytes.
    const Bytes empty;
    return write_seed(folder, "tape_8bit", DEFAULT_SETTINGS, with_format(44100, 1, small_k7())) &&
           write_seed(folder, "tape_inverted", INVERTED_SETTINGS,
                      with_format(44100, 1, small_k7())) &&
           write_seed(folder, "tape_16bit", DEFAULT_SETTINGS, with_format(44100, 2, small_k7())) &&
           write_seed(folder, "tape_3_bytes", DEFAULT_SETTINGS,
                      with_format(44100, 3, {2, 'O', 'K'})) &&
           write_seed(folder, "tape_frame_0", DEFAULT_SETTINGS, with_format(44100, 0, {1, 7})) &&
           write_seed(folder, "tape_22050", DEFAULT_SETTINGS, with_format(22050, 1, {1, 7})) &&
           write_seed(folder, "rate_1", DEFAULT_SETTINGS, with_format(1, 1, {1, 7})) &&
           write_seed(folder, "minimal", DEFAULT_SETTINGS, minimal_wave()) &&
           write_seed(folder, "not_wave", DEFAULT_SETTINGS, not_wave()) &&
           write_seed(folder, "empty", DEFAULT_SETTINGS, empty) &&
           chunk_seeds(folder, DEFAULT_SETTINGS);
}

bool k7_seeds(const fs::path& folder) {
    const Bytes plain = {0x80};    // zero level 128, no inversion
    const Bytes inverted = {0x81}; // zero level 128, inversion
    // The leading 0 is a length byte that stands for 256, the largest block; the loop then adds
    // each byte value once, 257 bytes in all.
    Bytes full(1, 0);
    for (int i = 0; i < 256; ++i) {
        full.push_back(static_cast<std::uint8_t>(i));
    }
    // {1, 0} is the smallest whole block. {3, 1} announces three bytes and holds one. {2, 9, 9, 4}
    // is a whole block followed by a length byte with no data behind it.
    return write_seed(folder, "empty", plain, {}) &&
           write_seed(folder, "one_byte", plain, {1, 0}) &&
           write_seed(folder, "long_sync", inverted, small_k7()) &&
           write_seed(folder, "full_block", plain, full) &&
           write_seed(folder, "cut_block", plain, {3, 1}) &&
           write_seed(folder, "lone_length", plain, {2, 9, 9, 4});
}

// These inputs have no settings prefix: the whole seed is the file under test, so even its first
// bytes can be mutated as header.
bool magnetrix_seeds(const fs::path& folder) {
    const Bytes none;
    Bytes silence = tape::header({});
    // Appends 2100 bytes at the middle level of 8-bit samples, so the recording is long enough to
    // read but has no crossings to decode.
    silence.resize(silence.size() + 2100, 128);
    // The short_header seed has 13 bytes: the RIFF and WAVE ids are complete, and it ends one byte
    // into the first chunk header, which needs eight.
    return write_seed(folder, "tape_8bit", none, with_format(44100, 1, small_k7())) &&
           write_seed(folder, "tape_16bit", none, with_format(44100, 2, small_k7())) &&
           write_seed(folder, "tape_stereo16", none, with_format(48000, 4, {2, 'O', 'K'})) &&
           write_seed(folder, "tape_frame_0", none, with_format(44100, 0, {1, 7})) &&
           write_seed(folder, "not_wave", none, not_wave()) &&
           write_seed(folder, "silence", none, silence) &&
           write_seed(folder, "short_header", none,
                      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 1}) &&
           chunk_seeds(folder, none);
}

// Mode byte (bit 0: 16-bit samples, bits 1 to 3: the rate) and first chunk
// size, then the samples; a whole WAV file also feeds the layout reader.
bool rescue_seeds(const fs::path& folder) {
    const Bytes tape_file = with_format(44100, 1, small_k7());
    // The decoder part of fuzz_rescue takes bare samples after its two bytes, so the header is cut
    // off here; left in, it would be decoded as signal.
    const Bytes samples(tape_file.begin() + tape::SAMPLES_OFFSET, tape_file.end());
    Bytes inverted = samples;
    for (std::uint8_t& sample : inverted) {
        sample = static_cast<std::uint8_t>(255 - sample);
    }
    // Flattens 120 samples from the middle on, about 2.7 ms at 44100. The retries seed cuts 1190
    // bytes around them, 1192 with its prefix and so under the limit of 1200; that cut needs at
    // least 1200 samples here, or its iterators would leave the vector.
    Bytes dropout = samples;
    std::fill(dropout.begin() + static_cast<long>(dropout.size() / 2),
              dropout.begin() + static_cast<long>(dropout.size() / 2 + 120), 128);
    // Takes the first half of the samples at two bytes each, so the seed is no larger than the
    // 8-bit one. Level 0 gives -32768, kept as 0x8000 in the unsigned type, low byte first.
    Bytes wide;
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const auto level = static_cast<std::uint16_t>((samples[i] - 128) * 256);
        wide.push_back(static_cast<std::uint8_t>(level));
        wide.push_back(static_cast<std::uint8_t>(level >> 8));
    }
    // The prefix {3, 5} means 16-bit samples, RATES[1] = 11025 and a first chunk of 1 + 5 = 6. The
    // wav_file seed has no prefix, so its own 'R' and 'I' serve: 0x52 chooses 8-bit at 11025
    // without retries, and 73 a first chunk of 74.
    return write_seed(folder, "tape_8bit", {0, 7}, samples) &&
           write_seed(folder, "tape_inverted", {0, 64}, inverted) &&
           write_seed(folder, "tape_dropout", {0, 1}, dropout) &&
           // A stretch of it with the retries on (bits 4 to 7 of byte 0, 0 and
           // 1 of byte 1, at most 1200 bytes).
           write_seed(folder, "tape_dropout_retries", {0xF0, 3},
                      Bytes(dropout.begin() + static_cast<long>(dropout.size() / 2 - 600),
                            dropout.begin() + static_cast<long>(dropout.size() / 2 + 590))) &&
           write_seed(folder, "tape_16bit_11025", {3, 5}, wide) &&
           write_seed(folder, "wav_file", {}, tape_file);
}

// Goes by the string's length, so zero bytes inside it survive. A bare literal would be cut at its
// first zero before getting here, which is why the "report" seed builds its string with an
// explicit 38.
Bytes text(const std::string& typed) {
    return Bytes(typed.begin(), typed.end());
}

// Mode byte 0: what the user types; mode byte 1: a name and a pattern.
bool dialogue_seeds(const fs::path& folder) {
    const Bytes typed = {0};
    // After this mode byte comes the length of the name, 7 for "B C.WAV", and then the pattern.
    // The literals are split after \x07 and \x0C because the next letter is a hex digit and would
    // be taken into the escape.
    const Bytes matcher = {1};
    // "format" carries printf directives, which must come through as plain text; "long" puts
    // ninety stars and the answer on one line; "end_of_input" ends after a blank line, with no
    // answer to read.
    return write_seed(folder, "one", typed, text("a\no\n")) &&
           write_seed(folder, "all", typed, text("*\no\n")) &&
           write_seed(folder, "format", typed, text("%s%n\nO\n")) &&
           write_seed(folder, "no", typed, text("b?c\nyes no\n")) &&
           write_seed(folder, "long", typed, text(std::string(90, '*') + " o\n")) &&
           write_seed(folder, "end_of_input", typed, text("   \n")) &&
           write_seed(folder, "match", matcher,
                      text("\x07"
                           "B C.WAV*?.wav")) &&
           write_seed(folder, "stars", matcher,
                      text("\x0C"
                           "aaaaaaaaaaab*a*a*a*b"));
}

// Mode byte 0: a name shown; 1: a typed path; 2: a command line, its
// arguments split at zero bytes; 3: a recording's name for its K7 name.
bool name_seeds(const fs::path& folder) {
    // "escape" mixes an ANSI colour sequence, a bell, a newline, the control character U+009B in
    // UTF-8 and a lone 0xE9, which is not valid UTF-8. "accents" is valid UTF-8 throughout, so the
    // two separate what must be changed for display from what may stay.
    return write_seed(folder, "escape", {0},
                      text("a\x1b[31mb\x07\n\xc2\x9b\xe9"
                           ".wav")) &&
           write_seed(folder, "accents", {0},
                      text("d\xc3\xa9mo sauv\xc3\xa9"
                           "e.wav")) &&
           write_seed(folder, "quoted", {1}, text(" \"bande.wav\" ")) &&
           write_seed(folder, "blank", {1}, text(" bande.wav")) &&
           write_seed(folder, "report", {2},
                      text(std::string("--rescue\0--report\0--keep-damaged\0a.wav", 38))) &&
           write_seed(folder, "hidden", {3}, text(".hidden.wav"));
}

// Steps of fuzz_dialog: an operation byte (0 path, 1 zero level, 2 noise,
// 3 tick, 4 direction, 5 press, 6 answer, 7 pick, 8 press during the next
// question) and its argument.
bool dialog_seeds(const fs::path& folder) {
    const Bytes none;
    // Most steps are pairs: {0, 0, 4, 1, 5, 0} is path 0, direction 1, press 0. In "numbers" the 3
    // after operations 1 and 2 counts the characters that follow, "-99" and "999".
    return write_seed(folder, "k7_to_wav", none, {0, 0, 4, 1, 5, 0}) &&
           write_seed(folder, "wav_to_k7", none, {0, 1, 6, 1, 5, 0}) &&
           write_seed(folder, "execute_during_question", none, {0, 1, 8, 0, 5, 0, 5, 0}) &&
           write_seed(folder, "quit_during_question", none, {0, 1, 8, 1, 5, 0}) &&
           write_seed(folder, "browse_then_execute", none, {7, 1, 5, 3, 5, 0}) &&
           write_seed(folder, "numbers", none,
                      {1, 3, '-', '9', '9', 2, 3, '9', '9', '9', 3, 1, 0, 0, 4, 1, 5, 0}) &&
           write_seed(folder, "same_extension", none, {0, 0, 5, 0}) &&
           write_seed(folder, "overwrite_no", none, {0, 0, 4, 1, 5, 0, 6, 0, 5, 0});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code error;
    // Folders for all targets are made before the first seed is written. A target added here needs
    // its call below as well, under the same name, since write_seed cannot create a folder.
    for (const char* target :
         {"fuzz_recording", "fuzz_k7", "fuzz_magnetrix", "fuzz_magnetrix_dialogue", "fuzz_dialog",
          "fuzz_rescue", "fuzz_names"}) {
        // A folder that exists already is no error, so the program can run again over an old
        // corpus; this overload reports through `error` instead of throwing.
        fs::create_directories(root / target, error);
        if (error) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot create %s\n",
                         (root / target).string().c_str());
            return 1;
        }
    }
    // Stops at the first group that fails; seeds written before it stay on disk, and the exit code
    // 1 tells the caller that the corpora are incomplete.
    if (!recording_seeds(root / "fuzz_recording") || !k7_seeds(root / "fuzz_k7") ||
        !magnetrix_seeds(root / "fuzz_magnetrix") ||
        !dialogue_seeds(root / "fuzz_magnetrix_dialogue") || !dialog_seeds(root / "fuzz_dialog") ||
        !rescue_seeds(root / "fuzz_rescue") || !name_seeds(root / "fuzz_names")) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the seeds\n");
        return 1;
    }
    return 0;
}
