/*
 * Settles whether a run may write its output, one read probe serving both the existence test and
 * the comparison with the input.
 */
#include "bobinalix/overwrite.h"

#include "bobinalix/status.h"

namespace bobinalix {

using common::FileIdentity;
using common::FileSlot;
using common::identity_of_file;
using common::path_state;
using common::PathState;

StatusCode confirm_overwrite(FileSlot& probe_slot, RunIo& io, const std::string& output_path,
                             const std::optional<FileIdentity>& input, PathState& asked) {
    // Cleared first, so neither early return leaves an earlier call's state behind.
    asked = PathState{};
    if (!probe_slot.open(output_path, "rb")) {
        return STATUS_OK; // no such file: nothing to ask
    }
    if (input && identity_of_file(probe_slot.get()) == input) {
        probe_slot.close();
        return ERR_SAME_FILE;
    }
    // Recorded before the question, so a change made while the user decides isn't taken for what
    // they agreed to replace.
    asked = path_state(output_path);
    StatusCode answer = io.ask_confirmation(Question::Overwrite, output_path);
    if (answer != STATUS_OK) {
        return answer;
    }
    probe_slot.close();
    return STATUS_OK;
}

} // namespace bobinalix
