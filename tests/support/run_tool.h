#pragma once

#include <string>
#include <vector>

namespace test_support {

// Runs a program (found on the PATH, or by its path) with `arguments` after
// its name, nothing on its standard input and both its outputs written to
// the file `log`. Its exit status, or -1 when it could not be started or did
// not exit.
int run_tool(const std::vector<std::string>& arguments, const std::string& log);

// The whole content of a text file; empty if it cannot be read.
std::string text_of(const std::string& path);

} // namespace test_support
