#include "console/launcher_command.h"

namespace console {

namespace {

// One argument as the split gives it back: quoted when it holds a blank, a
// tab, a quote or nothing, a quote escaped by a backslash, and the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& arguments) {
    // The program's name is split on its own rule: up to the next quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        line += L" " + quoted(argument);
    }
    return line;
}

} // namespace console
