#pragma once

#include <string>

#include "common/file_io.h"
#include "common/run_io.h"
#include "common/status.h"

// The overwrite check both runs make before they write: probes `output_path`
// for reading into `probe_slot` and, when it exists, asks the overwrite
// question. On No it returns STATUS_CANCELLED with the probe left open in its
// slot for the dialog to close; on Yes the probe is closed at once. Returns 0
// when the run may go on.
StatusCode confirm_overwrite(FileSlot& probe_slot, RunIo& io, const std::string& output_path);
