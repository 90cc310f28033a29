#pragma once

#include <string>

#include "bobinalix/status.h"

namespace bobinalix {

// The only way a conversion run speaks to the user: progress lines into the
// message log, and Yes/No questions. The dialog implements it over the window;
// tests implement it with a recorder.

// The histogram's bar in the log lines: the byte 0x7F, a control character.
// Each window draws it as U+2588 FULL BLOCK, so the bars read as solid
// columns in its fixed-pitch font.
inline constexpr char LOG_BAR_BYTE = '\x7F';

enum class Question {
    Overwrite, // "<path>\nexiste déjà, et sera écrasé. Voulez-vous continuer ?"
    Start,     // "La conversion va commencer. Voulez-vous continuer ?"
};

class RunIo {
  public:
    virtual ~RunIo() = default;
    // Appends one finished line (UTF-8) to the log and shows it at once.
    virtual void log_line(const std::string& text) = 0;
    // Asks one question; 0 for Yes, STATUS_CANCELLED for No. The overwrite
    // question names `output_path` in full.
    virtual StatusCode ask_confirmation(Question kind, const std::string& output_path) = 0;
};

} // namespace bobinalix
