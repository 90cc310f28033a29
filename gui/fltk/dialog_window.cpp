#include "gui/fltk/dialog_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

#include "gui/dialog_template.h"

namespace gui::fltk {

using gui::ControlKind;
using gui::DIALOG_TEMPLATE;
using gui::TemplateControl;

namespace {

// The list box is 210 units tall in the template, where Windows shows only
// whole lines and so ends it above the buttons at y = 300. FLTK draws it as
// tall as it is told: here it ends above the buttons itself.
constexpr int LOG_UNITS_H = 202;
// The pixels per dialog unit of the template's own font (MS Sans Serif 8)
// at 96 dpi: the least the window is scaled by, and the scale of the pixel
// sizes that the dialog logic gives (the log's horizontal extent).
constexpr double TEMPLATE_FONT_X_FACTOR = 1.5;
constexpr double TEMPLATE_FONT_Y_FACTOR = 1.625;
constexpr int EDIT_UNITS_H = 10;
constexpr int TEXT_PADDING = 10;      // room around a text inside its control
constexpr int MARK_WIDTH = 22;        // the round or square mark of a radio or check box
constexpr int RETURN_MARK_WIDTH = 20; // the Enter arrow of the default button
constexpr int GROUP_LABEL_INSET = 8;

// A push button that Enter presses while it has the focus, as on Windows;
// elsewhere Enter goes to the default button.
class PushButton : public Fl_Button {
  public:
    PushButton(int x, int y, int w, int h, const char* text) : Fl_Button(x, y, w, h, text) {}

