// Byte assembly from the measured periods, and the K7 file written from them.

#include "console/magnetrix.h"

#include <climits>

#include "common/file_io.h"
#include "common/k7.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/utf8.h"

namespace {

constexpr int kBitsPerByte = 8;

// Names of K7 files are compared as the file system compares them: Windows
// takes FACE.k7 and face.k7 for the same file.
bool same_file_name(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return equal_ignoring_ascii_case(a, b);
#else
    return a == b;
#endif
}

// The K7 file of that name that this batch has written already, or nullptr.
BatchOutput* written_by_batch(MagnetrixState& state, const std::string& k7_name) {
    for (BatchOutput& output : state.batch_outputs) {
        if (same_file_name(output.k7_name, k7_name)) {
            return &output;
        }
    }
    return nullptr;
}

} // namespace

void decode_bytes(MagnetrixState& state) {
    rewind_to_samples(state);
    state.decoded_bytes.clear();
    state.decoded_bytes.reserve(kDecodedReserve);
    state.decoded_count = 0;

    int min = (state.base1 + 1) / 2;
    int seuil = (state.base0 + state.base1 + 1) / 2;
    int max = state.base0 + min;
    std::fprintf(state.out, "\nsens=%i base0=%i base1=%i min=%i seuil=%i max=%i\n", state.sens,
                 state.base0, state.base1, min, seuil, max);

    unsigned byte = 0;
    int bits = 0;
    for (int period = measure_period(state); period != 0; period = measure_period(state)) {
        if (period > max || period < min) {
            // Out of range (sync, silence, noise): the byte under way is dropped
            // and the next in-range period starts a new one.
            byte = 0;
            bits = 0;
            continue;
        }
        byte |= static_cast<unsigned>(period > seuil) << bits; // no branch on random bits
        if (++bits == kBitsPerByte) {
            if (state.decoded_count == INT_MAX) {
                break; // the count cannot go further
            }
            state.decoded_bytes.push_back(static_cast<std::uint8_t>(byte));
            ++state.decoded_count;
            byte = 0;
            bits = 0;
        }
    }
}

std::string k7_name_cut_at_first_dot(const std::string& recording_name) {
    // A name given with its folder ("../bandes/face.A.wav") is cut in its
    // last part only: a dot in a folder's name must not send the K7 file
    // elsewhere.
    const std::size_t name_start = file_name_start(recording_name);
    return recording_name.substr(0, recording_name.find('.', name_start)) + K7_EXTENSION;
}

bool write_k7_file(MagnetrixState& state) {
    std::string k7_name = k7_name_of(state);
    FileSlot k7_slot;
    OutputFile k7_output(k7_slot);
    // A K7 file that cannot be created (a folder without write rights, a
    // name the system refuses) is passed over without a word, and any old K7
    // file stays as it was: the dialogue's transcript has no line for it, so
    // the batch goes on with the next recording, and a batch of named
    // recordings tells it by its exit status.
    if (!k7_output.create(k7_name, "wb")) {
        return false;
    }
    // Two recordings whose names agree up to their first "." (face.A.wav and
    // face.B.wav) share one K7 file: the second replaces the first one's, and
    // the user is told so.
    BatchOutput* earlier = written_by_batch(state, k7_name);
    if (earlier != nullptr) {
        std::fprintf(state.out, "\nAttention : %s remplace %s, deja cree a partir de %s",
                     state.recording_name.c_str(), k7_name.c_str(),
                     earlier->recording_name.c_str());
    }
    // The file is the decoded bytes as they stand; the length bytes only
    // serve the listing. A last block cut short keeps just what was decoded.
    for (int position = 0; position < state.decoded_count;) {
        int data_bytes = k7_data_count(state.decoded_bytes[static_cast<std::size_t>(position)]);
        std::fprintf(state.out, "\nBloc taille = %i", data_bytes);
        position += data_bytes < state.decoded_count - position ? data_bytes + 1
                                                                : state.decoded_count - position;
    }
    auto count = static_cast<std::size_t>(state.decoded_count);
    bool written =
        count == 0 || std::fwrite(state.decoded_bytes.data(), 1, count, k7_slot.get()) == count;
    // On a failed write the old K7 file, if any, stays as it was.
    if (!written || !k7_output.commit()) {
        std::fprintf(state.out, "\nErreur d'ecriture du fichier %s", k7_name.c_str());
        return false;
    }
    if (earlier != nullptr) {
        earlier->recording_name = state.recording_name;
    } else {
        state.batch_outputs.push_back({k7_name, state.recording_name});
    }
    return true;
}
