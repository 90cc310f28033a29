#include "console/console_layer.h"

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

constexpr unsigned char INTERRUPT_KEY = 0x03; // Ctrl-C, read as a key in raw mode

bool is_regular_file(int folder_fd, const char* name) {
    struct stat info {};
    // stat follows links: a link to a recording counts, a link to a folder does not.
    return fstatat(folder_fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

// Reads one key from the terminal without waiting for Enter and without echo.
void read_key_raw(int fd) {
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        return;
    }
    termios raw = saved;
    // ISIG off too, so that Ctrl-C cannot leave the terminal without echo;
    // it is raised again once the terminal is restored.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    unsigned char key = 0;
    bool got_key = false;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        got_key = read(fd, &key, 1) == 1;
        tcsetattr(fd, TCSANOW, &saved);
    }
    if (got_key && key == INTERRUPT_KEY) {
        std::raise(SIGINT);
    }
}

} // namespace

void prepare_console() {}

bool console_closes_at_exit() {
    // A terminal outlives the programs it starts.
    return false;
}

bool list_current_folder(std::vector<std::string>& names) {
    DIR* folder = opendir(".");
    if (folder == nullptr) {
        return false;
    }
    int folder_fd = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (is_regular_file(folder_fd, entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    return true;
}

void pause_console(std::FILE* in, std::FILE* out) {
    std::fputs(PAUSE_PROMPT, out);
    std::fflush(out);
    int fd = fileno(in);
    if (fd >= 0 && isatty(fd)) {
        read_key_raw(fd);
    } else {
        std::fgetc(in);
    }
    std::fputs("\n", out);
    std::fflush(out);
}

} // namespace console
