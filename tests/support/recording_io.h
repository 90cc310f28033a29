#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bobinalix/run_io.h"

namespace test_support {

struct AskedQuestion {
    bobinalix::Question kind;
    std::string path;
    std::size_t lines_before; // how many lines had been logged when it was asked
};

// A RunIo that records every line and every question, and answers the
// questions from `answers` in order: Yes once they run out. `on_line`, when
// set, sees each line as it is logged, so a test may act at a given moment of
// the run (shrink the input while it is read, say); `on_question` sees each
// question while it waits for its answer.
class RecordingIo : public bobinalix::RunIo {
  public:
    void log_line(const std::string& text) override;
    bobinalix::StatusCode ask_confirmation(bobinalix::Question kind,
                                           const std::string& output_path) override;

    // The kinds of the questions asked, in order.
    std::vector<bobinalix::Question> question_kinds() const;
    // The lines and the questions in the order they came, each question as
    // "? <path>".
    std::vector<std::string> events() const;

    std::vector<std::string> lines;
    std::vector<AskedQuestion> questions;
    std::deque<bobinalix::StatusCode> answers; // 0 for Yes, STATUS_CANCELLED for No
    std::function<void(const std::string&)> on_line;
    std::function<void(bobinalix::Question)> on_question;
};

} // namespace test_support
