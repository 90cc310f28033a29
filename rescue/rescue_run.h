#pragma once

// magnetrix --rescue: reads damaged tape recordings block by block, writes
// the blocks that decoded whole into NAME.k7 beside each recording, and says
// where the damage is so that just those parts can be recorded again.
//
//   magnetrix --rescue [--keep-damaged] [--report FILE.csv|FILE.html] [--open] FILE...
//   magnetrix --rescue --merge OUT.k7 [--keep-damaged] [--report FILE.csv|FILE.html] [--open]
//             TAKE...          several takes of one tape merged (rescue/merge_run)
// (magnetrix's command line is read in console/options).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/batch_outputs.h"
#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/output_file.h"
#include "rescue/report.h"
#include "rescue/rescue_reading.h"
#include "rescue/wav_input.h"

namespace rescue {

constexpr int RESCUE_ALL_OK = 0;       // every block OK
constexpr int RESCUE_FAILED = 1;       // nothing could be read (or a file failed)
constexpr int RESCUE_SOME_DAMAGED = 3; // some blocks are damaged
constexpr int RESCUE_USAGE = 2;        // a report cannot be created: nothing was read

struct RescueOptions {
    bool keep_damaged = false; // damaged blocks go into the K7 file too, as decoded
    std::string report_path;   // the report, a page (.html) or CSV; none when empty
    bool open_page = false;    // the page written (beside the first recording, or the
                               // merged image, unless report_path names one) and
                               // opened in the browser
    unsigned readers = 0;      // threads reading a long recording; 0: as the computer has
    std::string merge_path;    // --merge: the recordings are takes of one tape, merged here
};

// The page the run writes: report_path when it names a page, else with
// open_page NAME.html beside the first recording (beside the image of a
// merge); empty for none.
std::string rescue_page_path(const std::vector<std::string>& files, const RescueOptions& options);

// Why the report may not be written where `report_path` says, or empty: it
// would take the place of one of the recordings or of a K7 file the run
// writes, or what stands there is a folder, a FIFO, a device or another
// file that is not a regular one. Judged before anything is read.
std::string report_path_error(const std::vector<std::string>& files,
                              const std::string& report_path);
// That last part alone: why a report at `path` could not be written, judged
// by what stands there (links followed), or empty.
std::string report_kind_error(const std::string& path);

// Everything one recording's rescue prints and writes, block by block: the
// table's lines, the CSV rows and the K7 file. The K7 file is created at
// the first block to write, so a recording that gives none leaves an old K7
// file as it was. magnetrix --rescue runs one per recording named, and
// magnetrix --record one for the recording it makes.
struct PageRecording;

struct RecordingRun {
    std::FILE* out = nullptr;
    const RescueOptions* options = nullptr;
    std::string recording;
    common::BatchOutputs* written = nullptr; // the K7 files of the run so far
    std::string* csv = nullptr;              // the report's rows, when one is asked for
    PageRecording* page = nullptr;           // its section of the page, when one is written
    std::vector<BlockEntry> entries;
    std::string k7_path;
    common::PathState k7_before; // what stood at k7_path when the run began: all it may replace
    std::FILE* recording_file = nullptr; // the recording, open, when the run reads it so
    common::FileSlot k7_slot;
    common::OutputFile k7{k7_slot};
    common::OutputOpening k7_opening = common::OutputOpening::Refused;
    bool k7_failed = false;
    bool table_started = false;
    int tape_blocks = 0; // the entries that are blocks of the tape (not echoes)
    int blocks_written = 0;
};

// Prepares `run` for `recording`, whose K7 file is named at the last point
// (common/paths.h: OutputNaming::LastPoint).
void start_recording_run(RecordingRun& run, const std::string& recording,
                         const RescueOptions& options, common::BatchOutputs& written,
                         std::string& csv, std::FILE* out);

// Takes one block of the recording read as `reading` says: its table
// entry, its CSV row and its bytes into the K7 file. Returns the text to
// print for it: the format line and the table's heading before the first
// block, then the block's line; each line starts with a line end.
std::string take_block(RecordingRun& run, const RescueReading& reading, const BlockResult& block);

// After the last block: prints the summary (or why there is none) and
// writes the K7 file out; with run.page, reads the recording again for the
// page first (read_signal_for_page). Returns the recording's exit status:
// 0, 3 or 1.
int finish_recording_run(RecordingRun& run, const RescueReading& reading);

// Reads run.recording once more, now that its blocks are known, for its
// section of the page (when run.page is set), keeping `channel`.
void read_signal_for_page(RecordingRun& run, int channel);
// The same for the recording at `path`, read as its own format says.
void read_signal_for_page(const std::string& path, int channel, PageRecording& page);

// Writes a report (`text`, the CSV or the page) to `path` and says so on
// `out`; false, with the error printed, when it could not be written.
bool write_rescue_report(const std::string& path, const std::string& text, std::FILE* out);

// Writes the reports the options ask for after the recordings were read:
// the CSV of `csv`, and the page of `pages` (rescue_page_path's), opened in
// the browser with open_page. False when one could not be written or the
// page could not be opened, which is said on `out`.
bool write_rescue_reports(const RescueOptions& options, const std::vector<std::string>& recordings,
                          const std::string& csv, const std::vector<PageRecording>& pages,
                          std::FILE* out);

// "\nFormat : ..." of a recording read, or why it could not be read.
std::string format_text(const RescueReading& reading);
void print_read_error(std::FILE* out, const std::string& path, const RescueReading& reading);
std::string read_error_text(const std::string& path, const RescueReading& reading); // no line end

// The whole rescue run over `files`, printing to `out`; returns the exit
// status: 0, 3 or 1, the worst of the files; 2, with a line on the standard
// error and nothing read, when a report cannot be created. With a merge
// path, the files are takes of one tape, merged into one image
// (rescue/merge_run).
int run_rescue(const std::vector<std::string>& files, const RescueOptions& options, std::FILE* out);

} // namespace rescue
