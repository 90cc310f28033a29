#include "rescue/open_page.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "common/utf8.h"

using common::path_to_wide;
#else
#include <chrono>
#include <thread>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace rescue {

#ifdef _WIN32

bool open_with_desktop(const std::string& path) {
    const std::wstring wide = path_to_wide(path);
    if (wide.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(wide, error);
    if (error) {
        return false;
    }
    // The Shell may hand the file to a handler it reaches through COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", absolute.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    // ShellExecute gives a value above 32 when it succeeded.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

#else

namespace {

// xdg-open hands the file to the desktop and returns at once, or fails at
// once when no program can open it; without a desktop it may run the
// browser itself until it is closed. So it is waited for this long only.
constexpr auto LONGEST_OPENING = std::chrono::seconds(5);
constexpr auto LOOK_EVERY = std::chrono::milliseconds(20);

} // namespace

bool open_with_desktop(const std::string& path) {
    std::error_code error;
    // An absolute path, which xdg-open can never take for an option.
    const std::string absolute = std::filesystem::absolute(path, error).string();
    if (error || absolute.empty()) {
        return false;
    }
    char program[] = "xdg-open";
    std::string argument = absolute;
    char* arguments[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) {
        return false;
    }
    const auto give_up = std::chrono::steady_clock::now() + LONGEST_OPENING;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0) {
            return false;
        }
        std::this_thread::sleep_for(LOOK_EVERY);
    }
    // Still running: the browser it started, left to the user.
    return true;
}

#endif

} // namespace rescue
