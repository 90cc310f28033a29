#pragma once

#include <string>

namespace common {

// The one place where both programs meet signals and the console's Ctrl+C.
//
// An output is written into a temporary file beside its target
// (common/output_file). While it is pending, the output registers that file
// here; when the program is interrupted (SIGINT, SIGTERM or SIGHUP, or
// Ctrl+C and Ctrl+Break in a Windows console), the handler removes every
// registered temporary file, so that no unfinished file is left, and the
// program then ends as that signal ends it (on Windows, with the exit code
// of an interrupted console program). An output may ask instead that its
// temporary file be moved over its target on an interrupt (a recording
// made while it is being captured, which is worth more whole up to the
// interrupt than not at all): OnInterrupt::Commit. The handler calls only
// what a signal handler may call (unlink and rename, or DeleteFileW and
// MoveFileExW), on paths copied when the output registered.

enum class OnInterrupt { Remove, Commit };

// At the start of each program: SIGPIPE ignored, so that a reader that goes
// away (magnetrix | head) makes writes fail instead of killing the program
// with its outputs half done; a write past the file size limit reported as
// a write error; the interrupt handler above installed; and a standard
// descriptor that was closed at start opened on the null device for reading
// only, so that no file the program opens takes its number (a closed
// standard output would otherwise receive the console's text in place of a
// K7 file), and writes to it fail as they should.
void prepare_program();

// Registers a pending temporary file and its target; returns the number to
// forget it by, or -1 when every place is taken (the file is then only
// left behind by an interrupt, as it would be by a kill).
int register_pending_output(const std::string& temporary, const std::string& target,
                            OnInterrupt action);
// Changes what an interrupt does with a registered file.
void set_on_interrupt(int pending, OnInterrupt action);
// The file is no longer pending (committed or removed by the program).
void forget_pending_output(int pending);

// True when everything written to standard output reached it: the stream is
// flushed and has seen no error (a closed pipe, a full disk, a closed
// descriptor). A Windows console (a character device) counts as written.
bool standard_output_written();

} // namespace common
