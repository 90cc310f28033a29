/*
 * Turns recordings into K7 images, a printed table of blocks and optional reports, and works out
 * the exit status. run_rescue reserves the reports' files first, then hands the recordings to
 * run_merge when there is a merge path, or else takes them one at a time through rescue_guarded
 * and rescue_one. A RecordingRun carries one recording's state: start_recording_run fills it,
 * take_block adds each decoded block to the table, the CSV, the page and the K7 file, and
 * finish_recording_run sums up and commits the image. Those three must be called in that order.
 * The CSV text, the pages and the list of K7 files written are shared by the recordings of a run,
 * and write_reports turns them into files at the end.
 */
#include "rescue/rescue_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "common/byte_sink.h"
#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/shown_name.h"
#include "common/utf8.h"
#include "rescue/merge_run.h"
#include "rescue/open_page.h"
#include "rescue/parallel.h"
#include "rescue/report_html.h"
#include "rescue/report_signal.h"
#include "rescue/rescue_decoder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace rescue {

using common::BatchOutput;
using common::BatchOutputs;
using common::CommitResult;
using common::FileIdentity;
using common::FileSink;
using common::FileSlot;
using common::FileSource;
using common::identity_of_file;
using common::identity_of_path;
using common::K7_EXTENSION;
using common::output_name;
using common::OutputFile;
using common::OutputNaming;
using common::OutputOpening;
using common::path_state;
using common::same_existing_file;
using common::SharedFileSource;
using common::shown_name;
#ifdef _WIN32
using common::path_to_wide;
#endif

