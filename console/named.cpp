// The recordings named on magnetrix's command line. Each is refused when it
// is not a WAV file or when its K7 file is one that this run has written
// already; otherwise it is converted as the dialogue converts it, its K7
// file named at the last point, and then checked: the rescue decoder reads
// the same recording and its blocks are compared with the K7 file's.

#include "console/named.h"

#include "console/decoding.h"
#include "console/dialogue.h"

#include <cstring>
#include <new>

#include "common/file_io.h"
#include "common/shown_name.h"
#include "console/work_check.h"
#include "rescue/parallel.h"
#include "rescue/rescue_reading.h"

using rescue::BlockResult;
using rescue::decode_recording;
using rescue::RescueReading;
using rescue::run_together;

namespace console {

using common::BatchOutput;
using common::FileSlot;
using common::K7_EXTENSION;
using common::output_name;
using common::OutputNaming;
using common::shown_name;

namespace {

// Enough of a file's start to tell the kinds of audio file apart.
constexpr std::size_t HEAD_BYTES = 16;
// Sony Wave64 opens with the GUID of its "riff" chunk.
constexpr std::uint8_t WAVE64_RIFF[HEAD_BYTES] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t MPEG_SYNC = 0xFF;
constexpr std::uint8_t MPEG_SYNC_BITS = 0xE0;  // with 0xFF, the 11 bits of an MPEG frame sync
constexpr std::uint8_t MPEG_LAYER_BITS = 0x06; // layers 1 to 3; 0 is AAC's

// The first bytes of a file, or none when it cannot be opened (the
// conversion then says so).
bool read_head(const std::string& name, std::uint8_t* head, std::size_t& got) {
    FileSlot file;
    if (!file.open(name, "rb")) {
        return false;
    }
    got = std::fread(head, 1, HEAD_BYTES, file.get());
    return true;
}

bool has_id(const std::uint8_t* head, std::size_t got, std::size_t at, const char* id) {
    const std::size_t size = std::strlen(id);
    return got >= at + size && std::memcmp(head + at, id, size) == 0;
}

// A RIFF or RF64 file of the WAVE form: what magnetrix reads.
bool is_wave(const std::uint8_t* head, std::size_t got) {
    return (has_id(head, got, 0, "RIFF") || has_id(head, got, 0, "RF64")) &&
           has_id(head, got, 8, "WAVE");
}

// What a file that is not a WAV file seems to be, by its first bytes: the
// name of its kind, or nullptr when none of these.
const char* audio_kind(const std::uint8_t* head, std::size_t got) {
    if (has_id(head, got, 0, "FORM") &&
        (has_id(head, got, 8, "AIFF") || has_id(head, got, 8, "AIFC"))) {
        return "AIFF";
    }
    if (has_id(head, got, 0, "fLaC")) {
        return "FLAC";
    }
    if (has_id(head, got, 0, "OggS")) {
        return "Ogg";
    }
    if (got == HEAD_BYTES && std::memcmp(head, WAVE64_RIFF, HEAD_BYTES) == 0) {
        return "W64";
    }
    // An ID3 tag, or straight away the sync of an MPEG audio frame.
    if (has_id(head, got, 0, "ID3") ||
        (got >= 2 && head[0] == MPEG_SYNC && (head[1] & MPEG_SYNC_BITS) == MPEG_SYNC_BITS &&
         (head[1] & MPEG_LAYER_BITS) != 0)) {
        return "MP3";
    }
    return nullptr;
}

// Why the recording is not converted, as a line, or an empty text.
std::string refusal(const MagnetrixState& state, const std::string& name) {
    std::uint8_t head[HEAD_BYTES] = {};
    std::size_t got = 0;
    if (read_head(name, head, got) && !is_wave(head, got)) {
        const char* kind = audio_kind(head, got);
        return "\nErreur : " + shown_name(name) + " n'est pas un enregistrement .wav" +
               (kind != nullptr ? std::string(" mais semble etre un fichier ") + kind : "");
    }
    // Two recordings of one run never share a K7 file: the same recording
    // named twice, or names that differ only in case where case is ignored.
    const std::string k7_name = output_name(name, K7_EXTENSION, OutputNaming::LastPoint);
    if (const BatchOutput* output = state.batch_outputs.written_as(k7_name)) {
        return "\nErreur : " + shown_name(name) + " remplacerait " + shown_name(output->k7_name) +
               ", deja cree a partir de " + shown_name(output->recording_name);
    }
    return {};
}

// How the rescue's reading of the recording went.
enum class RescueRead { Read, NotRead, NoMemory };

RescueRead read_with_rescue(const std::string& name, RescueBlocks& blocks) {
    RescueReading reading;
    try {
        const bool read = decode_recording(
            name, reading, [&](const BlockResult& block) { add_rescue_block(blocks, block); });
        return read ? RescueRead::Read : RescueRead::NotRead;
    } catch (const std::bad_alloc&) {
        return RescueRead::NoMemory;
    }
}

// Converts the recording and, at the same time on another thread, reads it
// with the rescue (the two share nothing but the file they read). Then the
// check's lines. Returns the recording's exit status.
int convert_and_check(MagnetrixState& state, const std::string& name) {
    bool written = false;
    RescueRead read = RescueRead::NotRead;
    RescueBlocks rescue;
    run_together(2, [&](std::size_t job) {
        if (job == 0) {
            written = convert_recording_steps(state, name);
        } else {
            read = read_with_rescue(name, rescue);
        }
    });
    if (!written) {
        return EXIT_NOT_WRITTEN;
    }
    // Nothing confirms the K7 file.
    if (read == RescueRead::NoMemory) {
        std::fprintf(state.out, "\nErreur : memoire insuffisante pour verifier %s",
                     shown_name(name).c_str());
        return EXIT_BLOCKS_DIFFER;
    }
    if (read == RescueRead::NotRead) {
        std::fprintf(state.out, "\nVerification impossible : la lecture de sauvetage ne lit pas %s",
                     shown_name(name).c_str());
        return EXIT_BLOCKS_DIFFER;
    }
    const WorkCheck check = check_k7_blocks(state.decoded_bytes, rescue);
    print_work_check(state.out, check, shown_name(k7_name_of(state)), shown_name(name));
    return check.confirmed() ? EXIT_WRITTEN : EXIT_BLOCKS_DIFFER;
}

} // namespace

std::string k7_name_of(const MagnetrixState& state) {
    return output_name(state.recording_name, K7_EXTENSION, state.k7_naming);
}

int convert_named_recording(MagnetrixState& state, const std::string& name, bool check) {
    std::fprintf(state.out, "\n*********************************** %s", shown_name(name).c_str());
    int status = EXIT_NOT_WRITTEN;
    const std::string refused = refusal(state, name);
    if (!refused.empty()) {
        std::fputs(refused.c_str(), state.out);
    } else if (check) {
        status = convert_and_check(state, name);
    } else {
        status = convert_recording_steps(state, name) ? EXIT_WRITTEN : EXIT_NOT_WRITTEN;
    }
    std::fputs("\n", state.out);
    return status;
}

} // namespace console
