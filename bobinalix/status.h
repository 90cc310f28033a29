#pragma once

namespace bobinalix {

// The status codes that the steps of a bobinalix run return. 0 means "go on";
// a run ends with one of the negative codes, which its callers pass up unchanged.
// Only the outcome report turns a code into words, through status_message().
enum StatusCode : int {
    STATUS_OK = 0,
    STATUS_END_OF_DATA = -1,
    STATUS_CANCELLED = -2,
    ERR_INPUT_OPEN = -5,
    ERR_OUTPUT_OPEN = -6,
    ERR_WAV_STRUCTURE = -7,
    ERR_SAME_EXTENSION = -8,
    ERR_OUTPUT_WRITE = -9,
    ERR_OUTPUT_TOO_LARGE = -10,
    ERR_OUT_OF_MEMORY = -11,
    ERR_WAV_FORMAT = -12,
    ERR_SAME_FILE = -13,
    ERR_OUTPUT_CHANGED = -14,
    ERR_PREMATURE_END = -31,
    ERR_NO_VALID_BLOCK = -99,
    // One below the lowest code, so that a walk from STATUS_OK down to it
    // meets every code; a new code goes above it.
    STATUS_LAST = -100,
};

// The message the outcome report logs for an error code (UTF-8), or nullptr for
// STATUS_END_OF_DATA, STATUS_CANCELLED and any code that is not an error.
const char* status_message(StatusCode status);

} // namespace bobinalix
