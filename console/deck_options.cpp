/*
 * Collects the sound-card options as typed, then checks them together and turns them into one
 * action with its settings. The rows only store text and flags in options.deck while the command
 * line is being read, so the options may come in any order. with_deck has to run after that: it
 * refuses bad combinations first, then converts the number texts, and sets the action last. The
 * first check that fails ends the run of checks with its own message.
 */
#include "console/deck_options.h"

#include <cerrno>
#include <cstdlib>

#include "common/shown_name.h"
#include "console/options.h"

namespace console {

using common::shown_name;

namespace {

// Both ends of each range are accepted. The error texts in with_deck spell these limits out as
// literals, so a change here needs the same change there.
constexpr long LOWEST_RATE = 11025;
constexpr long HIGHEST_RATE = 192000;
constexpr long LONGEST_SILENCE = 3600;

// The line names what the user typed: its control characters are escaped.
MagnetrixOptions usage_error(const std::string& line) {
    // Starts from fresh options, so nothing read so far from the command line survives next to the
    // error.
    MagnetrixOptions options;
    options.action = MagnetrixAction::UsageError;
    options.error = shown_name("magnetrix : " + line);
    return options;
}

// A whole decimal number from `lowest` to `highest`.
bool read_number(const std::string& text, long lowest, long highest, long& value) {
    // Digits only, so a sign, a space or a decimal point is refused. The limit of nine characters
    // keeps the value at 999999999 or less, which fits even a 32-bit long; leading zeros count
    // towards it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= lowest && value <= highest;
}

// The lambda copies the two member pointers, so the row stays valid after this call. An option
// given twice keeps its last value. `given` is null where an empty text can simply stand for an
// absent option.
OptionRow value_row(const char* name, std::string DeckOptions::*field, bool DeckOptions::*given) {
    return {name, true, [field, given](MagnetrixOptions& options, const std::string& value) {
                options.deck.*field = value;
                if (given != nullptr) {
                    options.deck.*given = true;
                }
                return false;
            }};
}

// --device counts by its flag, not its text, so that an empty device name still reaches the check
// for a missing value.
bool any_deck_option(const DeckOptions& deck) {
    return deck.record || deck.play || deck.list_devices || deck.device_given ||
           !deck.rate_text.empty() || !deck.channels_text.empty() || !deck.silence_text.empty();
}

} // namespace

std::vector<OptionRow> deck_option_rows() {
    return {
        value_row("--record", &DeckOptions::record_path, &DeckOptions::record),
        value_row("--play", &DeckOptions::play_path, &DeckOptions::play),
        value_row("--device", &DeckOptions::device, &DeckOptions::device_given),
        value_row("--rate", &DeckOptions::rate_text, nullptr),
        value_row("--channels", &DeckOptions::channels_text, nullptr),
        value_row("--stop-after-silence", &DeckOptions::silence_text, nullptr),
        {"--list-devices", false,
         [](MagnetrixOptions& options, const std::string&) {
             options.deck.list_devices = true;
             return false;
         }},
    };
}

MagnetrixOptions with_deck(MagnetrixOptions options) {
    DeckOptions& deck = options.deck;
    if (options.action == MagnetrixAction::UsageError ||
        options.action == MagnetrixAction::ShowHelp ||
        options.action == MagnetrixAction::ShowVersion || !any_deck_option(deck)) {
        return options;
    }
    // The flags add up as 0 or 1: --record with --rescue gives 2 and is refused. Past this point
    // at most one of them is set, which the choices between record and play below rely on.
    if (deck.record + deck.play + deck.list_devices + options.rescue > 1) {
        return usage_error("--record, --play, --list-devices et --rescue ne vont pas ensemble");
    }
    if (options.merge) {
        return usage_error("--merge ne va qu'avec --rescue");
    }
    if ((deck.record && deck.record_path.empty()) || (deck.play && deck.play_path.empty())) {
        return usage_error(std::string("nom de fichier manquant pour ") +
                           (deck.record ? "--record" : "--play"));
    }
    if (!options.files.empty() && (deck.record || deck.play || deck.list_devices)) {
        return usage_error("un seul fichier, celui de --record ou de --play : " +
                           options.files.front() + " en trop");
    }
    if (!deck.record &&
        (!deck.rate_text.empty() || !deck.channels_text.empty() || !deck.silence_text.empty())) {
        return usage_error("--rate, --channels et --stop-after-silence ne vont qu'avec --record");
    }
    if (options.no_check && (deck.record || deck.play || deck.list_devices)) {
        return usage_error("--no-check ne va qu'avec des enregistrements nommes");
    }
    if (!deck.record && (options.keep_damaged || options.report || options.open)) {
        return usage_error(std::string(rescue_option_named(options)) +
                           " ne va qu'avec --rescue ou --record");
    }
    if (deck.record && options.report && options.report_path.empty()) {
        return usage_error("valeur manquante pour --report");
    }
    if (deck.device_given && !deck.record && !deck.play) {
        return usage_error("--device ne va qu'avec --record ou --play");
    }
    if (deck.device_given && deck.device.empty()) {
        return usage_error("valeur manquante pour --device");
    }
    // Shared by the three conversions. read_number may change it even when it fails, so it is used
    // only after a success. An option that was not typed keeps the default from DeckOptions:
    // --stop-after-silence 0 stores 0, while leaving it out keeps 5.
    long value = 0;
    if (!deck.rate_text.empty()) {
        if (!read_number(deck.rate_text, LOWEST_RATE, HIGHEST_RATE, value)) {
            return usage_error("--rate attend une frequence de 11025 a 192000 Hz : " +
                               deck.rate_text);
        }
        deck.rate = static_cast<unsigned>(value);
    }
    if (!deck.channels_text.empty()) {
        if (!read_number(deck.channels_text, 1, 2, value)) {
            return usage_error("--channels attend 1 ou 2 : " + deck.channels_text);
        }
        deck.channels = static_cast<int>(value);
    }
    if (!deck.silence_text.empty()) {
        if (!read_number(deck.silence_text, 0, LONGEST_SILENCE, value)) {
            return usage_error("--stop-after-silence attend un nombre de secondes de 0 a 3600 : " +
                               deck.silence_text);
        }
        deck.stop_after_silence = static_cast<int>(value);
    }
    // With neither record nor play, only --list-devices can be left: the checks above have already
    // refused a lone --device, --rate, --channels or --stop-after-silence.
    options.action = deck.record ? MagnetrixAction::Record
                     : deck.play ? MagnetrixAction::Play
                                 : MagnetrixAction::ListDevices;
    return options;
}

} // namespace console
