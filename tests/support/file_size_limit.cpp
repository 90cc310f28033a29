/*
 * Forks so that the lowered limit binds the child alone, and brings the verdict back as its exit
 * status.
 */
#include "tests/support/file_size_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace test_support {

bool holds_under_file_size_limit(std::uint64_t limit, const std::function<bool()>& check) {
    // Unwritten stdio buffers would be copied into the child and could come out twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        const bool held = setrlimit(RLIMIT_FSIZE, &size_limit) == 0 && check();
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(held ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace test_support
