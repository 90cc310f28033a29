/*
 * Runs programs as child processes under harsh conditions (resource limits, an unprivileged user,
 * a broken output, an act in the middle of a write) and gathers what they printed and how they
 * ended. Each runner makes its pipes, forks, rearranges the descriptors in the child before exec,
 * closes its own copies of the child's ends, drains the output and only then reaps the child; a
 * pipe end left open on either side would hide the end of the stream. Around the runners, helpers
 * compare a folder before and after a run, script a dialog driver and filter its output, and build
 * recordings as test input.
 */
#include "tests/faults/fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bobinalix/status.h"
#include "common/output_file.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;
using namespace common;

namespace fs = std::filesystem;

namespace faults {

namespace {

// A program that has not finished by then is taken for hung and killed.
constexpr int PROGRAM_TIMEOUT_MS = 300'000;

// Gives up root for nobody: groups first, while root may still change them.
bool become_nobody() {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return false;
    }
    // The group has to change before the user: once setuid has given up root, setgid to another
    // group would be refused. The && chain stops at the first refusal.
    return setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
}

// Runs in the child, between fork and exec, since limits and user ids survive exec and would
// otherwise bind the test process. Dropping root comes last because raising a hard limit may need
// root. The first failure returns false, and run_command's child then leaves with 126.
bool apply_limits(const Limits& limits) {
    if (limits.max_file_size) {
        // SIGXFSZ as the shell leaves it: a program that does not ignore it
        // itself is killed by its first write past the limit.
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limits are set alike, so an unprivileged program cannot raise its limit
        // again.
        rlimit limit{static_cast<rlim_t>(*limits.max_file_size),
                     static_cast<rlim_t>(*limits.max_file_size)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return false;
        }
    }
    if (limits.max_memory) {
        rlimit limit{static_cast<rlim_t>(*limits.max_memory),
                     static_cast<rlim_t>(*limits.max_memory)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            return false;
        }
    }
    if (limits.max_files) {
        // The limit bounds descriptor numbers, and the standard streams count: a value of 3 leaves
        // 0, 1 and 2 and lets nothing more be opened.
        rlimit limit{static_cast<rlim_t>(*limits.max_files),
                     static_cast<rlim_t>(*limits.max_files)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return false;
        }
    }
    return !limits.as_nobody || become_nobody();
}

// The user nobody may not reach the build folder (a clone under /root, say):
// such runs start a copy of the program kept in a folder anyone can enter.
std::string program_for_nobody(const std::string& program) {
    // The static initialiser makes the folder once per process, on the first run as nobody. The
    // process id in its name keeps test processes running side by side apart.
    static const fs::path tools = [] {
        fs::path folder =
            fs::temp_directory_path() / ("fault_tests-programs-" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        // A handler for atexit cannot capture anything, so the folder's path is built again from
        // the same parts. The error_code overload keeps a failed removal from throwing during
        // exit.
        std::atexit([] {
            std::error_code error;
            fs::remove_all(fs::temp_directory_path() /
                               ("fault_tests-programs-" + std::to_string(getpid())),
                           error);
        });
        return folder;
    }();
    const fs::path copy = tools / fs::path(program).filename();
    std::error_code error;
    // The copy is made once per file name and reused by later runs. A failed copy is not reported
    // here; it shows up as exit status 127 when execv finds nothing to start.
    if (!fs::exists(copy, error)) {
        fs::copy_file(program, copy, error);
    }
    return copy.string();
}

// The signals a shell gives a program as they are by default: the test
// process ignores SIGPIPE, which a program would inherit.
void default_signals() {
    for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal_number, SIG_DFL);
    }
    // The mask of blocked signals passes through execv as well, so it is emptied along with
    // resetting the dispositions.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// argv[0] is the path really started, which for nobody is the copy, while the other arguments come
// from `command`. execv returns only on failure; _exit then ends the child without running the
// atexit handlers or flushing the stdio buffers inherited from the test process.
[[noreturn]] void exec_command(const std::vector<std::string>& command,
                               const std::string& program) {
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(program.c_str()));
    for (std::size_t i = 1; i < command.size(); ++i) {
        arguments.push_back(const_cast<char*>(command[i].c_str()));
    }
    arguments.push_back(nullptr);
    // Callers have already changed folder, so a relative program path would be looked up from the
    // run's folder.
    execv(program.c_str(), arguments.data());
    _exit(127);
}

