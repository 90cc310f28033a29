#pragma once

#include <string>

// The only way a conversion run speaks to the user: progress lines into the
// message log, and Yes/No questions. The dialog implements it over the window;
// tests implement it with a recorder.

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
    virtual int ask_confirmation(Question kind, const std::string& output_path) = 0;
};
