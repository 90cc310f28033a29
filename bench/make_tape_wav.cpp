// make_tape_wav [OPTIONS] OUT.wav SECONDS [SEED]
// Writes the recording of a random K7 image sized to play for about SECONDS
// seconds: the tape signal of bobinalix, 8-bit mono 44,100 Hz. Used to give
// the converters' benchmarks a long recording to read. The options write the
// same signal in another layout, as recording tools do:
//   --bits 8|16|24|32   integer samples of that width (8 by default)
//   --float 32|64       IEEE float samples instead
//   --channels N        N channels, the first in opposite phase, as a Hector
//                       tape recorded in stereo has it
//   --rate HZ           frames per second (each sample held, no filtering)
//   --chunks            a JUNK chunk before the format, LIST chunks before and
//                       after the data
//   --k7 PATH           also writes the K7 image whose recording it is to PATH

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/file_io.h"
#include "common/k7.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"
#include "tests/support/wav_chunks.h"

using namespace bobinalix;
using namespace common;
using namespace synth;

namespace {

using namespace wav_chunks;

constexpr int ZERO_LEVEL = 128;
constexpr std::size_t COPY_CHUNK = std::size_t{1} << 20;
constexpr unsigned MAX_CHANNELS = 64;
constexpr std::uint32_t MAX_RATE = 1000000;

// The benchmark has no one to talk to.
class SilentIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

struct Layout {
    std::string k7_path; // where the K7 image goes too; empty: nowhere
    unsigned bits = 8;
    bool is_float = false;
    unsigned channels = 1;
    std::uint32_t rate = WAV_SAMPLE_RATE;
    bool chunks = false;

    bool plain() const {
        return bits == 8 && !is_float && channels == 1 && rate == WAV_SAMPLE_RATE && !chunks;
    }
    unsigned block_align() const { return bits / 8 * channels; }
};

// Random blocks, with random lengths (256-byte ones included), until the
// recording would reach about the wanted number of samples. Each block is
// counted on its own, which can miss a rare long sync: "about" is enough.
std::vector<std::uint8_t> random_k7_image(std::uint64_t wanted_samples, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> block;
    const std::uint64_t bare_tape = count_tape_samples({});
    std::uint64_t samples = bare_tape;
    while (true) {
        std::uint8_t length = static_cast<std::uint8_t>(random());
        block.assign(1, length);
        for (int i = 0; i < k7_data_count(length); ++i) {
            block.push_back(static_cast<std::uint8_t>(random()));
        }
        samples += count_tape_samples(block) - bare_tape;
        if (samples > wanted_samples) {
            return image;
        }
        image.insert(image.end(), block.begin(), block.end());
    }
}

StatusCode write_tape(std::FILE* file, const std::vector<std::uint8_t>& image) {
    WavWriter writer;
    if (!prepare_wav_writer(writer)) {
        return ERR_OUT_OF_MEMORY;
    }
    FileSink sink(file);
    writer.sink = &sink;
    TapeSignal tape;
    tape.k7_image = image;
    SilentIo io;
    StatusCode status = write_wav_header(writer);
    if (status == STATUS_OK) {
        status = write_tape_signal(tape, writer, ZERO_LEVEL, io);
    }
    if (status == STATUS_END_OF_DATA) {
        status = patch_wav_lengths(writer);
    }
    return status;
}

// A LIST INFO chunk with one odd-sized text, so that a pad byte follows it.
void put_list(std::vector<std::uint8_t>& out, const char* text) {
    const std::size_t text_size = std::strlen(text) + 1;
    put_id(out, "LIST");
    put_le(out, 4 + 8 + text_size, 4);
    put_id(out, "INFO");
    put_id(out, "ISFT");
    put_le(out, text_size, 4);
    out.insert(out.end(), text, text + text_size);
    if ((4 + 8 + text_size) % 2 != 0) {
        out.push_back(0);
    }
}

std::vector<std::uint8_t> header_of(const Layout& layout, std::uint64_t data_size) {
    // As sox does: the extensible format for wide integers and for more than
    // two channels, its sub-format naming the coding.
    const bool extensible = (!layout.is_float && layout.bits > 16) || layout.channels > 2;
    const std::uint16_t coding = layout.is_float ? IEEE_FLOAT : PCM;
    const auto channels = static_cast<std::uint16_t>(layout.channels);
    const auto block_align = static_cast<std::uint16_t>(layout.block_align());
    const auto bits = static_cast<std::uint16_t>(layout.bits);
    Bytes chunks;
    if (layout.chunks) {
        chunks = chunk("JUNK", Bytes(28, 0));
    }
    chunks = chunks + (extensible ? fmt_extensible(PCM, channels, layout.rate, block_align, bits)
                                  : fmt(coding, channels, layout.rate, block_align, bits));
    if (layout.chunks) {
        put_list(chunks, "make_tape_wav");
    }
    // The data chunk's header only: the samples follow, and the RIFF size is
    // patched once they are written.
    return riff(chunks + chunk_sized("data", static_cast<std::uint32_t>(data_size), {}));
}

// One sample of level `level` (0 to 255, 128 at rest) in the layout's coding,
// turned upside down for an inverted channel.
void put_sample(std::vector<std::uint8_t>& out, const Layout& layout, int level, bool inverted) {
    int offset = level - ZERO_LEVEL; // -128 to 127
    if (inverted) {
        offset = offset == -ZERO_LEVEL ? ZERO_LEVEL - 1 : -offset;
    }
    if (layout.is_float) {
        const double value = offset / static_cast<double>(ZERO_LEVEL);
        if (layout.bits == 32) {
            const float single = static_cast<float>(value);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            put_le(out, bits, 4);
        } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            put_le(out, bits, 8);
        }
        return;
    }
    if (layout.bits == 8) {
        out.push_back(static_cast<std::uint8_t>(offset + ZERO_LEVEL));
        return;
    }
    const auto wide = static_cast<std::uint32_t>(offset) << (layout.bits - 8);
    put_le(out, wide, layout.bits / 8);
}

