#pragma once

#include <optional>
#include <string>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/file_identity.h"
#include "common/file_io.h"

namespace bobinalix {

// The overwrite check both runs make before they write: probes `output_path`
// for reading into `probe_slot` and, when it exists, asks the overwrite
// question. On No it returns STATUS_CANCELLED with the probe left open in its
// slot for the dialog to close; on Yes the probe is closed at once. Returns 0
// when the run may go on.
//
// An output that is the run's own input (`input`, through a link or a hard
// link) is never asked about: ERR_SAME_FILE, the probe closed. `asked`
// receives what stands at the output path when the question is asked, or a
// missing file when nothing was asked: the only state the output may then
// replace (common/output_file).
StatusCode confirm_overwrite(common::FileSlot& probe_slot, RunIo& io,
                             const std::string& output_path,
                             const std::optional<common::FileIdentity>& input,
                             common::PathState& asked);

} // namespace bobinalix
