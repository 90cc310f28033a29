#include "common/signals.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/file_io.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf8.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

using common::OnInterrupt;
#ifdef _WIN32
using common::path_to_wide;
#endif

namespace {

#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// More than any run keeps pending at once (one output, or a K7 file and a
// report).
constexpr int PENDING_PLACES = 8;
// The longest path the system opens, with its terminator.
#ifdef _WIN32
constexpr std::size_t PATH_ROOM = 32768;
#else
constexpr std::size_t PATH_ROOM = 4096;
#endif

enum PlaceState : int { FREE, FILLING, ACTIVE };

// One registered file. The handler reads a place only while it is ACTIVE,
// and its paths are written before it becomes so. They are held in the
// place itself, never freed, so that a handler running on another thread
// can never read memory given back meanwhile; and no lock, which a handler
// could not take.
struct PendingPlace {
    std::atomic<int> state{FREE};
    std::atomic<int> action{static_cast<int>(OnInterrupt::Remove)};
    PathChar temporary[PATH_ROOM];
    PathChar target[PATH_ROOM];
};

PendingPlace pending_places[PENDING_PLACES];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free flags");

// False when the path does not fit (no system would open it anyway).
bool copy_path(const std::string& path, PathChar* room) {
#ifdef _WIN32
    const std::wstring text = path_to_wide(path);
#else
    const std::string& text = path;
#endif
    if (text.empty() || text.size() >= PATH_ROOM) {
        return false;
    }
    std::memcpy(room, text.c_str(), (text.size() + 1) * sizeof(PathChar));
    return true;
}

// What the handler does: only calls that a signal handler may make.
void settle_pending_outputs() {
    for (PendingPlace& place : pending_places) {
        if (place.state.load(std::memory_order_acquire) != ACTIVE) {
            continue;
        }
        const bool commit =
            place.action.load(std::memory_order_relaxed) == static_cast<int>(OnInterrupt::Commit);
#ifdef _WIN32
        if (commit) {
            MoveFileExW(place.temporary, place.target,
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        } else {
            // The program holds the file open: it goes once the process has
            // ended and closed it (temporary files are opened to allow this).
            DeleteFileW(place.temporary);
        }
#else
        if (commit) {
            rename(place.temporary, place.target);
        } else {
            unlink(place.temporary);
        }
#endif
    }
}

#ifdef _WIN32

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    settle_pending_outputs();
    // What the system's own handler ends an interrupted console program with.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void install_interrupt_handler() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void reserve_standard_descriptors() {}

#else

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int signal_number) {
    const int saved = errno;
    settle_pending_outputs();
    // Delivered again once the handler returns, to the default action this
    // time: the program ends as killed by that signal.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
    errno = saved;
}

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal_number : INTERRUPTS) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (int signal_number : INTERRUPTS) {
        struct sigaction old {};
        // A signal ignored at start (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void reserve_standard_descriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one.
            open("/dev/null", O_RDONLY);
        }
    }
}

#endif

} // namespace

namespace common {

void prepare_program() {
    reserve_standard_descriptors();
    report_file_size_limit_as_write_error();
    install_interrupt_handler();
}

int register_pending_output(const std::string& temporary, const std::string& target,
                            OnInterrupt action) {
    for (int i = 0; i < PENDING_PLACES; ++i) {
        PendingPlace& place = pending_places[i];
        int expected = FREE;
        if (!place.state.compare_exchange_strong(expected, FILLING)) {
            continue;
        }
        if (!copy_path(temporary, place.temporary) || !copy_path(target, place.target)) {
            place.state.store(FREE);
            return -1;
        }
        place.action.store(static_cast<int>(action));
        place.state.store(ACTIVE, std::memory_order_release);
        return i;
    }
    return -1;
}

void set_on_interrupt(int pending, OnInterrupt action) {
    if (pending >= 0 && pending < PENDING_PLACES) {
        pending_places[pending].action.store(static_cast<int>(action));
    }
}

void forget_pending_output(int pending) {
    if (pending < 0 || pending >= PENDING_PLACES) {
        return;
    }
    pending_places[pending].state.store(FREE, std::memory_order_release);
}

bool standard_output_written() {
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
#ifdef _WIN32
    // Only a pipe or a file waits for the text. A console (a character
    // device) shows it or not: one without a window, as a console of its
    // own gets where there is no display (Wine without X), refuses every
    // write, which is no loss of the program's work.
    if (!written && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) {
        return true;
    }
#endif
    return written;
}

} // namespace common
