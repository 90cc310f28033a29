// magnetrix: converts a folder's tape recordings into K7 images, in batch.
// With --rescue it reads the named recordings with the rescue decoder instead.

#include <cstdio>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "console/console_layer.h"
#include "console/magnetrix.h"
#include "rescue/rescue_run.h"

namespace {

// "--rescue" among the options (before any "--") starts the rescue run with
// the other arguments.
bool take_rescue_flag(std::vector<std::string>& arguments) {
    for (auto it = arguments.begin(); it != arguments.end() && *it != "--"; ++it) {
        if (*it == "--rescue") {
            arguments.erase(it);
            return true;
        }
    }
    return false;
}

int rescue(std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    RescueOptions options;
    std::string error;
    if (!parse_rescue_arguments(arguments, files, options, error)) {
        std::fprintf(stderr, "magnetrix : %s\n%s\n", error.c_str(), rescue_usage());
        return kRescueUsage;
    }
    return run_rescue(files, options, stdout);
}

} // namespace

int main(int argc, char** argv) {
    prepare_console();
    report_file_size_limit_as_write_error();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (take_rescue_flag(arguments)) {
        return rescue(arguments);
    }
    MagnetrixState state;
    state.out = stdout;
    state.in = stdin;
    int status = run_magnetrix(state);
    std::fflush(stdout);
    return status;
}
