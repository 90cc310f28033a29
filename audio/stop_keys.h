#pragma once

namespace audio {

// What stops a recording or a playing from outside: Enter, and Ctrl+C (or a
// request to end the program: SIGTERM and SIGHUP on Linux, Ctrl+Break and
// closing the console on Windows). The handlers only raise a flag; the run
// looks at it between two chunks of sound, stops and finishes its files, so
// that an interrupted recording is kept, whole, like one stopped by Enter.
// While it is watched, an output that goes away (SIGPIPE) does not end the
// program either. One file per system: stop_keys_posix.cpp and
// stop_keys_win32.cpp.

// Starts watching; the program's usual handling of those requests comes
// back with stop_watching_keys, which the run calls once its files are
// finished (on Windows a closed console waits for that, a few seconds at
// most).
void watch_stop_keys();
void stop_watching_keys();

// True once an interrupt came since watch_stop_keys.
bool interrupt_requested();

// True when a line end was read from the standard input since the last
// call; never waits. The end of the input (none given, as in a script) is
// no Enter.
bool enter_pressed();

// True when the standard output is a terminal, where a line can be
// rewritten in place.
bool output_is_terminal();

} // namespace audio