namespace {

// The shortest time between two flushes of the table while blocks are decoded, so at most about
// ten a second.
constexpr std::chrono::milliseconds SHOW_EVERY{100};

// A line of the recording's outcome: printed, and shown on the page.
void outcome_line(RecordingRun& run, const std::string& line) {
    // The line end goes in front, so each message closes whatever line was printed before it. The
    // page gets the text without it.
    std::fputs(("\n" + line).c_str(), run.out);
    if (run.page != nullptr) {
        run.page->messages.push_back(line);
    }
}

// True when report_path names a report that is not a page. A page named there leaves the CSV rows
// ungathered, while a CSV path together with open_page gives both reports.
bool csv_report(const RescueOptions& options) {
    return !options.report_path.empty() && !is_page_report(options.report_path);
}

void write_block(RecordingRun& run, const BlockResult& block) {
    // An OK block passes whatever the options say. With keep_damaged a damaged block passes too,
    // unless its length is negative, which leaves no announced length to cut or pad to. A probable
    // echo is left out in both cases.
    if (block.state != BlockState::Ok && (!run.options->keep_damaged || block.length < 0 ||
                                          block.state == BlockState::EchoProbable)) {
        return;
    }
    // A damaged block keeps its length byte and is cut or padded with zero
    // bytes to the length it announces, so the blocks after it stay readable.
    const std::vector<std::uint8_t> bytes = k7_block_bytes(block);
    // The count doubles as the "not opened yet" mark, so the file is opened once, at the first
    // block worth writing. It goes up even when the opening or a write fails: with three blocks
    // and a refused opening it still reaches 3, and that is how finish_recording_run knows to call
    // finish_k7, which reports the failure.
    if (run.blocks_written == 0) {
        run.k7_opening = run.k7.open(run.k7_path, "wb", run.k7_before);
    }
    ++run.blocks_written;
    // After one failed write the later blocks are skipped, as the image would have a hole in it.
    // The failure is only remembered here, and finish_k7 says it once the table is complete.
    if (run.k7_opening == OutputOpening::Created && !run.k7_failed) {
        FileSink k7(run.k7_slot.get());
        run.k7_failed = !k7.write(bytes.data(), bytes.size());
    }
}

// Says why the K7 file could not be created; false.
bool report_not_created(RecordingRun& run) {
    const std::string k7 = shown_name(run.k7_path);
    switch (run.k7_opening) {
    case OutputOpening::IsAnInput:
        outcome_line(run,
                     "Erreur : " + k7 + " est un enregistrement a lire, il n'est pas remplace");
        break;
    case OutputOpening::Changed:
        outcome_line(run, "Erreur : " + k7 + " a change pendant la lecture, il n'est pas remplace");
        break;
    // Created is listed only so that the switch names it: finish_k7 calls this function for the
    // other results alone.
    case OutputOpening::Created:
    case OutputOpening::Refused:
        outcome_line(run, "Erreur : impossible de creer " + k7);
        break;
    }
    // The fixed false lets finish_k7 return this call directly.
    return false;
}

// Writes the K7 file out; false, with its message printed, when it fails.
bool finish_k7(RecordingRun& run) {
    // The opening is judged first, since without a created file there is nothing to commit or
    // discard.
    if (run.k7_opening != OutputOpening::Created) {
        return report_not_created(run);
    }
    // On a failed write the old K7 file, if any, stays as it was.
    const CommitResult committed = run.k7_failed ? CommitResult::WriteFailed : run.k7.commit();
    if (committed == CommitResult::WriteFailed) {
        run.k7.discard();
        outcome_line(run, "Erreur d'ecriture du fichier " + shown_name(run.k7_path));
        return false;
    }
    // The image exists, but under another name than the one asked for. That counts as a failure of
    // this recording, and k7_path is not noted as written.
    if (committed == CommitResult::TargetChanged) {
        outcome_line(run, "Attention : " + shown_name(run.k7_path) +
                              " a change pendant la lecture, image K7 ecrite sous le nom " +
                              shown_name(run.k7.kept_path()));
        return false;
    }
    // Two recordings whose K7 names agree (a.wav and a.WAV, or one file
    // named twice): the second replaced the first one's, and the user is
    // told so.
    if (const BatchOutput* earlier = run.written->written_as(run.k7_path)) {
        outcome_line(run, "Attention : " + shown_name(run.recording) + " remplace " +
                              shown_name(run.k7_path) + ", deja cree a partir de " +
                              shown_name(earlier->recording_name));
    }
    // Noted only after a successful commit, and after the lookup above, which would otherwise find
    // this very recording as the earlier one.
    run.written->note(run.k7_path, run.recording);
    return true;
}

void print_text(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
}

void print_summary(RecordingRun& run, int damaged, int echoes) {
    // Each entry is OK, damaged or an echo, so the OK count is what remains: 20 entries with 3
    // damaged and 2 echoes give 15.
    const int ok = static_cast<int>(run.entries.size()) - damaged - echoes;
    std::fprintf(run.out, "\n\nBlocs OK : %d, blocs endommages : %d", ok, damaged);
    if (echoes > 0) {
        std::fprintf(run.out, ", echos probables : %d", echoes);
    }
    for (const TimeRange& range : ranges_to_record_again(run.entries)) {
        print_text(run.out, "\nA reenregistrer : de " + format_time(range.start) + " a " +
                                format_time(range.end));
    }
}

// A report's file, made before the run reads anything.
struct ReservedReport {
    // Declared before `output`, which is built on it: members are constructed in the order of
    // their declaration and destroyed in reverse.
    FileSlot slot;
    OutputFile output{slot};
};

// The CSV report and the page, as the options ask for them.
struct ReservedReports {
    // Both are in use when report_path names a CSV and open_page is set. Otherwise one or both
    // stay unopened.
    ReservedReport csv;
    ReservedReport page;
};

// The files the whole run reads: no K7 file and no report may replace one.
struct RunInputs {
    // Taken by run_rescue before it creates anything. A file whose identity could not be had is
    // absent from the list.
    std::vector<FileIdentity> files;
    // An empty identity is held by no list, so a K7 path where no known file stands passes the
    // check.
    bool holds(const std::optional<FileIdentity>& file) const {
        return file && std::find(files.begin(), files.end(), *file) != files.end();
    }
};

int rescue_one(const std::string& path, const RescueOptions& options, std::FILE* out,
               std::string& csv, BatchOutputs& written, PageRecording* page,
               const RunInputs& inputs) {
    std::fprintf(out, "\n*********************************** %s", shown_name(path).c_str());
    RecordingRun run;
    // This also records what stands at the K7 path, which the two checks below compare with the
    // recording and with the other inputs.
    start_recording_run(run, path, options, written, csv, out);
    run.page = page;
    RescueReading reading;
    FileSlot file;
    if (!file.open(path, "rb")) {
        outcome_line(run, read_error_text(path, reading));
        return RESCUE_FAILED;
    }
    reading.opened = true;
    // Borrowed from `file`, so that the page's signal is read from this same open file. It serves
    // only while this function runs, and finish_recording_run must therefore be called before the
    // return.
    run.recording_file = file.get();
    const std::optional<FileIdentity> recording = identity_of_file(file.get());
    // Catches a recording whose own name is the K7 name, such as NAME.k7 given as input. Two empty
    // optionals compare equal, so the first test keeps an unknown identity from passing for a
    // match.
    if (recording && run.k7_before.file == recording) {
        outcome_line(run,
                     "Erreur : " + shown_name(path) + " serait remplace par sa propre image K7");
        return RESCUE_FAILED;
    }
    // The same for the other recordings of the run: one that is still to be read must not vanish
    // under this one's image.
    if (inputs.holds(run.k7_before.file)) {
        outcome_line(run, "Erreur : " + shown_name(run.k7_path) +
                              " est un enregistrement a lire, il n'est pas remplace");
        return RESCUE_FAILED;
    }
    // The checks above judge what stood at the path when the run began, but the file is opened
    // later, at the first block to write. These identities therefore go to the output itself, and
    // must do so before the decoding starts, since take_block may open it.
    run.k7.never_replace(recording);
    for (const FileIdentity& input : inputs.files) {
        run.k7.never_replace(input);
    }
    auto last_flush = std::chrono::steady_clock::now();
    const bool read = decode_open_recording(
        file.get(), reading,
        [&](const BlockResult& block) {
            print_text(out, take_block(run, reading, block));
            // The lines show as the blocks are read, a few times a second.
            const auto now = std::chrono::steady_clock::now();
            // The time is looked at only when a block arrives. A block 40 ms after the last flush
            // stays in the buffer, and one at 110 ms brings out everything held so far. What is
            // left at the end is flushed by run_rescue.
            if (now - last_flush >= SHOW_EVERY) {
                std::fflush(out);
                last_flush = now;
            }
        },
        options.readers);
    if (!read) {
        // A reading that failed part-way writes no K7 file: the old one stays.
        outcome_line(run, read_error_text(path, reading));
        return RESCUE_FAILED;
    }
    return finish_recording_run(run, reading);
}

// One recording's rescue, whose memory may run out: it fails that recording
// alone, and what it had under way (its K7 file's temporary file) goes.
int rescue_guarded(const std::string& path, const RescueOptions& options, std::FILE* out,
                   std::string& csv, BatchOutputs& written, PageRecording* page,
                   const RunInputs& inputs) {
    try {
        // The RecordingRun lives inside rescue_one, so it is already destroyed, with its open K7
        // output, when the handler below runs. Other exceptions pass through.
        return rescue_one(path, options, out, csv, written, page, inputs);
    } catch (const std::bad_alloc&) {
        std::fprintf(out, "\nErreur : memoire insuffisante pour lire %s", shown_name(path).c_str());
        return RESCUE_FAILED;
    }
}

// The exit codes are not in order of gravity, so they cannot be compared as numbers: damage is 3
// and failure is 1. For 3 and 1 the ranks are 1 and 2, and the result is 1, the failure.
int worst_status(int a, int b) {
    // Failure outranks damage, which outranks success.
    auto rank = [](int status) {
        // The comparison gives 1 for damage and 0 for the rest.
        return status == RESCUE_FAILED ? 2 : status == RESCUE_SOME_DAMAGED;
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace

// The text starts with a line end, which take_block and finish_recording_run rely on for printing,
// and which the page's copy has to drop.
std::string format_text(const RescueReading& reading) {
    const RecordingFormat& format = reading.format;
    char text[160];
    // The bits are those of the container that holds a sample, so 2 bytes show as 16 bits.
    // snprintf cuts the text to the buffer if it were ever longer.
    std::snprintf(text, sizeof text, "\nFormat : %u echantillons par seconde, %d bits%s, %d voie%s",
                  format.layout.sample_rate, format.container_bytes * 8,
                  format.is_float() ? " flottants" : "", format.channels,
                  format.channels > 1 ? "s" : "");
    std::string line = text;
    if (format.channels > 1) {
        // Channels count from 0 in the reading and from 1 for the user: channel 1 is shown as
        // "voie 2".
        line += " (voie " + std::to_string(reading.channel + 1) + " lue)";
    }
    return line;
}

// The order of the tests matters. A fresh reading has the status NotWave, so a file that was never
// opened would be called "not a .wav" if the status were looked at first. A read that failed
// part-way is likewise named before the format is judged.
std::string read_error_text(const std::string& path, const RescueReading& reading) {
    const std::string shown = shown_name(path);
    if (!reading.opened) {
        return "Erreur : impossible d'ouvrir " + shown;
    }
    if (reading.read_failed) {
        return "Erreur de lecture du fichier " + shown;
    }
    if (reading.status == RecordingStatus::UnsupportedFormat) {
        return "Erreur : format audio non pris en charge dans " + shown;
    }
    return "Erreur : " + shown + " n'est pas un enregistrement .wav";
}

void print_read_error(std::FILE* out, const std::string& path, const RescueReading& reading) {
    std::fprintf(out, "\n%s", read_error_text(path, reading).c_str());
}

// The run keeps the addresses of `options`, `written` and `csv`, not copies, so all three must
// outlive it.
void start_recording_run(RecordingRun& run, const std::string& recording,
                         const RescueOptions& options, BatchOutputs& written, std::string& csv,
                         std::FILE* out) {
    run.out = out;
    run.options = &options;
    run.recording = recording;
    run.written = &written;
    run.csv = &csv;
    run.k7_path = output_name(recording, K7_EXTENSION, OutputNaming::LastPoint);
    // The K7 file replaces only what stands at its path now.
    run.k7_before = path_state(run.k7_path);
}

std::string take_block(RecordingRun& run, const RescueReading& reading, const BlockResult& block) {
    std::string text;
    // The heading waits for the first block because the format is known by then. A recording
    // without blocks never sets table_started, and finish_recording_run prints its format line
    // instead.
    if (!run.table_started) {
        text = format_text(reading) + "\n" + table_heading();
        run.table_started = true;
    }
    // Echoes are shown, but take no number of the tape's.
    const bool echo = block.state == BlockState::EchoProbable;
    // The count goes up before the entry is made, so numbers start at 1. An OK block, an echo and
    // a damaged block get the numbers 1, 0 and 2.
    run.tape_blocks += echo ? 0 : 1;
    run.entries.push_back(entry_of(echo ? 0 : run.tape_blocks, block,
                                   reading.format.layout.sample_rate,
                                   reading.format.leading_frames));
    text += table_line(run.entries.back());
    if (csv_report(*run.options)) {
        *run.csv += csv_row(run.recording, run.entries.back());
    }
    if (run.page != nullptr) {
        run.page->blocks.push_back(page_block(run.entries.back(), block));
    }
    // A failure to open or write the K7 file does not show in the text returned. It stays in `run`
    // until finish_k7.
    write_block(run, block);
    return text;
}

int finish_recording_run(RecordingRun& run, const RescueReading& reading) {
    std::FILE* out = run.out;
    if (!run.table_started) {
        print_text(out, format_text(reading));
    }
    if (run.page != nullptr) {
        // substr(1) drops the line end that format_text puts in front, which always exists.
        run.page->format_line = format_text(reading).substr(1);
        // Done before the test for an empty list, so a recording in which no block was found still
        // has its signal read for the page. That is where a user can look for the reason.
        read_signal_for_page(run, reading.channel);
    }
    if (run.entries.empty()) {
        outcome_line(run, "Aucun bloc trouve : pas d'image K7 ecrite");
        return RESCUE_FAILED;
    }
    const auto echoes = static_cast<int>(
        std::count_if(run.entries.begin(), run.entries.end(),
                      [](const BlockEntry& e) { return e.state == BlockState::EchoProbable; }));
    const auto damaged = static_cast<int>(
        std::count_if(run.entries.begin(), run.entries.end(), [](const BlockEntry& e) {
            return e.state != BlockState::Ok && e.state != BlockState::EchoProbable;
        }));
    print_summary(run, damaged, echoes);
    const int status = damaged > 0 ? RESCUE_SOME_DAMAGED : RESCUE_ALL_OK;
    // There were entries, but none that write_block accepts, for example two damaged blocks
    // without keep_damaged. The K7 file was never opened, so an older one stays as it was, and the
    // status is still that of the blocks, here 3.
    if (run.blocks_written == 0) {
        outcome_line(run, "Aucun bloc OK : " + shown_name(run.k7_path) + " n'est pas ecrit");
        return status;
    }
    // An image that could not be put in place outranks the state of the blocks: the status becomes
    // 1 even when each of them was OK.
    if (!finish_k7(run)) {
        return RESCUE_FAILED;
    }
    outcome_line(run, "Image K7 ecrite : " + shown_name(run.k7_path) + " (" +
                          std::to_string(run.blocks_written) +
                          (run.blocks_written > 1 ? " blocs)" : " bloc)"));
    return status;
}

// Reports no error: when the file cannot be opened or its format cannot be read, `page` is simply
// left without a signal and the rescue goes on.
void read_signal_for_page(const std::string& path, int channel, PageRecording& page) {
    FileSlot file;
    if (!file.open(path, "rb")) {
        return;
    }
    FileSource recording(file.get());
    RecordingFormat format;
    if (read_recording_format(recording, recording.size(), format) == RecordingStatus::Ok) {
        read_page_signal(recording, format, channel, page);
    }
}

void read_signal_for_page(RecordingRun& run, int channel) {
    if (run.page == nullptr) {
        return;
    }
    // No open file was given to this run, so the recording is found again by its name.
    if (run.recording_file == nullptr) {
        read_signal_for_page(run.recording, channel, *run.page);
        return;
    }
    // The file the blocks were read from, whatever became of its name.
    SharedFileSource recording(run.recording_file);
    RecordingFormat format;
    // The format is read anew from the open file, since the run does not keep the one its blocks
    // were decoded with.
    if (read_recording_format(recording, recording.size(), format) == RecordingStatus::Ok) {
        read_page_signal(recording, format, channel, *run.page);
    }
}

namespace {

// Writes `text` into the report opened in `slot` and says so on `out`.
bool finish_rescue_report(FileSlot& slot, OutputFile& report, const std::string& path,
                          const std::string& text, std::FILE* out) {
    FileSink file(slot.get());
    bool written = file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!written) {
        report.discard();
    } else {
        // Done alone counts as written. Any other result, a changed target included, is told as a
        // write error.
        written = report.commit() == CommitResult::Done;
    }
    if (written) {
        std::fprintf(out, "\nRapport ecrit : %s\n", shown_name(path).c_str());
    } else {
        std::fprintf(out, "\nErreur d'ecriture du fichier %s\n", shown_name(path).c_str());
    }
    return written;
}

// The report `text` at `path`: into its file made before the run when there
// is one (`reserved`), else made now.
bool write_report(const std::string& path, const std::string& text, ReservedReport* reserved,
                  std::FILE* out) {
    // Without a reserved file the report is created only at this point, so a path that cannot be
    // written shows up after the work.
    if (reserved == nullptr) {
        return write_rescue_report(path, text, out);
    }
    return finish_rescue_report(reserved->slot, reserved->output, path, text, out);
}

bool write_reports(const RescueOptions& options, const std::vector<std::string>& recordings,
                   const std::string& csv, const std::vector<PageRecording>& pages,
                   ReservedReports* reserved, std::FILE* out) {
    // A CSV that was not asked for counts as written. A failure here does not stop the page below
    // from being tried, but it is kept for the result.
    bool written =
        !csv_report(options) ||
        write_report(options.report_path, csv, reserved != nullptr ? &reserved->csv : nullptr, out);
    const std::string page = rescue_page_path(recordings, options);
    // The page's text is built only when there is a path for it, as the second half is not
    // evaluated otherwise.
    if (page.empty() || !write_report(page, html_report(pages),
                                      reserved != nullptr ? &reserved->page : nullptr, out)) {
        // Two cases end here. Without a page the result is that of the CSV; with a page that
        // failed it is false, whatever became of the CSV.
        return written && page.empty();
    }
    // The page is committed by now, so the browser finds a complete file. If it cannot be opened
    // the files stay, but the run is reported as failed.
    if (options.open_page && !open_with_desktop(page)) {
        std::fprintf(out, "Erreur : impossible d'ouvrir %s dans le navigateur\n",
                     shown_name(page).c_str());
        return false;
    }
    return written;
}

// Makes the reports' files before anything is read, so that a report that
// cannot be written is known before the work, not after it. False, with a
// line on the standard error, when one cannot be made.
bool reserve_reports(const RescueOptions& options, const std::vector<std::string>& recordings,
                     const std::vector<FileIdentity>& inputs, ReservedReports& reserved) {
    const auto reserve = [&](const std::string& path, ReservedReport& report) {
        for (const FileIdentity& input : inputs) {
            // The inputs must be made known before open, which is what refuses to take one's
            // place.
            report.output.never_replace(input);
        }
        if (report.output.open(path, "wb") == OutputOpening::Created) {
            return true;
        }
        std::fprintf(stderr, "magnetrix : impossible de creer le rapport %s\n",
                     shown_name(path).c_str());
        return false;
    };
    const std::string page = rescue_page_path(recordings, options);
    // A report that is not asked for counts as reserved. When the CSV cannot be made the page is
    // not tried, so only one error line is printed.
    return (!csv_report(options) || reserve(options.report_path, reserved.csv)) &&
           (page.empty() || reserve(page, reserved.page));
}

} // namespace

bool write_rescue_reports(const RescueOptions& options, const std::vector<std::string>& recordings,
                          const std::string& csv, const std::vector<PageRecording>& pages,
                          std::FILE* out) {
    // The null pointer stands for "nothing reserved": each report's file is then created when its
    // text is ready.
    return write_reports(options, recordings, csv, pages, nullptr, out);
}

bool write_rescue_report(const std::string& path, const std::string& text, std::FILE* out) {
    FileSlot slot;
    OutputFile report(slot);
    if (!report.create(path, "wb")) {
        std::fprintf(out, "\nErreur d'ecriture du fichier %s\n", shown_name(path).c_str());
        return false;
    }
    return finish_rescue_report(slot, report, path, text, out);
}

// Why a report at `path` could not be written, judged by what stands there
// (links followed), or empty.
std::string report_kind_error(const std::string& path) {
    const std::string shown = shown_name(path);
#ifdef _WIN32
    const std::wstring wide = path_to_wide(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    // The first test is needed because INVALID_FILE_ATTRIBUTES has all its bits set, the directory
    // bit included: a path where nothing stands would pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "le rapport " + shown + " est un dossier";
    }
    return {};
#else
    struct stat info {};
    // A path that stat cannot look at gives no error here, since a report that does not exist yet
    // is the ordinary case. Whether it can be created is found out when it is opened.
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return "le rapport " + shown + " est un dossier";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "le rapport " + shown + " est un tube (FIFO), pas un fichier";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "le rapport " + shown + " est un peripherique, pas un fichier";
    }
    // What the tests above did not name, a socket for example.
    if (!S_ISREG(info.st_mode)) {
        return "le rapport " + shown + " n'est pas un fichier ordinaire";
    }
    return {};
#endif
}

std::string report_path_error(const std::vector<std::string>& files,
                              const std::string& report_path) {
    if (report_path.empty()) {
        return {};
    }
    for (const std::string& file : files) {
        const std::string k7 = output_name(file, K7_EXTENSION, OutputNaming::LastPoint);
        // The names are compared both as text and as files. The text catches a K7 file that does
        // not exist yet: with tape.wav as input, a report called tape.k7 is refused before any
        // image is there. The file comparison catches another spelling of the path to an existing
        // file.
        if (report_path == file || report_path == k7 || same_existing_file(file, report_path) ||
            same_existing_file(k7, report_path)) {
            return "le rapport " + shown_name(report_path) + " remplacerait " + shown_name(file) +
                   " ou son image K7";
        }
    }
    return report_kind_error(report_path);
}

// reserve_reports, run_rescue and write_reports each ask for this path on their own, so it must
// depend on nothing but the arguments: a different answer later would write to another path than
// the one reserved.
std::string rescue_page_path(const std::vector<std::string>& files, const RescueOptions& options) {
    if (is_page_report(options.report_path)) {
        return options.report_path;
    }
    // Without files or a merge path there is no name to derive one from, and files.front() on an
    // empty list would be undefined.
    if (!options.open_page || (files.empty() && options.merge_path.empty())) {
        return {};
    }
    // For tape.wav with open_page and no page named, this gives tape.html.
    return output_name(options.merge_path.empty() ? files.front() : options.merge_path, ".html",
                       OutputNaming::LastPoint);
}

int run_rescue(const std::vector<std::string>& files, const RescueOptions& options,
               std::FILE* out) {
    RunInputs inputs;
    // The identities are taken before any output exists, so that the reports and the K7 files can
    // all be held against the same list.
    for (const std::string& file : files) {
        if (const std::optional<FileIdentity> identity = identity_of_path(file)) {
            inputs.files.push_back(*identity);
        }
    }
    ReservedReports reports;
    if (!reserve_reports(options, files, inputs.files, reports)) {
        return RESCUE_USAGE;
    }
    std::fputs("\nMAGNETRIX   Sauvetage des blocs de cassettes Hector endommagees\n", out);
    // The text always starts with its heading, which differs for a merge. It is built even without
    // a CSV report, and write_reports then leaves it unused.
    std::string csv = options.merge_path.empty() ? csv_heading() : merged_csv_heading();
    const bool page_wanted = !rescue_page_path(files, options).empty();
    std::vector<PageRecording> pages;
    // Shared by all recordings of the run, so that finish_k7 can notice a second one writing to
    // the same K7 path.
    BatchOutputs written;
    int status = RESCUE_ALL_OK;
    if (!options.merge_path.empty()) {
        status = run_merge(files, options, out, csv, page_wanted ? &pages : nullptr);
    } else {
        for (const std::string& file : files) {
            // The pointer is good only until the next emplace_back, which may move the elements.
            // It is used within this turn of the loop alone.
            PageRecording* page = page_wanted ? &pages.emplace_back() : nullptr;
            if (page != nullptr) {
                page->name = file;
            }
            // The status only ever gets worse: files ending in 0, 3, 1 and 0 give 1. A failed
            // recording does not stop the ones after it.
            status = worst_status(status,
                                  rescue_guarded(file, options, out, csv, written, page, inputs));
            std::fputs("\n", out);
        }
    }
    // A report that fails makes the whole run fail, even when each recording was rescued. The K7
    // files already written stay.
    if (!write_reports(options, files, csv, pages, &reports, out)) {
        status = RESCUE_FAILED;
    }
    std::fflush(out);
    return status;
}

} // namespace rescue
