#include "console/work_check.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "common/k7.h"

using rescue::BlockResult;
using rescue::BlockState;

namespace console {

using common::k7_data_count;

namespace {

// One block of the K7 file: where it lies in the file's bytes.
struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
};

// The blocks of a K7 file, as its length bytes cut it.
std::vector<Span> k7_spans(const std::vector<std::uint8_t>& k7) {
    std::vector<Span> spans;
    for (std::size_t at = 0; at < k7.size();) {
        const std::size_t size = std::min<std::size_t>(
            static_cast<std::size_t>(k7_data_count(k7[at])) + 1, k7.size() - at);
        spans.push_back({at, size});
        at += size;
    }
    return spans;
}

std::uint64_t bytes_hash(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ULL;
    }
    return hash;
}

// Pairs the K7 file's blocks with the rescue's OK blocks of the same bytes,
// in order, as many as can be: sets `paired_k7[i]` and `paired_ok[j]` for
// each pair. The blocks that agree at the start and at the end are paired at
// once (on a clean recording, all of them); between them, the longest
// common run is found from the pairs of equal blocks (Hunt and Szymanski),
// each K7 block trying at most MOST_CANDIDATES equal OK blocks, the nearest
// to its place, so that a tape of many equal blocks stays quick.
class BlockPairing {
    const std::vector<std::uint8_t>& k7_;
    const std::vector<Span>& spans_;
    const std::vector<std::vector<std::uint8_t>>& ok_;

  public:
    BlockPairing(const std::vector<std::uint8_t>& k7, const std::vector<Span>& spans,
                 const std::vector<std::vector<std::uint8_t>>& ok)
        : k7_(k7), spans_(spans), ok_(ok), paired_k7(spans.size(), false),
          paired_ok(ok.size(), false) {
        std::size_t first = 0;
        while (first < spans.size() && first < ok.size() && same(first, first)) {
            pair(first, first);
            ++first;
        }
        std::size_t k7_end = spans.size();
        std::size_t ok_end = ok.size();
        while (k7_end > first && ok_end > first && same(k7_end - 1, ok_end - 1)) {
            pair(--k7_end, --ok_end);
        }
        pair_between(first, k7_end, ok_end);
    }

    std::vector<bool> paired_k7;
    std::vector<bool> paired_ok;

  private:
    static constexpr std::size_t MOST_CANDIDATES = 64;

    bool same(std::size_t i, std::size_t j) const {
        const Span& span = spans_[i];
        return span.size == ok_[j].size() &&
               std::equal(ok_[j].begin(), ok_[j].end(),
                          k7_.begin() + static_cast<std::ptrdiff_t>(span.at));
    }
    void pair(std::size_t i, std::size_t j) {
        paired_k7[i] = true;
        paired_ok[j] = true;
    }

    // K7 blocks [first, k7_end) against OK blocks [first, ok_end).
    void pair_between(std::size_t first, std::size_t k7_end, std::size_t ok_end) {
        if (first == k7_end || first == ok_end) {
            return;
        }
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
        for (std::size_t j = first; j < ok_end; ++j) {
            by_hash[bytes_hash(ok_[j].data(), ok_[j].size())].push_back(j);
        }
        struct Link {
            std::size_t i, j;
            std::ptrdiff_t before; // the link of the pair before it, or -1
        };
        std::vector<Link> links;
        std::vector<std::size_t> ends;        // ends[k]: the least j ending a run of k + 1 pairs
        std::vector<std::ptrdiff_t> end_link; // and the link of that pair
        std::vector<std::size_t> candidates;
        for (std::size_t i = first; i < k7_end; ++i) {
            const Span& span = spans_[i];
            const auto found = by_hash.find(bytes_hash(k7_.data() + span.at, span.size));
            if (found == by_hash.end()) {
                continue;
            }
            const std::vector<std::size_t>& all = found->second;
            // The OK block at about the same place along the tape, and its
            // neighbours.
            const std::size_t expected = first + (i - first) * (ok_end - first) / (k7_end - first);
            std::size_t from = static_cast<std::size_t>(
                std::lower_bound(all.begin(), all.end(), expected) - all.begin());
            from = from > MOST_CANDIDATES / 2 ? from - MOST_CANDIDATES / 2 : 0;
            const std::size_t to = std::min(all.size(), from + MOST_CANDIDATES);
            candidates.clear();
            for (std::size_t c = from; c < to; ++c) {
                if (same(i, all[c])) {
                    candidates.push_back(all[c]);
                }
            }
            // From the last candidate back, so that one K7 block never makes
            // two pairs of one run.
            for (auto j = candidates.rbegin(); j != candidates.rend(); ++j) {
                const std::size_t k = static_cast<std::size_t>(
                    std::lower_bound(ends.begin(), ends.end(), *j) - ends.begin());
                links.push_back({i, *j, k > 0 ? end_link[k - 1] : -1});
                const auto link = static_cast<std::ptrdiff_t>(links.size() - 1);
                if (k == ends.size()) {
                    ends.push_back(*j);
                    end_link.push_back(link);
                } else {
                    ends[k] = *j;
                    end_link[k] = link;
                }
            }
        }
        for (std::ptrdiff_t link = end_link.empty() ? -1 : end_link.back(); link >= 0;
             link = links[static_cast<std::size_t>(link)].before) {
            pair(links[static_cast<std::size_t>(link)].i, links[static_cast<std::size_t>(link)].j);
        }
    }
};

