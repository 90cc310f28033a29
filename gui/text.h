#pragma once

#include <cstddef>
#include <string>

// Helpers for the UTF-8 texts that cross the platform layer. A character is
// one UTF-8 sequence: a lead byte and the continuation bytes after it (a stray
// continuation byte at the start counts as a character of its own).

// The number of characters in `text`.
std::size_t utf8_length(const std::string& text);

// The first `max_chars` characters of `text` (all of it when shorter), never
// cutting a sequence in two. What a read into a buffer of max_chars + 1
// characters gives: every backend's get_control_text uses it.
std::string utf8_prefix(const std::string& text, std::size_t max_chars);

// `path` made absolute against `folder` by the POSIX rule: a path that starts
// with "/" stays as it is; any other is appended to the folder after a "/",
// without its leading "./" parts. ".." parts stay: resolving them by the text
// alone would be wrong through a symbolic link. An empty folder (the current
// one could not be had) leaves the path as it is.
std::string posix_absolute_path(const std::string& folder, const std::string& path);
