#pragma once

#include <string_view>

namespace gui {

// The filters of the open-file dialog, in the order it lists them. The first
// is the one it opens with: every file, as the dialog has always shown them.
// `label` is the text shown in the list, as Windows shows it; `pattern`
// matches a file's name, in either case on both systems (".WAV" and ".K7"
// are found too).
struct FileFilter {
    std::string_view label;
    std::string_view pattern;
};

inline constexpr FileFilter OPEN_FILE_FILTERS[] = {
    {"Tous fichiers", "*"},
    {"Enregistrements (*.wav)", "*.wav"},
    {"Images K7 (*.k7)", "*.k7"},
};

} // namespace gui
