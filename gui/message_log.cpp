/*
 * Turns a run's lines, questions and final status into calls on the platform layer. PlatformRunIo
 * forwards to the free functions, so its lines take the same path as those of the outcome report:
 * append, scroll, repaint. Nothing is stored here; the lines live in the platform's list.
 */
#include "gui/message_log.h"

#include "bobinalix/status.h"
#include "common/shown_name.h"
#include "gui/controls.h"

namespace gui {

using bobinalix::Question;
using bobinalix::STATUS_CANCELLED;
using bobinalix::STATUS_END_OF_DATA;
using bobinalix::status_message;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::shown_name;

namespace {

// The leading line break ends the path's line; the trailing space parts this from CONTINUE_TEXT.
constexpr const char* OVERWRITE_TEXT = "\nexiste déjà, et sera écrasé. ";
constexpr const char* START_TEXT = "La conversion va commencer. ";
constexpr const char* CONTINUE_TEXT = "Voulez-vous continuer ?";
constexpr const char* DONE_LINE = "Conversion terminée sans erreur";
constexpr const char* CANCELLED_LINE = "Conversion abandonnée par l'utilisateur";
constexpr const char* FAILED_LINE = "Conversion abandonnée pour cause d'erreur.";

} // namespace

void log_line(Platform& platform, const std::string& text) {
    platform.list_add_string(IDC_LOG, text);
    // Counted after the add: with 5 lines, the newest has index 4.
    int count = platform.list_get_count(IDC_LOG);
    platform.list_set_top_index(IDC_LOG, count - 1);
    // The run holds the thread: only a repaint now makes the line visible.
    platform.list_repaint_now(IDC_LOG);
}

void clear_log(Platform& platform) {
    platform.list_reset(IDC_LOG);
}

std::string question_text(Question kind, const std::string& output_path) {
    if (kind == Question::Overwrite) {
        return shown_name(output_path) + OVERWRITE_TEXT + CONTINUE_TEXT;
    }
    return std::string(START_TEXT) + CONTINUE_TEXT;
}

StatusCode ask_confirmation(Platform& platform, Question kind, const std::string& output_path) {
    const DefaultAnswer default_answer =
        kind == Question::Overwrite ? DefaultAnswer::No : DefaultAnswer::Yes;
    bool yes =
        platform.ask_yes_no(QUESTION_TITLE, question_text(kind, output_path), default_answer);
    return yes ? STATUS_OK : STATUS_CANCELLED;
}

void report_outcome(Platform& platform, StatusCode status) {
    // Success arrives as STATUS_END_OF_DATA; STATUS_OK would fall through to the failure lines
    // below.
    if (status == STATUS_END_OF_DATA) {
        log_line(platform, "");
        log_line(platform, DONE_LINE);
        return;
    }
    if (status == STATUS_CANCELLED) {
        log_line(platform, "");
        log_line(platform, CANCELLED_LINE);
        return;
    }
    const char* message = status_message(status);
    // Tested because a std::string must not be built from null; the closing failure lines follow
    // either way.
    if (message != nullptr) {
        log_line(platform, message);
    }
    log_line(platform, "");
    log_line(platform, FAILED_LINE);
}

void PlatformRunIo::log_line(const std::string& text) {
    // Qualified because the member's own name hides the free function; unqualified, the call would
    // not find it.
    gui::log_line(platform_, text);
}

StatusCode PlatformRunIo::ask_confirmation(Question kind, const std::string& output_path) {
    return gui::ask_confirmation(platform_, kind, output_path);
}

} // namespace gui
