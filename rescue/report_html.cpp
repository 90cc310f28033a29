/*
 * Turns decoded recordings into one HTML page that carries its own style, script and data.
 * html_report writes the frame and calls section_html per recording, which writes tables and lists
 * as finished HTML and then a JSON element, from data_json, for the script to draw from. A
 * recording with tape_order set gets the merged body, whose blocks point into takes; the others
 * get the timeline, curves and excerpts of a single signal. Throughout, a negative start means a
 * block with no known place: it gets an empty cell, -1 in the JSON and no button. Names, messages
 * and state texts pass through html_escaped once, at the point where they are written.
 */
#include "rescue/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "common/utf8.h"
#include "rescue/report_page_assets.h"

namespace rescue {

using common::equal_ignoring_ascii_case;
using common::is_utf8_continuation;

namespace {

// The speed and level curves have at most this many points each.
constexpr std::size_t CURVE_POINTS = 1000;
// Crossings and periods of an excerpt are given in sixteenths of a sample.
constexpr double SUBSAMPLES = 16;
constexpr double PERCENT = 100;

// The page's states, in the order the script knows them.
const char* state_class(PageState state) {
    switch (state) {
    case PageState::Ok:
        return "ok";
    case PageState::Damaged:
        return "damaged";
    case PageState::FromTake:
        return "take";
    case PageState::Conflict:
        return "conflict";
    case PageState::Vote:
        return "vote";
    case PageState::Missing:
        return "missing";
    }
    // Reached by a value outside the enumerators alone; with no default case above, a compiler can
    // still warn when a new state is left out.
    return "damaged";
}

// The states that need no new recording. Conflict, Vote and Missing are not among them, so the
// summary and the lists to record again both depend on this choice.
bool is_ok(PageState state) {
    return state == PageState::Ok || state == PageState::FromTake;
}

// The bytes of a valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence(const std::string& text, std::size_t at) {
    // A plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned least = 0;
    // The lead byte gives the length. 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1
    // could only start an overlong one, and from 0xF5 up the code would pass 0x10FFFF, so all of
    // these end in 0.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // The smallest code that needs this length; a lower one is an overlong form and is refused
        // at the end.
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without looking at the size
    // again.
    if (at + length > text.size()) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC, six bits per continuation byte.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_utf8_continuation(text[at + i])) {
            return 0;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The whole chain of conditions chooses 0. E0 80 80 is refused as overlong (0 is below 0x800),
    // ED A0 80 as the surrogate 0xD800, and F4 90 80 80 as 0x110000.
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

// Text for the page: the characters that HTML gives a meaning escaped, and
// bytes that are not UTF-8 (a file name on Linux may hold any) shown as the
// replacement character.
std::string html_escaped(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence(text, at);
        if (length == 0) {
            // One bad byte is passed over at a time, so that reading picks up again at the next
            // character. E2 82 followed by "A" gives two replacement characters and then the "A",
            // which is not swallowed.
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // Looking at the first byte is enough: a longer sequence starts at 0xC2 or above, matches
        // no case and is copied whole.
        switch (text[at]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // Both kinds of quote are escaped too, so the result also holds inside a quoted attribute.
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

// A number with at most `decimals` decimals, without trailing zeros.
std::string number(double value, int decimals) {
    // JSON has no way to write a NaN or an infinity.
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // Zeros are cut only after a decimal point; without this test, 100 written with no decimals
    // would become 1. "2.500000" becomes "2.5", and "3.0000" becomes "3." and then "3".
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') {
            out.pop_back();
        }
    }
    // A tiny negative value rounds to zero but keeps its sign: -0.001 with two decimals is
    // "-0.00", cut down to "-0".
    return out == "-0" ? "0" : out;
}

// Three bytes make 24 bits, written as four digits of six bits. At the end, absent bytes count as
// zero bits and their digits become "=": the single byte 0xFF gives "/w==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The count of groups is rounded up: 4 bytes need 2 groups, so 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const unsigned word = (static_cast<unsigned>(bytes[i]) << 16) |
                              (left > 1 ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0) |
                              (left > 2 ? bytes[i + 2] : 0);
        out += DIGITS[(word >> 18) & 63];
        out += DIGITS[(word >> 12) & 63];
        out += left > 1 ? DIGITS[(word >> 6) & 63] : '=';
        out += left > 2 ? DIGITS[word & 63] : '=';
    }
    return out;
}

// The comma before every item of a list but the first.
void separate(std::string& out, std::size_t item) {
    if (item > 0) {
        out += ',';
    }
}

// The digits of base64 need no escaping in a JSON string, and they keep a long run of bytes far
// shorter than a list of numbers. The step gets more decimals than the start because an error in
// it grows with the points counted along the envelope.
std::string envelope_json(const Envelope& envelope) {
    return "{\"start\":" + number(envelope.start, 6) + ",\"step\":" + number(envelope.step, 9) +
           ",\"low\":\"" + base64(envelope.low) + "\",\"high\":\"" + base64(envelope.high) + "\"}";
}

// The speed along the tape from the lengths of each kind of period, and the
// level, each a mean over the blocks of one stretch of the recording.
std::string curves_json(const PageRecording& recording) {
    // One point per block, up to CURVE_POINTS. The minimum of 1 keeps the division below away from
    // zero and keeps points - 1 from wrapping round.
    const std::size_t points =
        std::min(CURVE_POINTS, std::max<std::size_t>(1, recording.blocks.size()));
    // A recording without a duration gets a step of 1, so that the division by step further down
    // stays defined.
    const double step = recording.duration > 0 ? recording.duration / points : 1;
    struct Sum {
        double value = 0;
        int count = 0;
        // Zero means that nothing was measured. It is left out of the count as well as the sum, so
        // it does not pull the mean down.
        void add(double v) {
            if (v > 0) {
                value += v;
                ++count;
            }
        }
    };
    std::vector<Sum> zero(points), one(points), sync(points), level(points);
    for (const PageBlock& block : recording.blocks) {
        if (block.entry.start < 0) {
            continue;
        }
        const double middle = (block.entry.start + block.entry.end) / 2;
        // A block counts in the stretch that holds its middle. With 10 blocks in 60 seconds the
        // step is 6, and a block from 18 to 22 has its middle at 20 and falls in stretch 3. The
        // lower bound is applied before the conversion, as a negative double has no defined
        // unsigned value; the upper one catches a middle at or past the end.
        const auto at =
            std::min(points - 1, static_cast<std::size_t>(std::max(0.0, middle / step)));
        const BlockResult& reading = block.reading;
        // Speed is the inverse of length, hence nominal over measured: periods 25 % longer than
        // nominal give 80. A length of 0 is tested first and passed on as "not measured".
        zero[at].add(reading.zero_length > 0 ? PERCENT * NOMINAL_ZERO / reading.zero_length : 0);
        one[at].add(reading.one_length > 0 ? PERCENT * NOMINAL_ONE / reading.one_length : 0);
        sync[at].add(reading.sync_length > 0 ? PERCENT * NOMINAL_SYNC / reading.sync_length : 0);
        level[at].add(PERCENT * reading.level);
    }
    const auto series = [&](const std::vector<Sum>& sums) {
        std::string out = "[";
        for (std::size_t i = 0; i < sums.size(); ++i) {
            separate(out, i);
            // A stretch without a measure gives null, which stays distinct from a true low value.
            out += sums[i].count > 0 ? number(sums[i].value / sums[i].count, 2) : "null";
        }
        return out + "]";
    };
    return "{\"step\":" + number(step, 6) + ",\"zero\":" + series(zero) +
           ",\"one\":" + series(one) + ",\"sync\":" + series(sync) + ",\"level\":" + series(level) +
           "}";
}

std::string subsample(double seconds, const PageExcerpt& excerpt) {
    return std::to_string(std::lround((seconds - excerpt.start) * excerpt.rate * SUBSAMPLES));
}

std::string excerpt_json(const PageExcerpt& excerpt) {
    std::string out = "{\"block\":" + std::to_string(excerpt.block) +
                      ",\"start\":" + number(excerpt.start, 6) +
                      ",\"rate\":" + number(excerpt.rate, 3) + ",\"samples\":\"" +
                      base64(excerpt.samples) + "\",\"crossings\":[";
    for (std::size_t i = 0; i < excerpt.crossings.size(); ++i) {
        separate(out, i);
        out += subsample(excerpt.crossings[i], excerpt);
    }
    // The periods make one flat list, three numbers for each: start, end and kind. Two periods
    // give six numbers, with no inner brackets.
    out += "],\"periods\":[";
    for (std::size_t i = 0; i < excerpt.periods.size(); ++i) {
        const PageReading& period = excerpt.periods[i];
        separate(out, i);
        out += subsample(period.start, excerpt) + "," + subsample(period.end, excerpt) + "," +
               std::to_string(static_cast<int>(period.kind));
    }
    return out + "]}";
}

// The enumerator's own value goes into the page, so reordering PageState changes what the script
// reads.
std::string state_index(PageState state) {
    return std::to_string(static_cast<int>(state));
}

// Any negative time becomes exactly -1, the mark for "none" in the block data.
std::string seconds_or_none(double seconds) {
    return seconds < 0 ? "-1" : number(seconds, 4);
}

// The data the script draws from, as JSON: nothing in it is text, so it
// cannot close its script element.
std::string data_json(const PageRecording& recording) {
    std::string out = "{\"duration\":" + number(recording.duration, 4) +
                      ",\"order\":" + (recording.tape_order ? "true" : "false") +
                      ",\"overview\":" + envelope_json(recording.overview) + ",\"blocks\":[";
    for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
        const PageBlock& block = recording.blocks[i];
        // The sign is tested before the conversion because page_seconds adds the leading frames:
        // with 1000 of them, a failure of -1 would turn into frame 999 and look like a real place.
        const double failure =
            block.reading.failure < 0 ? -1 : page_seconds(recording, block.reading.failure);
        separate(out, i);
        out += '[';
        // A block is an array read by position: start, end, state, take, failure, take it lies in.
        // Adding or moving a field here means changing the script with it.
        out += seconds_or_none(block.entry.start) + "," + seconds_or_none(block.entry.end) + "," +
               state_index(block.state) + "," + std::to_string(block.take) + "," +
               seconds_or_none(failure) + "," + std::to_string(block.place_take) + "]";
    }
    out += "],\"views\":[";
    for (std::size_t i = 0; i < recording.block_views.size(); ++i) {
        separate(out, i);
        out += envelope_json(recording.block_views[i]);
    }
    out += "],\"excerpts\":[";
    for (std::size_t i = 0; i < recording.excerpts.size(); ++i) {
        separate(out, i);
        out += excerpt_json(recording.excerpts[i]);
    }
    return out + "],\"curves\":" + curves_json(recording) + "}";
}

