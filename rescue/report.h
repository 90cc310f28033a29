#pragma once

// What the rescue prints and reports: the block table, the summary with the
// stretches to record again, and the same table as CSV. French, plain ASCII,
// like the rest of magnetrix.

#include <cstdint>
#include <string>
#include <vector>

#include "rescue/blocks.h"

namespace rescue {

// A block as the table shows it, in seconds from the start of the recording.
struct BlockEntry {
    int number = 0; // in the tape's order; 0 for an echo, which is none of its blocks
    double start = 0;
    double end = 0;
    int length = -1; // data bytes announced; -1 when unread
    BlockState state = BlockState::Ok;
};

struct TimeRange {
    double start = 0;
    double end = 0;
};

// The table's entry of a block decoded from a recording of `sample_rate`
// whose first frame read is frame `leading_frames` of its data.
BlockEntry entry_of(int number, const BlockResult& block, std::uint32_t sample_rate,
                    std::int64_t leading_frames = 0);

// "mm:ss.mmm", the minutes growing past 99 when they must.
std::string format_time(double seconds);

// A length in data bytes right-aligned in `width`, "?" when unknown (-1).
std::string length_text(int length, int width);

// "OK", or "ENDOMMAGE (reason)".
std::string state_text(BlockState state);
const char* reason_text(BlockState state); // empty for OK

// The table's heading line and one line per block, each starting with a
// line end as magnetrix's texts do.
std::string table_heading();
std::string table_line(const BlockEntry& entry);

// The stretches of recording that hold damaged blocks, in order, those less
// than a second apart joined into one.
std::vector<TimeRange> ranges_to_record_again(const std::vector<BlockEntry>& entries);

// The CSV report, laid out for a spreadsheet set up for French: a UTF-8
// mark, a heading row and one row per block of every recording, fields
// separated by semicolons, the times in seconds with a decimal comma beside
// the console's, rows ended by CRLF, quotes as RFC 4180 has them.
std::string csv_heading();
// One field of a row: quoted when it holds a semicolon, a comma, a quote or
// a line end,
// and opened with a quote when a spreadsheet would take it for a formula.
std::string csv_field(const std::string& text);
std::string csv_row(const std::string& recording, const BlockEntry& entry);
// The heading row of such a report, the mark before it: `fields` joined by
// semicolons.
std::string csv_heading_of(const std::string& fields);
// The four fields of a block's times: start and end as the console shows
// them, then in seconds with a decimal comma.
std::string csv_times(double start, double end);

} // namespace rescue
