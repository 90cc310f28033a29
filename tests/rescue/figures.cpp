// rescue_figures CASES.txt [--check]
// Decodes every recording of a corpus made by make_corpus.sh with the three
// decoders (bobinalix with its default settings, magnetrix, and magnetrix's
// rescue decoder) and prints, case by case, how many of the original K7
// image's blocks each gives back byte for byte, how many blocks the rescue
// flagged as damaged, the faint copies it set apart as echoes, and how many
// it marked OK that are wrong.
//
// A block counts as given back by bobinalix or magnetrix when its bytes
// (length byte and data) appear in their K7 output, in tape order, wherever
// their framing went: a generous count, which the rescue must still reach.
// The rescue's OK blocks are matched to the original blocks in order; an OK
// block that matches none is wrong.
//
// With --check it exits 1 unless the bars hold: on the degraded corpus the
// rescue gives back at least 95 % of all blocks and in every case at least as
// many as the better of the other two; no OK block is ever wrong, in any
// corpus; every clean recording decodes whole with no block flagged. On the
// extended corpus the same two shares are targets: a miss is printed
// (TARGET), and fails nothing.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/k7.h"
#include "console/analysis.h"
#include "console/decoding.h"
#include "console/recording_stream.h"
#include "decoder/wav_to_k7.h"
#include "rescue/rescue_run.h"
#include "tests/support/k7_blocks.h"

using namespace bobinalix;
using namespace common;
using namespace console;
using namespace decoder;
using namespace rescue;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr double LEAST_SHARE = 0.95;

class YesIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The original blocks found in `output`, in order.
int found_in_order(const std::vector<Bytes>& originals, const Bytes& output) {
    int found = 0;
    auto from = output.begin();
    for (const Bytes& block : originals) {
        auto at = std::search(from, output.end(), block.begin(), block.end());
        if (at != output.end()) {
            ++found;
            from = at + static_cast<long>(block.size());
        }
    }
    return found;
}

int bobinalix_blocks(const fs::path& wav, const std::vector<Bytes>& originals,
                     const fs::path& scratch) {
    // bobinalix writes its K7 beside the recording: a link in the scratch
    // folder keeps the corpus untouched.
    const fs::path link = scratch / "bobinalix.wav";
    std::error_code error;
    fs::remove(link, error);
    fs::remove(scratch / "bobinalix.k7", error);
    fs::create_symlink(fs::absolute(wav), link);
    BobinalixState state;
    state.settings.input_path = link.string();
    YesIo io;
    run_wav_to_k7(state, io);
    state.k7_file.close();
    state.wav_file.close();
    return found_in_order(originals, read_file(scratch / "bobinalix.k7"));
}

int magnetrix_blocks(const fs::path& wav, const std::vector<Bytes>& originals) {
    MagnetrixState state;
    state.out = std::fopen("/dev/null", "w");
    state.recording_name = wav.string();
    int found = 0;
    if (analyse_recording(state) == AnalysisOutcome::Done) {
        decode_bytes(state);
        close_recording(state);
        found = found_in_order(originals, state.decoded_bytes);
    }
    std::fclose(state.out);
    return found;
}

struct RescueCount {
    int recovered = 0;
    int flagged = 0;
    int echoes = 0; // rows of faint copies, outside the tape's numbering
    int wrong = 0;
};

bool verbose = false;

// A wrong OK block: where it lies, and how it differs from the original
// block of the same length that it is nearest to.
void describe_wrong(const fs::path& wav, const BlockResult& block, const RescueReading& reading,
                    const std::vector<Bytes>& originals) {
    const double rate = reading.format.layout.sample_rate;
    std::printf("WRONG OK %s at %.3f s, %zu bytes:", wav.filename().string().c_str(),
                block.start / rate, block.bytes.size());
    std::size_t best = originals.size();
    std::size_t fewest = block.bytes.size() + 1;
    for (std::size_t i = 0; i < originals.size(); ++i) {
        if (originals[i].size() != block.bytes.size()) {
            continue;
        }
        std::size_t differ = 0;
        for (std::size_t b = 0; b < block.bytes.size(); ++b) {
            differ += block.bytes[b] != originals[i][b];
        }
        if (differ < fewest) {
            fewest = differ;
            best = i;
        }
    }
    if (best < originals.size()) {
        int shown = 0;
        for (std::size_t b = 0; b < block.bytes.size() && shown < 4; ++b) {
            if (block.bytes[b] != originals[best][b]) {
                std::printf(" byte %zu %02X for %02X;", b, block.bytes[b], originals[best][b]);
                ++shown;
            }
        }
        std::printf(" %zu bytes differ from block %zu", fewest, best + 1);
    }
    std::printf("\n");
}

RescueCount rescue_blocks(const fs::path& wav, const std::vector<Bytes>& originals) {
    RescueCount count;
    std::size_t next = 0;
    RescueReading reading;
    decode_recording(wav.string(), reading, [&](const BlockResult& block) {
        if (block.state == BlockState::EchoProbable) {
            ++count.echoes;
            return;
        }
        if (block.state != BlockState::Ok) {
            ++count.flagged;
            return;
        }
        auto at =
            std::find(originals.begin() + static_cast<long>(next), originals.end(), block.bytes);
        if (at == originals.end()) {
            ++count.wrong;
            if (verbose) {
                describe_wrong(wav, block, reading, originals);
            }
            return;
        }
        ++count.recovered;
        next = static_cast<std::size_t>(at - originals.begin()) + 1;
    });
    return count;
}

