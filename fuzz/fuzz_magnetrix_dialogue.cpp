// Any bytes as what the user types to magnetrix: the whole console dialogue
// (answer, confirmation, listing, batch loop, pauses) runs over them in a
// folder of a few small recordings with awkward names, and nothing typed
// reaches the console as a control character (the answer is echoed with
// its control characters escaped). The first byte
// instead splits the rest into a name and a pattern, for the wildcard
// matcher, which must agree with a plain recursive reading of "*" and "?"
// on ASCII names.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/dialogue.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/tape_recording.h"

using namespace console;

namespace {

// Names a batch may meet: cases, blanks, several dots, formats, UTF-8.
const char* const RECORDINGS[] = {"a.wav", "B C.WAV", "x.y.wav", "%s%n.wav",
                                  "\xC3\xA9t\xC3\xA9.wav"};

bool prepare_folder() {
    if (chdir(fuzz::scratch_folder().c_str()) != 0) {
        return false;
    }
    const std::vector<std::uint8_t> recording = tape::recording_of({2, 0xFF, 0xFE, 1, 0x7F});
    for (const char* name : RECORDINGS) {
        fuzz::write_bytes(name, recording.data(), recording.size());
    }
    return true;
}

int lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// "*" any run of characters, "?" any one, letters in either case: the
// classic table over name and pattern positions.
bool reference_match(const std::string& name, const std::string& pattern) {
    const std::size_t n = name.size();
    const std::size_t m = pattern.size();
    // matched[i * (m + 1) + j]: name from i on matches pattern from j on.
    std::vector<char> matched((n + 1) * (m + 1), 0);
    matched[n * (m + 1) + m] = 1;
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            bool ok = false;
            if (pattern[j] == '*') {
                ok = matched[i * (m + 1) + j + 1] != 0 ||
                     (i < n && matched[(i + 1) * (m + 1) + j] != 0);
            } else if (i < n &&
                       (pattern[j] == '?' || lower(static_cast<unsigned char>(pattern[j])) ==
                                                 lower(static_cast<unsigned char>(name[i])))) {
                ok = matched[(i + 1) * (m + 1) + j + 1] != 0;
            }
            matched[i * (m + 1) + j] = ok ? 1 : 0;
        }
    }
    return matched[0] != 0;
}

bool plain_ascii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The first byte is the name's length; the name follows, then the pattern.
void check_matcher(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::size_t name_size = data[0] < size - 1 ? data[0] : size - 1;
    const std::string name(reinterpret_cast<const char*>(data + 1), name_size);
    const std::string pattern(reinterpret_cast<const char*>(data + 1 + name_size),
                              size - 1 - name_size);
    const bool result = matches_pattern(name, pattern);
    // Beyond ASCII, "?" takes a whole UTF-8 sequence: no simple reference.
    if (plain_ascii(name) && plain_ascii(pattern) && result != reference_match(name, pattern)) {
        fuzz::fail("wildcard match differs from the plain reading of * and ?");
    }
}

// Line ends are the dialogue's own; no other control byte may be shown.
FUZZ_UNTRACED bool holds_control(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = prepare_folder();
    if (!ready) {
        fuzz::fail("scratch folder not usable");
    }
    if (size > 0 && (data[0] & 1) != 0) {
        check_matcher(data + 1, size - 1);
        return 0;
    }
    std::vector<std::uint8_t> typed(data + (size > 0 ? 1 : 0), data + size);
    std::FILE* in =
        typed.empty() ? std::fopen("/dev/null", "r") : fmemopen(typed.data(), typed.size(), "r");
    if (in == nullptr) {
        fuzz::fail("input stream not made");
    }
    char* shown = nullptr;
    std::size_t shown_size = 0;
    std::FILE* out = open_memstream(&shown, &shown_size);
    if (out == nullptr) {
        fuzz::fail("output stream not made");
    }
    MagnetrixState state;
    state.in = in;
    state.out = out;
    const int status = run_magnetrix(state);
    std::fclose(in);
    std::fclose(out);
    const bool raw = holds_control(shown, shown_size);
    std::free(shown);
    if (status != 0) {
        fuzz::fail("the dialogue ended with a failure on a readable folder");
    }
    if (raw) {
        fuzz::fail("the console shows a control character");
    }
    return 0;
}
