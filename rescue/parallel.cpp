#include "rescue/parallel.h"

#include <atomic>
#include <exception>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>

#include <ctime>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif
#endif

namespace rescue {

namespace {

// A job's exception cannot leave its thread (std::thread would end the
// program): the first one is kept and thrown again on the calling thread
// once every job has ended.
class FirstFailure {
  public:
    void run(const std::function<void(std::size_t)>& job, std::size_t index) {
        try {
            job(index);
        } catch (...) {
            // The threads are joined before the exception is read.
            if (!claimed_.exchange(true)) {
                failure_ = std::current_exception();
            }
        }
    }
    void rethrow() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    std::atomic<bool> claimed_{false};
    std::exception_ptr failure_;
};

struct JobCall {
    const std::function<void(std::size_t)>* job;
    std::size_t index;
    FirstFailure* failure;
    int processor = -1; // where the thread starts, when it is set (Linux)
};

} // namespace

#ifdef _WIN32

namespace {

DWORD WINAPI run_job(LPVOID parameter) {
    const JobCall* call = static_cast<const JobCall*>(parameter);
    call->failure->run(*call->job, call->index);
    return 0;
}

} // namespace

void pause_briefly() {
    Sleep(1);
}

unsigned processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

void run_together(std::size_t count, const std::function<void(std::size_t)>& job) {
    FirstFailure failure;
    std::vector<JobCall> calls(count);
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < count; ++i) {
        calls[i] = {&job, i, &failure};
        HANDLE thread = i == 0 ? nullptr : CreateThread(nullptr, 0, run_job, &calls[i], 0, nullptr);
        if (thread != nullptr) {
            threads.push_back(thread);
        } else if (i != 0) {
            failure.run(job, i);
        }
    }
    if (count > 0) {
        failure.run(job, 0);
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    failure.rethrow();
}

#else

namespace {

// The stack each thread gets: what the Windows build's threads get (the
// program's default), far more than the readers use, and a small part of
// the 8 MiB that threads would otherwise reserve each, which under a limit
// on the address space (ulimit -v) left no room for their work.
constexpr std::size_t THREAD_STACK_BYTES = 2u << 20;

#ifdef __linux__
// Linux starts a new thread beside the one that made it, and may leave it
// there for tens of milliseconds before it moves it to an idle processor:
// most of a short reading on two processors. So each thread is given a
// processor of its own to start on, among those the process may use and
// not the calling thread's: it is moved there at once, then given back
// every processor the process may use, so that the system can still move
// it as the load changes. -1 for each when there is none to give.
std::vector<int> start_processors(std::size_t count) {
    std::vector<int> chosen(count, -1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (count < 2 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return chosen;
    }
    const int caller = sched_getcpu();
    std::vector<int> others;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && cpu != caller) {
            others.push_back(cpu);
        }
    }
    for (std::size_t i = 1; i < count && !others.empty(); ++i) {
        chosen[i] = others[(i - 1) % others.size()];
    }
    return chosen;
}

void move_to_processor(int processor) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (processor < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
}
#endif

void* run_job(void* parameter) {
    const JobCall* call = static_cast<const JobCall*>(parameter);
#ifdef __linux__
    move_to_processor(call->processor);
#endif
    call->failure->run(*call->job, call->index);
    return nullptr;
}

bool start_thread(pthread_t& thread, JobCall& call) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
    const bool started = pthread_create(&thread, &attributes, run_job, &call) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

void pause_briefly() {
    const timespec moment{0, 200000};
    nanosleep(&moment, nullptr);
}

unsigned processor_count() {
#ifdef __linux__
    // The processors this process may run on (taskset, a container's
    // limit), not all those the computer has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

void run_together(std::size_t count, const std::function<void(std::size_t)>& job) {
    FirstFailure failure;
    std::vector<JobCall> calls(count);
    std::vector<pthread_t> threads;
    threads.reserve(count);
#ifdef __linux__
    const std::vector<int> processors = start_processors(count);
#endif
    for (std::size_t i = 1; i < count; ++i) {
        calls[i] = {&job, i, &failure};
#ifdef __linux__
        calls[i].processor = processors[i];
#endif
        pthread_t thread{};
        if (start_thread(thread, calls[i])) {
            threads.push_back(thread);
        } else {
            failure.run(job, i);
        }
    }
    if (count > 0) {
        failure.run(job, 0);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    failure.rethrow();
}

#endif

} // namespace rescue