    int handle(int event) override {
        bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
        if (event == FL_KEYBOARD && enter && Fl::focus() == this) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

// A group box: an engraved frame with its title set into the top line.
class GroupFrame : public Fl_Widget {
  public:
    GroupFrame(int x, int y, int w, int h, const char* title) : Fl_Widget(x, y, w, h, title) {}

    void draw() override {
        fl_font(labelfont(), labelsize());
        int text_h = fl_height();
        int top = y() + text_h / 2;
        draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - text_h / 2, color());
        int text_w = static_cast<int>(fl_width(label()));
        fl_color(color());
        fl_rectf(x() + GROUP_LABEL_INSET - 2, y(), text_w + 4, text_h);
        fl_color(labelcolor());
        fl_draw(label(), x() + GROUP_LABEL_INSET, y() + text_h - fl_descent());
    }
};

int extra_width(ControlKind kind) {
    switch (kind) {
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        return MARK_WIDTH + TEXT_PADDING;
    case ControlKind::DefaultButton:
        return RETURN_MARK_WIDTH + TEXT_PADDING;
    case ControlKind::GroupBox:
        return 4 * GROUP_LABEL_INSET;
    default:
        return TEXT_PADDING;
    }
}

// The horizontal factor: the smallest that gives every text its room.
double choose_x_factor() {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    double factor = TEMPLATE_FONT_X_FACTOR;
    for (const TemplateControl& c : DIALOG_TEMPLATE) {
        if (c.text[0] != '\0') {
            double needed = (fl_width(c.text) + extra_width(c.kind)) / c.w;
            factor = std::max(factor, needed);
        }
    }
    return factor;
}

// The vertical factor: an edit field fits one line of text with its border.
double choose_y_factor() {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    double needed = static_cast<double>(fl_height() + 6) / EDIT_UNITS_H;
    return std::max(TEMPLATE_FONT_Y_FACTOR, needed);
}

Fl_Widget* make_control(const TemplateControl& c, int x, int y, int w, int h,
                        DialogWindow& dialog) {
    switch (c.kind) {
    case ControlKind::GroupBox:
        return new GroupFrame(x, y, w, h, c.text);
    case ControlKind::PushButton:
        return new PushButton(x, y, w, h, c.text);
    case ControlKind::DefaultButton:
        return new Fl_Return_Button(x, y, w, h, c.text);
    case ControlKind::EditField: {
        auto* input = new Fl_Input(x, y, w, h);
        input->when(FL_WHEN_NEVER);
        return input;
    }
    case ControlKind::RadioButton: {
        auto* radio = new Fl_Round_Button(x, y, w, h, c.text);
        radio->type(FL_RADIO_BUTTON);
        radio->when(FL_WHEN_NEVER);
        return radio;
    }
    case ControlKind::CheckBox: {
        auto* check = new Fl_Check_Button(x, y, w, h, c.text);
        check->when(FL_WHEN_NEVER);
        return check;
    }
    case ControlKind::RightLabel: {
        auto* label = new Fl_Box(x, y, w, h, c.text);
        label->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
        return label;
    }
    case ControlKind::ListBox:
        dialog.log = new LogBrowser(x, y, w, h);
        return dialog.log;
    }
    return nullptr;
}

int scaled(int units, double factor) {
    return static_cast<int>(std::lround(units * factor));
}

} // namespace

DropWindow::~DropWindow() {
    Fl::remove_timeout(deliver_drop, this);
}

int DropWindow::handle(int event) {
    switch (event) {
    case FL_DND_ENTER:
    case FL_DND_DRAG:
        // The release goes to the widget below the pointer: make that this
        // window, whatever control the pointer is over, also when it refuses
        // the drop. The answer is the source's XdndStatus.
        Fl::belowmouse(this);
        return takes_drops() ? 1 : 0;
    case FL_DND_RELEASE:
        // Refused here too, for a source that drops all the same: the drop's
        // text is not asked for, and XdndFinished says it was not taken.
        return takes_drops() ? 1 : 0;
    case FL_DND_LEAVE:
        return 1;
    case FL_PASTE:
        // Pastes from the keyboard go to the field that asked for them; the
        // window receives only the text of a drop. It is handed on from the
        // event loop, once FLTK has told the drop's source that the drop is
        // over: the handler logs, and every log line lets the window process
        // its pending events, in the middle of FLTK's own handling otherwise.
        pending_drop_.assign(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
        if (!Fl::has_timeout(deliver_drop, this)) {
            Fl::add_timeout(0.0, deliver_drop, this);
        }
        return 1;
    default:
        return Fl_Double_Window::handle(event);
    }
}

void DropWindow::deliver_drop(void* window) {
    auto* self = static_cast<DropWindow*>(window);
    std::string text = std::move(self->pending_drop_);
    self->pending_drop_.clear();
    if (self->on_drop_) {
        self->on_drop_(text);
    }
}

DialogWindow build_dialog_window(Fl_Callback* on_command, void* data) {
    DialogWindow dialog;
    double fx = choose_x_factor();
    double fy = choose_y_factor();
    dialog.x_factor = fx;
    dialog.window = std::make_unique<DropWindow>(scaled(DIALOG_X, fx), scaled(DIALOG_Y, fy),
                                                 scaled(DIALOG_W, fx), scaled(DIALOG_H, fy), " ");
    dialog.window->callback(on_command, data);
    for (const TemplateControl& c : DIALOG_TEMPLATE) {
        const int units_h = c.kind == ControlKind::ListBox ? LOG_UNITS_H : c.h;
        // Snap both edges, so neighbouring controls line up exactly.
        int x = scaled(c.x, fx);
        int y = scaled(c.y, fy);
        int w = scaled(c.x + c.w, fx) - x;
        int h = scaled(c.y + units_h, fy) - y;
        Fl_Widget* widget = make_control(c, x, y, w, h, dialog);
        if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton) {
            widget->callback(on_command, data);
        }
        if (c.id != IDC_NONE) {
            dialog.controls[c.id] = widget;
        }
    }
    dialog.window->end();
    return dialog;
}

int command_id(const DialogWindow& dialog, const Fl_Widget* widget) {
    if (widget == dialog.window.get()) {
        return IDC_QUIT;
    }
    for (const auto& [id, control] : dialog.controls) {
        if (control == widget) {
            return id;
        }
    }
    return IDC_NONE;
}

int scaled_template_pixels(const DialogWindow& dialog, int pixels) {
    return static_cast<int>(pixels * dialog.x_factor / TEMPLATE_FONT_X_FACTOR);
}

} // namespace gui::fltk
