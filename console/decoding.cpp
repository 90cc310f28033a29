// Byte assembly from the measured periods, and the K7 file written from them.

#include "console/decoding.h"

#include <climits>
#include <optional>

#include "common/byte_sink.h"
#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/k7.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/shown_name.h"

namespace console {

using common::BatchOutput;
using common::BITS_PER_BYTE;
using common::CommitResult;
using common::FileIdentity;
using common::FileSink;
using common::FileSlot;
using common::identity_of_file;
using common::identity_of_path;
using common::k7_data_count;
using common::K7_EXTENSION;
using common::output_name;
using common::OutputFile;
using common::OutputNaming;
using common::OutputOpening;
using common::path_state;
using common::shown_name;

void decode_bytes(MagnetrixState& state) {
    rewind_to_samples(state);
    state.decoded_bytes.clear();
    state.decoded_bytes.reserve(DECODED_RESERVE);
    state.decoded_count = 0;

    int min = (state.base1 + 1) / 2;
    int seuil = (state.base0 + state.base1 + 1) / 2;
    int max = state.base0 + min;
    std::fprintf(state.out, "\nsens=%i base0=%i base1=%i min=%i seuil=%i max=%i\n", state.sens,
                 state.base0, state.base1, min, seuil, max);

    unsigned byte = 0;
    int bits = 0;
    // Read once: the loop stores bytes, which the compiler must take for a
    // change of any value it would read again from the state.
    RecordingStream& recording = state.recording;
    const int sens = state.sens;
    for (int period = measure_period(recording, sens); period != 0;
         period = measure_period(recording, sens)) {
        if (period > max || period < min) {
            // Out of range (sync, silence, noise): the byte under way is dropped
            // and the next in-range period starts a new one.
            byte = 0;
            bits = 0;
            continue;
        }
        byte |= static_cast<unsigned>(period > seuil) << bits; // no branch on random bits
        if (++bits == BITS_PER_BYTE) {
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
    // elsewhere. The name's first character is never the dot: ".cache.wav"
    // gives ".cache.k7", not ".k7".
    return output_name(recording_name, K7_EXTENSION, OutputNaming::FirstPoint);
}

void note_batch_inputs(MagnetrixState& state, const std::vector<std::string>& names) {
    state.batch_inputs.clear();
    for (const std::string& name : names) {
        if (const std::optional<FileIdentity> identity = identity_of_path(name)) {
            state.batch_inputs.push_back(*identity);
        }
    }
}

void note_k7_target(MagnetrixState& state) {
    state.k7_before = path_state(k7_name_of(state));
}

namespace {

// Opens the K7 output, or says why not (but for a K7 file that cannot be
// created in the dialogue, which passes it over without a word: its
// transcript has no line for it).
bool open_k7_output(MagnetrixState& state, OutputFile& k7_output, const std::string& k7_name) {
    const std::optional<FileIdentity> recording = identity_of_file(state.recording.file);
    k7_output.never_replace(recording);
    for (const FileIdentity& input : state.batch_inputs) {
        k7_output.never_replace(input);
    }
    const std::string shown_k7 = shown_name(k7_name);
    switch (k7_output.open(k7_name, "wb", state.k7_before)) {
    case OutputOpening::Created:
        return true;
    case OutputOpening::Refused:
        if (state.report_unwritable_k7) {
            std::fprintf(state.out, "\nErreur : impossible de creer %s", shown_k7.c_str());
        }
        return false;
    case OutputOpening::IsAnInput:
        if (recording && identity_of_path(k7_name) == recording) {
            std::fprintf(state.out, "\nErreur : %s serait remplace par sa propre image K7",
                         shown_name(state.recording_name).c_str());
        } else {
            std::fprintf(state.out,
                         "\nErreur : %s est un enregistrement a convertir, il n'est pas remplace",
                         shown_k7.c_str());
        }
        return false;
    case OutputOpening::Changed:
        std::fprintf(state.out,
                     "\nErreur : %s a change pendant la conversion, il n'est pas remplace",
                     shown_k7.c_str());
        return false;
    }
    return false;
}

} // namespace

bool write_k7_file(MagnetrixState& state) {
    std::string k7_name = k7_name_of(state);
    FileSlot k7_slot;
    OutputFile k7_output(k7_slot);
    // A K7 file that is not written leaves any old K7 file as it was, and the
    // batch goes on with the next recording; a batch of named recordings
    // tells it by its exit status.
    if (!open_k7_output(state, k7_output, k7_name)) {
        return false;
    }
    // Two recordings whose names agree up to their first "." (face.A.wav and
    // face.B.wav) share one K7 file: the second replaces the first one's, and
    // the user is told so.
    const BatchOutput* earlier = state.batch_outputs.written_as(k7_name);
    if (earlier != nullptr) {
        std::fprintf(state.out, "\nAttention : %s remplace %s, deja cree a partir de %s",
                     shown_name(state.recording_name).c_str(), shown_name(k7_name).c_str(),
                     shown_name(earlier->recording_name).c_str());
    }
    // The file is the decoded bytes as they stand; the length bytes only
    // serve the listing. A last block cut short keeps just what was decoded.
    for (int position = 0; position < state.decoded_count;) {
        int data_bytes = k7_data_count(state.decoded_bytes[static_cast<std::size_t>(position)]);
        std::fprintf(state.out, "\nBloc taille = %i", data_bytes);
        position += data_bytes < state.decoded_count - position ? data_bytes + 1
                                                                : state.decoded_count - position;
    }
    FileSink k7(k7_slot.get());
    bool written =
        k7.write(state.decoded_bytes.data(), static_cast<std::size_t>(state.decoded_count));
    // On a failed write the old K7 file, if any, stays as it was.
    const CommitResult committed = written ? k7_output.commit() : CommitResult::WriteFailed;
    if (committed == CommitResult::WriteFailed) {
        std::fprintf(state.out, "\nErreur d'ecriture du fichier %s", shown_name(k7_name).c_str());
        return false;
    }
    if (committed == CommitResult::TargetChanged) {
        std::fprintf(
            state.out,
            "\nAttention : %s a change pendant la conversion, image K7 ecrite sous le nom %s",
            shown_name(k7_name).c_str(), shown_name(k7_output.kept_path()).c_str());
        return false;
    }
    state.batch_outputs.note(k7_name, state.recording_name);
    return true;
}

} // namespace console
