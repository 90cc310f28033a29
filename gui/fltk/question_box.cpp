#include "gui/fltk/question_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/utf8.h"

namespace gui::fltk {

using common::is_utf8_continuation;

namespace {

constexpr int MARGIN = 20;
constexpr int BUTTON_W = 90;
constexpr int BUTTON_H = 28;
constexpr int BUTTON_GAP = 12;
constexpr int SCREEN_ROOM = 80; // kept free around the box on the screen
constexpr int NO_ANSWER = -1;
constexpr int ANSWER_NO = 0;
constexpr int ANSWER_YES = 1;

// Splits the text at its line breaks, then breaks any line wider than
// `max_width` pixels between two characters, so a long path is shown whole
// on as many screen lines as it needs instead of being clipped.
std::vector<std::string> layout_lines(const std::string& text, int max_width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        while (static_cast<int>(fl_width(line.c_str())) > max_width && line.size() > 1) {
            std::size_t cut = line.size();
            while (cut > 1 &&
                   static_cast<int>(fl_width(line.c_str(), static_cast<int>(cut))) > max_width) {
                --cut;
                while (cut > 1 && is_utf8_continuation(line[cut])) {
                    --cut;
                }
            }
            lines.push_back(line.substr(0, cut));
            line.erase(0, cut);
        }
        lines.push_back(line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Draws lines of text literally (no '@' symbols, no '&' shortcuts).
class TextPane : public Fl_Widget {
  public:
    TextPane(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}

    void draw() override {
        fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
        fl_color(FL_FOREGROUND_COLOR);
        int line_y = y() + fl_height() - fl_descent();
        for (const std::string& line : lines_) {
            fl_draw(line.c_str(), static_cast<int>(line.size()), x(), line_y);
            line_y += fl_height();
        }
    }

  private:
    std::vector<std::string> lines_;
};

// The button that is not the default: Enter presses it too while it has
// the focus, as on the other platform, instead of the default button.
class EnterButton : public Fl_Button {
  public:
    using Fl_Button::Fl_Button;

    int handle(int event) override {
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

void answer_yes(Fl_Widget*, void* answer) {
    *static_cast<int*>(answer) = ANSWER_YES;
}
void answer_no(Fl_Widget*, void* answer) {
    *static_cast<int*>(answer) = ANSWER_NO;
}

} // namespace

bool ask_question_box(const std::string& title, const std::string& text, bool no_by_default) {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int max_width = std::max(BUTTON_W, Fl::w() - SCREEN_ROOM - 2 * MARGIN);
    std::vector<std::string> lines = layout_lines(text, max_width);
    int text_w = 0;
    for (const std::string& line : lines) {
        text_w = std::max(text_w, static_cast<int>(fl_width(line.c_str())));
    }
    int text_h = static_cast<int>(lines.size()) * fl_height();
    int buttons_w = 2 * BUTTON_W + BUTTON_GAP;
    int w = std::max(text_w, buttons_w) + 2 * MARGIN;
    int h = MARGIN + text_h + MARGIN + BUTTON_H + MARGIN;

    Fl_Window box(w, h);
    box.copy_label(title.c_str());
    box.set_modal();
    int answer = NO_ANSWER;
    int buttons_x = (w - buttons_w) / 2;
    int buttons_y = h - MARGIN - BUTTON_H;
    // Oui stands first, Non second, whichever is the default; the default is
    // a return button (Enter, shown by its mark) and starts with the focus.
    const int no_x = buttons_x + BUTTON_W + BUTTON_GAP;
    std::unique_ptr<Fl_Button> yes;
    std::unique_ptr<Fl_Button> no;
    if (no_by_default) {
        yes = std::make_unique<EnterButton>(buttons_x, buttons_y, BUTTON_W, BUTTON_H, "Oui");
        no = std::make_unique<Fl_Return_Button>(no_x, buttons_y, BUTTON_W, BUTTON_H, "Non");
    } else {
        yes = std::make_unique<Fl_Return_Button>(buttons_x, buttons_y, BUTTON_W, BUTTON_H, "Oui");
        no = std::make_unique<EnterButton>(no_x, buttons_y, BUTTON_W, BUTTON_H, "Non");
    }
    yes->callback(answer_yes, &answer);
    no->callback(answer_no, &answer);
    TextPane pane(MARGIN, MARGIN, text_w, text_h, lines);
    box.callback(answer_no, &answer); // Escape and the close box
    box.end();
    box.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
    box.show();
    (no_by_default ? no : yes)->take_focus();
    while (answer == NO_ANSWER && box.shown()) {
        Fl::wait();
    }
    box.hide();
    return answer == ANSWER_YES;
}

} // namespace gui::fltk
