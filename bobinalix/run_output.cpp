/*
 * Opens the output of a run and settles what becomes of it, turning the answers of an OutputFile
 * into the run's status codes. open_run_output comes first; finish_run_output then takes the
 * status the run ended with and either discards the output, keeps it beside an older file or
 * commits it. Both ways of keeping a file beside the target report its name through log_kept.
 */
#include "bobinalix/run_output.h"

#include "common/paths.h"
#include "common/shown_name.h"

namespace bobinalix {

using common::CommitResult;
using common::FileIdentity;
using common::OutputFile;
using common::OutputOpening;
using common::PathState;
using common::shorten_for_start_line;
using common::shown_name;

namespace {

constexpr const char* KEPT_NEW_LINE = "Le nouveau fichier est écrit sous le nom ";
constexpr const char* KEPT_PARTIAL_LINE =
    "L'ancien fichier est gardé ; le fichier incomplet est écrit sous le nom ";

// finish_run_output asks this twice: first to spare these two errors the discard, then to tell
// them from a whole output, which may replace an older file.
bool leaves_partial_output(StatusCode status) {
    return status == ERR_PREMATURE_END || status == ERR_NO_VALID_BLOCK;
}

void log_kept(RunIo& io, const char* line, const OutputFile& output,
              const std::string& remembered_folder) {
    io.log_line(line + shown_name(shorten_for_start_line(output.kept_path(), remembered_folder)));
}

} // namespace

StatusCode open_run_output(OutputFile& output, const std::string& path,
                           const std::optional<FileIdentity>& input, const PathState& asked) {
    // Told before open, so that open can answer IsAnInput.
    output.never_replace(input);
    switch (output.open(path, "w+b", asked)) {
    case OutputOpening::Created:
        return STATUS_OK;
    case OutputOpening::Refused:
        return ERR_OUTPUT_OPEN;
    case OutputOpening::IsAnInput:
        return ERR_SAME_FILE;
    case OutputOpening::Changed:
        return ERR_OUTPUT_CHANGED;
    }
    return ERR_OUTPUT_OPEN;
}

StatusCode finish_run_output(OutputFile& output, StatusCode status, bool has_content, RunIo& io,
                             const std::string& remembered_folder) {
    if (status != STATUS_END_OF_DATA && !leaves_partial_output(status)) {
        output.discard();
        return status;
    }
    // With an older file in place and has_content true, ERR_PREMATURE_END logs the kept name and
    // is still returned. With no older file, it goes on to commit, and Done returns the same
    // error.
    if (leaves_partial_output(status) && output.replaces_a_file()) {
        if (!has_content) {
            output.discard();
            return status;
        }
        // A failed keep hides the run's own error behind ERR_OUTPUT_WRITE.
        if (!output.keep_beside()) {
            return ERR_OUTPUT_WRITE;
        }
        log_kept(io, KEPT_PARTIAL_LINE, output, remembered_folder);
        return status;
    }
    switch (output.commit()) {
    case CommitResult::Done:
        return status;
    case CommitResult::WriteFailed:
        return ERR_OUTPUT_WRITE;
    case CommitResult::TargetChanged:
        log_kept(io, KEPT_NEW_LINE, output, remembered_folder);
        return ERR_OUTPUT_CHANGED;
    }
    return ERR_OUTPUT_WRITE;
}

} // namespace bobinalix
