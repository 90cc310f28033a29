/*
 * Stands in for a window with plain values: the dialog logic's calls change maps and flags, and
 * are logged in one ordered list that tests and the driver read back. The user_ methods write the
 * same maps without being logged, so the logic reads typed and programmed values alike. Questions
 * and file choices take the front of queues filled beforehand. Hooks run inside the call that
 * triggers them, on the caller's stack.
 */
#include "gui/scripted/scripted_platform.h"

#include "common/utf8.h"
#include "gui/text.h"

namespace gui::scripted {

using common::utf8_prefix;
using gui::DefaultAnswer;
using gui::posix_absolute_path;

// Both ends of the range count, and the ids between them must belong to the group. Range 10 to 12
// with id 11 stores false, true, false; an id outside the range clears the whole group.
void ScriptedPlatform::user_select_radio(int first_id, int last_id, int id) {
    for (int other = first_id; other <= last_id; ++other) {
        checked_[other] = other == id;
    }
}

std::vector<PlatformCall> ScriptedPlatform::calls_named(const std::string& name) const {
    std::vector<PlatformCall> found;
    for (const PlatformCall& call : calls_) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

// Looks up with find, not operator[], so that asking about an unknown id adds no entry and works
// on a const object.
std::string ScriptedPlatform::text(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

bool ScriptedPlatform::checked(int id) const {
    auto it = checked_.find(id);
    return it != checked_.end() && it->second;
}

// The map holds the disabled state, so a control that was never touched counts as enabled.
bool ScriptedPlatform::enabled(int id) const {
    auto it = disabled_.find(id);
    return it == disabled_.end() || !it->second;
}

// Appending may move the stored calls: a reference to one call does not survive the next record,
// while its index does.
void ScriptedPlatform::record(const std::string& name, int id, int value, const std::string& text,
                              const std::string& extra) {
    calls_.push_back(PlatformCall{name, id, value, text, extra});
}

void ScriptedPlatform::set_window_title(const std::string& title) {
    record("set_window_title", 0, 0, title);
}

void ScriptedPlatform::set_control_text(int id, const std::string& text) {
    record("set_control_text", id, 0, text);
    texts_[id] = text;
}

std::string ScriptedPlatform::get_control_text(int id, int buffer_chars) {
    // A buffer of 5 leaves room for 4 characters. Zero or a negative size gives 0 here, since a
    // negative number converted to size_t would become a huge limit.
    std::size_t room = buffer_chars > 0 ? static_cast<std::size_t>(buffer_chars - 1) : 0;
    std::string result = utf8_prefix(text(id), room);
    record("get_control_text", id, buffer_chars, result);
    return result;
}

void ScriptedPlatform::check_radio_button(int first_id, int last_id, int checked_id) {
    // The one number field goes to the checked id, so the end of the range is kept as text.
    record("check_radio_button", first_id, checked_id, std::to_string(last_id));
    user_select_radio(first_id, last_id, checked_id);
}

bool ScriptedPlatform::is_button_checked(int id) {
    bool result = checked(id);
    record("is_button_checked", id, result ? 1 : 0);
    return result;
}

void ScriptedPlatform::enable_control(int id, bool enabled) {
    record("enable_control", id, enabled ? 1 : 0);
    disabled_[id] = !enabled;
}

void ScriptedPlatform::set_focus(int id) {
    record("set_focus", id);
    focused_ = id;
}

void ScriptedPlatform::list_add_string(int id, const std::string& text) {
    record("list_add_string", id, 0, text);
    // There is a single log, whatever list id is passed; the id only appears in the recorded call.
    log_.push_back(text);
}

int ScriptedPlatform::list_get_count(int id) {
    int count = static_cast<int>(log_.size());
    record("list_get_count", id, count);
    return count;
}

void ScriptedPlatform::list_set_top_index(int id, int index) {
    record("list_set_top_index", id, index);
}

void ScriptedPlatform::list_repaint_now(int id) {
    // Recorded before the hook runs, so the hook finds this call, and the lines added before it,
    // already in the list.
    record("list_repaint_now", id);
    if (repaint_hook_) {
        repaint_hook_();
    }
}

void ScriptedPlatform::list_reset(int id) {
    record("list_reset", id);
    log_.clear();
}

void ScriptedPlatform::list_set_horizontal_extent(int id, int pixels) {
    record("list_set_horizontal_extent", id, pixels);
}

bool ScriptedPlatform::ask_yes_no(const std::string& title, const std::string& text,
                                  DefaultAnswer default_answer) {
    if (question_hook_) {
        // A copy, so the hook may replace itself while it runs.
        std::function<void()> hook = question_hook_;
        hook();
    }
    // A question with no answer queued is answered Yes, whatever its default
    // button: a script that queued nothing lets the run go on.
    bool yes = true;
    // Read after the hook, so an answer queued by the hook can still serve this question.
    if (!answers_.empty()) {
        yes = answers_.front();
        answers_.pop_front();
    }
    // Calls made by the hook come before the question in the list, because the question is
    // recorded once its answer is known.
    record("ask_yes_no", 0, yes ? 1 : 0, text, title);
    // Must directly follow the record above: back() is the question only until another call is
    // added.
    calls_.back().default_no = default_answer == DefaultAnswer::No;
    return yes;
}

std::string ScriptedPlatform::open_file_dialog(const std::string& initial_folder) {
    // Nothing queued counts as Cancel.
    std::string chosen;
    if (!picks_.empty()) {
        chosen = picks_.front();
        picks_.pop_front();
    }
    record("open_file_dialog", 0, 0, chosen, initial_folder);
    return chosen;
}

void ScriptedPlatform::end_dialog(int result) {
    record("end_dialog", 0, result);
    // Only marks the end and returns to the logic; calls made afterwards are still recorded.
    ended_ = true;
    end_result_ = result;
}

std::string ScriptedPlatform::current_folder() {
    record("current_folder", 0, 0, current_folder_);
    return current_folder_;
}

std::string ScriptedPlatform::absolute_path(const std::string& path) {
    // The folder of set_current_folder stands for the system's current one.
    std::string result = posix_absolute_path(current_folder_, path);
    // The result goes in the text field and the path as given in the extra one.
    record("absolute_path", 0, 0, result, path);
    return result;
}

} // namespace gui::scripted
