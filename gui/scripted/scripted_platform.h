#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/platform.h"

namespace gui::scripted {

// One call the dialog logic made on the platform, with its arguments.
struct PlatformCall {
    std::string name;        // the Platform operation, e.g. "enable_control"
    int id = 0;              // control id, or the first id of a range
    int value = 0;           // a number argument or result (count, index, flag, ...)
    std::string text;        // a text argument or result
    std::string extra;       // a second text: the question's title
    bool default_no = false; // a question whose default button is No
};

// A Platform without a window: controls are plain values, questions and file
// dialogs take their answers from queues, and every call is recorded in order.
// The unit tests and dialog_driver use it.
class ScriptedPlatform : public gui::Platform {
  public:
    // What the user does between commands; these are not recorded.
    void user_set_text(int id, const std::string& text) { texts_[id] = text; }
    void user_tick(int id, bool ticked) { checked_[id] = ticked; }
    void user_select_radio(int first_id, int last_id, int id);
    void queue_answer(bool yes) { answers_.push_back(yes); }
    void queue_pick(const std::string& path) { picks_.push_back(path); }
    void set_current_folder(const std::string& folder) { current_folder_ = folder; }
    // Called while a question waits for its answer, before it is answered:
    // lets a test send commands the way a real window would meanwhile.
    void on_question(std::function<void()> hook) { question_hook_ = std::move(hook); }
    // Called each time the log is repainted, as a window shows a run's lines
    // while the run goes on.
    void on_repaint(std::function<void()> hook) { repaint_hook_ = std::move(hook); }

    // What the window shows.
    const std::vector<PlatformCall>& calls() const { return calls_; }
    std::vector<PlatformCall> calls_named(const std::string& name) const;
    std::string text(int id) const;
    bool checked(int id) const;
    bool enabled(int id) const;
    int focused() const { return focused_; } // the control with the focus, 0 before any
    const std::vector<std::string>& log() const { return log_; }
    bool ended() const { return ended_; }
    int end_result() const { return end_result_; }

    void set_window_title(const std::string& title) override;
    void set_control_text(int id, const std::string& text) override;
    std::string get_control_text(int id, int buffer_chars) override;
    void check_radio_button(int first_id, int last_id, int checked_id) override;
    bool is_button_checked(int id) override;
    void enable_control(int id, bool enabled) override;
    void set_focus(int id) override;
    void list_add_string(int id, const std::string& text) override;
    int list_get_count(int id) override;
    void list_set_top_index(int id, int index) override;
    void list_repaint_now(int id) override;
    void list_reset(int id) override;
    void list_set_horizontal_extent(int id, int pixels) override;
    bool ask_yes_no(const std::string& title, const std::string& text,
                    gui::DefaultAnswer default_answer) override;
    std::string open_file_dialog(const std::string& initial_folder) override;
    void end_dialog(int result) override;
    std::string current_folder() override;
    std::string absolute_path(const std::string& path) override;

  private:
    void record(const std::string& name, int id = 0, int value = 0, const std::string& text = {},
                const std::string& extra = {});

    std::vector<PlatformCall> calls_;
    std::map<int, std::string> texts_;
    std::map<int, bool> checked_;
    std::map<int, bool> disabled_;
    std::vector<std::string> log_;
    std::deque<bool> answers_;
    std::deque<std::string> picks_;
    std::string current_folder_;
    std::function<void()> question_hook_;
    std::function<void()> repaint_hook_;
    int focused_ = 0;
    bool ended_ = false;
    int end_result_ = 0;
};

} // namespace gui::scripted
