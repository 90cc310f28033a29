#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// The text of the golden file `name` in `folder` (a suite's golden/ folder,
// given to it as GOLDEN_DIR), byte for byte: line ends and accents as
// stored, and no newline added or taken away. A golden file that is missing,
// unreadable or empty throws std::runtime_error, so the test that asked for
// it fails, naming the file, and never compares against nothing.
std::string golden_text(const std::filesystem::path& folder, const std::string& name);

} // namespace test_support
