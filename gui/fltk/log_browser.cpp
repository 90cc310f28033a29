#include "gui/fltk/log_browser.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "bobinalix/run_io.h"

namespace gui::fltk {

using bobinalix::LOG_BAR_BYTE;

namespace {

constexpr const char* FULL_BLOCK = "\xE2\x96\x88";
// Formatting and column codes of Fl_Browser: set to a byte the display copy
// never holds, so every line is shown literally.
constexpr char NO_CODE = 0x01;
// A fixed-pitch face that has U+2588 on every usual Linux system.
constexpr Fl_Font LOG_FONT = FL_FREE_FONT;
constexpr const char* LOG_FONT_NAME = " DejaVu Sans Mono";

} // namespace

std::string display_copy(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == LOG_BAR_BYTE) {
            shown += FULL_BLOCK;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            shown += ' ';
        } else {
            shown += c;
        }
    }
    return shown;
}

LogBrowser::LogBrowser(int x, int y, int w, int h) : Fl_Browser(x, y, w, h) {
    Fl::set_font(LOG_FONT, LOG_FONT_NAME);
    textfont(LOG_FONT);
    textsize(FL_NORMAL_SIZE - 1);
    format_char(NO_CODE);
    column_char(NO_CODE);
    has_scrollbar(Fl_Browser_::BOTH_ALWAYS);
    visible_focus(0);
}

void LogBrowser::add_line(const std::string& text) {
    add(display_copy(text).c_str());
}

int LogBrowser::full_width() const {
    return std::max(Fl_Browser::full_width(), extent_);
}

} // namespace gui::fltk