std::string length_cell(int length) {
    return length < 0 ? "?" : std::to_string(length);
}

// Tested here because format_time shows a negative time as 00:00.000, which would read as the
// start of the recording.
std::string time_cell(double seconds) {
    return seconds < 0 ? "" : format_time(seconds);
}

// A row of the table up to its block's number, the button that shows it.
std::string row_start(const PageBlock& block) {
    // The row is left open: the caller adds its other cells and closes it.
    return "<tr class=\"" + std::string(state_class(block.state)) +
           "\"><td><button type=\"button\" class=\"pick\">" + std::to_string(block.entry.number) +
           "</button></td>";
}

// A table's opening, up to its body.
std::string table_start(const std::string& classes, const std::string& caption,
                        std::initializer_list<const char*> columns) {
    // Classes, caption and columns go in as they are, so they must already be HTML; the callers
    // pass literals. The body and the table are left for the caller to close.
    std::string out =
        "<table class=\"" + classes + "\">\n<caption>" + caption + "</caption>\n<thead><tr>";
    for (const char* column : columns) {
        out += std::string("<th scope=\"col\">") + column + "</th>";
    }
    return out + "</tr></thead>\n<tbody>\n";
}

std::string table_html(const PageRecording& recording) {
    std::string out = table_start("blocks", "Les blocs, comme la console les donne",
                                  {"Bloc", "Début", "Fin", "Taille", "État"});
    for (const PageBlock& block : recording.blocks) {
        out += row_start(block) + "<td>" + time_cell(block.entry.start) + "</td><td>" +
               time_cell(block.entry.end) + "</td><td>" + length_cell(block.entry.length) +
               "</td><td>" + html_escaped(block.state_text) + "</td></tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}

// A merged tape's table: where each block lies is in one of the takes, and
// the takes that read it OK are given.
std::string merged_table_html(const PageRecording& recording) {
    std::string out =
        table_start("blocks merged", "Les blocs de la cassette, comme la console les donne",
                    {"Bloc", "Taille", "État", "Prises OK", "Où"});
    for (const PageBlock& block : recording.blocks) {
        out += row_start(block) + "<td>" + length_cell(block.entry.length) + "</td><td>" +
               html_escaped(block.state_text) + "</td><td>" +
               html_escaped(block.ok_takes.empty() ? "-" : block.ok_takes) + "</td><td>";
        // The button needs both a take and a place in it. It carries the start as plain seconds
        // for the script and shows it in the console's form: 65.25 in data-start reads 01:05.250
        // on the button.
        if (block.place_take > 0 && block.entry.start >= 0) {
            out += "<button type=\"button\" class=\"jump\" data-take=\"" +
                   std::to_string(block.place_take) + "\" data-start=\"" +
                   number(block.entry.start, 4) + "\">prise " + std::to_string(block.place_take) +
                   ", de " + format_time(block.entry.start) + " à " + format_time(block.entry.end) +
                   "</button>";
        }
        out += "</td></tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}

// A merged tape's blocks to record again, each in the take that came
// nearest to reading it.
std::string merged_again_html(const PageRecording& recording) {
    std::string out;
    for (const PageBlock& block : recording.blocks) {
        // Each block that is left gets its own line. Stretches are not joined as in ranges_html,
        // since neighbours on the tape may lie in different takes, where their times cannot be
        // compared.
        if (is_ok(block.state) || block.place_take <= 0 || block.entry.start < 0) {
            continue;
        }
        out += "<li><button type=\"button\" class=\"jump\" data-take=\"" +
               std::to_string(block.place_take) + "\" data-start=\"" +
               number(block.entry.start, 4) + "\">bloc " + std::to_string(block.entry.number) +
               " : de " + format_time(block.entry.start) + " à " + format_time(block.entry.end) +
               " dans la prise " + std::to_string(block.place_take) + "</button></li>\n";
    }
    if (out.empty()) {
        return "<p class=\"again-none\">Rien à réenregistrer : tous les blocs sont OK.</p>\n";
    }
    return "<ol class=\"again\">\n" + out + "</ol>\n";
}

// Recasts the page's blocks so that ranges_to_record_again can serve here as well. A block without
// a place is dropped, as its negative start would give a false stretch.
std::vector<BlockEntry> entries_of(const PageRecording& recording) {
    std::vector<BlockEntry> entries;
    for (const PageBlock& block : recording.blocks) {
        if (block.entry.start >= 0) {
            entries.push_back(block.entry);
            // The page's state replaces the decoder's. MissingBits serves for all the states that
            // are not OK, since the joining looks for Ok and EchoProbable and treats the rest
            // alike.
            entries.back().state = is_ok(block.state) ? BlockState::Ok : BlockState::MissingBits;
        }
    }
    return entries;
}

// Damaged blocks less than a second apart share one line: 10 to 12 and 12.5 to 14 give 10 to 14.
// Each block is compared with the last stretch alone, so the blocks must come in order of time.
std::string ranges_html(const PageRecording& recording) {
    const std::vector<TimeRange> ranges = ranges_to_record_again(entries_of(recording));
    if (ranges.empty()) {
        return "<p class=\"again-none\">Rien à réenregistrer : tous les blocs sont OK.</p>\n";
    }
    std::string out = "<ol class=\"again\">\n";
    for (const TimeRange& range : ranges) {
        out += "<li><button type=\"button\" class=\"range\" data-start=\"" +
               number(range.start, 4) + "\" data-end=\"" + number(range.end, 4) + "\">de " +
               format_time(range.start) + " à " + format_time(range.end) + "</button></li>\n";
    }
    return out + "</ol>\n";
}

// An error or a warning stands out from the other messages.
const char* message_class(const std::string& message) {
    // A search limited to position 0 tests how the message begins. The class comes back with a
    // leading space because it is added straight after "message".
    if (message.rfind("Erreur", 0) == 0) {
        return " error";
    }
    return message.rfind("Attention", 0) == 0 ? " warning" : "";
}

// "Blocs OK : 8, blocs endommagés : 1", and the missing ones of a merge.
std::string summary_html(const PageRecording& recording) {
    // Takes a test on a block and gives the number that pass it, as text. Eight Ok blocks, one
    // FromTake and two Conflict count as 9 OK and 2 damaged.
    const auto count = [&](auto is) {
        return std::to_string(std::count_if(recording.blocks.begin(), recording.blocks.end(),
                                            [&](const PageBlock& block) { return is(block); }));
    };
    std::string out =
        "<p class=\"summary\">Blocs OK : " +
        count([](const PageBlock& b) { return is_ok(b.state); }) + ", blocs endommagés : " +
        count([](const PageBlock& b) { return !is_ok(b.state) && b.state != PageState::Missing; });
    if (recording.tape_order) {
        out += ", blocs manquants : " +
               count([](const PageBlock& b) { return b.state == PageState::Missing; });
    }
    return out + "</p>\n";
}

// The name is returned unescaped; both the section's heading and the link to it escape the result.
std::string section_heading(const PageRecording& recording) {
    if (recording.tape_order) {
        return "Cassette fusionnée : " + recording.name;
    }
    if (recording.take > 0) {
        return "Prise " + std::to_string(recording.take) + " : " + recording.name;
    }
    return recording.name;
}

// The merged tape: its blocks in their order, the ones to record again, and
// its table, each block leading to the take it lies in.
std::string merged_section_body(const PageRecording& recording) {
    // The timeline and its legend are written empty, for the script to fill. The JSON goes in
    // unescaped because a browser does not decode entities inside a script element: an escaped
    // quote would break the parsing.
    return "<h3>La cassette</h3>\n<figure class=\"timeline-box\"><div class=\"timeline\" "
           "tabindex=\"0\" role=\"slider\" aria-label=\"Blocs de la cassette dans leur ordre : "
           "flèches pour passer d'un bloc à l'autre, Page précédente et Page suivante pour les "
           "blocs qui ne sont pas OK\"></div><figcaption class=\"legend\"></figcaption>"
           "</figure>\n<h3>À réenregistrer</h3>\n" +
           merged_again_html(recording) + "<h3>Le tableau</h3>\n" + merged_table_html(recording) +
           "<script type=\"application/json\" class=\"page-data\">" + data_json(recording) +
           "</script>\n";
}

std::string section_html(const PageRecording& recording, std::size_t index) {
    // Counted from 1; html_report builds its links with the same rule, so the two must change
    // together.
    const std::string id = "enregistrement-" + std::to_string(index + 1);
    std::string out = "<section class=\"recording" +
                      std::string(recording.tape_order ? " merged" : "") + "\" id=\"" + id + "\"";
    // The jump buttons of a merged tape name a take by this same number in their own data-take.
    if (recording.take > 0) {
        out += " data-take=\"" + std::to_string(recording.take) + "\"";
    }
    out += ">\n<h2>" + html_escaped(section_heading(recording)) + "</h2>\n";
    if (!recording.format_line.empty()) {
        out += "<p class=\"format\">" + html_escaped(recording.format_line) + "</p>\n";
    }
    if (!recording.blocks.empty()) {
        out += summary_html(recording);
    }
    for (const std::string& message : recording.messages) {
        out += "<p class=\"message" + std::string(message_class(message)) + "\">" +
               html_escaped(message) + "</p>\n";
    }
    // Without blocks there is nothing to draw: the section ends after its messages and has no data
    // element.
    if (recording.blocks.empty()) {
        return out + "</section>\n";
    }
    if (recording.tape_order) {
        return out + merged_section_body(recording) + "</section>\n";
    }
    out += "<h3>La bande</h3>\n<figure class=\"timeline-box\"><div class=\"timeline\" "
           "tabindex=\"0\" role=\"slider\" aria-label=\"Blocs de l'enregistrement : flèches "
           "pour passer d'un bloc à l'autre, Page précédente et Page suivante pour les blocs "
           "endommagés\"></div><figcaption class=\"legend\"></figcaption></figure>\n";
    out += "<h3>À réenregistrer</h3>\n" + ranges_html(recording);
    out += "<h3>Vitesse et niveau de la bande</h3>\n<figure class=\"curves-box\"><div "
           "class=\"curves\"></div><figcaption>La vitesse d'après la longueur des bits 0, "
           "des bits 1 et des synchros (100 % : la vitesse nominale), et le niveau du signal "
           "(100 % : la pleine échelle).</figcaption></figure>\n";
    out += "<h3>Extrait du signal</h3>\n<div class=\"excerpt-box\"><p class=\"excerpt-title\" "
           "aria-live=\"polite\"></p><div class=\"excerpt-tools\" role=\"toolbar\" "
           "aria-label=\"Zoom de l'extrait\"><button type=\"button\" data-do=\"in\">Zoom "
           "+</button><button type=\"button\" data-do=\"out\">Zoom −</button><button "
           "type=\"button\" data-do=\"left\">◀ Reculer</button><button type=\"button\" "
           "data-do=\"right\">Avancer ▶</button><button type=\"button\" data-do=\"block\">Tout "
           "le bloc</button><button type=\"button\" data-do=\"failure\">L'échec</button></div>"
           "<div class=\"excerpt\" tabindex=\"0\" aria-label=\"Extrait : + et − pour zoomer, "
           "flèches pour se déplacer, 0 pour tout le bloc, E pour l'échec\"></div><p "
           "class=\"excerpt-legend\"></p></div>\n";
    // Says how many blocks lack a full excerpt, so that a reduced view is not mistaken for the
    // signal's full detail.
    if (recording.excerpts_left_out > 0) {
        out += "<p class=\"note\">Extraits à pleine résolution pour les " +
               std::to_string(recording.excerpts.size()) + " premiers blocs endommagés ; " +
               std::to_string(recording.excerpts_left_out) +
               " autres n'ont qu'une vue réduite.</p>\n";
    }
    out += "<h3>Blocs endommagés</h3>\n<ul class=\"damaged-list\"></ul>\n";
    out += "<h3>Le tableau</h3>\n" + table_html(recording);
    out += "<script type=\"application/json\" class=\"page-data\">" + data_json(recording) +
           "</script>\n";
    return out + "</section>\n";
}

} // namespace

// The same conversion as in entry_of, so that a failure falls in line with its block's start and
// end. Position 4000 after 8000 leading frames at a rate of 8000 is 12000 / 8000, or 1.5 seconds.
// A rate of 0 counts as 1, to avoid dividing by zero.
double page_seconds(const PageRecording& recording, double position) {
    const double rate = recording.sample_rate == 0 ? 1.0 : recording.sample_rate;
    return (position + static_cast<double>(recording.leading_frames)) / rate;
}

// Knows two outcomes, Ok and Damaged: an echo or an unconfirmed block is Damaged here, and
// state_text keeps the exact reason.
PageBlock page_block(const BlockEntry& entry, const BlockResult& block) {
    PageBlock page;
    page.entry = entry;
    page.state = block.state == BlockState::Ok ? PageState::Ok : PageState::Damaged;
    page.state_text = state_text(block.state);
    page.reading = block;
    // The page shows measures and never the block's data, so the copy does not carry the bytes
    // along.
    page.reading.bytes = {};
    return page;
}

bool is_page_report(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A separator after the last dot means that the dot belongs to a folder: "out.html/report" has
    // no extension. Both kinds of slash are looked for on every system.
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) {
        return false;
    }
    const std::string extension = path.substr(dot);
    return equal_ignoring_ascii_case(extension, ".html") ||
           equal_ignoring_ascii_case(extension, ".htm");
}

std::string html_report(const std::vector<PageRecording>& recordings) {
    std::string title = "Sauvetage de cassettes Hector";
    // A single recording names the page; with several, the title stays general and the list of
    // links gives the names.
    if (recordings.size() == 1) {
        title += " : " + recordings[0].name;
    }
    // The style sheet goes in as it is, so it must not contain the closing tag of its element; the
    // same holds for the script at the end.
    std::string out = "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>" +
                      html_escaped(title) + "</title>\n<style>\n" + REPORT_PAGE_CSS +
                      "</style>\n</head>\n" +
                      "<body>\n<header>\n<h1>Sauvetage de cassettes Hector</h1>\n" +
                      "<p>Rapport de magnetrix --rescue : chaque bloc de chaque enregistrement, où "
                      "se trouvent les blocs endommagés et ce que le signal y montre.</p>\n";
    if (recordings.size() > 1) {
        out += "<nav><ul>\n";
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            out += "<li><a href=\"#enregistrement-" + std::to_string(i + 1) + "\">" +
                   html_escaped(section_heading(recordings[i])) + "</a></li>\n";
        }
        out += "</ul></nav>\n";
    }
    out += "</header>\n<main>\n";
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        out += section_html(recordings[i], i);
    }
    // The script comes after the sections, so their elements and data are already in the document
    // when it runs.
    out += "</main>\n<script>\n";
    out += REPORT_PAGE_JS;
    return out + "</script>\n</body>\n</html>\n";
}

} // namespace rescue
