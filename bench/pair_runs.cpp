// pair_runs: times a command against a reference command, both as whole
// processes, in pairs taken in turn (reference, command, reference,
// command...), so that a change in the machine's speed falls on both sides
// of a pair alike. Prints the ratio of each pair (the reference's time over
// the command's: how many times the reference's rate the command reaches),
// as its median, lowest and highest, with the median times and the
// command's peak memory.
//
//   pair_runs [OPTIONS] -- REFERENCE [ARGS...] -- COMMAND [ARGS...]
//     --pairs N       pairs counted (7 by default, at least 5)
//     --warmup N      pairs run first and not counted (1 by default): they
//                     bring the input into the page cache for both sides
//     --cpus LIST     both sides run on these processors only ("0,1", "0")
//     --input FILE    the standard input of both sides (/dev/null by
//                     default); both write their output to /dev/null
//     --status LIST   the exit statuses that count as a success of the
//                     command ("0" by default; "0,3" for the rescue)
//
//   pair_runs --write-zeros BYTES PATH [--no-sync]
//     writes BYTES zero bytes to PATH, as cat writes (128 KiB at a time),
//     then makes the file and its folder reach the disk as the programs'
//     outputs do: the reference for the commands that write a file.
//
// Output, one "name values" line each:
//     pairs N
//     ratio MEDIAN LOWEST HIGHEST
//     reference_seconds MEDIAN
//     command_seconds MEDIAN
//     command_cpu_seconds MEDIAN
//     command_peak_kib HIGHEST

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int MIN_PAIRS = 5;
constexpr std::size_t WRITE_SIZE = 128 * 1024;

struct Options {
    int pairs = 7;
    int warmup = 1;
    std::vector<int> cpus;
    std::string input = "/dev/null";
    std::vector<int> statuses{0};
    std::vector<char*> reference;
    std::vector<char*> command;
};

struct Run {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kib = 0;
    int status = -1; // the exit status, or -1 when a signal ended it
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: pair_runs [--pairs N] [--warmup N] [--cpus LIST] [--input FILE]"
                         " [--status LIST] -- REFERENCE... -- COMMAND...\n"
                         "       pair_runs --write-zeros BYTES PATH [--no-sync]\n");
    std::exit(2);
}

std::vector<int> number_list(const char* text) {
    std::vector<int> numbers;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
                item.size() > 6) {
                usage();
            }
            numbers.push_back(std::atoi(item.c_str()));
            item.clear();
            if (*p == '\0') {
                return numbers;
            }
        } else {
            item += *p;
        }
    }
}

int count_of(const char* text) {
    const std::vector<int> numbers = number_list(text);
    if (numbers.size() != 1) {
        usage();
    }
    return numbers[0];
}

Options parse(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage();
        }
        const char* value = argv[++i];
        if (option == "--pairs") {
            options.pairs = count_of(value);
        } else if (option == "--warmup") {
            options.warmup = count_of(value);
        } else if (option == "--cpus") {
            options.cpus = number_list(value);
        } else if (option == "--input") {
            options.input = value;
        } else if (option == "--status") {
            options.statuses = number_list(value);
        } else {
            usage();
        }
    }
    for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        options.reference.push_back(argv[i]);
    }
    for (++i; i < argc; ++i) {
        options.command.push_back(argv[i]);
    }
    if (options.pairs < MIN_PAIRS || options.reference.empty() || options.command.empty()) {
        usage();
    }
    options.reference.push_back(nullptr);
    options.command.push_back(nullptr);
    return options;
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Starts `argv` with `input` as its standard input and /dev/null as its
// output, on `cpus` when there are any, and waits for it. The time runs from
// just before the process is made to just after it has ended.
Run run_once(const std::vector<char*>& argv, const std::string& input,
             const std::vector<int>& cpus) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("pair_runs: fork");
        std::exit(1);
    }
    if (child == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) {
                CPU_SET(cpu, &set);
            }
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                std::perror("pair_runs: sched_setaffinity");
                _exit(127);
            }
        }
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
            std::perror("pair_runs: redirection");
            _exit(127);
        }
        execvp(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("pair_runs: wait4");
            std::exit(1);
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int write_zeros(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--no-sync") != 0)) {
        usage();
    }
    const long long bytes = std::atoll(argv[2]);
    const std::string path = argv[3];
    const bool sync = argc == 4;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || bytes < 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::vector<char> zeros(WRITE_SIZE, 0);
    for (long long left = bytes; left > 0;) {
        const auto size = static_cast<std::size_t>(
            std::min<long long>(left, static_cast<long long>(zeros.size())));
        const ssize_t written = write(file, zeros.data(), size);
        if (written <= 0) {
            std::perror(path.c_str());
            return 1;
        }
        left -= written;
    }
    if (sync && fsync(file) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    close(file);
    if (sync) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (directory >= 0) {
            fsync(directory);
            close(directory);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--write-zeros") == 0) {
        return write_zeros(argc, argv);
    }
    const Options options = parse(argc, argv);
    std::vector<double> ratios;
    std::vector<double> reference_seconds;
    std::vector<double> command_seconds;
    std::vector<double> command_cpu;
    long peak_kib = 0;
    for (int pair = 0; pair < options.warmup + options.pairs; ++pair) {
        const Run reference = run_once(options.reference, options.input, options.cpus);
        const Run command = run_once(options.command, options.input, options.cpus);
        if (reference.status != 0) {
            std::fprintf(stderr, "pair_runs: %s failed (status %d)\n", options.reference[0],
                         reference.status);
            return 1;
        }
        if (std::find(options.statuses.begin(), options.statuses.end(), command.status) ==
            options.statuses.end()) {
            std::fprintf(stderr, "pair_runs: %s failed (status %d)\n", options.command[0],
                         command.status);
            return 1;
        }
        if (pair < options.warmup) {
            continue;
        }
        ratios.push_back(reference.seconds / std::max(command.seconds, 1e-9));
        reference_seconds.push_back(reference.seconds);
        command_seconds.push_back(command.seconds);
        command_cpu.push_back(command.cpu_seconds);
        peak_kib = std::max(peak_kib, command.peak_kib);
    }
    std::printf("pairs %d\n", options.pairs);
    std::printf("ratio %.3f %.3f %.3f\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("reference_seconds %.5f\n", median(reference_seconds));
    std::printf("command_seconds %.5f\n", median(command_seconds));
    std::printf("command_cpu_seconds %.5f\n", median(command_cpu));
    std::printf("command_peak_kib %ld\n", peak_kib);
    return 0;
}