const char* plural(int count) {
    return count > 1 ? "s" : "";
}

} // namespace

void add_rescue_block(RescueBlocks& rescue, const BlockResult& block) {
    if (block.state == BlockState::EchoProbable) {
        return;
    }
    const int number = static_cast<int>(rescue.ok.size() + rescue.damaged_numbers.size()) + 1;
    if (block.state == BlockState::Ok) {
        rescue.ok.push_back(block.bytes);
        rescue.ok_numbers.push_back(number);
    } else {
        rescue.damaged_numbers.push_back(number);
    }
}

WorkCheck check_k7_blocks(const std::vector<std::uint8_t>& k7, const RescueBlocks& rescue) {
    const std::vector<Span> spans = k7_spans(k7);
    const BlockPairing pairing(k7, spans, rescue.ok);
    WorkCheck check;
    check.k7_blocks = static_cast<int>(spans.size());
    check.rescue_ok = static_cast<int>(rescue.ok.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!pairing.paired_k7[i]) {
            check.differing.push_back(static_cast<int>(i) + 1);
        }
    }
    check.rescue_missing = rescue.damaged_numbers;
    for (std::size_t j = 0; j < rescue.ok.size(); ++j) {
        if (!pairing.paired_ok[j]) {
            ++check.ok_missing;
            check.rescue_missing.push_back(rescue.ok_numbers[j]);
        }
    }
    std::sort(check.rescue_missing.begin(), check.rescue_missing.end());
    return check;
}

std::string block_numbers_text(const std::vector<int>& numbers) {
    std::string text = numbers.size() > 1 ? "blocs " : "bloc ";
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) {
            ++last;
        }
        if (i > 0) {
            text += ", ";
        }
        if (last >= i + 2) {
            text += std::to_string(numbers[i]) + " a " + std::to_string(numbers[last]);
            i = last + 1;
        } else {
            text += std::to_string(numbers[i]);
            ++i;
        }
    }
    return text;
}

void print_work_check(std::FILE* out, const WorkCheck& check, const std::string& k7_name,
                      const std::string& recording) {
    if (check.confirmed()) {
        return;
    }
    const auto differing = static_cast<int>(check.differing.size());
    if (differing > 0) {
        std::fprintf(out,
                     "\nVerification : %d bloc%s de %s sur %d differe%s de la lecture de "
                     "sauvetage (%s) ; essayez magnetrix --rescue %s",
                     differing, plural(differing), k7_name.c_str(), check.k7_blocks,
                     differing > 1 ? "nt" : "", block_numbers_text(check.differing).c_str(),
                     recording.c_str());
    } else {
        std::fprintf(out,
                     "\nVerification : il manque a %s %s %s de la lecture de sauvetage ; "
                     "essayez magnetrix --rescue %s",
                     k7_name.c_str(), check.rescue_missing.size() > 1 ? "les" : "le",
                     block_numbers_text(check.rescue_missing).c_str(), recording.c_str());
    }
    if (check.ok_missing > 0) {
        std::fprintf(out, "\nLa lecture de sauvetage lit %d bloc%s OK, dont %d absent%s de %s",
                     check.rescue_ok, plural(check.rescue_ok), check.ok_missing,
                     plural(check.ok_missing), k7_name.c_str());
    }
}

} // namespace console
