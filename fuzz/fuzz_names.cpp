// Any bytes as the names and command lines that users and folders give the
// programs. The first byte chooses the check:
//   0  a name shown in a console or log line (shown_name): no control byte
//      and no C1 control is left, the text is UTF-8, a name that needs no
//      escape is shown as it is, and one without backslashes is read back
//      whole by undoing the escapes;
//   1  a typed or pasted path (typed_path), in a folder of a few files: the
//      path as typed, or the same without the blanks and quotes around it,
//      and the latter only when the former names nothing and it does;
//   2  magnetrix's command line, the arguments split at zero bytes: no
//      report is ever named by a value that looks like an option, and no
//      message holds a raw control character;
//   3  magnetrix's K7 name of a recording (k7_name_cut_at_first_dot), against
//      a plain reading of the rule: the name up to its first point, looked
//      for from its second character on.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/shown_name.h"
#include "console/decoding.h"
#include "console/options.h"
#include "fuzz/fuzz_scratch.h"

using namespace common;
using namespace console;

namespace {

// Control bytes, and the two-byte UTF-8 forms of U+0080 to U+009F.
FUZZ_UNTRACED bool holds_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// UTF-8 as RFC 3629 has it: shortest forms, no surrogates, up to U+10FFFF.
FUZZ_UNTRACED bool well_formed(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = c;
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF) {
                length = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                length = 3;
            } else if (c >= 0xF0 && c <= 0xF4) {
                length = 4;
            } else {
                return false;
            }
            if (i + length > text.size()) {
                return false;
            }
            code = c & (0x7Fu >> length);
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    return false;
                }
                code = code << 6 | (next & 0x3Fu);
            }
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The escapes undone: \a \b \t \n \v \f \r and \ooo give their byte back.
FUZZ_UNTRACED std::string unescaped(const std::string& shown) {
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\' || i + 1 == shown.size()) {
            name += shown[i];
            continue;
        }
        const std::string letters = "abtnvfr";
        const std::string bytes = "\a\b\t\n\v\f\r";
        const std::size_t letter = letters.find(shown[i + 1]);
        if (letter != std::string::npos) {
            name += bytes[letter];
            ++i;
        } else if (i + 3 < shown.size()) {
            name += static_cast<char>((shown[i + 1] - '0') * 64 + (shown[i + 2] - '0') * 8 +
                                      (shown[i + 3] - '0'));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

void check_shown(const std::string& name) {
    const std::string shown = shown_name(name);
    if (holds_control(shown)) {
        fuzz::fail("a shown name holds a control character");
    }
    if (!well_formed(shown)) {
        fuzz::fail("a shown name is not UTF-8");
    }
    if (well_formed(name) && !holds_control(name) && shown != name) {
        fuzz::fail("a name that needs no escape is shown otherwise");
    }
    if (name.find('\\') == std::string::npos && unescaped(shown) != name) {
        fuzz::fail("a shown name does not read back as the name");
    }
}

// Files the typed paths may name, in the scratch folder.
const char* const FILES[] = {"bande.wav", " bande.wav", "\"x\""};

bool prepare_folder() {
    if (chdir(fuzz::scratch_folder().c_str()) != 0) {
        return false;
    }
    for (const char* name : FILES) {
        fuzz::write_bytes(name, reinterpret_cast<const std::uint8_t*>("x"), 1);
    }
    return true;
}

FUZZ_UNTRACED bool names_something(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

FUZZ_UNTRACED std::string trimmed(const std::string& path) {
    const std::string around = " \t\r\n\"";
    const std::size_t first = path.find_first_not_of(around);
    if (first == std::string::npos) {
        return path;
    }
    return path.substr(first, path.find_last_not_of(around) - first + 1);
}

void check_typed(const std::string& path) {
    // A path holding a zero byte names nothing anyone could type.
    if (path.find('\0') != std::string::npos) {
        return;
    }
    const std::string taken = typed_path(path);
    if (taken == path) {
        if (!names_something(path) && trimmed(path) != path && names_something(trimmed(path))) {
            fuzz::fail("a pasted path that names a file without its quotes was not taken so");
        }
        return;
    }
    if (taken != trimmed(path) || names_something(path) || !names_something(taken)) {
        fuzz::fail("a typed path was changed other than by its blanks and quotes");
    }
}

FUZZ_UNTRACED bool looks_like_option(const std::string& value) {
    return value.size() > 1 && value[0] == '-';
}

void check_command_line(const std::string& text) {
    std::vector<std::string> arguments;
    std::string argument;
    for (char c : text) {
        if (c == '\0') {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += c;
        }
    }
    arguments.push_back(argument);
    const MagnetrixOptions options = parse_options(arguments);
    if (options.action == MagnetrixAction::Rescue && looks_like_option(options.report_path)) {
        fuzz::fail("a report is named by a value that looks like an option");
    }
    if (options.action == MagnetrixAction::UsageError && holds_control(options.error)) {
        fuzz::fail("a command-line message holds a raw control character");
    }
}

void check_k7_name(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return; // the folder part has its own rule
    }
    const std::size_t dot = name.size() > 1 ? name.find('.', 1) : std::string::npos;
    const std::string expected = name.substr(0, dot) + ".k7";
    if (k7_name_cut_at_first_dot(name) != expected) {
        fuzz::fail("the K7 name differs from the first-point rule");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = prepare_folder();
    if (!ready) {
        fuzz::fail("scratch folder not usable");
    }
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        check_shown(text);
        break;
    case 1:
        check_typed(text);
        break;
    case 2:
        check_command_line(text);
        break;
    default:
        check_k7_name(text);
        break;
    }
    return 0;
}