struct Row {
    std::string kind;
    std::string name;
    int blocks = 0;
    int bobinalix = 0;
    int magnetrix = 0;
    RescueCount rescue;
    int recordings = 0;
    int whole = 0; // recordings given back whole with nothing flagged
};

void print_row(const Row& row) {
    std::printf("%-40s %6d %10d %10d %7d %8d %7d %9d\n", row.name.c_str(), row.blocks,
                row.bobinalix, row.magnetrix, row.rescue.recovered, row.rescue.flagged,
                row.rescue.echoes, row.rescue.wrong);
}

} // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && option != "--check" && option != "--verbose")) {
        std::fprintf(stderr, "usage: rescue_figures CASES.txt [--check | --verbose]\n");
        return 2;
    }
    const bool check = option == "--check";
    verbose = option == "--verbose";
    std::ifstream cases(argv[1]);
    const fs::path scratch =
        fs::temp_directory_path() / ("rescue_figures." + std::to_string(getpid()));
    fs::create_directories(scratch);
    std::vector<Row> rows;
    std::map<std::string, std::size_t> row_of;
    std::string line;
    while (std::getline(cases, line)) {
        std::stringstream fields(line);
        std::string kind, name, wav, k7;
        std::getline(fields, kind, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, wav, '\t');
        std::getline(fields, k7, '\t');
        const std::string key = kind + "\t" + name;
        if (!row_of.count(key)) {
            row_of[key] = rows.size();
            Row row;
            row.kind = kind;
            row.name = name;
            rows.push_back(row);
        }
        Row& row = rows[row_of[key]];
        const std::vector<Bytes> originals = test_support::k7_blocks(read_file(k7));
        row.blocks += static_cast<int>(originals.size());
        row.bobinalix += bobinalix_blocks(wav, originals, scratch);
        row.magnetrix += magnetrix_blocks(wav, originals);
        const RescueCount rescue = rescue_blocks(wav, originals);
        row.rescue.recovered += rescue.recovered;
        row.rescue.flagged += rescue.flagged;
        row.rescue.echoes += rescue.echoes;
        row.rescue.wrong += rescue.wrong;
        ++row.recordings;
        row.whole += rescue.recovered == static_cast<int>(originals.size()) &&
                     rescue.flagged == 0 && rescue.wrong == 0;
    }
    std::error_code error;
    fs::remove_all(scratch, error);

    bool bars_hold = true;
    const char* heading = "%-40s %6s %10s %10s %7s %8s %7s %9s\n";
    for (const char* kind : {"degraded", "extended", "stress", "clean"}) {
        Row total;
        total.kind = kind;
        total.name = std::string("total, ") + kind;
        for (const Row& row : rows) {
            if (row.kind != kind) {
                continue;
            }
            if (total.recordings == 0) {
                std::printf("\n%s recordings\n", kind);
                std::printf(heading, "case", "blocks", "bobinalix", "magnetrix", "rescue",
                            "flagged", "echoes", "wrong OK");
            }
            print_row(row);
            total.blocks += row.blocks;
            total.bobinalix += row.bobinalix;
            total.magnetrix += row.magnetrix;
            total.rescue.recovered += row.rescue.recovered;
            total.rescue.flagged += row.rescue.flagged;
            total.rescue.echoes += row.rescue.echoes;
            total.rescue.wrong += row.rescue.wrong;
            total.recordings += row.recordings;
            total.whole += row.whole;
            if (row.rescue.recovered < std::max(row.bobinalix, row.magnetrix)) {
                if (total.kind == "degraded") {
                    std::printf("  BAR: the rescue gives back fewer blocks than another decoder\n");
                    bars_hold = false;
                } else if (total.kind == "extended") {
                    std::printf("  TARGET: the rescue gives back fewer blocks than another "
                                "decoder\n");
                }
            }
        }
        if (total.recordings == 0) {
            continue;
        }
        print_row(total);
        const double share =
            total.blocks == 0 ? 1.0 : double(total.rescue.recovered) / total.blocks;
        std::printf("rescue: %.1f %% of the blocks byte for byte, %d wrong OK; "
                    "%d of %d recordings whole with no block flagged\n",
                    100 * share, total.rescue.wrong, total.whole, total.recordings);
        if (total.rescue.wrong != 0) {
            std::printf("  BAR: a block marked OK is wrong\n");
            bars_hold = false;
        }
        if (total.kind == "degraded" && share < LEAST_SHARE) {
            std::printf("  BAR: less than 95 %% of the blocks\n");
            bars_hold = false;
        }
        if (total.kind == "extended" && share < LEAST_SHARE) {
            std::printf("  TARGET: less than 95 %% of the blocks\n");
        }
        if (total.kind == "clean" && total.whole != total.recordings) {
            std::printf("  BAR: a clean recording does not decode whole\n");
            bars_hold = false;
        }
    }
    if (check) {
        std::printf(bars_hold ? "\nAll bars hold.\n" : "\nSome bars do not hold.\n");
        return bars_hold ? 0 : 1;
    }
    return 0;
}
