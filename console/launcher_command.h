#pragma once

// The command line that sauvetage.exe, the rescue's drop target on Windows,
// starts magnetrix.exe with. Windows hands a program one line, which its C
// runtime (and CommandLineToArgvW) splits into arguments; each argument here
// is quoted by the rules of that split, so that every recording's name
// arrives whole, whatever it holds.

#include <string>
#include <vector>

namespace console {

// `program` (a path, which holds no quote) quoted, then each argument.
std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& arguments);

} // namespace console
