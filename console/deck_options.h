#pragma once

// The options of magnetrix's two runs with the sound card, --record and
// --play, and --list-devices: their rows in the option table and the checks
// made once the whole command line is read.

#include <string>
#include <vector>

namespace console {

struct DeckOptions {
    bool record = false;
    std::string record_path;
    bool play = false;
    std::string play_path;
    bool list_devices = false;
    bool device_given = false;
    std::string device;
    // As typed; checked and read by with_deck.
    std::string rate_text;
    std::string channels_text;
    std::string silence_text;
    unsigned rate = 44100;
    int channels = 1;
    int stop_after_silence = 5;
};

struct MagnetrixOptions;
struct OptionRow;

// The rows of --record, --play, --device, --list-devices, --rate,
// --channels and --stop-after-silence.
std::vector<OptionRow> deck_option_rows();

// Checks the deck's options against each other and the rest of the command
// line and sets the action they ask for; a usage error when they do not go
// together. Options without a deck option pass unchanged.
MagnetrixOptions with_deck(MagnetrixOptions options);

} // namespace console
