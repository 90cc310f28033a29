#pragma once

#include <string>
#include <vector>

namespace test_support {

// Runs a program (found on the PATH, or by its path) with `arguments` after
// its name, nothing on its standard input and both its outputs written to
// the file `log`. Its exit status, or -1 when it could not be started or did
// not exit.
int run_tool(const std::vector<std::string>& arguments, const std::string& log);

// The commands given to run_tool write a file from another: the words "IN"
// and "OUT" stand for the two. `command` with them replaced:
std::vector<std::string> on_files(std::vector<std::string> command, const std::string& in,
                                  const std::string& out);
// ffmpeg, quiet and asking nothing, from IN to OUT with `options` between.
std::vector<std::string> ffmpeg_command(const std::vector<std::string>& options);

// The whole content of a text file; empty if it cannot be read.
std::string text_of(const std::string& path);

} // namespace test_support
