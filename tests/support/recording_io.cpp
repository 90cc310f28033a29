/*
 * Logs lines and questions into two separate lists, tied together by the line count stored with
 * each question. From that count, events() rebuilds the single sequence in which they came.
 */
#include "tests/support/recording_io.h"

#include <algorithm>

#include "bobinalix/status.h"

using namespace bobinalix;

namespace test_support {

void RecordingIo::log_line(const std::string& text) {
    // Stored before the callback runs, so on_line already finds the text in `lines`.
    lines.push_back(text);
    if (on_line) {
        on_line(text);
    }
}

StatusCode RecordingIo::ask_confirmation(Question kind, const std::string& output_path) {
    questions.push_back({kind, output_path, lines.size()});
    if (on_question) {
        on_question(kind);
    }
    if (answers.empty()) {
        return STATUS_OK;
    }
    StatusCode answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<Question> RecordingIo::question_kinds() const {
    std::vector<Question> kinds;
    for (const AskedQuestion& question : questions) {
        kinds.push_back(question.kind);
    }
    return kinds;
}

std::vector<std::string> RecordingIo::events() const {
    std::vector<std::string> events;
    std::size_t line = 0;
    for (const AskedQuestion& question : questions) {
        // With lines a, b, c and a question at lines_before 2, this emits a and b, then the
        // question; c follows after the loop. The min keeps the index in range if a test has
        // shortened `lines`.
        for (; line < std::min(question.lines_before, lines.size()); ++line) {
            events.push_back(lines[line]);
        }
        events.push_back("? " + question.path);
    }
    events.insert(events.end(), lines.begin() + static_cast<std::ptrdiff_t>(line), lines.end());
    return events;
}

} // namespace test_support
