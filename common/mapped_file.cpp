#include "common/mapped_file.h"

#include <algorithm>

#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define MAPPED_FILE_POSIX 1
#endif

namespace common {

#if defined(MAPPED_FILE_POSIX)

namespace {

// The guarded work under way and the window it reads: where a fault in that
// window returns to. One guarded reader at a time, which bobinalix's single
// thread is; the handler only reads these, and they are volatile so that
// each window is known before its first byte is read.
sigjmp_buf* volatile fault_return = nullptr;
const std::uint8_t* volatile fault_window_begin = nullptr;
const std::uint8_t* volatile fault_window_end = nullptr;
struct sigaction action_before {};

void on_bus_error(int, siginfo_t* info, void*) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    if (fault_return != nullptr && address >= fault_window_begin && address < fault_window_end) {
        siglongjmp(*fault_return, 1);
    }
    // Not a page of the window: the access faults again as soon as this
    // returns, and the action that was there before takes it.
    sigaction(SIGBUS, &action_before, nullptr);
}

} // namespace

bool MappedFileSource::map_window(std::int64_t offset, std::size_t count) {
    unmap();
    const int descriptor = fileno(file_);
    struct stat info {};
    const long page = sysconf(_SC_PAGESIZE);
    if (descriptor < 0 || page <= 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        unmappable_ = true;
        return false;
    }
    const std::int64_t start = offset / page * page;
    const std::int64_t wanted =
        std::max<std::int64_t>(static_cast<std::int64_t>(MAPPED_WINDOW),
                               offset - start + static_cast<std::int64_t>(count));
    const std::int64_t size = std::min<std::int64_t>(wanted, info.st_size - start);
    window_start_ = start;
    if (size <= 0) {
        return true; // at or past the end of the file: an empty window
    }
    void* base = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, descriptor,
                      static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        unmappable_ = true;
        return false;
    }
    // The scan reads it once from start to end: read ahead of it when the
    // file is not in memory yet. Merely advice.
    madvise(base, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
    window_ = static_cast<std::uint8_t*>(base);
    window_size_ = static_cast<std::size_t>(size);
    if (fault_return != nullptr) {
        fault_window_begin = window_;
        fault_window_end = window_ + window_size_;
    }
    return true;
}

void MappedFileSource::unmap() {
    if (window_ != nullptr) {
        if (fault_window_begin == window_) {
            fault_window_begin = nullptr;
            fault_window_end = nullptr;
        }
        munmap(window_, window_size_);
    }
    window_ = nullptr;
    window_size_ = 0;
}

bool MappedFileSource::run_reading(void (*work)(void*), void* context) {
    struct sigaction ours {};
    ours.sa_sigaction = on_bus_error;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGBUS, &ours, &action_before) != 0) {
        // No handler: the file is read instead of mapped.
        unmap();
        unmappable_ = true;
        work(context);
        return true;
    }
    sigjmp_buf here;
    bool whole = true;
    if (sigsetjmp(here, 1) == 0) {
        fault_window_begin = window_;
        fault_window_end = window_ + window_size_;
        fault_return = &here;
        work(context);
    } else {
        whole = false; // a page of the window was gone: the file was cut short
    }
    fault_return = nullptr;
    fault_window_begin = nullptr;
    fault_window_end = nullptr;
    sigaction(SIGBUS, &action_before, nullptr);
    return whole;
}

#else

bool MappedFileSource::map_window(std::int64_t, std::size_t) {
    unmappable_ = true; // Windows reads: a mapped view gives no fault that can be caught here
    return false;
}

void MappedFileSource::unmap() {}

bool MappedFileSource::run_reading(void (*work)(void*), void* context) {
    work(context);
    return true;
}

#endif

std::span<const std::uint8_t> MappedFileSource::view_at(std::int64_t offset, std::size_t count,
                                                        std::uint8_t* scratch) {
    if (offset < 0 || count == 0) {
        return {};
    }
    const bool inside =
        offset >= window_start_ && offset - window_start_ + static_cast<std::int64_t>(count) <=
                                       static_cast<std::int64_t>(window_size_);
    if (!unmappable_ && !inside) {
        map_window(offset, count);
    }
    if (unmappable_) {
        return {scratch, reader_.read_at(offset, scratch, count)};
    }
    const std::int64_t at = offset - window_start_;
    if (at >= static_cast<std::int64_t>(window_size_)) {
        return {};
    }
    const auto place = static_cast<std::size_t>(at);
    return {window_ + place, std::min(count, window_size_ - place)};
}

} // namespace common
