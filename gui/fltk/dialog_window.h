#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/fltk/log_browser.h"

namespace gui::fltk {

// The top-level window. It takes every drop made on it, over any of its
// controls: a file dropped on the path field must fill that field, not be
// typed into whichever field lies under the pointer. The dropped text goes
// to the drop handler. While the gate says no (during a run), a drop is
// refused to its source, which then shows the drop as refused, instead of
// being accepted and then ignored.
class DropWindow : public Fl_Double_Window {
  public:
    using DropHandler = std::function<void(const std::string& text)>;
    using DropGate = std::function<bool()>;

    DropWindow(int x, int y, int w, int h, const char* title)
        : Fl_Double_Window(x, y, w, h, title) {}
    ~DropWindow() override;

    void on_drop(DropHandler handler) { on_drop_ = std::move(handler); }
    void take_drops_while(DropGate gate) { gate_ = std::move(gate); }
    int handle(int event) override;

  private:
    static void deliver_drop(void* window);
    bool takes_drops() const { return !gate_ || gate_(); }

    DropHandler on_drop_;
    DropGate gate_;
    std::string pending_drop_; // a drop's text, until the event loop hands it on
};

// The bobinalix window, laid out from the dialog template: each control at
// its position and size in dialog units, scaled by one factor for x and one
// for y so that every text fits in FLTK's default font.
struct DialogWindow {
    std::unique_ptr<DropWindow> window;
    std::map<int, Fl_Widget*> controls; // by control id; owned by the window
    LogBrowser* log = nullptr;
    double x_factor = 1.0; // pixels per horizontal dialog unit
};

// Builds the window. Its four command buttons, and the window itself on
// Escape or the close box, call `on_command` with `data`.
DialogWindow build_dialog_window(Fl_Callback* on_command, void* data);

// The command a widget of the window gives: its control id, or IDC_QUIT for
// the window itself (Escape, the close box).
int command_id(const DialogWindow& dialog, const Fl_Widget* widget);

// A horizontal size in pixels of the template's own font (the log's
// extent), scaled as the window is.
int scaled_template_pixels(const DialogWindow& dialog, int pixels);

} // namespace gui::fltk
