#include "audio/stop_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> interrupted{false};
bool input_ended = false;
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved[sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]];
struct sigaction saved_pipe;

extern "C" void raise_interrupt(int) {
    interrupted.store(true);
}

} // namespace

namespace audio {

void watch_stop_keys() {
    interrupted.store(false);
    input_ended = false;
    struct sigaction action {};
    action.sa_handler = raise_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the sound card returns at once, and the run
    // sees the flag without waiting for the next chunk.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]; ++i) {
        sigaction(STOP_SIGNALS[i], &action, &saved[i]);
    }
    // An output that goes away (a pipe whose reader ended) fails its writes
    // instead of ending the program before the recording is finished.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe);
}

void stop_watching_keys() {
    for (std::size_t i = 0; i < sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]; ++i) {
        sigaction(STOP_SIGNALS[i], &saved[i], nullptr);
    }
    sigaction(SIGPIPE, &saved_pipe, nullptr);
}

bool interrupt_requested() {
    return interrupted.load();
}

bool enter_pressed() {
    while (!input_ended) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || (input.revents & (POLLIN | POLLHUP)) == 0) {
            return false;
        }
        char bytes[64];
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            input_ended = true;
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == '\n' || bytes[i] == '\r') {
                return true;
            }
        }
    }
    return false;
}

bool output_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}

} // namespace audio
