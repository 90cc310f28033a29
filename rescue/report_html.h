#pragma once

// The rescue's report as a page: one self-contained HTML file (its style and
// script inside, no network) that draws each recording whole. For every
// recording it shows a timeline of its blocks coloured by state, the
// stretches to record again, the tape's speed and level along it, a
// zoomable excerpt of the signal around any block (the crossings, each
// period's reading and where the block's reading failed), and the console's
// table as an HTML table.
//
// The page is built from the model below, which the rescue fills as it
// reads (rescue_run) and whose signal part report_signal reads again from
// the recording. A block's state is one of the page's own, so that a merge
// of several takes can show from which take a block comes, a conflict or a
// vote, beside the plain OK and damaged of one reading.

#include <cstdint>
#include <string>
#include <vector>

#include "rescue/blocks.h"
#include "rescue/report.h"

namespace rescue {

enum class PageState : std::uint8_t {
    Ok,
    Damaged,
    FromTake, // OK, from the take `take`
    Conflict, // OK copies that differ
    Vote,     // bits given by a majority of damaged copies
    Missing,  // no take holds it
};

struct PageBlock {
    BlockEntry entry; // number, start and end in seconds (negative: no place), length
    PageState state = PageState::Ok;
    int take = 0;           // for FromTake, counted from 1
    std::string state_text; // as the console's table says it
    // The decoder's reading of it (its bytes left out): positions in
    // samples, where it failed, its lengths, its level and the settings.
    BlockResult reading;
    // A merged tape's block: the takes that read it OK ("1, 3"), and the
    // take its times are in, counted from 1 (0: none).
    std::string ok_takes;
    int place_take = 0;
};

// The lowest and highest level (0 to 255) of each of `low.size()` buckets
// of `step` seconds, the first starting at `start`.
struct Envelope {
    double start = 0;
    double step = 0;
    std::vector<std::uint8_t> low;
    std::vector<std::uint8_t> high;
};

// What a period of an excerpt was read as.
struct PageReading {
    double start = 0; // seconds
    double end = 0;
    PeriodKind kind = PeriodKind::Gap;
};

// The signal at full resolution around a damaged block's failure, and the
// rescue's reading of it.
struct PageExcerpt {
    std::size_t block = 0;             // index in the recording's blocks
    double start = 0;                  // seconds, of the first sample
    double rate = 0;                   // samples per second
    std::vector<std::uint8_t> samples; // levels 0 to 255
    std::vector<double> crossings;     // seconds
    std::vector<PageReading> periods;
};

struct PageRecording {
    std::string name;                  // as the console names it
    int take = 0;                      // a take of a merge, counted from 1; 0 for a recording alone
    bool tape_order = false;           // a merged tape: its blocks laid out in their order, as its
                                       // takes' times are each their own
    std::string format_line;           // the console's format line, when read
    std::vector<std::string> messages; // errors and warnings, as the console says them
    std::uint32_t sample_rate = 0;
    std::int64_t leading_frames = 0; // frames before the first one read
    double duration = 0;             // seconds
    std::vector<PageBlock> blocks;
    Envelope overview;                 // the whole recording
    std::vector<Envelope> block_views; // one per block, coarser than the excerpts
    std::vector<PageExcerpt> excerpts;
    std::size_t excerpts_left_out = 0; // damaged blocks past the excerpts' budget
};

// A recording position (samples from the first frame read) in seconds from
// the start of the recording's data, as the console's times are.
double page_seconds(const PageRecording& recording, double position);

// The page's block for a block of the rescue: OK or damaged.
PageBlock page_block(const BlockEntry& entry, const BlockResult& block);

// The whole page, UTF-8.
std::string html_report(const std::vector<PageRecording>& recordings);

// True when a report of this name is to be a page: it ends in .html or
// .htm, in any case.
bool is_page_report(const std::string& path);

} // namespace rescue
