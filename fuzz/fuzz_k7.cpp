// Any bytes as a K7 image for bobinalix's K7-to-WAV run. The first byte is
// the settings (zero level, phase inversion); the rest is the K7 image.
//
// In memory, for every input: the block parser and the signal writer turn the
// image's blocks into signal in a memory sink, without the leader. Each block
// must take the samples that the tape signal gives it, counted here from the
// image alone: 29 per bit 0 and 44 per bit 1 of its length byte and data
// bytes, then 4 sync periods of 75 samples, or 150 after a 1-byte block that
// follows a 5-byte block ending in 0xFE. It must also log its line, and hold
// only the levels of a bit or a sync period; a cut image must end with
// ERR_PREMATURE_END. The header's length fields must then equal the sizes (or
// stay 0 after a cut), and bobinalix's decoder, reading that signal from
// memory with the default settings and the same phase, must give back every
// complete block of the image.
//
// On disk, for one input in RUN_ON_DISK: the whole run, with its leader, into
// a scratch folder; the recording must have the blocks' samples plus the
// fixed ones (two seconds of silence at each end, the 6000-period leader) and
// its length fields the sizes (0 after a cut), and the run back to K7 must
// give the image's complete blocks, when the silence lies on the side the
// default zero level expects.

#include <cstdint>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/output_file.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/recording_probe.h"
#include "decoder/threshold.h"
#include "decoder/wav_to_k7.h"
#include "fuzz/fuzz_scratch.h"
#include "synth/k7_to_wav.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

using namespace bobinalix;
using namespace common;
using namespace decoder;
using namespace synth;

