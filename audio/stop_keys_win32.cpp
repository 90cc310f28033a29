#include "audio/stop_keys.h"

#include <windows.h>

#include <atomic>
#include <io.h>

namespace audio {

namespace {

std::atomic<bool> interrupted{false};
bool input_ended = false;
HANDLE finished = nullptr; // set once the run has finished its files
// Windows ends the program this long after the console is closed, at most.
constexpr DWORD CLOSE_GRACE = 4500;

// Runs on a thread of its own: raises the flag and tells the system the
// request is handled. Ctrl+C and Ctrl+Break then leave the program to
// finish; when the console is closed (or the session ends) the program is
// ended as soon as this returns, so it waits for the run to finish its
// files first.
BOOL WINAPI raise_interrupt(DWORD event) {
    interrupted.store(true);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished != nullptr) {
        WaitForSingleObject(finished, CLOSE_GRACE);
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

// Anything else (a pipe, a file): a thread of its own reads it and raises
// the flag at each line end, since a pipe cannot be looked into without
// waiting everywhere (Wine's pipes from Linux cannot). It ends at the end
// of the input; one left waiting for input ends with the program.
std::atomic<bool> enter_read{false};
bool reader_started = false;

DWORD WINAPI read_input(void* handle) {
    char bytes[64];
    DWORD got = 0;
    while (ReadFile(static_cast<HANDLE>(handle), bytes, sizeof bytes, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (bytes[i] == '\n' || bytes[i] == '\r') {
                enter_read.store(true);
            }
        }
    }
    return 0;
}

} // namespace

void watch_stop_keys() {
    interrupted.store(false);
    input_ended = false;
    enter_read.store(false);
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
    if (!reader_started) {
        reader_started = true;
        HANDLE reader = CreateThread(nullptr, 0, read_input, input, 0, nullptr);
        if (reader == nullptr) {
            input_ended = true;
            return false;
        }
        CloseHandle(reader);
    }
    return enter_read.exchange(false);
}

bool output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace audio
