#pragma once

#include <string>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "gui/platform.h"

namespace gui {

// The message log (list box IDC_LOG), the Yes/No questions of a run and the
// outcome report, all over the platform layer.

inline constexpr const char* QUESTION_TITLE = "Avertissement";
// How wide a line the log's horizontal scroll bar reaches, in pixels.
inline constexpr int LOG_HORIZONTAL_EXTENT = 800;

// Appends one line and shows it at once: add the line, count the lines,
// scroll the newest into view, repaint before returning.
void log_line(Platform& platform, const std::string& text);

void clear_log(Platform& platform);

// The full text of a question; the overwrite question names `output_path`
// whole, whatever its length, its control characters escaped.
std::string question_text(bobinalix::Question kind, const std::string& output_path);

// Asks one question titled "Avertissement"; 0 for Yes, STATUS_CANCELLED for No.
bobinalix::StatusCode ask_confirmation(Platform& platform, bobinalix::Question kind,
                                       const std::string& output_path);

// Closes the log of a run with its result in words.
void report_outcome(Platform& platform, bobinalix::StatusCode status);

// What the dialog hands to a run: its log lines and questions go to the window.
class PlatformRunIo : public bobinalix::RunIo {
  public:
    explicit PlatformRunIo(Platform& platform) : platform_(platform) {}
    void log_line(const std::string& text) override;
    bobinalix::StatusCode ask_confirmation(bobinalix::Question kind,
                                           const std::string& output_path) override;

  private:
    Platform& platform_;
};

} // namespace gui
