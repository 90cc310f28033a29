#include "audio/live_line.h"

namespace audio {

namespace {

// Back to the start of the live line, blanked.
void blank(LiveLine& line) {
    std::string blanked(line.shown.size() + 2, ' ');
    blanked.front() = '\r';
    blanked.back() = '\r';
    std::fputs(blanked.c_str(), line.out);
}

} // namespace

void print_lasting(LiveLine& line, const std::string& text) {
    if (line.shown.empty()) {
        std::fputs(text.c_str(), line.out);
        std::fflush(line.out);
        return;
    }
    // The text takes the live line's place, and the live line comes back
    // under it.
    blank(line);
    std::fputs(text.c_str() + (!text.empty() && text[0] == '\n' ? 1 : 0), line.out);
    std::fputc('\n', line.out);
    std::fputs(line.shown.c_str(), line.out);
    std::fflush(line.out);
}

void show_live(LiveLine& line, const std::string& text) {
    if (!line.terminal) {
        return;
    }
    if (line.shown.empty()) {
        std::fputc('\n', line.out);
        std::fputs(text.c_str(), line.out);
    } else {
        std::string padded = text;
        if (padded.size() < line.shown.size()) {
            padded.append(line.shown.size() - padded.size(), ' ');
        }
        std::fputc('\r', line.out);
        std::fputs(padded.c_str(), line.out);
    }
    line.shown = text;
    std::fflush(line.out);
}

void keep_live(LiveLine& line) {
    line.shown.clear();
}

} // namespace audio
