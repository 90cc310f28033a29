#include "decoder/wav_to_k7.h"
#include "gui/dialog.h"
#include "synth/k7_to_wav.h"

// Kept apart from the rest of the dialog logic, so the logic's tests can link
// without the two conversion engines.
bool dialog_command(DialogState& state, Platform& platform, int id) {
    const ConversionRuns runs{run_wav_to_k7, run_k7_to_wav};
    return dialog_command_with(state, platform, id, runs);
}