namespace {

constexpr std::uint64_t HEADER_BYTES = 44;
// Two seconds of silence at each end and the 6000-period leader sync.
constexpr std::uint64_t FIXED_SAMPLES = 2 * 88200 + 6000 * 75;
constexpr std::uint32_t RUN_ON_DISK = 128;

struct YesIo : RunIo {
    long block_lines = 0;
    long decoded_lines = 0;
    void log_line(const std::string& text) override {
        block_lines += text.rfind("Bloc long=", 0) == 0 ? 1 : 0;
        decoded_lines += text.rfind("Bloc : long=", 0) == 0 ? 1 : 0;
    }
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

FUZZ_UNTRACED std::uint64_t byte_samples(std::uint8_t byte) {
    std::uint64_t samples = 0;
    for (int bit = 0; bit < 8; ++bit) {
        samples += ((byte >> bit) & 1) != 0 ? 44 : 29;
    }
    return samples;
}

// The complete blocks of `k7`, in order: the samples of each, its sync
// included, and their bytes (what a decoder can give back); `cut` tells that
// the image ends inside a block.
struct ImageBlocks {
    std::vector<std::uint64_t> samples;
    std::vector<std::uint8_t> bytes;
    bool cut = false;
};

FUZZ_UNTRACED ImageBlocks image_blocks(const std::vector<std::uint8_t>& k7) {
    ImageBlocks blocks;
    std::uint8_t tail = 0;
    std::size_t pos = 0;
    while (pos < k7.size()) {
        const std::size_t n = k7[pos] == 0 ? 256 : k7[pos];
        if (k7.size() - pos < n + 1) {
            blocks.cut = true;
            break;
        }
        std::uint64_t samples = 0;
        for (std::size_t i = pos; i <= pos + n; ++i) {
            samples += byte_samples(k7[i]);
        }
        const int sync = n == 1 && tail == 0xFE ? 150 : 4;
        tail = n == 5 ? k7[pos + n] : 0;
        blocks.samples.push_back(samples + 75u * static_cast<std::uint64_t>(sync));
        pos += n + 1;
    }
    blocks.bytes.assign(k7.begin(), k7.begin() + static_cast<long>(pos));
    return blocks;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The lengths fields of a recording that ended well hold its sizes; those
// of one cut by a premature end stay 0.
void check_length_fields(const std::vector<std::uint8_t>& header, std::uint64_t length,
                         bool whole) {
    const std::uint64_t riff = whole ? length - 8 : 0;
    const std::uint64_t data = whole ? length - HEADER_BYTES : 0;
    if (le32(header, 4) != riff || le32(header, 40) != data) {
        fuzz::fail("the length fields do not match the recording");
    }
}

// True when the `count` samples are levels of a bit or of a sync period,
// whatever the phase. A loop over megabytes of the harness's own memory:
// neither traced nor checked by the sanitizers (which is why it sees a bare
// pointer: no instrumented function is called from it).
FUZZ_UNTRACED __attribute__((no_sanitize("address", "undefined"))) bool
only_signal_levels(const std::uint8_t* samples, std::size_t count) {
    // Without a branch per sample, so that the compiler takes many at once.
    unsigned other = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t s = samples[i];
        other |= static_cast<unsigned>(s != BIT_FIRST_LEVEL) & (s != BIT_SECOND_LEVEL) &
                 (s != SYNC_FIRST_LEVEL) & (s != SYNC_SECOND_LEVEL);
    }
    return other == 0;
}

// Decodes a recording held in memory with the default settings and the
// given phase, into a K7 image in memory.
std::vector<std::uint8_t> decode_recording(const std::vector<std::uint8_t>& wav,
                                           bool phase_inversion, int& status) {
    BobinalixState state;
    state.settings.phase_inversion = phase_inversion;
    MemorySource recording(wav.data(), wav.size());
    YesIo io;
    status = extract_pulses_from(recording, state.settings, state.pulses, io);
    MemorySink k7;
    if (status == STATUS_OK) {
        compute_threshold(state.pulses, state.seuil, io);
        status = decode_blocks(state.pulses, state.seuil, state.pulse_cursor, k7, io);
    }
    return k7.bytes;
}

void check_in_memory(const std::vector<std::uint8_t>& k7, bool phase_inversion) {
    // The writer and the memory are kept from one input to the next, as a
    // run keeps them from one block to the next: only their contents are new.
    static WavWriter writer;
    static MemorySink sink;
    sink.bytes.clear();
    if (!prepare_wav_writer(writer)) {
        fuzz::fail("writer not prepared");
    }
    writer.sink = &sink;
    if (write_wav_header(writer) != STATUS_OK) {
        fuzz::fail("header not written");
    }
    TapeSignal tape;
    tape.k7_image = k7;
    tape.phase_inversion = phase_inversion;
    const ImageBlocks image = image_blocks(k7);
    const std::vector<std::uint64_t>& expected = image.samples;
    const bool cut = image.cut;
    YesIo io;
    int status = STATUS_OK;
    std::size_t blocks = 0;
    while (status == STATUS_OK) {
        const std::uint64_t before = writer.samples;
        status = write_block_signal(tape, writer, io);
        if (status == STATUS_OK) {
            if (blocks >= expected.size() || writer.samples - before != expected[blocks]) {
                fuzz::fail("a block's signal has another length than its bits and sync give");
            }
            ++blocks;
        }
    }
    if (status != (cut ? ERR_PREMATURE_END : STATUS_END_OF_DATA) || blocks != expected.size() ||
        io.block_lines != static_cast<long>(blocks)) {
        fuzz::fail("the blocks written, or the status, differ from the image's");
    }
    const int finish = cut ? flush_wav_writer(writer) : patch_wav_lengths(writer);
    if (finish != STATUS_OK || sink.bytes.size() != HEADER_BYTES + writer.samples) {
        fuzz::fail("the signal in memory has another length than its samples");
    }
    check_length_fields(sink.bytes, sink.bytes.size(), !cut);
    if (!only_signal_levels(sink.bytes.data() + HEADER_BYTES, sink.bytes.size() - HEADER_BYTES)) {
        fuzz::fail("the signal holds a level that no bit or sync period has");
    }
    // Without the leader the histogram is that of the blocks, so the decoder
    // reads them back whatever the image holds.
    int decoded = STATUS_OK;
    const std::vector<std::uint8_t> back = decode_recording(sink.bytes, phase_inversion, decoded);
    // (The signal of an empty image is a bare header, too short to be read.)
    const std::vector<std::uint8_t>& whole = image.bytes;
    const int expected_status = static_cast<std::int64_t>(sink.bytes.size()) < WAV_MIN_LENGTH
                                    ? ERR_WAV_STRUCTURE
                                : cut           ? ERR_PREMATURE_END
                                : whole.empty() ? ERR_NO_VALID_BLOCK
                                                : STATUS_END_OF_DATA;
    if (decoded != expected_status || back != whole) {
        fuzz::fail("the signal does not read back to the image's blocks");
    }
}

// The content of the file a run kept beside tape.k7 (tape-nouveau-*.k7),
// removed so that each input starts from the same names; empty if none.
std::vector<std::uint8_t> take_kept_file() {
    std::vector<std::uint8_t> bytes;
    DIR* folder = opendir(fuzz::scratch_folder().c_str());
    if (folder == nullptr) {
        fuzz::fail("scratch folder not readable");
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind(std::string("tape") + KEPT_MARK, 0) == 0) {
            const std::string path = fuzz::scratch_folder() + "/" + name;
            bytes = fuzz::read_bytes(path);
            std::remove(path.c_str());
        }
    }
    closedir(folder);
    return bytes;
}

// The whole run on files, and the run back from the recording it wrote.
void check_on_disk(const std::vector<std::uint8_t>& k7, int zero_level, bool phase_inversion) {
    const std::string k7_path = fuzz::scratch_folder() + "/tape.k7";
    const std::string wav_path = fuzz::scratch_folder() + "/tape.wav";
    fuzz::write_bytes(k7_path, k7.data(), k7.size());
    std::remove(wav_path.c_str());

    BobinalixState state;
    state.settings.direction = Direction::K7ToWav;
    state.settings.input_path = k7_path;
    state.settings.zero_level = zero_level;
    state.settings.phase_inversion = phase_inversion;
    YesIo io;
    const int status = run_k7_to_wav(state, io);
    state.wav_file.close();
    state.k7_file.close();

    const ImageBlocks image = image_blocks(k7);
    const bool cut = image.cut;
    std::uint64_t samples = FIXED_SAMPLES;
    for (std::uint64_t block : image.samples) {
        samples += block;
    }
    // Only the header is read back: the recordings run to megabytes.
    const std::vector<std::uint8_t> header = fuzz::read_bytes(wav_path, HEADER_BYTES);
    struct stat info {};
    if (stat(wav_path.c_str(), &info) != 0 || header.size() < HEADER_BYTES) {
        fuzz::fail("the run left no recording");
    }
    if (status != (cut ? ERR_PREMATURE_END : STATUS_END_OF_DATA)) {
        fuzz::fail("the run ended with an unexpected status");
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (!cut && length != HEADER_BYTES + samples) {
        fuzz::fail("finished recording has the wrong length");
    }
    check_length_fields(header, length, !cut);
    // The leader silence must lie on the side of the bits' first parts, or it
    // closes a sync half-period of its own and the decoder's histogram can
    // take the sync period for the most frequent one (a tape of nearly no 0
    // bits): that is the decoder's rule, not a fault.
    const bool silence_above = ((zero_level % 256) + 256) % 256 >= 128;
    if (silence_above == phase_inversion) {
        return;
    }
    BobinalixState back;
    back.settings.input_path = wav_path;
    back.settings.phase_inversion = phase_inversion;
    YesIo back_io;
    const int back_status = run_wav_to_k7(back, back_io);
    back.wav_file.close();
    back.k7_file.close();
    const std::vector<std::uint8_t>& expected = image.bytes;
    const int expected_status = cut                ? ERR_PREMATURE_END
                                : expected.empty() ? ERR_NO_VALID_BLOCK
                                                   : STATUS_END_OF_DATA;
    // The run back writes its K7 file beside the recording: over the image
    // when it ends well. A run that ends in an error never replaces the
    // image: its partial K7 file, when it holds a block, is kept beside it.
    const std::vector<std::uint8_t> partial = take_kept_file();
    const bool whole = back_status == STATUS_END_OF_DATA;
    if (back_status != expected_status || fuzz::read_bytes(k7_path) != (whole ? expected : k7) ||
        partial != (whole ? std::vector<std::uint8_t>() : expected)) {
        fuzz::fail("the recording does not read back to the image's blocks");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::vector<std::uint8_t> k7(data + 1, data + size);
    const int zero_level = static_cast<std::int8_t>(data[0] & 0xFE) * 4 + 128;
    const bool phase_inversion = (data[0] & 1) != 0;
    check_in_memory(k7, phase_inversion);
    if (fuzz::input_hash(data, size) % RUN_ON_DISK == 0) {
        check_on_disk(k7, zero_level, phase_inversion);
    }
    return 0;
}
