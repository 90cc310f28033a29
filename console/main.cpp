// magnetrix: converts a folder's tape recordings into K7 images, in batch.

#include "common/file_io.h"
#include "console/console_layer.h"
#include "console/magnetrix.h"

int main() {
    prepare_console();
    report_file_size_limit_as_write_error();
    MagnetrixState state;
    state.out = stdout;
    state.in = stdin;
    int status = run_magnetrix(state);
    std::fflush(stdout);
    return status;
}
