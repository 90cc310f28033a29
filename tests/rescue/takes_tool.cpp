// rescue_takes: the takes of one tape that the merge of magnetrix --rescue
// is measured on, and its figures.
//
//   rescue_takes spoil IN.wav OUT.wav EDIT...
//       IN.wav is a clean tape as `rescue_corpus tape` writes it (8-bit mono,
//       our own square-wave signal); OUT.wav is one take of it, 8-bit mono.
//       Blocks count from 1, bits from 0 (the length byte's first bit):
//         from:BLOCK:SECONDS    the take starts SECONDS before BLOCK starts
//                               (a negative number: after)
//         to:BLOCK:SECONDS      the take stops SECONDS after BLOCK ends
//         dropout:BLOCK[:WHERE] the signal gone for 10 ms at WHERE (0 to 1,
//                               0.5 unless told) of the block
//         doubt:BLOCK:BIT       that bit's period halfway between a 0 and a
//                               1, nearer the wrong one: a doubtful bit
//       The speed, the hiss and the clicks come after, from sox and
//       rescue_corpus.
//
//   rescue_takes alter IN.k7 OUT.k7 BLOCK BYTE
//       a copy of the image with one bit changed in data byte BYTE (from 1)
//       of block BLOCK: the same tape with one block that differs.
//
//   rescue_takes figures CASES.txt [--check]
//       Each line of CASES.txt: NAME, CHECKS, the true K7 image, then the
//       takes, separated by tabs. For each case it prints the true blocks,
//       those the best single take gives back OK byte for byte, those that
//       some take of the tape reads OK (a take of another tape may hold a
//       copy too), those the merge gives back OK, those a vote gives back
//       right, the merge's OK blocks that are wrong, and the takes left out. CHECKS is "-" or a
//       comma list of what must hold, which --check checks:
//         whole      every block OK, the image equal to the true one
//         conflict:N block N is a conflict
//         vote:N     block N is a vote that gives the true block
//         apart:T    take T is left out
//       --check exits 1 when a check fails or a block marked OK is wrong.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/file_io.h"
#include "common/k7.h"
#include "rescue/merge.h"
#include "rescue/rescue_run.h"
#include "rescue/wav_input.h"
#include "synth/tape_signal.h"
#include "tests/rescue/rescue_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wav_chunks.h"

using namespace common;
using namespace rescue;
using namespace synth;

namespace {

using test_support::Bytes;

constexpr std::uint32_t RATE = 44100;
constexpr double DROPOUT_SECONDS = 0.010;
constexpr std::uint8_t SILENCE = 128;
// A doubtful period: 37 samples, 8 from a 0 bit's 29 and 7 from a 1 bit's
// 44; 35 for a 1, nearer a 0.
constexpr int DOUBTFUL_ZERO_HIGH = BIT0_FIRST_SAMPLES + 8;
constexpr int DOUBTFUL_ONE_HIGH = BIT1_FIRST_SAMPLES - 9;

// A bit of the clean tape: where its first half starts, and its value.
struct Bit {
    std::size_t start = 0;
    bool one = false;
};

struct CleanBlock {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<Bit> bits;
};

bool read_clean(const std::string& path, Bytes& samples) {
    FileSlot file;
    if (!file.open(path, "rb")) {
        return false;
    }
    FileSource source(file.get());
    RecordingFormat format;
    if (read_recording_format(source, source.size(), format) != RecordingStatus::Ok ||
        !format.is_8bit() || format.layout.sample_rate != RATE) {
        return false;
    }
    SampleReader reader;
    start_sample_reader(reader, source, format);
    Bytes chunk(1 << 16);
    for (std::size_t got; (got = read_samples(reader, chunk.data(), chunk.size())) > 0;) {
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    }
    return true;
}

// The blocks of a clean tape, from its levels: every run of bit periods
// between two sync tones.
std::vector<CleanBlock> blocks_of_signal(const Bytes& samples) {
    std::vector<CleanBlock> blocks;
    bool in_block = false;
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t run = i;
        while (run < samples.size() && samples[run] == samples[i]) {
            ++run;
        }
        const std::size_t length = run - i;
        if (samples[i] == BIT_FIRST_LEVEL) {
            if (!in_block) {
                blocks.push_back({i, i, {}});
                in_block = true;
            }
            blocks.back().bits.push_back({i, length > BIT0_FIRST_SAMPLES + 5});
        } else if (samples[i] == BIT_SECOND_LEVEL && in_block) {
            blocks.back().end = run;
        } else {
            in_block = false;
        }
        i = run;
    }
    return blocks;
}

bool parse_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

