// Memory that runs out, wherever it runs out. This test binary replaces
// operator new: once armed, every allocation from the Nth one on fails, as
// when the memory is all taken, and each run is made again for N growing
// until it no longer fails. Whatever N, a run ends with its out-of-memory
// message (or passes std::bad_alloc up to the program's own last catch),
// never with an abort, and leaves no temporary file and the old output as
// it was. AddressSanitizer replaces operator new itself, so this runs in the
// plain build only, as does the case under a limit on the address space.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/output_file.h"
#include "console/dialogue.h"
#include "decoder/wav_to_k7.h"
#include "rescue/rescue_run.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLAIN_ALLOCATOR 0
#else
#define PLAIN_ALLOCATOR 1
#endif

using namespace bobinalix;
using namespace common;
using namespace console;
using namespace decoder;
using namespace rescue;
using namespace synth;

namespace {

// Allocations still granted; below 0 when not armed.
std::atomic<long> allocations_left{-1};
std::atomic<bool> armed{false};

} // namespace

#if PLAIN_ALLOCATOR

// The replacements take from malloc and give back to free, which the
// compiler, seeing both once inlined, would call a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (armed.load(std::memory_order_relaxed) && allocations_left.fetch_sub(1) <= 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

#endif

namespace fs = std::filesystem;
using namespace faults;

namespace {

const Bytes OLD = {'o', 'l', 'd'};

// Runs `run` with allocations failing from the Nth one on, for N = 0, 1, 2,
// 4, ... until a run meets no failure; `check` judges each, told whether a
// failure reached the run as std::bad_alloc passed up. (A failure may also
// be met and got over: the standard library's sorts make do without their
// buffer.) Returns how many runs met a failure.
int sweep(const std::function<void()>& prepare, const std::function<void()>& run,
          const std::function<void(bool threw)>& check) {
    int starved_runs = 0;
    for (long n = 0;; n = n == 0 ? 1 : n * 2) {
        SCOPED_TRACE("allocations granted: " + std::to_string(n));
        prepare();
        allocations_left = n;
        armed = true;
        bool threw = false;
        try {
            run();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        armed = false;
        check(threw);
        if (allocations_left.load() >= 0) {
            return starved_runs;
        }
        ++starved_runs;
        if (::testing::Test::HasFailure() || n > (1L << 24)) {
            return starved_runs;
        }
    }
}

bool has_temporary_file(const ScratchFolder& folder) {
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename().string().find(TEMPORARY_MARK) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string text_of(std::FILE* file);

// The console text of a run, its stream closed; no run, whatever became of
// it, leaves a temporary file.
std::string console_after(std::FILE* out, const ScratchFolder& folder) {
    const std::string text = text_of(out);
    std::fclose(out);
    EXPECT_FALSE(has_temporary_file(folder));
    return text;
}

std::string text_of(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

} // namespace

// The rescue, a long recording read by several threads and a short one,
// with a report: each recording whose memory ran out says so
// ("memoire insuffisante"), its K7 file's temporary file gone and the old
// K7 file as it was (the rescue once aborted, and once left its temporary
// file).
TEST(MemoryFaults, RescueSaysSoAndLeavesNoTemporaryFile) {
    if (!PLAIN_ALLOCATOR) {
        GTEST_SKIP() << "AddressSanitizer replaces operator new";
    }
    for (const bool long_one : {false, true}) {
        SCOPED_TRACE(long_one ? "a long recording" : "a short one");
        const Bytes recording = long_one ? long_recording() : tape::recording_of(tape::sample_k7());
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file("bande.wav"), recording));
        std::FILE* out = nullptr;
        int status = 0;
        const auto prepare = [&] {
            ASSERT_TRUE(write_file(folder.file("bande.k7"), OLD));
            fs::remove(folder.file("rapport.csv"));
            out = std::tmpfile();
        };
        const auto run = [&] {
            RescueOptions options;
            options.report_path = folder.file("rapport.csv");
            options.readers = long_one ? 4 : 1;
            status = run_rescue({folder.file("bande.wav")}, options, out);
        };
        // What the run gives with all the memory it wants.
        prepare();
        run();
        std::fclose(out);
        const int whole_status = status;
        const Bytes whole_k7 = read_file(folder.file("bande.k7"));
        const Bytes whole_report = read_file(folder.file("rapport.csv"));

        const int starved = sweep(prepare, run, [&](bool threw) {
            const std::string text = console_after(out, folder);
            if (threw) {
                return;
            }
            if (text.find("\nErreur : memoire insuffisante pour lire ") == std::string::npos) {
                EXPECT_EQ(status, whole_status) << text;
                EXPECT_EQ(read_file(folder.file("bande.k7")), whole_k7);
                EXPECT_EQ(read_file(folder.file("rapport.csv")), whole_report);
                return;
            }
            EXPECT_EQ(status, RESCUE_FAILED);
            EXPECT_EQ(read_file(folder.file("bande.k7")), OLD);
        });
        EXPECT_GT(starved, 3);
    }
}

// magnetrix's conversion of named recordings, and its check by the rescue:
// a recording whose memory ran out says so and writes no K7 file; a check
// whose memory ran out says so, the K7 file written but unconfirmed.
TEST(MemoryFaults, MagnetrixSaysSoAndLeavesNoTemporaryFile) {
    if (!PLAIN_ALLOCATOR) {
        GTEST_SKIP() << "AddressSanitizer replaces operator new";
    }
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("bande.wav"), tape::recording_of(tape::sample_k7())));
    std::FILE* out = nullptr;
    int status = 0;
    const auto prepare = [&] {
        ASSERT_TRUE(write_file(folder.file("bande.k7"), OLD));
        out = std::tmpfile();
    };
    const auto run = [&] {
        MagnetrixState state;
        state.out = out;
        status = run_named_recordings(state, {folder.file("bande.wav")});
    };
    prepare();
    run();
    std::fclose(out);
    const int whole_status = status;

    const int starved = sweep(prepare, run, [&](bool threw) {
        const std::string text = console_after(out, folder);
        if (threw) {
            return;
        }
        if (text.find("\nErreur : memoire insuffisante pour convertir ") != std::string::npos) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(read_file(folder.file("bande.k7")), OLD);
            return;
        }
        EXPECT_EQ(read_file(folder.file("bande.k7")), tape::sample_k7()) << text;
        EXPECT_EQ(status,
                  text.find("\nErreur : memoire insuffisante pour verifier ") == std::string::npos
                      ? whole_status
                      : 3)
            << text;
    });
    EXPECT_GT(starved, 3);
}

