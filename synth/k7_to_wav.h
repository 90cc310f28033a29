#pragma once

#include "common/run_io.h"
#include "common/state.h"

// The K7-to-WAV run of bobinalix: reads the K7 file named by the settings'
// input path whole, and writes beside it the recording of its tape signal
// (same name, extension ".wav"). Returns STATUS_END_OF_DATA when the whole
// image was converted, or the status that stopped it. The WAV file is
// flushed and closed by the run itself, so a failed close is reported;
// after a No to the overwrite question the K7 file and the probe stay in
// their slots for the dialog to close.
int run_k7_to_wav(BobinalixState& state, RunIo& io);
