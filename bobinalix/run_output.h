#pragma once

#include <optional>
#include <string>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/file_identity.h"
#include "common/output_file.h"

namespace bobinalix {

// How a bobinalix run ends its output, the same in both directions.

// Creates the run's output at `path`, never over its `input` and replacing
// only the state `asked` about (common/output_file.h). Returns 0 when
// created, ERR_OUTPUT_OPEN when it may not be made, ERR_SAME_FILE when it
// would replace the run's input, ERR_OUTPUT_CHANGED when the old file is no
// longer the one the run asked about.
StatusCode open_run_output(common::OutputFile& output, const std::string& path,
                           const std::optional<common::FileIdentity>& input,
                           const common::PathState& asked);

// Ends `output` after the run's `status`, and returns the run's status.
// - A whole output (STATUS_END_OF_DATA) takes the target's place.
// - A run that ended in an error never destroys the previous file. The
//   partial output that a premature end or a decoding without any valid
//   block leaves takes the target's place only when no older file stands
//   there; otherwise the older file stays, and the partial output, when
//   `has_content`, is kept beside it under a name of its own, which the log
//   names (an empty one is dropped).
// - Any other error drops the output.
// A failed write gives ERR_OUTPUT_WRITE; a target that changed since the
// question gives ERR_OUTPUT_CHANGED, the new file kept beside it and named
// in the log. Names are shown as the start line shows them.
StatusCode finish_run_output(common::OutputFile& output, StatusCode status, bool has_content,
                             RunIo& io, const std::string& remembered_folder);

} // namespace bobinalix
