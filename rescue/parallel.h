#pragma once

// Running a few jobs at once, one thread each: POSIX threads, or the Win32
// thread functions on Windows (the MinGW-w64 runtime the programs are built
// with has no std::thread).

#include <cstddef>
#include <functional>

namespace rescue {

// How many jobs are worth running at once on this computer (at least 1).
unsigned processor_count();

// Gives the processor up for a moment (about a millisecond at most), for a
// thread that waits for another's result.
void pause_briefly();

// Runs job(0) to job(count - 1) at the same time, each on a thread of its
// own (job 0 on the calling thread), and returns once every one has ended.
// A thread that cannot be started runs its job on the calling thread
// instead, before job 0. An exception a job throws (std::bad_alloc) is
// thrown again from here, the first one, once every job has ended.
void run_together(std::size_t count, const std::function<void(std::size_t)>& job);

} // namespace rescue
