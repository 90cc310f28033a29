/*
 * Turns a name into text that is harmless to print, in one pass from left to right. shown_name
 * sorts each position into plain ASCII, a valid UTF-8 sequence or a stray byte; sequence_at makes
 * the last distinction and escape_byte writes whatever may not appear raw. No state is kept
 * between calls.
 */
#include "common/shown_name.h"

#include <cstddef>

namespace common {

namespace {

constexpr unsigned char DELETE_CHAR = 0x7F;
constexpr char32_t LAST_C1 = 0x9F;

void escape_byte(std::string& shown, unsigned char byte) {
    switch (byte) {
    case '\a':
        shown += "\\a";
        return;
    case '\b':
        shown += "\\b";
        return;
    case '\t':
        shown += "\\t";
        return;
    case '\n':
        shown += "\\n";
        return;
    case '\v':
        shown += "\\v";
        return;
    case '\f':
        shown += "\\f";
        return;
    case '\r':
        shown += "\\r";
        return;
    default:
        break;
    }
    // Two, three and three bits from the top make the digits, so the first is at most 3: 0x1B
    // gives \033 and 0xFF gives \377.
    shown += '\\';
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
}

// The length of the well-formed UTF-8 sequence at `at` (2 to 4 bytes) and
// its code point, or 0 when the bytes there form none: a stray or missing
// continuation byte, an overlong form, a surrogate, or past U+10FFFF.
std::size_t sequence_at(const std::string& text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    // `at` is below the size, so the subtraction cannot wrap.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3Fu);
    }
    // The lead byte alone does not exclude these: E0 80 80 decodes to 0, below 0x800; ED A0 80 to
    // the surrogate 0xD800; F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string shown_name(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == DELETE_CHAR) {
                escape_byte(shown, byte);
            } else {
                shown += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = sequence_at(name, at, code);
        if (length == 0) {
            // Only this byte is consumed, so decoding resumes at the next one: a Latin-1 E9 before
            // "t" gives \351t, and the "t" survives.
            escape_byte(shown, byte);
            ++at;
            continue;
        }
        // sequence_at never yields a code below 0x80, so the upper bound is enough to pick out C1.
        // U+009B, stored as C2 9B, is shown as \302\233.
        if (code <= LAST_C1) {
            for (std::size_t i = 0; i < length; ++i) {
                escape_byte(shown, static_cast<unsigned char>(name[at + i]));
            }
        } else {
            shown.append(name, at, length);
        }
        at += length;
    }
    return shown;
}

} // namespace common
