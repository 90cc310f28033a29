#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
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

std::atomic<int> scratch_counter{0};

// Gives the owner back every right on `folder` and on all below it, so that
// it can be removed whatever a test took away.
void restore_rights(const fs::path& folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace

ScratchFolder::ScratchFolder()
    : path_(fs::temp_directory_path() /
            ("bobinalix_test_" + running_test_name() + "_" + std::to_string(getpid()) + "_" +
             std::to_string(scratch_counter.fetch_add(1)))) {
    restore_rights(path_);
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

ScratchFolder::~ScratchFolder() {
    restore_rights(path_);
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
