#include "bobinalix/pulse_storage.h"

#include <cstring>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bobinalix {

namespace {

constexpr std::size_t ENTRY_BYTES = sizeof(std::int8_t);
// Reservations from this size on (a recording of some 25 minutes or more at
// 44,100 frames per second) ask for large pages.
constexpr std::size_t HUGE_PAGES_FROM = std::size_t{64} << 20;

// Address space is set aside and committed in whole pages.
std::size_t page_bytes() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
#endif
}

// The bytes of `entries` entries rounded up to whole pages; 0 when that
// cannot be represented (a count near the top of the address space).
std::size_t bytes_for(std::size_t entries) {
    const std::size_t page = page_bytes();
    if (entries > (std::numeric_limits<std::size_t>::max() - page) / ENTRY_BYTES) {
        return 0;
    }
    return (entries * ENTRY_BYTES + page - 1) / page * page;
}

// Sets aside `bytes` of address space that nothing may touch yet. On Linux
// an inaccessible mapping counts against no memory limit but the address
// space's; the system accounts for the pages when they are committed.
void* reserve_space(std::size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
#if defined(MADV_HUGEPAGE)
    // Millions of entries fill megabytes: in 2 MiB pages the kernel takes a
    // few faults for them instead of thousands. A short
    // recording's list is cheaper in small pages, since a 2 MiB page is
    // cleared whole when it is first touched. Merely advice.
    if (bytes >= HUGE_PAGES_FROM) {
        madvise(base, bytes, MADV_HUGEPAGE);
    }
#endif
    return base;
#endif
}

// Makes the bytes from `from` to `to` of a reservation readable and writable.
bool commit_space(void* base, std::size_t from, std::size_t to) {
    if (to <= from) {
        return true;
    }
    char* start = static_cast<char*>(base) + from;
#ifdef _WIN32
    return VirtualAlloc(start, to - from, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    return mprotect(start, to - from, PROT_READ | PROT_WRITE) == 0;
#endif
}

void release_space(void* base, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, bytes);
#endif
}

// `reserved` bytes of address space whose first `committed` bytes are
// usable; nullptr, with nothing kept, when either cannot be had.
void* map_block(std::size_t reserved, std::size_t committed) {
    void* base = reserve_space(reserved);
    if (base != nullptr && !commit_space(base, 0, committed)) {
        release_space(base, reserved);
        return nullptr;
    }
    return base;
}

} // namespace

bool PulseStorage::take(std::size_t capacity, std::size_t reserve) {
    release();
    const std::size_t committed = bytes_for(capacity);
    if (committed == 0) {
        return false;
    }
    std::size_t reserved = reserve > capacity ? bytes_for(reserve) : committed;
    void* base = reserved != 0 ? map_block(reserved, committed) : nullptr;
    // Address space for the whole bound may be refused (ulimit -v): take only
    // what the capacity needs, and move when it grows past it.
    if (base == nullptr && reserved != committed) {
        reserved = committed;
        base = map_block(reserved, committed);
    }
    if (base == nullptr) {
        return false;
    }
    entries_ = static_cast<std::int8_t*>(base);
    capacity_ = capacity;
    reserved_ = reserved / ENTRY_BYTES;
    return true;
}

bool PulseStorage::grow(std::size_t capacity, std::size_t used) {
    if (capacity <= capacity_) {
        return true;
    }
    const std::size_t committed = bytes_for(capacity);
    if (committed == 0) {
        return false;
    }
    if (entries_ != nullptr && capacity <= reserved_) {
        if (!commit_space(entries_, bytes_for(capacity_), committed)) {
            return false;
        }
        capacity_ = capacity;
        return true;
    }
    // Past the reservation: a new block, the entries in use copied over.
    void* base = map_block(committed, committed);
    if (base == nullptr) {
        return false;
    }
    if (used > 0) {
        std::memcpy(base, entries_, used * ENTRY_BYTES);
    }
    release();
    entries_ = static_cast<std::int8_t*>(base);
    capacity_ = capacity;
    reserved_ = committed / ENTRY_BYTES;
    return true;
}

void PulseStorage::release() {
    if (entries_ != nullptr) {
        release_space(entries_, reserved_ * ENTRY_BYTES);
    }
    entries_ = nullptr;
    capacity_ = 0;
    reserved_ = 0;
}

} // namespace bobinalix
