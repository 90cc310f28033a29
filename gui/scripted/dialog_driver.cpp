// dialog_driver: the bobinalix dialog logic over the scripted backend. Reads
// a script on standard input, one command a line:
//     set ID TEXT | tick ID 0|1 | radio ID | click ID | answer yes|no | pick PATH|cancel
// and prints one line for each thing the user would see:
//     title: TEXT | log: TEXT | clear | ask: TEXT -> yes|no | end: N

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "common/signals.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/scripted/scripted_platform.h"

using common::prepare_program;
using gui::dialog_command;
using gui::dialog_init;
using gui::DialogState;
using gui::program_start;
using gui::scripted::PlatformCall;
using gui::scripted::ScriptedPlatform;

namespace {

constexpr int EXIT_BAD_SCRIPT = 2;

struct Driver {
    DialogState state;
    ScriptedPlatform platform;
    std::size_t printed = 0; // calls already shown
};

std::string escape_line_breaks(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void print_visible_calls(Driver& driver) {
    const auto& calls = driver.platform.calls();
    for (; driver.printed < calls.size(); ++driver.printed) {
        const PlatformCall& call = calls[driver.printed];
        if (call.name == "set_window_title") {
            std::cout << "title: " << call.text << '\n';
        } else if (call.name == "list_add_string") {
            std::cout << "log: " << call.text << '\n';
        } else if (call.name == "list_reset") {
            std::cout << "clear\n";
        } else if (call.name == "ask_yes_no") {
            std::cout << "ask: " << escape_line_breaks(call.text) << " -> "
                      << (call.value != 0 ? "yes" : "no") << '\n';
        } else if (call.name == "end_dialog") {
            std::cout << "end: " << call.value << '\n';
        }
    }
    std::cout.flush();
}

// Splits "WORD REST": the command word, and everything after its one space.
void split_command(const std::string& line, std::string& word, std::string& rest) {
    std::size_t space = line.find(' ');
    word = line.substr(0, space);
    rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

bool parse_id(const std::string& text, int& id) {
    // No control id has more than six digits, and a longer number would
    // overflow std::stoi.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    id = std::stoi(text);
    return true;
}

// Carries out one script line; false when it cannot be understood.
bool run_command(Driver& driver, const std::string& line) {
    std::string word;
    std::string rest;
    split_command(line, word, rest);
    int id = 0;
    if (word == "set" || word == "tick") {
        std::string argument;
        std::string id_text;
        split_command(rest, id_text, argument);
        if (!parse_id(id_text, id)) {
            return false;
        }
        if (word == "set") {
            driver.platform.user_set_text(id, argument);
            return true;
        }
        if (argument != "0" && argument != "1") {
            return false;
        }
        driver.platform.user_tick(id, argument == "1");
        return true;
    }
    if (word == "radio") {
        if (!parse_id(rest, id) || (id != IDC_WAV_TO_K7 && id != IDC_K7_TO_WAV)) {
            return false;
        }
        driver.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV, id);
        return true;
    }
    if (word == "click") {
        if (!parse_id(rest, id)) {
            return false;
        }
        dialog_command(driver.state, driver.platform, id);
        return true;
    }
    if (word == "answer") {
        if (rest != "yes" && rest != "no") {
            return false;
        }
        driver.platform.queue_answer(rest == "yes");
        return true;
    }
    if (word == "pick") {
        driver.platform.queue_pick(rest == "cancel" ? std::string() : rest);
        return true;
    }
    return false;
}

std::string real_current_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

} // namespace

int main() {
    prepare_program();
    Driver driver;
    driver.platform.set_current_folder(real_current_folder());
    // Each log line is printed as the log shows it, during the run, not once
    // the command is over: a run can be watched (or stopped) as it goes.
    driver.platform.on_repaint([&driver] { print_visible_calls(driver); });
    program_start(driver.state, driver.platform);
    dialog_init(driver.state, driver.platform);
    print_visible_calls(driver);

    std::string line;
    int line_number = 0;
    while (!driver.platform.ended() && std::getline(std::cin, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (!run_command(driver, line)) {
            std::cerr << "dialog_driver: line " << line_number << ": not understood: " << line
                      << '\n';
            return EXIT_BAD_SCRIPT;
        }
        print_visible_calls(driver);
    }
    return 0;
}
