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

#include "audio/play_run.h"
#include "audio/record_run.h"
#include "common/file_io.h"
#include "common/utf8.h"
#include "console/console_layer.h"
#include "console/magnetrix.h"
#include "console/options.h"
#include "rescue/merge_run.h"
#include "rescue/rescue_run.h"

int main(int argc, char** argv) {
    prepare_console();
    report_file_size_limit_as_write_error();
    MagnetrixOptions options = parse_options(command_line_arguments(argc, argv));
    MagnetrixState state;
    state.out = stdout;
    state.in = stdin;
    int status = 0;
    switch (options.action) {
    case MagnetrixAction::Dialogue:
        status = run_magnetrix(state);
        break;
    case MagnetrixAction::ConvertFiles:
        status = run_named_recordings(state, options.files, !options.no_check);
        break;
    case MagnetrixAction::Rescue: {
        RescueOptions rescue;
        rescue.keep_damaged = options.keep_damaged;
        rescue.report_path = options.report_path;
        rescue.merge_path = options.merge_path;
        rescue.open_page = options.open;
        const std::string page = rescue_page_path(options.files, rescue);
        std::string error =
            rescue.merge_path.empty()
                ? report_path_error(options.files, rescue.report_path)
                : merge_command_error(options.files, rescue.merge_path, rescue.report_path);
        if (error.empty() && page != rescue.report_path) {
            error = rescue.merge_path.empty()
                        ? report_path_error(options.files, page)
                        : merge_command_error(options.files, rescue.merge_path, page);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "magnetrix : %s\n%s", error.c_str(), kUsage);
            status = kExitUsage;
            break;
        }
        status = run_rescue(options.files, rescue, stdout);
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
        std::fputs(kUsage, stdout);
        break;
    case MagnetrixAction::ShowVersion:
        std::fputs(version_line().c_str(), stdout);
        break;
    case MagnetrixAction::UsageError:
        std::fprintf(stderr, "%s\n%s", options.error.c_str(), kUsage);
        status = kExitUsage;
        break;
    }
    std::fflush(stdout);
    return status;
}
