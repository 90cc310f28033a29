// sauvetage.exe, beside magnetrix.exe in the Windows zip: the rescue for
// those who never open a console. Recordings dropped on it (or opened with
// it) are handed to magnetrix.exe --rescue --open, which shows its table in
// a console window of its own and waits for a key at the end, writes the K7
// images and the report page beside the recordings, and opens the page in
// the default browser. Started alone, it says how to use it.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "console/launcher_command.h"

using console::windows_command_line;

namespace {

constexpr wchar_t TITLE[] = L"Sauvetage de cassette Hector";
constexpr DWORD LONGEST_PATH = 32768;

int say(const std::wstring& text, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), TITLE, MB_OK | icon);
    return icon == MB_ICONERROR ? 1 : 0;
}

// magnetrix.exe in the folder of this program.
std::wstring magnetrix_beside_me() {
    std::vector<wchar_t> self(LONGEST_PATH);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), LONGEST_PATH);
    if (length == 0 || length >= LONGEST_PATH) {
        return {};
    }
    std::wstring path(self.data(), length);
    const std::size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) +
           L"magnetrix.exe";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments = {L"--rescue", L"--open", L"--"};
    for (int i = 1; words != nullptr && i < count; ++i) {
        arguments.emplace_back(words[i]);
    }
    if (words != nullptr) {
        LocalFree(words);
    }
    if (count < 2) {
        return say(L"Déposez un ou plusieurs enregistrements .wav sur sauvetage.exe (ou ouvrez-"
                   L"les avec lui) : magnetrix.exe les lit bloc par bloc, écrit les images K7 "
                   L"et la page du rapport à côté d'eux, puis ouvre la page dans le navigateur.",
                   MB_ICONINFORMATION);
    }
    const std::wstring magnetrix = magnetrix_beside_me();
    if (magnetrix.empty() || GetFileAttributesW(magnetrix.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return say(L"magnetrix.exe est introuvable : gardez sauvetage.exe dans le même dossier "
                   L"que magnetrix.exe.",
                   MB_ICONERROR);
    }
    std::wstring line = windows_command_line(magnetrix, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A console of its own: magnetrix shows its table there and waits for a
    // key before it closes.
    if (!CreateProcessW(magnetrix.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &process)) {
        return say(L"magnetrix.exe n'a pas pu être lancé (trop de fichiers à la fois ?).",
                   MB_ICONERROR);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
