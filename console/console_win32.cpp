#include "console/console_layer.h"

#include <conio.h>
#include <io.h>
#include <windows.h>

#include "common/utf8.h"

namespace console {

using common::wide_to_utf8;

void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool console_closes_at_exit() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        return false; // the output goes to a file or a pipe
    }
    // Room for two: only whether another process shares the console counts.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
}

bool list_current_folder(std::vector<std::string>& names) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder without any entry is listed fine, only empty.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::string name = wide_to_utf8(found.cFileName);
            if (!name.empty()) {
                names.push_back(name);
            }
        }
    } while (FindNextFileW(search, &found));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
}

void pause_console(std::FILE* in, std::FILE* out) {
    std::fputs(PAUSE_PROMPT, out);
    std::fflush(out);
    if (_isatty(_fileno(in))) {
        _getch();
    } else {
        std::fgetc(in);
    }
    std::fputs("\n", out);
    std::fflush(out);
}

} // namespace console
