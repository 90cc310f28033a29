/*
 * Reads the arguments once, from left to right, into a StartRequest, and builds the texts for the
 * requests that open no window. Parsing prints nothing and reports an unknown option through the
 * returned action. The text functions depend only on what they are passed and on constants, so
 * they can be called in any order.
 */
#include "gui/command_line.h"

#include "common/shown_name.h"

namespace gui {

using common::shown_name;

namespace {

constexpr const char* HELP_OPTION = "--help";
constexpr const char* VERSION_OPTION = "--version";
constexpr const char* END_OF_OPTIONS = "--";

constexpr const char* USAGE =
    "Utilisation : bobinalix [FICHIER]\n"
    "\n"
    "Ouvre la fenêtre de conversion des cassettes Hector : un enregistrement\n"
    "(.wav) en image K7 (.k7), ou une image K7 en enregistrement.\n"
    "\n"
    "FICHIER est placé dans le champ du fichier à convertir, comme s'il avait\n"
    "été choisi avec « Parcourir... » : s'il se termine par .k7, le sens k7>wav\n"
    "est choisi, sinon wav>k7. La conversion ne commence qu'avec « Exécuter la\n"
    "conversion » (ou la touche Entrée). Un fichier déposé sur la fenêtre est\n"
    "pris de la même façon.\n"
    "\n"
    "Options :\n"
    "  --help      affiche cette aide\n"
    "  --version   affiche la version\n"
    "  --          la suite est un nom de fichier, même s'il commence par -\n";

bool is_option(const std::string& argument) {
    // The length test makes a lone "-" and an empty argument count as file names.
    return argument.size() > 1 && argument[0] == '-';
}

} // namespace

StartRequest parse_command_line(const std::vector<std::string>& arguments) {
    StartRequest request;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (options_ended || !is_option(argument)) {
            // An empty argument leaves the field empty, so the next name still fills it: "" then
            // "a.wav" gives "a.wav".
            if (request.file.empty()) {
                request.file = argument;
            }
        } else if (argument == END_OF_OPTIONS) {
            // From here even a second "--" is a file name.
            options_ended = true;
        } else if (argument == HELP_OPTION) {
            // A fresh request drops any file already found: "a.wav --help" only shows the help.
            return StartRequest{StartAction::ShowHelp, {}, {}};
        } else if (argument == VERSION_OPTION) {
            return StartRequest{StartAction::ShowVersion, {}, {}};
        } else {
            return StartRequest{StartAction::UsageError, {}, argument};
        }
    }
    return request;
}

std::string usage_text() {
    return USAGE;
}

std::string version_line(const std::string& version_text) {
    return std::string("bobinalix ") + BOBINALIX_VERSION + " (version " + version_text + ")\n";
}

std::string unknown_option_line(const std::string& option) {
    return "bobinalix : option inconnue : " + shown_name(option) + "\n";
}

std::string joined_paragraphs(const std::string& text) {
    std::string joined = text;
    // Both ends are skipped because each step reads two neighbours, so a final line end stays.
    // Writing i + 1 on the left avoids the unsigned wrap of size() - 1 on empty text.
    for (std::size_t i = 1; i + 1 < joined.size(); ++i) {
        // "a\nb\n\nc" becomes "a b\n\nc": each line end of the pair sees the other and stays.
        bool inside_paragraph =
            joined[i - 1] != '\n' && joined[i + 1] != '\n' && joined[i + 1] != ' ';
        if (joined[i] == '\n' && inside_paragraph) {
            joined[i] = ' ';
        }
    }
    return joined;
}

} // namespace gui