int spoil(const std::string& in, const std::string& out, const std::vector<std::string>& edits) {
    Bytes samples;
    if (!read_clean(in, samples)) {
        std::fprintf(stderr, "rescue_takes: %s is no clean tape of 44100 Hz 8-bit\n", in.c_str());
        return 1;
    }
    const std::vector<CleanBlock> blocks = blocks_of_signal(samples);
    double first = 0;
    auto last = static_cast<double>(samples.size());
    // How many times each sample goes into the take: a doubtful bit's
    // first half is made longer or shorter.
    std::vector<int> copies(samples.size(), 1);
    for (const std::string& edit : edits) {
        const std::vector<std::string> parts = split(edit, ':');
        double block_number = 0;
        double value = 0.5;
        if (parts.size() < 2 || parts.size() > 3 || !parse_number(parts[1], block_number) ||
            block_number < 1 || block_number > static_cast<double>(blocks.size()) ||
            (parts.size() == 3 && !parse_number(parts[2], value))) {
            std::fprintf(stderr, "rescue_takes: cannot apply %s\n", edit.c_str());
            return 2;
        }
        const CleanBlock& block = blocks[static_cast<std::size_t>(block_number) - 1];
        const std::string& kind = parts[0];
        if (kind == "from" && parts.size() == 3) {
            first = static_cast<double>(block.start) - value * RATE;
        } else if (kind == "to" && parts.size() == 3) {
            last = static_cast<double>(block.end) + value * RATE;
        } else if (kind == "dropout") {
            const auto at = block.start + static_cast<std::size_t>(
                                              value * static_cast<double>(block.end - block.start));
            const auto hold = static_cast<std::size_t>(DROPOUT_SECONDS * RATE);
            std::fill(samples.begin() + static_cast<long>(at),
                      samples.begin() + static_cast<long>(std::min(samples.size(), at + hold)),
                      SILENCE);
        } else if (kind == "doubt" && parts.size() == 3 && value >= 0 &&
                   value < static_cast<double>(block.bits.size())) {
            const Bit& bit = block.bits[static_cast<std::size_t>(value)];
            if (bit.one) {
                std::fill_n(copies.begin() + static_cast<long>(bit.start),
                            BIT1_FIRST_SAMPLES - DOUBTFUL_ONE_HIGH, 0);
            } else {
                copies[bit.start] += DOUBTFUL_ZERO_HIGH - BIT0_FIRST_SAMPLES;
            }
        } else {
            std::fprintf(stderr, "rescue_takes: cannot apply %s\n", edit.c_str());
            return 2;
        }
    }
    Bytes take;
    const auto begin = static_cast<std::size_t>(std::max(0.0, first));
    const auto end = static_cast<std::size_t>(std::min(last, static_cast<double>(samples.size())));
    for (std::size_t i = begin; i < end; ++i) {
        take.insert(take.end(), static_cast<std::size_t>(copies[i]), samples[i]);
    }
    using namespace wav_chunks;
    test_support::write_bytes(out, riff(fmt(PCM, 1, RATE, 1, 8) + chunk("data", take)));
    return 0;
}

// How many of `found` (OK blocks, in tape order) are true blocks, in order;
// the others are wrong.
struct Count {
    int right = 0;
    int wrong = 0;
};

Count count_in_order(const std::vector<Bytes>& truth, const std::vector<const Bytes*>& found) {
    Count count;
    std::size_t next = 0;
    for (const Bytes* bytes : found) {
        std::size_t at = next;
        while (at < truth.size() && truth[at] != *bytes) {
            ++at;
        }
        if (at == truth.size()) {
            ++count.wrong;
        } else {
            ++count.right;
            next = at + 1;
        }
    }
    return count;
}

struct Totals {
    int blocks = 0;
    int best_single = 0;
    int any_take = 0;
    int merged = 0;
    int voted = 0;
    int wrong = 0;
};

