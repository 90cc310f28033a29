#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace test_support {

namespace {

// "<suite>_<test>" of the running test, every character other than an ASCII
// letter or digit (the '/' of parameterised tests among them) turned into '_'.
std::string running_test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info == nullptr ? std::string("outside_a_test")
                                       : std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        c = plain ? c : '_';
    }
    return name;
}

} // namespace

ScratchFolder::ScratchFolder()
    : path_(fs::temp_directory_path() /
            ("bobinalix_test_" + running_test_name() + "_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

CurrentScratchFolder::CurrentScratchFolder() : previous_(fs::current_path()) {
    fs::current_path(path());
}

CurrentScratchFolder::~CurrentScratchFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

} // namespace test_support
