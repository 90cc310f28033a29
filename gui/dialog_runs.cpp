#include "decoder/wav_to_k7.h"
#include "gui/dialog.h"
#include "synth/k7_to_wav.h"

namespace gui {

using decoder::run_wav_to_k7;
using synth::run_k7_to_wav;

// The one piece of the dialog logic that names the two real runs. It is a
// library of its own (gui_runs), so the rest of the logic (gui_core) links
// without the decoder and the synthesiser, and its tests hand it runs of
// their own through dialog_command_with.
bool dialog_command(DialogState& state, Platform& platform, int id) {
    const ConversionRuns runs{run_wav_to_k7, run_k7_to_wav};
    return dialog_command_with(state, platform, id, runs);
}

} // namespace gui
