#include "gui/fltk/fltk_platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/utf8.h"
#include "gui/controls.h"
#include "gui/file_filters.h"
#include "gui/fltk/question_box.h"
#include "gui/text.h"

namespace gui::fltk {

using common::utf8_prefix;
using gui::DefaultAnswer;
using gui::FileFilter;
using gui::OPEN_FILE_FILTERS;
using gui::posix_absolute_path;

namespace {

// The filters as FLTK takes them: "label\tpattern" lines. FLTK shows each
// one as its label with the pattern in parentheses right after it, so a
// label that ends in its own pattern gives that part to FLTK: "Enregistrements
// (*.wav)" is shown as it is on Windows, "Tous fichiers" as "Tous fichiers(*)".
// Both of FLTK's choosers match a pattern in either case.
std::string fltk_filter_list() {
    std::string list;
    for (const FileFilter& filter : OPEN_FILE_FILTERS) {
        std::string_view label = filter.label;
        std::string shown_by_fltk;
        shown_by_fltk.append("(").append(filter.pattern).append(")");
        if (label.ends_with(shown_by_fltk)) {
            label.remove_suffix(shown_by_fltk.size());
        }
        if (!list.empty()) {
            list += '\n';
        }
        list.append(label).append("\t").append(filter.pattern);
    }
    return list;
}

} // namespace

Fl_Widget* FltkPlatform::control(int id) const {
    auto it = dialog_.controls.find(id);
    return it == dialog_.controls.end() ? nullptr : it->second;
}

void FltkPlatform::set_window_title(const std::string& title) {
    dialog_.window->copy_label(title.c_str());
}

void FltkPlatform::set_control_text(int id, const std::string& text) {
    if (auto* input = dynamic_cast<Fl_Input*>(control(id))) {
        input->value(text.c_str());
    }
}

std::string FltkPlatform::get_control_text(int id, int buffer_chars) {
    auto* input = dynamic_cast<Fl_Input*>(control(id));
    if (input == nullptr || buffer_chars <= 0) {
        return std::string();
    }
    return utf8_prefix(input->value(), static_cast<std::size_t>(buffer_chars - 1));
}

void FltkPlatform::check_radio_button(int first_id, int last_id, int checked_id) {
    for (int id = first_id; id <= last_id; ++id) {
        if (auto* button = dynamic_cast<Fl_Button*>(control(id))) {
            button->value(id == checked_id ? 1 : 0);
        }
    }
}

bool FltkPlatform::is_button_checked(int id) {
    auto* button = dynamic_cast<Fl_Button*>(control(id));
    return button != nullptr && button->value() != 0;
}

void FltkPlatform::enable_control(int id, bool enabled) {
    Fl_Widget* widget = control(id);
    if (widget == nullptr) {
        return;
    }
    if (enabled) {
        widget->activate();
        if (widget == focus_before_disabling_) {
            focus_before_disabling_ = nullptr;
            widget->take_focus();
        }
        return;
    }
    // A deactivated widget hands the focus on to the next one that takes it,
    // which at the end of the disabled controls is "Quitter bobinalix": Enter
    // would then quit. The focus waits on the default button, which stays
    // enabled (Enter there is an execute, dropped during a run), and comes
    // back to its control with the control.
    if (focus_before_disabling_ == nullptr && Fl::focus() == widget) {
        focus_before_disabling_ = widget;
        if (Fl_Widget* execute = control(IDC_EXECUTE)) {
            execute->take_focus();
        }
    }
    widget->deactivate();
}

void FltkPlatform::set_focus(int id) {
    if (Fl_Widget* widget = control(id)) {
        widget->take_focus();
    }
}

void FltkPlatform::list_add_string(int, const std::string& text) {
    dialog_.log->add_line(text);
}

int FltkPlatform::list_get_count(int) {
    return dialog_.log->size();
}

void FltkPlatform::list_set_top_index(int, int index) {
    // Lines count from 1 here; the browser stops scrolling at its last line.
    dialog_.log->topline(index + 1);
}

void FltkPlatform::list_repaint_now(int) {
    // The run holds the event loop: draw now, and let the window answer its
    // own events (exposure, a quit that will wait for the run) meanwhile.
    dialog_.log->redraw();
    Fl::check();
}

void FltkPlatform::list_reset(int) {
    dialog_.log->clear();
}

void FltkPlatform::list_set_horizontal_extent(int, int pixels) {
    dialog_.log->set_extent(scaled_template_pixels(dialog_, pixels));
}

bool FltkPlatform::ask_yes_no(const std::string& title, const std::string& text,
                              DefaultAnswer default_answer) {
    return ask_question_box(title, text, default_answer == DefaultAnswer::No);
}

std::string FltkPlatform::open_file_dialog(const std::string& initial_folder) {
    Fl_Native_File_Chooser chooser;
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    const std::string filters = fltk_filter_list();
    chooser.filter(filters.c_str());
    chooser.filter_value(0); // every file, the first filter
    if (!initial_folder.empty()) {
        chooser.directory(initial_folder.c_str());
    }
    if (chooser.show() != 0 || chooser.filename() == nullptr) {
        return std::string(); // Cancel or failure
    }
    return chooser.filename();
}

void FltkPlatform::end_dialog(int) {
    dialog_.window->hide();
}

std::string FltkPlatform::current_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

std::string FltkPlatform::absolute_path(const std::string& path) {
    return posix_absolute_path(current_folder(), path);
}

} // namespace gui::fltk
