// A K7 file that shrinks between the moment its length is taken and the
// moment it is read. No step of the run can be hooked in between, so this
// test stands in for the C library's fseeko: armed, it cuts the file just
// before the run seeks back to read it, as another program would.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "common/state.h"
#include "common/status.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace faults;

namespace {

// The length the next seek to the start cuts its file to; -1 when not armed.
std::atomic<long> cut_next_read_to{-1};
std::atomic<bool> cut_done{false};

} // namespace

// The run measures the file by seeking to its end and then seeks back to
// its start to read it: the cut goes in between, before the C library has
// read anything of the file into its buffer.
extern "C" int fseeko(std::FILE* file, off_t offset, int whence) {
    using Fseeko = int (*)(std::FILE*, off_t, int);
    static const Fseeko real_fseeko = reinterpret_cast<Fseeko>(dlsym(RTLD_NEXT, "fseeko"));
    if (whence == SEEK_SET && offset == 0) {
        const long cut = cut_next_read_to.exchange(-1);
        if (cut >= 0) {
            // The file is open for reading only: cut it by its name.
            char path[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
            const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
            if (length > 0) {
                path[length] = '\0';
                cut_done = truncate(path, cut) == 0;
            }
        }
    }
    return real_fseeko(file, offset, whence);
}

// The read comes short: the run says the input could not be read and
// writes no recording at all.
TEST(K7Faults, K7FileThatShrinksBeforeItsReadIsAnInputError) {
    ScratchFolder folder;
    // Larger than the C library's buffer, which may already hold the part
    // of the file that seeking to its end went through.
    Bytes k7;
    for (int block = 0; block < 64; ++block) {
        const Bytes one = tape::sample_k7();
        k7.insert(k7.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(write_file(folder.file("tape.k7"), k7));
    const Snapshot before = snapshot(folder.path());
    BobinalixState state;
    state.settings.input_path = folder.file("tape.k7");
    RecordingIo io;

    cut_done = false;
    cut_next_read_to = 10;
    const int status = run_k7_to_wav(state, io);
    cut_next_read_to = -1;
    if (!cut_done) {
        GTEST_SKIP() << "the run's seeks do not go through fseeko in this build";
    }

    EXPECT_EQ(status, ERR_INPUT_OPEN);
    EXPECT_EQ(io.lines.size(), 1u); // the start line only
    const std::vector<std::string> changed = changed_entries(before, snapshot(folder.path()));
    EXPECT_EQ(changed, std::vector<std::string>{"tape.k7"}); // cut by the test, nothing written
}
