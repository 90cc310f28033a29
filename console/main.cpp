// magnetrix: converts tape recordings into K7 images, in batch.
//   magnetrix                 the dialogue: a name or a pattern, then the batch
//   magnetrix FILE.wav...     those recordings, without questions, each K7
//                             file checked against the rescue's reading
//   magnetrix --no-check FILE.wav...   the same, unchecked
//   magnetrix --help | --version
//   magnetrix --rescue [--keep-damaged] [--report FILE.csv|FILE.html] [--open] FILE.wav...
//                             those recordings with the rescue decoder
//   magnetrix --record FILE.wav [...] | --play FILE.k7 [...] | --list-devices
//                             the sound card (audio/)
//   magnetrix --rescue --merge OUT.k7 [...] TAKE.wav...
//                             takes of one tape merged into OUT.k7

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "audio/play_run.h"
#include "audio/record_run.h"
#include "common/paths.h"
#include "common/signals.h"
#include "common/utf8.h"
#include "console/console_layer.h"
#include "console/dialogue.h"
#include "console/options.h"
#include "rescue/merge_run.h"
#include "rescue/rescue_run.h"

using audio::print_audio_devices;
using audio::record_path_error;
using audio::RecordOptions;
using audio::run_play;
using audio::run_record;
using common::command_line_arguments;
using common::prepare_program;
using common::standard_output_written;
using common::typed_path;
using console::console_closes_at_exit;
using console::EXIT_USAGE;
using console::MagnetrixAction;
using console::MagnetrixOptions;
using console::MagnetrixState;
using console::parse_options;
using console::pause_console;
using console::prepare_console;
using console::run_magnetrix;
using console::run_named_recordings;
using console::USAGE;
using console::version_line;
using rescue::merge_command_error;
using rescue::report_path_error;
using rescue::rescue_page_path;
using rescue::RescueOptions;
using rescue::run_rescue;

namespace {

// The exit status of a program that did not do all it was asked.
constexpr int EXIT_FAILED = 1;

// The recordings named: a path pasted with blanks or quotes around it is
// taken without them when only that names a file.
std::vector<std::string> named_recordings(const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        paths.push_back(typed_path(file));
    }
    return paths;
}

int run_action(MagnetrixOptions& options) {
    MagnetrixState state;
    state.out = stdout;
    state.in = stdin;
    int status = 0;
    switch (options.action) {
    case MagnetrixAction::Dialogue:
        status = run_magnetrix(state);
        break;
    case MagnetrixAction::ConvertFiles:
        status = run_named_recordings(state, named_recordings(options.files), !options.no_check);
        break;
    case MagnetrixAction::Rescue: {
        RescueOptions rescue;
        rescue.keep_damaged = options.keep_damaged;
        rescue.report_path = options.report_path;
        rescue.merge_path = options.merge_path;
        rescue.open_page = options.open;
        const std::vector<std::string> files = named_recordings(options.files);
        const std::string page = rescue_page_path(files, rescue);
        std::string error = rescue.merge_path.empty()
                                ? report_path_error(files, rescue.report_path)
                                : merge_command_error(files, rescue.merge_path, rescue.report_path);
        if (error.empty() && page != rescue.report_path) {
            error = rescue.merge_path.empty() ? report_path_error(files, page)
                                              : merge_command_error(files, rescue.merge_path, page);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "magnetrix : %s\n%s", error.c_str(), USAGE);
            status = EXIT_USAGE;
            break;
        }
        status = run_rescue(files, rescue, stdout);
        // A console opened for this run alone (a shortcut on Windows) stays
        // until a key, so that the table can be read.
        if (console_closes_at_exit()) {
            pause_console(state.in, state.out);
        }
        break;
    }
    case MagnetrixAction::Record: {
        RecordOptions record;
        record.path = options.deck.record_path;
        record.device = options.deck.device;
        record.format.rate = options.deck.rate;
        record.format.channels = options.deck.channels;
        record.stop_after_silence = options.deck.stop_after_silence;
        record.rescue.keep_damaged = options.keep_damaged;
        record.rescue.report_path = options.report_path;
        record.rescue.open_page = options.open;
        std::string error = report_path_error({record.path}, record.rescue.report_path);
        if (error.empty()) {
            error =
                report_path_error({record.path}, rescue_page_path({record.path}, record.rescue));
        }
        if (error.empty()) {
            error = record_path_error(record);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "magnetrix : %s\n", error.c_str());
            status = 1;
            break;
        }
        status = run_record(record, stdout);
        break;
    }
    case MagnetrixAction::Play:
        status = run_play({options.deck.play_path, options.deck.device}, stdout);
        break;
    case MagnetrixAction::ListDevices:
        print_audio_devices(stdout);
        break;
    case MagnetrixAction::ShowHelp:
        std::fputs(USAGE, stdout);
        break;
    case MagnetrixAction::ShowVersion:
        std::fputs(version_line().c_str(), stdout);
        break;
    case MagnetrixAction::UsageError:
        std::fprintf(stderr, "%s\n%s", options.error.c_str(), USAGE);
        status = EXIT_USAGE;
        break;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    prepare_console();
    prepare_program();
    int status = EXIT_FAILED;
    // Memory that cannot be had outside any one recording (which says so
    // itself) ends the program with a message, never with an abort; the
    // temporary files under way are removed on the way out.
    try {
        MagnetrixOptions options = parse_options(command_line_arguments(argc, argv));
        status = run_action(options);
    } catch (const std::bad_alloc&) {
        std::fputs("magnetrix : memoire insuffisante\n", stderr);
    }
    // Every K7 file is finished by now; an output that did not reach its
    // reader (a closed pipe, a full disk) is a failure all the same.
    if (!standard_output_written()) {
        std::fputs("magnetrix : erreur d'ecriture sur la sortie standard\n", stderr);
        if (status != EXIT_USAGE) {
            status = EXIT_FAILED;
        }
    }
    return status;
}