// What a forked child does once its standard streams are in place: closes
// the pipes' other descriptors, takes the signals' defaults, goes to
// `folder` and becomes `command`.
[[noreturn]] void become_command(const std::vector<std::string>& command, const fs::path& folder,
                                 std::initializer_list<int> to_close) {
    // A child that kept the write end of its own input would never see that input end, and one
    // that kept the read end of its output would never notice the reader leaving.
    for (int descriptor : to_close) {
        close(descriptor);
    }
    default_signals();
    if (chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    exec_command(command, command.at(0));
}

// Blocks until the child ends, so callers first drain its output or kill it. Either the exit
// status or the signal is filled in, and the other field keeps its initial value.
void wait_for(pid_t child, ProgramRun& result) {
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (WIFEXITED(wait_status)) {
        result.exit_status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
}

// Returns once every write end is closed, so the caller must have closed its own copy first. A
// read error also ends it, keeping what was gathered so far.
void read_all(int descriptor, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

// Waits, a minute at most, for a temporary file in `folder`, as `watch`
// (inotify, on the folder) reports entries created there.
bool wait_for_temporary_file(int watch, const fs::path& folder);

// Looks at the folder's direct entries only. A folder that cannot be opened counts as holding
// none, because the error_code overload yields an empty iteration.
bool holds_temporary_file(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().find(TEMPORARY_MARK) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool wait_for_temporary_file(int watch, const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The folder itself decides; an event is merely a reason to look again. A file created between
    // this look and the poll is not missed, since its event is already queued on the watch.
    while (!holds_temporary_file(folder)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd event{watch, POLLIN, 0};
        if (left <= 0 || poll(&event, 1, static_cast<int>(left)) <= 0) {
            // One last look covers a file that appeared just as the time ran out or the poll was
            // interrupted.
            return holds_temporary_file(folder);
        }
        alignas(inotify_event) char buffer[4096];
        // Taking the events off the queue lets the next poll sleep; their content is not needed.
        if (::read(watch, buffer, sizeof buffer) <= 0) {
            return holds_temporary_file(folder);
        }
    }
    return true;
}

} // namespace

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so an error that shows only then, such as a full disk, still
    // reaches the check below.
    out.close();
    return !out.fail();
}

// SIZE_MAX means the whole file; any other limit is allocated up front and then cut to the bytes
// really read. A file that cannot be opened gives empty bytes, the same as an empty file.
Bytes read_file(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (limit == SIZE_MAX) {
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Bytes bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The lowest byte comes first: 78 56 34 12 in hex gives 0x12345678. Widening before the shift
// keeps a high top byte out of the sign bit of an int, and at() throws if fewer than four bytes
// remain.
std::uint32_t read_le32(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

namespace {

// Lets entries without readable contents sit in the same map as file bytes and be compared the
// same way.
Bytes mark(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

// Records kinds, contents and link targets, but not permissions or times, so a change of those
// alone goes unseen. Linked folders are not entered.
Snapshot snapshot(const fs::path& folder) {
    Snapshot entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Only regular files are read: a FIFO or a link to a device would
        // block or never end.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = mark("<link> " + fs::read_symlink(entry.path()).string());
        } else if (fs::is_directory(status)) {
            entries[name] = mark("<folder>");
        } else if (fs::is_regular_file(status)) {
            entries[name] = read_file(entry.path().string());
        } else {
            entries[name] = mark(fs::is_fifo(status) ? "<fifo>" : "<special>");
        }
    }
    return entries;
}

// Names changed or vanished entries first, then new ones, each once. With a and b before, and a
// altered plus c after, the result is a, b, c.
std::vector<std::string> changed_entries(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : before) {
        auto it = after.find(name);
        if (it == after.end() || it->second != bytes) {
            names.push_back(name);
        }
    }
    for (const auto& [name, bytes] : after) {
        if (before.find(name) == before.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// These are the two things become_nobody depends on: root's rights and an entry for the user.
bool can_drop_privileges() {
    return geteuid() == 0 && getpwnam("nobody") != nullptr;
}

ProgramRun run_program(const std::string& program, const fs::path& folder, const std::string& input,
                       const Limits& limits, const LaterInput* later) {
    return run_command({program}, folder, input, limits, later);
}

ProgramRun run_command(const std::vector<std::string>& command, const fs::path& folder,
                       const std::string& input, const Limits& limits, const LaterInput* later) {
    const std::string& program = command.at(0);
    ProgramRun result;
    int in_fds[2];
    int out_fds[2];
    if (pipe(in_fds) != 0 || pipe(out_fds) != 0) {
        return result;
    }
    // Done before the fork, so that the folder of copies and its clean-up belong to the test
    // process and serve later runs too.
    const std::string started = limits.as_nobody ? program_for_nobody(program) : program;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(in_fds[0], STDIN_FILENO);
        dup2(out_fds[1], STDOUT_FILENO);
        dup2(out_fds[1], STDERR_FILENO);
        close(in_fds[0]);
        close(in_fds[1]);
        close(out_fds[0]);
        close(out_fds[1]);
        // The folder is entered while still root, since nobody might not be allowed into it.
        // Status 126 marks a failed preparation, 127 a failed exec.
        if (chdir(folder.c_str()) != 0 || !apply_limits(limits)) {
            _exit(126);
        }
        exec_command(command, started);
    }
    close(in_fds[0]);
    close(out_fds[1]);
    // Feed the input and collect the output together, so neither pipe fills up.
    std::signal(SIGPIPE, SIG_IGN);
    // A blocking write larger than the room in the pipe would stall here while the program itself
    // waits for its output to be read.
    fcntl(in_fds[1], F_SETFL, O_NONBLOCK);
    std::string to_feed = input;
    std::size_t fed = 0;
    bool later_given = later == nullptr;
    int in_fd = in_fds[1];
    // Closing the pipe is what gives the program its end of input, so it waits until all bytes are
    // written and no later input is due. An in_fd of -1 means already closed.
    const auto close_input_when_fed = [&] {
        if (in_fd >= 0 && fed == to_feed.size() && later_given) {
            close(in_fd);
            in_fd = -1;
        }
    };
    // Needed for empty input: the loop polls the input only while bytes remain, so it would never
    // get round to closing it.
    close_input_when_fed();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PROGRAM_TIMEOUT_MS);
    for (;;) {
        // An input pipe with nothing left to send would be writable at once on every poll and turn
        // the wait into a busy loop.
        const bool feeding = in_fd >= 0 && fed < to_feed.size();
        pollfd watch[2] = {{out_fds[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (left <= 0) {
            // The kill shows in the result as SIGKILL in `signal`, with the output gathered until
            // then.
            kill(child, SIGKILL);
            break;
        }
        if (poll(watch, feeding ? 2 : 1, left) < 0 && errno != EINTR) {
            break;
        }
        if (feeding && (watch[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t done = ::write(in_fd, to_feed.data() + fed, to_feed.size() - fed);
            if (done > 0) {
                fed += static_cast<std::size_t>(done);
            }
            // The program has closed its input. What is left is dropped and the later input is
            // called off, but its output is still read to the end.
            if (done < 0 && errno != EAGAIN) {
                fed = to_feed.size();
                later_given = true;
            }
            close_input_when_fed();
        }
        if ((watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[65536];
            ssize_t got = ::read(out_fds[0], buffer, sizeof buffer);
            // A hang-up is reported while bytes may still be in the pipe, so only a read that
            // yields nothing ends the loop.
            if (got <= 0) {
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(got));
            // The whole output is searched, not just the newest piece, because the awaited text
            // may be split between two reads. The act runs before its input is queued, so the
            // program cannot read that input earlier, and it happens once at most.
            if (!later_given && result.output.find(later->after) != std::string::npos) {
                later->act(result.output);
                to_feed += later->input;
                later_given = true;
                close_input_when_fed();
            }
        }
    }
    if (in_fd >= 0) {
        close(in_fd);
    }
    close(out_fds[0]);
    wait_for(child, result);
    return result;
}

PendingRun act_while_pending(const std::vector<std::string>& command, const fs::path& folder,
                             const std::string& input,
                             const std::function<void(int process)>& act) {
    PendingRun result;
    int in_fds[2];
    int out_fds[2];
    if (pipe(in_fds) != 0 || pipe(out_fds) != 0) {
        return result;
    }
    // One page: a program stops at its first few lines of output.
    fcntl(out_fds[1], F_SETPIPE_SZ, 4096);
    // Watched before the program starts: the act comes within a moment of
    // the file's creation, however short the program's writing.
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in_fds[0], STDIN_FILENO);
        dup2(out_fds[1], STDOUT_FILENO);
        dup2(out_fds[1], STDERR_FILENO);
        become_command(command, folder, {in_fds[0], in_fds[1], out_fds[0], out_fds[1]});
    }
    close(in_fds[0]);
    close(out_fds[1]);
    // The input is small: it fits the pipe at once.
    if (::write(in_fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        kill(child, SIGKILL);
    }
    close(in_fds[1]);
    // Nothing reads the output during this wait, so a program that prints more than the pipe holds
    // stays blocked with its temporary file in place.
    result.acted = wait_for_temporary_file(watch, folder);
    close(watch);
    if (result.acted) {
        // The child has not been reaped yet, so its process id still belongs to it even if it has
        // already ended.
        act(child);
    } else {
        kill(child, SIGKILL);
    }
    // Draining the pipe lets a blocked program go on, which is why it must follow the act.
    read_all(out_fds[0], result.run.output);
    close(out_fds[0]);
    wait_for(child, result.run);
    return result;
}

// Only the error stream is collected in `output`; what the program wrote to its standard output is
// thrown away or never arrives.
ProgramRun run_with_broken_output(const std::vector<std::string>& command, const fs::path& folder,
                                  BrokenOutput output) {
    ProgramRun result;
    int out_fds[2];
    int err_fds[2];
    if (pipe(out_fds) != 0 || pipe(err_fds) != 0) {
        return result;
    }
    // One page: more output than that cannot all be in the pipe when the
    // reader goes.
    fcntl(out_fds[1], F_SETPIPE_SZ, 4096);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        dup2(err_fds[1], STDERR_FILENO);
        switch (output) {
        case BrokenOutput::PipeClosedEarly:
            dup2(out_fds[1], STDOUT_FILENO);
            break;
        case BrokenOutput::FullDisk:
            // Every write to /dev/full fails with ENOSPC, as on a disk without room.
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
            break;
        case BrokenOutput::Closed:
            // Descriptor 1 is now free: writing to it fails, unless a file the program opens later
            // takes that number.
            close(STDOUT_FILENO);
            break;
        }
        become_command(command, folder, {out_fds[0], out_fds[1], err_fds[0], err_fds[1]});
    }
    close(out_fds[1]);
    close(err_fds[1]);
    if (output == BrokenOutput::PipeClosedEarly) {
        // The reader takes its 100 bytes and goes, as head -c 100 does.
        char first[100];
        std::size_t got = 0;
        // One read may return fewer bytes than asked for, so it repeats until 100 are in or the
        // output ends.
        while (got < sizeof first) {
            const ssize_t n = ::read(out_fds[0], first + got, sizeof first - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    // With the last read end gone, the program's next write raises SIGPIPE, which default_signals
    // has set back to killing it unless it arranges otherwise.
    close(out_fds[0]);
    read_all(err_fds[0], result.output);
    close(err_fds[0]);
    wait_for(child, result);
    return result;
}

} // namespace faults

namespace faults {

// For a.k7, K7ToWav and the answers yes and no, the lines are: set 600 a.k7, radio 731, answer
// yes, answer no, click 1, click 2.
std::string dialog_script(const std::string& path, Direction direction,
                          const std::vector<bool>& answers) {
    std::string script = "set 600 " + path + "\n";
    if (direction == Direction::K7ToWav) {
        script += "radio 731\n";
    }
    for (bool yes : answers) {
        script += yes ? "answer yes\n" : "answer no\n";
    }
    return script + "click 1\nclick 2\n";
}

// Returns the driver's lines without those starting with "title: " or "end: ". A bad exit status
// is recorded as a test failure, yet the lines are still returned for further checks.
std::vector<std::string> run_dialog(const ScratchFolder& folder, const std::string& input,
                                    Direction direction, const std::vector<bool>& answers,
                                    const Limits& limits) {
    ProgramRun run = run_program(DIALOG_DRIVER_PROGRAM, folder.path(),
                                 dialog_script(folder.file(input), direction, answers), limits);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    std::vector<std::string> seen;
    std::size_t from = 0;
    while (from < run.output.size()) {
        std::size_t end = run.output.find('\n', from);
        // A last line without a newline is kept, and so are empty lines.
        end = end == std::string::npos ? run.output.size() : end;
        std::string line = run.output.substr(from, end - from);
        if (line.rfind("title: ", 0) != 0 && line.rfind("end: ", 0) != 0) {
            seen.push_back(line);
        }
        from = end + 1;
    }
    return seen;
}

// Each block is a 0 byte and 256 data bytes, 257 in all. The step of 7 is odd, so the values
// within a block are all different, and the 31 shifts neighbouring blocks apart: block 1 at i = 40
// gives 311, stored as 55.
Bytes long_recording(int blocks) {
    Bytes k7;
    for (int block = 0; block < blocks; ++block) {
        k7.push_back(0);
        for (int i = 0; i < 256; ++i) {
            k7.push_back(static_cast<std::uint8_t>(block * 31 + i * 7));
        }
    }
    return tape::recording_of(k7);
}

// Gives the bare blocks, not wrapped by recording_of as in long_recording. A count of 3 yields 1
// 1, 1 38, 1 75.
Bytes one_byte_blocks(int count) {
    Bytes k7;
    for (int i = 0; i < count; ++i) {
        k7.push_back(1);
        k7.push_back(static_cast<std::uint8_t>(i * 37 + 1));
    }
    return k7;
}

std::vector<std::string> last_lines(const std::vector<std::string>& lines, std::size_t count) {
    // The min keeps the start inside the vector: asking for 5 of 3 lines returns all 3.
    return std::vector<std::string>(lines.end() - static_cast<long>(std::min(count, lines.size())),
                                    lines.end());
}

std::vector<std::string> error_tail(const std::string& message) {
    // The middle entry keeps its trailing blank, since run_dialog strips nothing but the newline.
    return {message, "log: ", "log: Conversion abandonnée pour cause d'erreur."};
}

} // namespace faults
