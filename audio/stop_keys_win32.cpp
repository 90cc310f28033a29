#include "audio/stop_keys.h"

#include <windows.h>

#include <atomic>
#include <io.h>

namespace {

std::atomic<bool> interrupted{false};
bool input_ended = false;
HANDLE finished = nullptr; // set once the run has finished its files
// Windows ends the program this long after the console is closed, at most.
constexpr DWORD kCloseGrace = 4500;

// Runs on a thread of its own: raises the flag and tells the system the
// request is handled. Ctrl+C and Ctrl+Break then leave the program to
// finish; when the console is closed (or the session ends) the program is
// ended as soon as this returns, so it waits for the run to finish its
// files first.
BOOL WINAPI raise_interrupt(DWORD event) {
    interrupted.store(true);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished != nullptr) {
        WaitForSingleObject(finished, kCloseGrace);
    }
    return TRUE;
}

// A console: the Enter key among the keys waiting, the others dropped.
bool enter_in_console(HANDLE input) {
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) {
            return false;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
            return true;
        }
    }
    return false;
}

// A pipe: the bytes waiting in it, read without waiting for more.
bool enter_in_pipe(HANDLE input) {
    DWORD waiting = 0;
    while (PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char bytes[64];
        DWORD got = 0;
        if (!ReadFile(input, bytes, waiting < sizeof bytes ? waiting : sizeof bytes, &got,
                      nullptr) ||
            got == 0) {
            input_ended = true;
            return false;
        }
        for (DWORD i = 0; i < got; ++i) {
            if (bytes[i] == '\n' || bytes[i] == '\r') {
                return true;
            }
        }
    }
    if (GetLastError() == ERROR_BROKEN_PIPE) {
        input_ended = true;
    }
    return false;
}

} // namespace

void watch_stop_keys() {
    interrupted.store(false);
    input_ended = false;
    if (finished == nullptr) {
        finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (finished != nullptr) {
        ResetEvent(finished);
    }
    SetConsoleCtrlHandler(raise_interrupt, TRUE);
}

void stop_watching_keys() {
    if (finished != nullptr) {
        SetEvent(finished);
    }
    SetConsoleCtrlHandler(raise_interrupt, FALSE);
}

bool interrupt_requested() {
    return interrupted.load();
}

bool enter_pressed() {
    if (input_ended) {
        return false;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        input_ended = true;
        return false;
    }
    if (GetConsoleMode(input, &mode)) {
        return enter_in_console(input);
    }
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        return enter_in_pipe(input);
    }
    // A file or the null device: no key will ever come from it.
    input_ended = true;
    return false;
}

bool output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