// Rewrites the plain recording in `plain` (8-bit mono 44,100 Hz, 44-byte
// header) into OUT in the wanted layout.
StatusCode write_layout(std::FILE* plain, const std::string& out_path, const Layout& layout) {
    if (seek_to(plain, 0, SEEK_END) != 0) {
        return ERR_INPUT_OPEN;
    }
    const std::int64_t plain_size = tell_position(plain);
    const auto samples = static_cast<std::uint64_t>(plain_size) - WAV_HEADER_SIZE;
    const std::uint64_t frames = samples * layout.rate / WAV_SAMPLE_RATE;
    const std::uint64_t data_size = frames * layout.block_align();
    if (data_size > 0xFFFFFFF0u || seek_to(plain, WAV_HEADER_SIZE, SEEK_SET) != 0) {
        return ERR_OUTPUT_TOO_LARGE;
    }
    FileSlot out;
    if (!out.open(out_path, "wb")) {
        return ERR_OUTPUT_OPEN;
    }
    std::vector<std::uint8_t> bytes = header_of(layout, data_size);
    std::vector<std::uint8_t> source(COPY_CHUNK);
    std::uint64_t source_start = 0; // index of source[0] among the samples
    std::size_t source_count = 0;
    bool failed = false;
    for (std::uint64_t frame = 0; frame < frames && !failed; ++frame) {
        const std::uint64_t index = frame * WAV_SAMPLE_RATE / layout.rate;
        while (index >= source_start + source_count) {
            source_start += source_count;
            source_count = std::fread(source.data(), 1, source.size(), plain);
            if (source_count == 0) {
                return ERR_INPUT_OPEN;
            }
        }
        const int level = source[static_cast<std::size_t>(index - source_start)];
        for (unsigned channel = 0; channel < layout.channels; ++channel) {
            put_sample(bytes, layout, level, channel == 0 && layout.channels > 1);
        }
        if (bytes.size() >= COPY_CHUNK) {
            failed = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size();
            bytes.clear();
        }
    }
    if (layout.chunks) {
        if (data_size % 2 != 0) {
            bytes.push_back(0);
        }
        put_list(bytes, "after the data");
    }
    failed = failed || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size();
    const std::int64_t size = tell_position(out.get());
    std::vector<std::uint8_t> riff_size;
    put_le(riff_size, static_cast<std::uint64_t>(size - 8), 4);
    failed = failed || seek_to(out.get(), 4, SEEK_SET) != 0 ||
             std::fwrite(riff_size.data(), 1, 4, out.get()) != 4;
    if (!out.close() || failed) {
        return ERR_OUTPUT_WRITE;
    }
    return STATUS_OK;
}

