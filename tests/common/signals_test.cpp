#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/signals.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

using namespace common;

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::names_in;
using test_support::read_bytes;
using test_support::ScratchFolder;
using test_support::write_bytes;

namespace {

// A child process that has written part of an output and gets `signal`:
// how it ended, and what the folder holds after.
int interrupted_output(const ScratchFolder& folder, int signal, bool commit_on_interrupt) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        prepare_program();
        FileSlot slot;
        OutputFile output(slot);
        if (!output.create(folder.file("bande.wav"), "wb")) {
            _exit(100);
        }
        if (commit_on_interrupt) {
            output.commit_on_interrupt();
        }
        const Bytes bytes = {1, 2, 3};
        std::fwrite(bytes.data(), 1, bytes.size(), slot.get());
        std::fflush(slot.get());
        raise(signal);
        _exit(101); // not reached: the signal ends the program
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

} // namespace

// An interrupt removes the pending temporary file and ends the program as
// that signal would; an output that asked for it is moved over its target
// instead (a recording captured live).
TEST(Signals, InterruptRemovesOrCommitsThePendingOutput) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (commit ? " commit" : " remove"));
            ScratchFolder folder;
            write_bytes(folder.file("bande.wav"), {'o', 'l', 'd'});

            EXPECT_EQ(interrupted_output(folder, signal, commit), signal);

            EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"bande.wav"});
            EXPECT_EQ(read_bytes(folder.file("bande.wav")),
                      (commit ? Bytes{1, 2, 3} : Bytes{'o', 'l', 'd'}));
        }
    }
}

// Places are taken and given back: more outputs one after the other than
// there are places, and a path no system opens is refused.
TEST(Signals, PendingPlacesAreGivenBack) {
    for (int i = 0; i < 100; ++i) {
        const int place =
            register_pending_output("/t/a.k7.incomplet-x", "/t/a.k7", OnInterrupt::Remove);
        ASSERT_GE(place, 0);
        forget_pending_output(place);
    }
    EXPECT_EQ(register_pending_output(std::string(70000, 'a'), "b", OnInterrupt::Remove), -1);
    EXPECT_EQ(register_pending_output("", "b", OnInterrupt::Remove), -1);
}
