#pragma once

// magnetrix --rescue --merge OUT.k7 TAKE...: every take read with the rescue
// decoder, their blocks merged into one tape (rescue/merge), its table and
// summary printed, its image written to OUT.k7 through a temporary file.

#include <cstdio>
#include <string>
#include <vector>

#include "rescue/merge.h"
#include "rescue/report_html.h"
#include "rescue/rescue_run.h"

namespace rescue {

// Why the merge's command line is refused before anything is read, or
// empty: an output named like an option, a take named twice, an output or a
// report that would take the place of a take, a report that would take the
// place of the output.
std::string merge_command_error(const std::vector<std::string>& takes, const std::string& output,
                                const std::string& report);

// The texts of the merged tape, plain ASCII French, each line starting with
// a line end as magnetrix's texts do. Takes are shown counted from 1.
std::string merged_state_text(const MergedBlock& block); // "OK (prise 2)", "CONFLIT (...)"...
std::string merged_table_heading();
std::string merged_table_line(const MergedBlock& block);
// The CSV report of the merge, laid out as the rescue's (rescue/report):
// one row per block of the tape, its times in the take it comes from or the
// one to record it again in.
std::string merged_csv_heading();
std::string merged_csv_row(const MergedBlock& block, const std::vector<std::string>& takes);

// The merge run over `takes`, into options.merge_path: prints the takes'
// formats, the merged table and its summary, writes the image and appends
// the table's CSV rows to `csv`. Returns the exit status: 0 when every block
// of the tape is OK, 3 when some are not, 1 when no take could be read or
// the image could not be written.
// With `pages`, the page's sections are added to them: the merged tape's,
// then each take's as for a recording alone.
int run_merge(const std::vector<std::string>& takes, const RescueOptions& options, std::FILE* out,
              std::string& csv, std::vector<PageRecording>* pages = nullptr);

} // namespace rescue