bool parse_number(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Reads the options; false on anything it does not know.
bool parse_options(int& argc, char**& argv, Layout& layout) {
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        const std::string option = argv[1];
        unsigned long value = 0;
        if (option == "--chunks") {
            layout.chunks = true;
            argc -= 1;
            argv += 1;
            continue;
        }
        if (argc < 3) {
            return false;
        }
        if (option == "--bits" && parse_number(argv[2], 8, 32, value) && value % 8 == 0) {
            layout.bits = static_cast<unsigned>(value);
        } else if (option == "--float" &&
                   (std::strcmp(argv[2], "32") == 0 || std::strcmp(argv[2], "64") == 0)) {
            layout.is_float = true;
            layout.bits = static_cast<unsigned>(std::atoi(argv[2]));
        } else if (option == "--channels" && parse_number(argv[2], 1, MAX_CHANNELS, value)) {
            layout.channels = static_cast<unsigned>(value);
        } else if (option == "--rate" && parse_number(argv[2], 1, MAX_RATE, value)) {
            layout.rate = static_cast<std::uint32_t>(value);
        } else if (option == "--k7") {
            layout.k7_path = argv[2];
        } else {
            return false;
        }
        argc -= 2;
        argv += 2;
    }
    return true;
}

void report_failure(const std::string& path, StatusCode status) {
    const char* message = status_message(status);
    std::fprintf(stderr, "make_tape_wav: %s: %s\n", path.c_str(),
                 message != nullptr ? message : "erreur");
}

} // namespace

int main(int argc, char** argv) {
    Layout layout;
    if (!parse_options(argc, argv, layout) || argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_tape_wav [--bits N | --float N] [--channels N] "
                             "[--rate HZ] [--chunks] [--k7 PATH] OUT.wav SECONDS [SEED]\n");
        return 2;
    }
    const std::string out_path = argv[1];
    const double seconds = std::strtod(argv[2], nullptr);
    const std::uint32_t seed =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1;
    if (!(seconds > 0) || seconds > 24 * 3600) {
        std::fprintf(stderr, "make_tape_wav: SECONDS must be between 0 and 86400\n");
        return 2;
    }
    const auto wanted = static_cast<std::uint64_t>(seconds * WAV_SAMPLE_RATE);
    std::vector<std::uint8_t> image = random_k7_image(wanted, seed);
    if (!layout.k7_path.empty()) {
        FileSlot k7;
        if (!k7.open(layout.k7_path, "wb") ||
            std::fwrite(image.data(), 1, image.size(), k7.get()) != image.size() || !k7.close()) {
            report_failure(layout.k7_path, ERR_OUTPUT_WRITE);
            return 1;
        }
    }

    // The plain recording is written straight to OUT; another layout is made
    // from a plain one in a scratch file.
    const bool in_place = layout.plain();
    FileSlot plain;
    std::FILE* scratch = in_place ? nullptr : std::tmpfile();
    if (in_place ? !plain.open(out_path, "w+b") : scratch == nullptr) {
        report_failure(out_path, ERR_OUTPUT_OPEN);
        return 1;
    }
    StatusCode status = write_tape(in_place ? plain.get() : scratch, image);
    if (status == STATUS_OK && !in_place) {
        status = write_layout(scratch, out_path, layout);
    }
    const bool closed = in_place ? plain.close() : std::fclose(scratch) == 0;
    if (status == STATUS_OK && !closed) {
        status = ERR_OUTPUT_WRITE;
    }
    if (status != STATUS_OK) {
        report_failure(out_path, status);
        return 1;
    }
    std::printf("%s: %zu K7 bytes, %llu samples\n", out_path.c_str(), image.size(),
                static_cast<unsigned long long>(count_tape_samples(image)));
    return 0;
}
