#pragma once

// The little that magnetrix needs from the console and the folder listing,
// one file per platform: console_posix.cpp (Linux) and console_win32.cpp
// (Windows). Files are opened through common/file_io.

#include <cstdio>
#include <string>
#include <vector>

namespace console {

// Text the pause shows before it waits for a key.
inline constexpr const char* PAUSE_PROMPT = "Appuyez sur une touche pour continuer...";

// Makes the console show the UTF-8 text that magnetrix prints (file names).
void prepare_console();

// True when the console was opened for magnetrix alone and closes with it (a
// file dropped on magnetrix.exe): its output would vanish at exit unless the
// program waits. Never in a terminal, nor when the output is not a console.
bool console_closes_at_exit();

// Appends the names of the current folder's regular files (no folders) to
// `names`, UTF-8, in the order the system lists them. False when the folder
// cannot be listed.
bool list_current_folder(std::vector<std::string>& names);

// Shows PAUSE_PROMPT and waits for one key. On a terminal the key is read at
// once, without Enter; otherwise one character is read from `in`, returning
// at once at the end of the input.
void pause_console(std::FILE* in, std::FILE* out);

} // namespace console
