#pragma once

// An output that replaces its target only once it is whole: the bytes go to
// a temporary file beside the target, renamed over it at the end. A failed
// write or an interrupted run leaves the old target as it was.

#include <cstdio>
#include <string>

struct ReplacingFile {
    std::string target;
    std::string temporary; // "<target>.tmp-<process id>"
    std::FILE* file = nullptr;
    bool failed = false;
};

// Creates the temporary file; false when it cannot be created.
bool open_replacing(ReplacingFile& output, const std::string& target);
void write_replacing(ReplacingFile& output, const void* bytes, std::size_t count);
// Closes the temporary file and renames it over the target; false (the
// temporary file removed, the target untouched) when anything failed.
bool commit_replacing(ReplacingFile& output);
// Closes and removes the temporary file; the target is untouched.
void abandon_replacing(ReplacingFile& output);
