// The console dialogue: banner, prompt, confirmation, listing and batch loop.

#include "console/dialogue.h"

#include <algorithm>
#include <new>

#include "common/paths.h"
#include "common/shown_name.h"
#include "common/utf8.h"
#include "console/analysis.h"
#include "console/console_layer.h"
#include "console/decoding.h"
#include "console/named.h"
#include "console/recording_stream.h"

namespace console {

using common::ascii_lower;
using common::OutputNaming;
using common::shown_name;
using common::utf8_next;
using common::WAV_EXTENSION;

namespace {

// The exit status when the folder cannot be listed.
constexpr int EXIT_FAILED = 1;

constexpr char BANNER[] =
    "\nMAGNETRIX   Conversion d'un fichier cassette Hector .wav en .k7"
    "\n     v1.1   Novembre 2005 - Projet Bobinalix - voir le fichier README.md"
    "\n            Site de l'emulateur Orvane (voir le fichier README.md)"
    "\n"
    "\n------------------------------------------------------------------"
    "\n"
    "\n"
    "\nLe format prefere est 44,1 kHz monophonique 8 bits sans signe."
    "\nLes autres formats sont aussi acceptes, mais sont moins fiables."
    "\nAttention : les cassettes Hector sont enregistrees en stereo,"
    "\nle signal gauche est en opposition de phase avec le signal droit."
    "\nIl faut choisir l'un ou l'autre, mais en aucun cas les additionner."
    "\n------------------------------------------------------------------"
    "\n"
    "\nEviter accents et caracteres speciaux dans les noms des fichiers"
    "\nPlusieurs fichiers peuvent etre convertis en utilisant des jokers"
    "\nExemple : * pour convertir tous les fichiers .wav du dossier"
    "\n";

bool is_white_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word, whole: leading white space skipped, then every character up to
// the next white space, which stays in the input. Nothing typed as part of
// the name is ever left over to answer the question that follows. False when
// the input ends first.
bool read_answer(std::FILE* in, std::string& answer) {
    answer.clear();
    int c = std::fgetc(in);
    while (c != EOF && is_white_space(c)) {
        c = std::fgetc(in);
    }
    if (c == EOF) {
        return false;
    }
    while (c != EOF && !is_white_space(c)) {
        answer.push_back(static_cast<char>(c));
        c = std::fgetc(in);
    }
    if (c != EOF) {
        std::ungetc(c, in);
    }
    return true;
}

// Reads characters until an o or an n in either case; the end of the input
// counts as n.
bool read_confirmation(std::FILE* in) {
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        switch (ascii_lower(static_cast<char>(c))) {
        case 'o':
            return true;
        case 'n':
            return false;
        default:
            break;
        }
    }
    return false;
}

void print_confirmation(std::FILE* out, const std::string& answer) {
    const std::string shown = shown_name(answer);
    std::fprintf(out, "\n   Lecture de %s.wav pour creer %s.k7", shown.c_str(), shown.c_str());
    std::fputs("\n   Si les fichiers cibles existent, ils seront ecrases", out);
    std::fputs("\n   Les fichiers .k7 sont utilisables par l'emulateur Orvane", out);
    std::fputs("\n\nVoulez-vous continuer (o/n) ? ", out);
    std::fflush(out);
}

void print_closing(std::FILE* out) {
    std::fputs("\n***********************************************************", out);
    std::fputs("\n\nFin de la conversion\nMerci d'avoir utilise MAGNETRIX\n\n", out);
}

} // namespace

bool matches_pattern(const std::string& name, const std::string& pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    // Where the last '*' stood, and where in the name its run ends for now.
    std::size_t star = std::string::npos;
    std::size_t star_end = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_end = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n = utf8_next(name, n);
            ++p;
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(name[n])) {
            ++n;
            ++p;
        } else if (star != std::string::npos) {
            // Let the last '*' take one more character and try again from there.
            star_end = utf8_next(name, star_end);
            n = star_end;
            p = star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// Whether `a` comes before `b` in the batch: by the bytes of their UTF-8
// names, letters A to Z taken as lower case on Windows, whose file system
// takes FACE.wav and face.wav for one name (the exact bytes break a tie).
bool comes_before(const std::string& a, const std::string& b) {
#ifdef _WIN32
    const auto folded_less = [](char x, char y) {
        return static_cast<unsigned char>(ascii_lower(x)) <
               static_cast<unsigned char>(ascii_lower(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) {
        return true;
    }
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) {
        return false;
    }
#endif
    return a < b; // std::string compares its bytes as unsigned values
}

// The recordings in the order of their names, whatever order the folder
// listing gives.
void sort_by_name(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), comes_before);
}

