#pragma once

// The status codes that the steps of a bobinalix run return. 0 means "go on";
// a run ends with one of the negative codes, which its callers pass up unchanged.
// Only the outcome report turns a code into words, through status_message().

constexpr int STATUS_OK = 0;
constexpr int STATUS_END_OF_DATA = -1;
constexpr int STATUS_CANCELLED = -2;
constexpr int ERR_INPUT_OPEN = -5;
constexpr int ERR_OUTPUT_OPEN = -6;
constexpr int ERR_WAV_STRUCTURE = -7;
constexpr int ERR_SAME_EXTENSION = -8;
constexpr int ERR_OUTPUT_WRITE = -9;
constexpr int ERR_OUTPUT_TOO_LARGE = -10;
constexpr int ERR_OUT_OF_MEMORY = -11;
constexpr int ERR_WAV_FORMAT = -12;
constexpr int ERR_PREMATURE_END = -31;
constexpr int ERR_NO_VALID_BLOCK = -99;

// The message the outcome report logs for an error code (UTF-8), or nullptr for
// STATUS_END_OF_DATA, STATUS_CANCELLED and any code that is not an error.
const char* status_message(int status);
