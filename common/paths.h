#pragma once

#include <cstddef>
#include <string>

namespace common {

// The file name extensions of the two kinds of file.
inline constexpr char K7_EXTENSION[] = ".k7";
inline constexpr char WAV_EXTENSION[] = ".wav";

// Where the file's own name begins in `path`: just past its last folder
// separator ("/" here; "\\", "/" or a drive's ":" on Windows), or 0.
std::size_t file_name_start(const std::string& path);

// How an output is named after its input: the input path with everything
// from a "." of the file's own name removed, then the output's extension.
// Only the file's own name is searched (past file_name_start), so a point in
// a folder's name never starts the extension and the output always lands
// beside the input; where no "." is found, nothing is removed.
enum class OutputNaming {
    // bobinalix's runs: the last "." of the name, searched from the end
    // back to the path's second character (a name's first character may
    // start its extension, but for the path's own first one).
    PathLastPoint,
    // magnetrix's recordings named on the command line and its rescue: the
    // last "." of the name, never its first character (".wav" is a name).
    LastPoint,
    // magnetrix's dialogue: the first "." of the name, never its first
    // character (face.A.wav gives face.k7).
    FirstPoint,
};
std::string output_name(const std::string& input_path, const std::string& extension,
                        OutputNaming naming);

// The output path of a bobinalix run (".k7" or ".wav"): OutputNaming::PathLastPoint.
std::string derive_output_name(const std::string& input_path, const std::string& extension);

// How a path appears in a run's start line: without its first
// (remembered folder length + 1) characters, which leaves the bare file name
// for a file chosen through the file dialog. A path that has no more
// characters than that is shown whole.
std::string shorten_for_start_line(const std::string& path, const std::string& remembered_folder);

// The start line both runs log: "Debut de conversion cassette Hector : %s ---> %s",
// the names shown with their control characters escaped (common/shown_name).
std::string start_line(const std::string& input_path, const std::string& output_path,
                       const std::string& remembered_folder);

// True when `path` holds `extension` anywhere, in a folder's name too and not
// only at its end (exact, case-sensitive): the runs' same-extension check,
// which refuses such an input with ERR_SAME_EXTENSION.
bool contains_extension(const std::string& path, const std::string& extension);

// A path typed or pasted by the user. When nothing stands at it as it is,
// it is tried once more with the blanks and double quotes around it removed
// (a path pasted with a blank before it, or in the quotes of Windows's
// "Copy as path"); that one is returned if something stands there. Any
// other path is returned as it is.
std::string typed_path(const std::string& path);

} // namespace common
