#pragma once

// A folder of its own for one fuzz process, under TMPDIR, where the targets
// write the input file and let the runs write their output. Made once and
// reused by every input, so each input starts from the same empty names.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// For the harness's own loops over whole inputs and signals (the plain
// readings the product is checked against, the checks): the fuzzer is guided
// by the coverage of the product's code, and tracing every comparison of
// these loops would only slow each input down.
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

namespace fuzz {

// A hash of the input (FNV-1a), for the targets that send a share of their
// inputs down a slower path: an input always takes the same paths.
FUZZ_UNTRACED inline std::uint32_t input_hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

inline const std::string& scratch_folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/bobinalix_fuzz_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        return std::string(name.data());
    }();
    return folder;
}

inline void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0) {
        std::abort(); // the harness itself failed: not a finding about the product
    }
}

// The first `limit` bytes of a file (all of it by default).
inline std::vector<std::uint8_t> read_bytes(const std::string& path, std::size_t limit = SIZE_MAX) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t chunk[65536];
    for (std::size_t got;
         bytes.size() < limit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + std::min(got, limit - bytes.size()));
    }
    std::fclose(file);
    return bytes;
}

// A finding: the message names the broken promise, then libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
