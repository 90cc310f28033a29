/*
 * Starts external programs without a shell and prepares their command lines. A command built by
 * ffmpeg_command still holds placeholders, so it goes through on_files before run_tool; text_of
 * can then read the log.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/file_bytes.h"

extern char** environ;

namespace test_support {

int run_tool(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // These pointers borrow the strings of `arguments`, which outlive the spawn; posix_spawnp
        // does not write through them.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The argument array must end in a null pointer. `arguments` needs at least the program name,
    // since argv[0] is what gets looked up.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so stdout is already the log here. Sharing one
    // descriptor's offset keeps the two outputs from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // A child killed by a signal has no exit status and also gives -1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> on_files(std::vector<std::string> command, const std::string& in,
                                  const std::string& out) {
    for (std::string& argument : command) {
        // Only a whole argument matches: "IN" is replaced, "IN.wav" stays.
        argument = argument == "IN" ? in : argument == "OUT" ? out : argument;
    }
    return command;
}

std::vector<std::string> ffmpeg_command(const std::vector<std::string>& options) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error",
                                        "-y",     "-i",       "IN"};
    // Placed after the input, the options apply to the output file.
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("OUT");
    return command;
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace test_support
