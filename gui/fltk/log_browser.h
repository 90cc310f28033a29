#pragma once

#include <FL/Fl_Browser.H>

#include <string>

namespace gui::fltk {

// The message log pane: a list of lines in a fixed-pitch font whose
// horizontal scroll bar reaches at least `extent` pixels.
class LogBrowser : public Fl_Browser {
  public:
    LogBrowser(int x, int y, int w, int h);
    void set_extent(int pixels) { extent_ = pixels; }
    // Appends the display copy of one log line.
    void add_line(const std::string& text);

  protected:
    int full_width() const override;

  private:
    int extent_ = 0;
};

// How a log line is shown: the histogram's bar byte becomes U+2588 FULL
// BLOCK, and other control bytes become spaces, so no byte of a line (a path
// can hold anything) is taken for a formatting code.
std::string display_copy(const std::string& text);

} // namespace gui::fltk