void add_matching(const std::vector<std::string>& files, const std::string& answer,
                  std::vector<std::string>& names) {
    // Listed names are bare, so an answer with a folder part matches nothing.
    const std::string pattern = answer + WAV_EXTENSION;
    for (const std::string& file : files) {
        if (matches_pattern(file, pattern)) {
            names.push_back(file);
        }
    }
}

// An answer pasted in double quotes ("Copy as path") that names nothing is
// tried once more without them.
std::string unquoted(const std::string& answer) {
    const std::size_t first = answer.find_first_not_of('"');
    const std::size_t last = answer.find_last_not_of('"');
    return first == std::string::npos ? answer : answer.substr(first, last - first + 1);
}

} // namespace

bool list_recordings(const std::string& answer, std::vector<std::string>& names) {
    std::vector<std::string> files;
    if (!list_current_folder(files)) {
        return false;
    }
    const std::size_t before = names.size();
    add_matching(files, answer, names);
    if (names.size() == before && unquoted(answer) != answer) {
        add_matching(files, unquoted(answer), names);
    }
    sort_by_name(names);
    return true;
}

bool convert_recording_file(MagnetrixState& state, const std::string& name) {
    std::fprintf(state.out, "\n*********************************** %s", shown_name(name).c_str());
    const bool written = convert_recording_steps(state, name);
    std::fputs("\n", state.out);
    return written;
}

namespace {

bool convert_steps(MagnetrixState& state, const std::string& name) {
    bool written = false;
    switch (analyse_recording(state)) {
    case AnalysisOutcome::Done:
        decode_bytes(state);
        written = write_k7_file(state);
        break;
    case AnalysisOutcome::NotOpened:
        std::fprintf(state.out, "\nErreur : impossible d'ouvrir %s", shown_name(name).c_str());
        break;
    case AnalysisOutcome::Unsupported:
        std::fprintf(state.out, "\nErreur : format audio non pris en charge dans %s",
                     shown_name(name).c_str());
        break;
    }
    return written;
}

} // namespace

bool convert_recording_steps(MagnetrixState& state, const std::string& name) {
    state.recording_name = name;
    note_k7_target(state);
    bool written = false;
    // Memory that cannot be had fails this recording alone, with its K7
    // file's temporary file removed on the way out; the next one is tried.
    try {
        written = convert_steps(state, name);
    } catch (const std::bad_alloc&) {
        std::fprintf(state.out, "\nErreur : memoire insuffisante pour convertir %s",
                     shown_name(name).c_str());
    }
    close_recording(state);
    return written;
}

void convert_recording(MagnetrixState& state, const std::string& name) {
    convert_recording_file(state, name);
    pause_console(state.in, state.out);
}

int run_magnetrix(MagnetrixState& state) {
    std::fputs(BANNER, state.out);
    std::fputs("\nNom du fichier .wav sans extension : ", state.out);
    std::fflush(state.out);
    // The answer is held in recording_name until the batch puts each
    // recording's own name there.
    if (!read_answer(state.in, state.recording_name)) {
        return 0;
    }
    print_confirmation(state.out, state.recording_name);
    if (!read_confirmation(state.in)) {
        return 0;
    }
    std::vector<std::string> names;
    state.batch_outputs.clear();
    if (!list_recordings(state.recording_name, names)) {
        std::fputs("\nErreur : impossible de lire le dossier courant\n", state.out);
        return EXIT_FAILED;
    }
    note_batch_inputs(state, names);
    for (const std::string& name : names) {
        convert_recording(state, name);
    }
    print_closing(state.out);
    pause_console(state.in, state.out);
    return 0;
}

int run_named_recordings(MagnetrixState& state, const std::vector<std::string>& names, bool check) {
    std::fputs(BANNER, state.out);
    state.k7_naming = OutputNaming::LastPoint;
    int status = EXIT_WRITTEN;
    state.report_unwritable_k7 = true;
    note_batch_inputs(state, names);
    for (const std::string& name : names) {
        const int one = convert_named_recording(state, name, check);
        // A K7 file not written outranks blocks that differ.
        if (one == EXIT_NOT_WRITTEN || status == EXIT_WRITTEN) {
            status = one;
        }
    }
    print_closing(state.out);
    if (console_closes_at_exit()) {
        pause_console(state.in, state.out);
    }
    std::fflush(state.out);
    return status;
}

} // namespace console
