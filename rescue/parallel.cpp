#include "rescue/parallel.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#include <system_error>
#include <thread>
#endif

#ifdef _WIN32

namespace {

struct JobCall {
    const std::function<void(std::size_t)>* job;
    std::size_t index;
};

DWORD WINAPI run_job(LPVOID parameter) {
    const JobCall* call = static_cast<const JobCall*>(parameter);
    (*call->job)(call->index);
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
    std::vector<JobCall> calls(count);
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < count; ++i) {
        calls[i] = {&job, i};
        HANDLE thread = i == 0 ? nullptr : CreateThread(nullptr, 0, run_job, &calls[i], 0, nullptr);
        if (thread != nullptr) {
            threads.push_back(thread);
        } else if (i != 0) {
            job(i);
        }
    }
    job(0);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

#else

void pause_briefly() {
    const timespec moment{0, 200000};
    nanosleep(&moment, nullptr);
}

unsigned processor_count() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

void run_together(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(job, i);
        } catch (const std::system_error&) {
            job(i);
        }
    }
    if (count > 0) {
        job(0);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

#endif
