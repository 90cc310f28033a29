#include "rescue/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rescue {

namespace {

constexpr double JOIN_SECONDS = 1.0;
constexpr long MILLISECONDS_PER_MINUTE = 60000;
constexpr long MILLISECONDS_PER_SECOND = 1000;
// A spreadsheet runs a field that starts with one of these as a formula; a
// file name may start with one, so such a field is opened with a quote.
constexpr const char* FORMULA_STARTS = "=+-@\t\r";
// Opens the CSV report, so that a spreadsheet reads its text as UTF-8.
constexpr const char* UTF8_MARK = "\xEF\xBB\xBF";

// Seconds with a decimal comma, as a spreadsheet set up for French reads a
// number; quoted, so that one told to cut at commas too keeps it whole.
// (The milliseconds are rounded as format_time rounds them.)
std::string decimal_seconds(double seconds) {
    const long total = seconds <= 0 ? 0 : std::lround(seconds * MILLISECONDS_PER_SECOND);
    char text[32];
    std::snprintf(text, sizeof text, "\"%ld,%03ld\"", total / MILLISECONDS_PER_SECOND,
                  total % MILLISECONDS_PER_SECOND);
    return text;
}

} // namespace

std::string length_text(int length, int width) {
    char text[16];
    if (length < 0) {
        std::snprintf(text, sizeof text, "%*s", width, "?");
    } else {
        std::snprintf(text, sizeof text, "%*d", width, length);
    }
    return text;
}

std::string csv_field(const std::string& text) {
    std::string field = text;
    if (!field.empty() && std::string(FORMULA_STARTS).find(field.front()) != std::string::npos) {
        field.insert(field.begin(), '\'');
    }
    // A comma too: a spreadsheet may be told to cut at both.
    if (field.find_first_of(";,\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

BlockEntry entry_of(int number, const BlockResult& block, std::uint32_t sample_rate,
                    std::int64_t leading_frames) {
    const double rate = sample_rate == 0 ? 1.0 : sample_rate;
    const auto before = static_cast<double>(leading_frames);
    BlockEntry entry;
    entry.number = number;
    entry.start = (block.start + before) / rate;
    entry.end = (block.end + before) / rate;
    entry.length = block.length;
    entry.state = block.state;
    return entry;
}

std::string format_time(double seconds) {
    const long total = seconds <= 0 ? 0 : std::lround(seconds * MILLISECONDS_PER_SECOND);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld.%03ld", total / MILLISECONDS_PER_MINUTE,
                  total % MILLISECONDS_PER_MINUTE / MILLISECONDS_PER_SECOND,
                  total % MILLISECONDS_PER_SECOND);
    return text;
}

const char* reason_text(BlockState state) {
    switch (state) {
    case BlockState::Ok:
        return "";
    case BlockState::MissingBits:
        return "bits manquants";
    case BlockState::ExtraBits:
        return "bits en trop";
    case BlockState::DoubtfulBits:
        return "bits douteux";
    case BlockState::NoSyncAfter:
        return "pas de synchro apres";
    case BlockState::NoSyncBefore:
        return "pas de synchro avant";
    case BlockState::CutByEnd:
        return "coupe par la fin";
    case BlockState::Unreadable:
        return "signal illisible";
    case BlockState::EchoProbable:
        return "echo probable";
    case BlockState::Unconfirmed:
        return "lecture non confirmee";
    }
    return "";
}

std::string state_text(BlockState state) {
    if (state == BlockState::Ok) {
        return "OK";
    }
    return std::string("ENDOMMAGE (") + reason_text(state) + ")";
}

std::string table_heading() {
    return "\nBloc  Debut      Taille  Etat";
}

std::string table_line(const BlockEntry& entry) {
    // An echo is no block of the tape: it has no number.
    char number[16];
    if (entry.number > 0) {
        std::snprintf(number, sizeof number, "%4d", entry.number);
    } else {
        std::snprintf(number, sizeof number, "%4s", "-");
    }
    return std::string("\n") + number + "  " + format_time(entry.start) + "  " +
           length_text(entry.length, 6) + "  " + state_text(entry.state);
}

std::vector<TimeRange> ranges_to_record_again(const std::vector<BlockEntry>& entries) {
    std::vector<TimeRange> ranges;
    for (const BlockEntry& entry : entries) {
        // An echo is not worth recording again: the tape's own block is
        // elsewhere.
        if (entry.state == BlockState::Ok || entry.state == BlockState::EchoProbable) {
            continue;
        }
        if (!ranges.empty() && entry.start - ranges.back().end < JOIN_SECONDS) {
            ranges.back().end = std::max(ranges.back().end, entry.end);
        } else {
            ranges.push_back({entry.start, entry.end});
        }
    }
    return ranges;
}

std::string csv_heading_of(const std::string& fields) {
    return std::string(UTF8_MARK) + fields + "\r\n";
}

std::string csv_times(double start, double end) {
    return format_time(start) + ";" + format_time(end) + ";" + decimal_seconds(start) + ";" +
           decimal_seconds(end);
}

std::string csv_heading() {
    return csv_heading_of("fichier;bloc;debut;fin;debut (s);fin (s);taille;etat;raison");
}

std::string csv_row(const std::string& recording, const BlockEntry& entry) {
    return csv_field(recording) + ";" +
           (entry.number > 0 ? std::to_string(entry.number) : std::string()) + ";" +
           csv_times(entry.start, entry.end) + ";" +
           (entry.length < 0 ? std::string() : std::to_string(entry.length)) + ";" +
           (entry.state == BlockState::Ok ? "OK" : "ENDOMMAGE") + ";" +
           csv_field(reason_text(entry.state)) + "\r\n";
}

} // namespace rescue
