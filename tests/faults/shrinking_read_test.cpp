// Files that shrink under a run, as another program would cut them. No step
// of the run can be hooked at those moments, so these tests stand in for
// the C library:
// - fseeko: a K7 file cut between the moment its length is taken and the
//   moment it is read;
// - mmap: a recording cut just after a window of it is mapped, so that its
//   pages past the new end are gone while the scan reads them.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;
using namespace decoder;
using namespace faults;
using namespace synth;

namespace {

// The length the next seek to the start cuts its file to; -1 when not armed.
std::atomic<long> cut_next_read_to{-1};
std::atomic<bool> cut_done{false};

} // namespace

// Cuts the file open as `descriptor` to `length`, by its name: the file is
// open for reading only.
bool cut_file(int descriptor, long length) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t size = readlink(link.c_str(), path, sizeof path - 1);
    if (size <= 0) {
        return false;
    }
    path[size] = '\0';
    return truncate(path, length) == 0;
}

// The run measures the file by seeking to its end and then seeks back to
// its start to read it: the cut goes in between, before the C library has
// read anything of the file into its buffer.
extern "C" int fseeko(std::FILE* file, off_t offset, int whence) {
    using Fseeko = int (*)(std::FILE*, off_t, int);
    static const Fseeko real_fseeko = reinterpret_cast<Fseeko>(dlsym(RTLD_NEXT, "fseeko"));
    if (whence == SEEK_SET && offset == 0) {
        const long cut = cut_next_read_to.exchange(-1);
        if (cut >= 0) {
            cut_done = cut_file(fileno(file), cut);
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

namespace {

// The length the file of the next mapping of a file is cut to; -1 when not armed.
std::atomic<long> cut_next_mapping_to{-1};
std::atomic<bool> mapping_cut{false};

} // namespace

// Every mapping of a file by the run is a window of the recording; the cut
// follows the first one once armed. Anonymous mappings (memory) pass.
extern "C" void* mmap(void* address, size_t length, int protection, int flags, int descriptor,
                      off_t offset) {
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static const Mmap real_mmap = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    void* mapped = real_mmap(address, length, protection, flags, descriptor, offset);
    if (descriptor >= 0 && mapped != MAP_FAILED) {
        const long cut = cut_next_mapping_to.exchange(-1);
        if (cut >= 0) {
            mapping_cut = cut_file(descriptor, cut);
        }
    }
    return mapped;
}

namespace {

// A recording of some 3 MB: many blocks, so that a cut in its middle leaves
// whole blocks before it.
Bytes many_blocks() {
    Bytes k7;
    for (int copy = 0; copy < 40; ++copy) {
        const Bytes one = tape::sample_k7();
        k7.insert(k7.end(), one.begin(), one.end());
    }
    return k7;
}

std::string pulse_count_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.rfind("Nombre de cr", 0) == 0) {
            return line;
        }
    }
    return "";
}

} // namespace

// The scan reads a page that is gone: the fault is caught, and the run goes
// on as after a read error, with the pulses found before the cut. The K7
// file holds the blocks before it, as from a recording that ends there.
TEST(RecordingFaults, RecordingCutWhileMappedEndsWhereItWasCut) {
    ScratchFolder folder;
    const Bytes k7 = many_blocks();
    const Bytes recording = tape::recording_of(k7);
    const std::string wav = folder.file("tape.wav");
    const std::string k7_file = folder.file("tape.k7");
    ASSERT_TRUE(write_file(wav, recording));

    BobinalixState whole;
    whole.settings.input_path = wav;
    RecordingIo whole_io;
    ASSERT_EQ(run_wav_to_k7(whole, whole_io), STATUS_END_OF_DATA);
    whole.k7_file.close();
    ASSERT_EQ(read_file(k7_file), k7);

    const auto cut = static_cast<long>(recording.size() / 2);
    // The run that ends early keeps its blocks where no older K7 file stands
    // (beside one, it would keep that one and set them beside it).
    std::filesystem::remove(k7_file);
    BobinalixState state;
    state.settings.input_path = wav;
    RecordingIo io;
    mapping_cut = false;
    cut_next_mapping_to = cut;
    const int status = run_wav_to_k7(state, io);
    cut_next_mapping_to = -1;
    state.wav_file.close();
    state.k7_file.close();
    if (!mapping_cut) {
        GTEST_SKIP() << "the recording was not mapped in this build";
    }

    EXPECT_TRUE(status == STATUS_END_OF_DATA || status == ERR_PREMATURE_END) << status;
    const Bytes written = read_file(k7_file);
    EXPECT_FALSE(written.empty());
    EXPECT_LT(written.size(), k7.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), k7.begin())) << "not the blocks before";
    EXPECT_NE(pulse_count_line(io.lines), pulse_count_line(whole_io.lines));
    EXPECT_EQ(static_cast<long>(read_file(wav).size()), cut);
}