// bobinalix's two runs pass std::bad_alloc up to the dialog, which reports
// it ("Erreur : mémoire insuffisante pour la conversion", gui_tests), or
// end with ERR_OUT_OF_MEMORY themselves: either way the old output is as it
// was and no temporary file is left.
TEST(MemoryFaults, BobinalixRunsLeaveNoTemporaryFile) {
    if (!PLAIN_ALLOCATOR) {
        GTEST_SKIP() << "AddressSanitizer replaces operator new";
    }
    for (const bool to_wav : {false, true}) {
        SCOPED_TRACE(to_wav ? "k7>wav" : "wav>k7");
        ScratchFolder folder;
        const std::string input = folder.file(to_wav ? "bande.k7" : "bande.wav");
        const std::string output = folder.file(to_wav ? "bande.wav" : "bande.k7");
        ASSERT_TRUE(
            write_file(input, to_wav ? tape::sample_k7() : tape::recording_of(tape::sample_k7())));
        int status = 0;
        const auto prepare = [&] { ASSERT_TRUE(write_file(output, OLD)); };
        const auto run = [&] {
            BobinalixState state;
            state.settings.input_path = input;
            RecordingIo io;
            status = to_wav ? run_k7_to_wav(state, io) : run_wav_to_k7(state, io);
        };
        prepare();
        run();
        ASSERT_EQ(status, STATUS_END_OF_DATA);
        const Bytes whole = read_file(output);

        const int starved = sweep(prepare, run, [&](bool threw) {
            EXPECT_FALSE(has_temporary_file(folder));
            if (!threw && status == STATUS_END_OF_DATA) {
                EXPECT_EQ(read_file(output), whole);
                return;
            }
            if (!threw) {
                EXPECT_EQ(status, ERR_OUT_OF_MEMORY);
            }
            EXPECT_EQ(read_file(output), OLD);
        });
        EXPECT_GT(starved, 3);
    }
}

// The rescue of a 10-minute recording, which decodes in a few MB, within
// 64 MB of address space: it once aborted there (8 MiB reserved for each
// thread's stack left no room for the work); it decodes it whole now.
TEST(MemoryFaults, RescueDecodesWithinALimitOnTheAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("bande.wav"), long_recording(340)));

    // The same run without the limit, for comparison.
    ScratchFolder reference;
    fs::copy_file(folder.file("bande.wav"), reference.file("bande.wav"));
    const ProgramRun whole =
        run_command({MAGNETRIX_PROGRAM, "--rescue", "bande.wav"}, reference.path(), "");

    const ProgramRun run =
        run_command({MAGNETRIX_PROGRAM, "--rescue", "bande.wav"}, folder.path(), "",
                    Limits{false, std::nullopt, std::uint64_t{64} << 20, std::nullopt});

    EXPECT_EQ(run.exit_status, whole.exit_status);
    EXPECT_EQ(run.output, whole.output);
    EXPECT_NE(run.output.find("\nImage K7 ecrite : bande.k7 (3"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(folder.file("bande.k7")), read_file(reference.file("bande.k7")));
}