// One case: prints its row; false when a check fails.
bool run_case(const std::vector<std::string>& fields, Totals& totals) {
    const std::string& name = fields[0];
    const std::vector<Bytes> truth = test_support::k7_blocks(test_support::read_bytes(fields[2]));
    std::vector<TakeBlocks> takes;
    int best_single = 0;
    std::vector<bool> read_ok(truth.size(), false); // by some take
    for (std::size_t i = 3; i < fields.size(); ++i) {
        TakeBlocks take;
        RescueReading reading;
        decode_recording(fields[i], reading,
                         [&](const BlockResult& block) { take.blocks.push_back(block); });
        take.sample_rate = reading.format.layout.sample_rate;
        take.leading_frames = reading.format.leading_frames;
        std::vector<const Bytes*> ok;
        for (const BlockResult& block : take.blocks) {
            if (block.state == BlockState::Ok) {
                ok.push_back(&block.bytes);
            }
        }
        best_single = std::max(best_single, count_in_order(truth, ok).right);
        for (std::size_t b = 0; b < truth.size(); ++b) {
            read_ok[b] = read_ok[b] || std::find_if(ok.begin(), ok.end(), [&](const Bytes* x) {
                                           return *x == truth[b];
                                       }) != ok.end();
        }
        takes.push_back(std::move(take));
    }
    const MergeResult merged = merge_takes(takes);
    std::vector<const Bytes*> ok;
    std::vector<const Bytes*> voted;
    Bytes image;
    bool whole = true;
    for (const MergedBlock& block : merged.blocks) {
        if (block.state == MergedState::Ok) {
            ok.push_back(&block.bytes);
            image.insert(image.end(), block.bytes.begin(), block.bytes.end());
        } else {
            whole = false;
        }
        if (block.state == MergedState::Vote) {
            voted.push_back(&block.bytes);
        }
    }
    const Count count = count_in_order(truth, ok);
    const int right_votes = count_in_order(truth, voted).right;
    std::string apart;
    for (std::size_t t = 0; t < takes.size(); ++t) {
        if (!merged.aligned[t]) {
            apart += apart.empty() ? "" : " ";
            apart += std::to_string(t + 1);
        }
    }
    const auto any_take = static_cast<int>(std::count(read_ok.begin(), read_ok.end(), true));
    std::printf("%-26s %6zu %6zu %7d %7d %7d %6d %9d %6s\n", name.c_str(), truth.size(),
                takes.size(), best_single, any_take, count.right, right_votes, count.wrong,
                apart.empty() ? "-" : apart.c_str());
    totals.blocks += static_cast<int>(truth.size());
    totals.best_single += best_single;
    totals.any_take += any_take;
    totals.merged += count.right;
    totals.voted += right_votes;
    totals.wrong += count.wrong;

    bool holds = count.wrong == 0;
    Bytes true_image;
    for (const Bytes& block : truth) {
        true_image.insert(true_image.end(), block.begin(), block.end());
    }
    for (const std::string& check : split(fields[1], ',')) {
        const std::vector<std::string> parts = split(check, ':');
        const std::size_t n = parts.size() == 2 ? std::strtoul(parts[1].c_str(), nullptr, 10) : 0;
        const MergedBlock* block =
            n >= 1 && n <= merged.blocks.size() ? &merged.blocks[n - 1] : nullptr;
        bool ok_check = true;
        if (check == "-") {
            continue;
        } else if (check == "whole") {
            ok_check = whole && image == true_image;
        } else if (parts[0] == "conflict") {
            ok_check = block != nullptr && block->state == MergedState::Conflict;
        } else if (parts[0] == "vote") {
            ok_check = block != nullptr && block->state == MergedState::Vote && n <= truth.size() &&
                       block->bytes == truth[n - 1];
        } else if (parts[0] == "apart") {
            ok_check = n >= 1 && n <= takes.size() && !merged.aligned[n - 1];
        } else {
            ok_check = false;
        }
        if (!ok_check) {
            std::printf("  CHECK: %s does not hold\n", check.c_str());
        }
        holds = holds && ok_check;
    }
    return holds;
}

int figures(const std::string& cases_path, bool check) {
    std::ifstream cases(cases_path);
    std::printf("%-26s %6s %6s %7s %7s %7s %6s %9s %6s\n", "case", "blocks", "takes", "single",
                "any", "merged", "voted", "wrong OK", "apart");
    Totals totals;
    bool holds = true;
    for (std::string line; std::getline(cases, line);) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 4) {
            continue;
        }
        holds = run_case(fields, totals) && holds;
    }
    std::printf("%-26s %6d %6s %7d %7d %7d %6d %9d\n", "total", totals.blocks, "",
                totals.best_single, totals.any_take, totals.merged, totals.voted, totals.wrong);
    std::printf("merge: %d of %d blocks OK byte for byte (the best single take of each case: "
                "%d; read OK by some take: %d), %d more right by vote, %d OK blocks wrong\n",
                totals.merged, totals.blocks, totals.best_single, totals.any_take, totals.voted,
                totals.wrong);
    if (check) {
        std::printf(holds ? "\nAll checks hold.\n" : "\nSome checks do not hold.\n");
    }
    return check && !holds ? 1 : 0;
}

int alter(const std::string& in, const std::string& out, std::size_t block, std::size_t byte) {
    Bytes image = test_support::read_bytes(in);
    std::size_t pos = 0;
    for (std::size_t b = 1; b < block && pos < image.size(); ++b) {
        pos += 1 + static_cast<std::size_t>(k7_data_count(image[pos]));
    }
    if (pos >= image.size() || byte < 1 ||
        byte > static_cast<std::size_t>(k7_data_count(image[pos])) || pos + byte >= image.size()) {
        std::fprintf(stderr, "rescue_takes: %s has no byte %zu in block %zu\n", in.c_str(), byte,
                     block);
        return 2;
    }
    image[pos + byte] ^= 0x10;
    test_support::write_bytes(out, image);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: rescue_takes spoil IN.wav OUT.wav EDIT... |\n"
                         "       rescue_takes alter IN.k7 OUT.k7 BLOCK BYTE |\n"
                         "       rescue_takes figures CASES.txt [--check]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 3 && arguments[0] == "spoil") {
        return spoil(arguments[1], arguments[2], {arguments.begin() + 3, arguments.end()});
    }
    if (arguments.size() == 5 && arguments[0] == "alter") {
        return alter(arguments[1], arguments[2], std::strtoul(arguments[3].c_str(), nullptr, 10),
                     std::strtoul(arguments[4].c_str(), nullptr, 10));
    }
    if (arguments.size() >= 2 && arguments.size() <= 3 && arguments[0] == "figures" &&
        (arguments.size() == 2 || arguments[2] == "--check")) {
        return figures(arguments[1], arguments.size() == 3);
    }
    return usage();
}
