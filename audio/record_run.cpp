/*
 * Records from a sound input into a WAV file and decodes the same samples as they come, then
 * writes the reports and works out the exit status. The run opens the device, prepares one decoder
 * per channel, creates the file, then loops over short chunks: each is appended to the file,
 * measured for level, decoded and only then counted as recorded. One Recording object carries the
 * counters, the decoders and the report data through these steps. With two channels, decided
 * blocks are held back until one channel is chosen; from then on only that one is decoded. After
 * the loop the decoders must be finished and their last blocks collected before the run's summary
 * is made.
 */
#include "audio/record_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "audio/live_line.h"
#include "audio/recording_file.h"
#include "audio/stop_keys.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "common/shown_name.h"
#include "common/wav_layout.h"
#include "rescue/report_html.h"
#include "rescue/rescue_decoder.h"
#include "synth/wav_writer.h"

using rescue::BlockResult;
using rescue::BlockState;
using rescue::csv_heading;
using rescue::finish_recording_run;
using rescue::finish_rescue;
using rescue::format_text;
using rescue::format_time;
using rescue::PageRecording;
using rescue::RecordingFormat;
using rescue::RecordingRun;
using rescue::RecordingStatus;
using rescue::RESCUE_ALL_OK;
using rescue::RESCUE_FAILED;
using rescue::rescue_page_path;
using rescue::rescue_samples_added;
using rescue::rescue_window_for16;
using rescue::RescueDecoder;
using rescue::RescueReading;
using rescue::start_recording_run;
using rescue::start_rescue;
using rescue::take_block;
using rescue::write_rescue_reports;

namespace audio {

using common::BatchOutputs;
using common::CommitResult;
using common::K7_EXTENSION;
using common::output_name;
using common::OutputNaming;
using common::path_exists;
using common::SampleCoding;
using common::shown_name;
using common::WAV_SAMPLES_OFFSET;
using synth::WAV_HEADER_SIZE;

namespace {

// The rate is divided by this to size a read: at 44,100 Hz, 44100 / 20 = 2205 frames. Stop keys,
// the live line and the end by silence are looked at between reads, so a larger chunk makes all of
// them slower to react.
constexpr int CHUNKS_PER_SECOND = 20; // 50 ms read at a time
constexpr double FULL_SCALE = 32768.0;
// A sample at the ends of the scale: the input clipped the signal.
constexpr int CLIP_LEVEL = 32767;
// Under this peak the signal is too faint: the hiss of the deck and the
// sound card weighs too much against it. Aim for peaks of -12 to -3 dB.
constexpr double FAINT_DECIBELS = -30;
// Under this peak nothing is played: silence, for the live line and for
// --stop-after-silence.
constexpr double SILENCE_DECIBELS = -40;
// Under this the live line shows no level at all.
constexpr double FLOOR_DECIBELS = -60;
constexpr int BAR_WIDTH = 20;
constexpr std::chrono::milliseconds SHOW_EVERY{200};
// The lengths in the WAV header are brought up to date this often, so a program killed while
// recording leaves a header about one second behind the data, not one that announces an empty
// file.
constexpr std::chrono::seconds PATCH_EVERY{1};
// Overruns one after the other, nothing read between them: the device is
// not coming back.
constexpr int OVERRUNS_OF_A_LOST_DEVICE = 50;

// Relative to full scale: a peak of 16384 gives 20 * log10(0.5), about -6.0 dB. Zero has no
// logarithm and gives minus infinity, which must not reach lround or the printed text; callers
// compare the peak with FLOOR_PEAK first.
double decibels(int peak) {
    return peak <= 0 ? -std::numeric_limits<double>::infinity()
                     : 20 * std::log10(peak / FULL_SCALE);
}

// The way back from a ratio to a sample value, rounded to the nearest integer.
int level_of(double ratio_of_full_scale) {
    return static_cast<int>(std::lround(ratio_of_full_scale * FULL_SCALE));
}

// The thresholds as sample values, so that chunks are compared as integers with no logarithm: -30
// dB is 0.0316 of 32768, so 1036; -40 dB gives 328 and -60 dB gives 33.
const int FAINT_PEAK = level_of(std::pow(10.0, FAINT_DECIBELS / 20));
const int SILENCE_PEAK = level_of(std::pow(10.0, SILENCE_DECIBELS / 20));
const int FLOOR_PEAK = level_of(std::pow(10.0, FLOOR_DECIBELS / 20));

std::string channels_text(int channels) {
    return std::to_string(channels) + (channels > 1 ? " voies" : " voie");
}

std::string format_text(const AudioFormat& format) {
    return std::to_string(format.rate) + " Hz, 16 bits, " + channels_text(format.channels);
}

std::string shown_device(const std::string& device) {
    return device.empty() ? "le peripherique par defaut" : device;
}

// What stopped the recording.
enum class Stop { Enter, Interrupt, Silence, Gone, WriteFailed, Full };

// One channel's decoding, while the channel that carries the tape is not
// known yet, and the one kept after.
struct ChannelDecoding {
    RescueDecoder decoder;
    std::vector<BlockResult> held; // blocks decided before the choice
    // Counted only while no channel is chosen, as the score that settles the choice.
    int ok_blocks = 0;
};

// Must stay where it is once start() has run: run.page may point at its own page member, and
// options points at the caller's object, which has to outlive it. Copying or moving it would leave
// the page pointer aimed at the old object.
struct Recording {
    const RecordOptions* options = nullptr;
    LiveLine line;
    RecordingFile file;
    RecordingRun run;
    RescueReading reading;
    BatchOutputs written;
    std::string csv;
    PageRecording page; // with a page asked for: its section
    std::vector<ChannelDecoding> channels;
    int chosen = -1;          // the channel decoded, -1 until it is known
    std::int64_t frames = 0;  // frames recorded
    std::int64_t skipped = 0; // of the first ones, not decoded (see start)
    // Blocks of the chosen channel only; those still held are not in it, so the live line can show
    // 0 while blocks wait for the choice.
    int blocks = 0;
    int damaged = 0;
    double last_block_end = 0; // recording position of the end of the last block
    // Length of the quiet stretch that reaches up to the latest chunk; one chunk at or above
    // SILENCE_PEAK sets it back to 0.
    std::int64_t silent_frames = 0;
    int peak = 0;             // since the live line was last shown
    int highest = 0;          // over the whole recording
    std::int64_t clipped = 0; // samples at the ends of the scale
    int overruns = 0;
    int overruns_in_a_row = 0;
};

double seconds_of(const Recording& recording, double frames) {
    return frames / recording.options->format.rate;
}

// The single way a block enters the counts and the run's output. It is called only for the chosen
// channel, either as blocks are decided or when held ones are replayed; a block passed twice would
// be counted twice.
void take(Recording& recording, const BlockResult& block) {
    ++recording.blocks;
    if (block.state != BlockState::Ok) {
        ++recording.damaged;
    }
    print_lasting(recording.line, take_block(recording.run, recording.reading, block));
}

// The channel that carries the tape: the first to give an OK block, the
// one with more of them when they come in the same chunk, and the last on
// a tie, as --rescue chooses (both channels of a Hector recording carry
// it). At the end of a recording with no OK block, the one with the most
// blocks.
void choose_channel(Recording& recording, bool at_end) {
    // The choice is final: reading.channel and the blocks already handed on depend on it, and the
    // other decoders get no more samples.
    if (recording.chosen >= 0) {
        return;
    }
    int best = -1;
    // Going from the last channel down, with a strict comparison below, lets the last one win a
    // tie: with one OK block on each of two channels, channel 1 is kept.
    for (int c = static_cast<int>(recording.channels.size()) - 1; c >= 0; --c) {
        const ChannelDecoding& channel = recording.channels[static_cast<std::size_t>(c)];
        // At the end, OK blocks weigh a million each so that the number of held blocks only
        // separates channels with equal OK counts: 1 OK among 2 held gives 1000002 and beats 0 OK
        // among 9 held, which gives 9. During the recording only OK blocks count.
        const auto score = [&](const ChannelDecoding& d) {
            return at_end ? d.ok_blocks * 1000000 + static_cast<int>(d.held.size()) : d.ok_blocks;
        };
        // At the end a channel qualifies even with no block at all, so a channel is always settled
        // by then; before that, one without an OK block is passed over and the wait goes on.
        if ((at_end || channel.ok_blocks > 0) &&
            (best < 0 ||
             score(channel) > score(recording.channels[static_cast<std::size_t>(best)]))) {
            best = c;
        }
    }
    if (best < 0) {
        return;
    }
    recording.chosen = best;
    recording.reading.channel = best;
    // Replays in their original order the blocks decided before the choice, so the counts and the
    // output are as if this channel had been known from the start. What the other channel held is
    // never handed on.
    for (const BlockResult& block : recording.channels[static_cast<std::size_t>(best)].held) {
        take(recording, block);
    }
    recording.channels[static_cast<std::size_t>(best)].held.clear();
}

// Hands on what the decoders decided.
void collect_blocks(Recording& recording, bool at_end) {
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
        ChannelDecoding& channel = recording.channels[c];
        for (const BlockResult& block : channel.decoder.blocks) {
            // Taken from all the channels, chosen or not, so that the silence rule also works
            // while the blocks are still being held.
            recording.last_block_end = std::max(recording.last_block_end, block.end);
            if (recording.chosen == static_cast<int>(c)) {
                take(recording, block);
            } else if (recording.chosen < 0) {
                channel.held.push_back(block);
                channel.ok_blocks += block.state == BlockState::Ok;
            }
        }
        // The decoder's list is emptied once read; otherwise the next chunk would hand on the same
        // blocks again.
        channel.decoder.blocks.clear();
    }
    // After the loop over the channels, so that OK blocks found in the same chunk on both are all
    // counted before one is preferred.
    choose_channel(recording, at_end);
}

// Expects recording.frames to be still the count before this chunk: the skip is worked out from
// it. With 2 frames to skip and none recorded, a chunk of 2205 gives the decoder 2203 samples; the
// next chunks are passed whole.
void decode(Recording& recording, const std::int16_t* frames, std::size_t count) {
    // The first frames that --rescue would skip in OUT.wav are skipped here
    // too, so that both read the same samples and give the same table.
    std::size_t skip = 0;
    if (recording.frames < recording.skipped) {
        skip = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(count), recording.skipped - recording.frames));
    }
    const auto width = recording.channels.size();
    for (std::size_t c = 0; c < width; ++c) {
        if (recording.chosen >= 0 && recording.chosen != static_cast<int>(c)) {
            continue;
        }
        RescueDecoder& decoder = recording.channels[c].decoder;
        std::int16_t* window = rescue_window_for16(decoder, count - skip);
        for (std::size_t i = skip; i < count; ++i) {
            // Picks one channel out of interleaved frames: with two channels, frame 3 of channel 1
            // is at index 3 * 2 + 1 = 7. The decoder's own window is filled directly and then
            // declared with the same count, which must match the one it was asked for.
            window[i - skip] = frames[i * width + c];
        }
        rescue_samples_added(decoder, count - skip);
    }
    collect_blocks(recording, false);
}

// The peak and the clipped samples of a chunk; the silence that ends a
// recording counts from there.
void measure(Recording& recording, const std::int16_t* samples, std::size_t count) {
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Widened to int before abs, because -32768 has no positive counterpart in 16 bits; it
        // becomes 32768 and counts as clipped, like 32767 and -32767.
        const int level = std::abs(static_cast<int>(samples[i]));
        peak = std::max(peak, level);
        recording.clipped += level >= CLIP_LEVEL;
    }
    recording.peak = std::max(recording.peak, peak);
    recording.highest = std::max(recording.highest, peak);
    // The count given is in samples over all channels, while silence is measured in frames: 4410
    // stereo samples are 2205 frames. A chunk is silent only if no channel reaches the threshold.
    const std::size_t frames = count / recording.channels.size();
    recording.silent_frames =
        peak < SILENCE_PEAK ? recording.silent_frames + static_cast<std::int64_t>(frames) : 0;
}

// A silence of the length asked for, after at least one block and since
// the last one's end.
bool silence_ends(const Recording& recording) {
    const int seconds = recording.options->stop_after_silence;
    if (seconds <= 0) {
        return false;
    }
    // Held blocks count as blocks read. Without them, a tape with only damaged blocks on two
    // channels would never start the silence rule, since no channel is chosen until an OK block
    // comes.
    int held = 0;
    for (const ChannelDecoding& channel : recording.channels) {
        held += static_cast<int>(channel.held.size());
    }
    if (recording.blocks + held == 0) {
        return false;
    }
    // In frames, widened before the product: 5 s at 44,100 Hz is 220500.
    const std::int64_t needed = static_cast<std::int64_t>(seconds) * recording.options->format.rate;
    // The decoders never saw the skipped frames, so these are taken off to compare with the
    // position where a block ended.
    const double since_block =
        static_cast<double>(recording.frames - recording.skipped) - recording.last_block_end;
    // Both conditions are needed. A signal fainter than SILENCE_PEAK may still be decoded, so
    // quiet alone could stop the tape soon after a block; and time since the last block alone
    // would stop it during a loud passage that gives no block.
    return recording.silent_frames >= needed && since_block >= static_cast<double>(needed);
}

// Has a side effect: it resets the peak, so each live line tells the loudest sample since the one
// before. Calling it without showing the text loses that level.
std::string level_text(Recording& recording) {
    const int peak = recording.peak;
    recording.peak = 0;
    const double db = decibels(peak);
    char text[96];
    if (peak < FLOOR_PEAK) {
        std::snprintf(text, sizeof text, "Niveau   -- dB [%s]",
                      std::string(BAR_WIDTH, '.').c_str());
    } else {
        // Spreads -60 to 0 dB over 20 cells: a peak of 16384, at -6.0 dB, gives 53.98 / 60 * 20,
        // rounded to 18 cells. The clamp keeps the two string lengths below from going negative.
        const int filled = std::clamp(
            static_cast<int>(std::lround((db - FLOOR_DECIBELS) / -FLOOR_DECIBELS * BAR_WIDTH)), 0,
            BAR_WIDTH);
        std::snprintf(text, sizeof text, "Niveau %5.1f dB [%s%s]", db,
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.').c_str());
    }
    std::string line = text;
    line += ' ';
    line += format_time(seconds_of(recording, static_cast<double>(recording.frames)));
    line += "  blocs " + std::to_string(recording.blocks);
    if (recording.damaged > 0) {
        line += " (" + std::to_string(recording.damaged) +
                (recording.damaged > 1 ? " abimes)" : " abime)");
    }
    if (peak >= CLIP_LEVEL) {
        line += "  SATURE";
    } else if (peak >= FLOOR_PEAK && peak < FAINT_PEAK) {
        line += "  FAIBLE";
    }
    return line;
}

std::string stop_text(Stop stop, const RecordOptions& options) {
    switch (stop) {
    case Stop::Enter:
        return "\nArret demande (Entree)";
    case Stop::Interrupt:
        return "\nArret demande (Ctrl+C)";
    case Stop::Silence:
        return "\nArret apres " + std::to_string(options.stop_after_silence) + " s de silence";
    case Stop::Gone:
        return "\nErreur : le peripherique audio " + shown_device(options.device) +
               " ne repond plus : l'enregistrement s'arrete la";
    case Stop::WriteFailed:
        return "\nErreur d'ecriture du fichier " + options.path + " : l'enregistrement s'arrete la";
    case Stop::Full:
        return "\nTaille maximale d'un fichier WAV atteinte (4 Go) : l'enregistrement s'arrete la";
    }
    return {};
}

// The advice on the level, once the recording is over.
void print_level_advice(Recording& recording, std::FILE* out) {
    // Nothing above the floor: the level and the advice on volume would mean nothing, so only the
    // connection is mentioned.
    if (recording.highest < FLOOR_PEAK) {
        std::fputs("\nAttention : aucun signal n'a ete entendu : verifiez le branchement et "
                   "l'entree choisie",
                   out);
        return;
    }
    std::fprintf(out, "\nNiveau de crete : %.1f dB", decibels(recording.highest));
    if (recording.clipped > 0) {
        std::fprintf(out,
                     "\nAttention : le signal a sature (%lld echantillons) : baissez le volume "
                     "de la platine ou de l'entree",
                     static_cast<long long>(recording.clipped));
    } else if (recording.highest < FAINT_PEAK) {
        std::fputs("\nAttention : signal faible : montez le volume de la platine ou de l'entree",
                   out);
    }
}

// Prepares everything the loop needs except the output file, which run_record creates next. The
// CSV heading is set before start_recording_run receives the text, so the rows come after it.
void start(Recording& recording, const RecordOptions& options, std::FILE* out) {
    recording.options = &options;
    recording.csv = csv_heading();
    recording.line.out = out;
    recording.line.terminal = output_is_terminal();
    start_recording_run(recording.run, options.path, options.rescue, recording.written,
                        recording.csv, out);
    if (!rescue_page_path({options.path}, options.rescue).empty()) {
        recording.page.name = options.path;
        recording.run.page = &recording.page;
    }
    RecordingFormat& format = recording.reading.format;
    format.layout.sample_rate = options.format.rate;
    format.layout.coding = SampleCoding::SignedHigh;
    format.layout.bytes_per_frame = static_cast<int>(options.format.frame_bytes());
    format.channels = options.format.channels;
    format.container_bytes = options.format.bits / 8;
    // Read back, the WAV file's frames start at byte 48 at the earliest:
    // the frames of its first 4 bytes of data are not decoded.
    const auto frame_bytes = static_cast<std::int64_t>(options.format.frame_bytes());
    // Rounds up to whole frames: for those 4 bytes, mono 16-bit frames of 2 bytes give (4 + 1) / 2
    // = 2, and stereo frames of 4 bytes give (4 + 3) / 4 = 1.
    recording.skipped =
        (WAV_SAMPLES_OFFSET - static_cast<std::int64_t>(WAV_HEADER_SIZE) + frame_bytes - 1) /
        frame_bytes;
    format.leading_frames = recording.skipped;
    // No file is opened for reading here, so the reading is marked by hand as an opened recording
    // in good order before the rescue functions use it.
    recording.reading.opened = true;
    recording.reading.status = RecordingStatus::Ok;
    recording.channels =
        std::vector<ChannelDecoding>(static_cast<std::size_t>(options.format.channels));
    for (ChannelDecoding& channel : recording.channels) {
        start_rescue(channel.decoder, options.format.rate, 16, false);
    }
    // With one channel there is nothing to choose: its blocks are handed on as soon as they are
    // decided, damaged ones included, and none is held.
    if (options.format.channels == 1) {
        recording.chosen = 0;
    }
}

// Records until a stop; returns what stopped it.
Stop record(Recording& recording, AudioDevice& device) {
    const RecordOptions& options = *recording.options;
    const std::size_t chunk = std::max<std::size_t>(1, options.format.rate / CHUNKS_PER_SECOND);
    std::vector<std::int16_t> samples(chunk * static_cast<std::size_t>(options.format.channels));
    const std::uint64_t frame_bytes = options.format.frame_bytes();
    // Set one period back so that the first pass shows the live line at once. The header needs no
    // such start: its lengths were written when the file was created.
    auto last_shown = std::chrono::steady_clock::now() - SHOW_EVERY;
    auto last_patched = std::chrono::steady_clock::now();
    while (true) {
        if (interrupt_requested()) {
            return Stop::Interrupt;
        }
        if (enter_pressed()) {
            return Stop::Enter;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown >= SHOW_EVERY) {
            show_live(recording.line, level_text(recording));
            last_shown = now;
        }
        if (now - last_patched >= PATCH_EVERY) {
            update_recording_lengths(recording.file);
            last_patched = now;
        }
        // Cleared first: a device that gives frames without their samples
        // (an input file run out, with ALSA's file plugin) gives silence.
        std::fill(samples.begin(), samples.end(), 0);
        std::size_t got = 0;
        const AudioStatus status = read_audio(device, samples.data(), chunk, got);
        if (status == AudioStatus::Gone) {
            return Stop::Gone;
        }
        // An overrun does not end the recording: frames that came with it are still kept below.
        // The position given is the time in the file, which does not include what was lost.
        if (status == AudioStatus::Overrun) {
            ++recording.overruns;
            print_lasting(
                recording.line,
                "\nAttention : des echantillons ont ete perdus vers " +
                    format_time(seconds_of(recording, static_cast<double>(recording.frames))) +
                    " (l'ordinateur n'a pas suivi)");
        }
        if (got == 0) {
            continue;
        }
        // The file may not outgrow what its length fields can tell. The last chunk is cut to the
        // whole frames that fit: with 1000 left and 2205 read, 1000 are written and decoded, then
        // the loop stops. An exact fit also stops it, so a later pass never starts with no room.
        const std::uint64_t frames_left =
            (recording_data_limit() - recording.file.data_bytes) / frame_bytes;
        const bool full = got >= frames_left;
        got = static_cast<std::size_t>(std::min<std::uint64_t>(got, frames_left));
        // Written before it is measured or decoded, so a failed write stops the run without
        // counting this chunk in the recorded time.
        if (!append_recording(recording.file, samples.data(), got)) {
            return Stop::WriteFailed;
        }
        measure(recording, samples.data(), got * static_cast<std::size_t>(options.format.channels));
        decode(recording, samples.data(), got);
        // Only after decode(), which works out its skip from the old count, and before
        // silence_ends(), which needs the new one.
        recording.frames += static_cast<std::int64_t>(got);
        if (full) {
            return Stop::Full;
        }
        if (silence_ends(recording)) {
            return Stop::Silence;
        }
    }
}

} // namespace

// run_record does not make these checks itself, so they belong before it. The name clash is tested
// first, so that a path equal to its own K7 name gets that reason even when a file is already
// there.
std::string record_path_error(const RecordOptions& options) {
    if (output_name(options.path, K7_EXTENSION, OutputNaming::LastPoint) == options.path) {
        return "l'enregistrement " + options.path + " aurait le nom de son image K7";
    }
    if (path_exists(options.path)) {
        return options.path + " existe deja : choisissez un autre nom (un enregistrement n'est "
                              "jamais remplace)";
    }
    return {};
}

std::string audio_open_message(const std::string& device, AudioOpenError error,
                               const std::string& detail, const AudioFormat& format) {
    const std::string name = shown_device(device);
    std::string text;
    switch (error) {
    case AudioOpenError::Missing:
        text = "\nErreur : peripherique audio introuvable : " + name;
        break;
    case AudioOpenError::Busy:
        text = "\nErreur : le peripherique audio " + name + " est occupe par un autre programme";
        break;
    case AudioOpenError::FormatRefused:
        text = "\nErreur : le peripherique audio " + name + " refuse le format " +
               std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + " bits, " +
               channels_text(format.channels);
        break;
    case AudioOpenError::Other:
    // None shares the general message, so a caller that has no device but also no error code still
    // gets a text to print.
    case AudioOpenError::None:
        text = "\nErreur : impossible d'ouvrir le peripherique audio " + name;
        break;
    }
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    if (error == AudioOpenError::Missing) {
        text += "\nmagnetrix --list-devices donne la liste des peripheriques";
    }
    return text;
}

void print_audio_devices(std::FILE* out) {
    const struct {
        AudioDirection direction;
        const char* heading;
    } kinds[] = {{AudioDirection::Capture, "\nEntrees (--record --device NOM) :"},
                 {AudioDirection::Playback, "\n\nSorties (--play --device NOM) :"}};
    for (const auto& kind : kinds) {
        std::fputs(kind.heading, out);
        const std::vector<AudioDeviceInfo> devices = list_audio_devices(kind.direction);
        if (devices.empty()) {
            std::fputs("\n  (aucune)", out);
        }
        for (const AudioDeviceInfo& device : devices) {
            std::fprintf(out, "\n  %s", device.name.c_str());
            if (!device.description.empty()) {
                std::fprintf(out, "\n      %s", device.description.c_str());
            }
        }
    }
    std::fputs("\n", out);
}

int run_record(const RecordOptions& options, std::FILE* out) {
    std::fputs("\nMAGNETRIX   Enregistrement direct de cassettes Hector\n", out);
    AudioOpenError error = AudioOpenError::None;
    std::string detail;
    // The device first: when it cannot be had, no file is made.
    AudioDevicePtr device =
        open_audio_device(AudioDirection::Capture, options.device, options.format, error, detail);
    if (!device) {
        std::fprintf(out, "%s\n",
                     audio_open_message(options.device, error, detail, options.format).c_str());
        return RESCUE_FAILED;
    }
    Recording recording;
    // Comes after the device is open and before the file is created, because the recording's
    // format and report data must be ready when the loop starts.
    start(recording, options, out);
    if (!create_recording_file(recording.file, options.path, options.format)) {
        std::fprintf(out, "\nErreur : impossible de creer %s\n", shown_name(options.path).c_str());
        return RESCUE_FAILED;
    }
    std::fprintf(out, "\nEnregistrement de %s depuis %s (%s)", shown_name(options.path).c_str(),
                 shown_device(options.device).c_str(), format_text(options.format).c_str());
    if (options.stop_after_silence > 0) {
        std::fprintf(out,
                     "\nPour arreter : Entree ou Ctrl+C ; arret seul apres %d s de silence "
                     "une fois un bloc lu",
                     options.stop_after_silence);
    } else {
        std::fputs("\nPour arreter : Entree ou Ctrl+C", out);
    }
    std::fflush(out);
    watch_stop_keys();
    const Stop stop = record(recording, *device);
    stop_audio(*device);
    device.reset();
    // Shows the state up to the last chunk, which may have come after the latest refresh, before
    // the lines of the ending are printed.
    show_live(recording.line, level_text(recording));
    keep_live(recording.line);
    // The decoders are finished before the last collect, so that blocks they decide only at the
    // end are still taken. That collect also forces a choice if no OK block came during the
    // recording.
    for (ChannelDecoding& channel : recording.channels) {
        finish_rescue(channel.decoder);
    }
    collect_blocks(recording, true);
    std::fputs(stop_text(stop, options).c_str(), out);
    int status = RESCUE_ALL_OK;
    const CommitResult written = finish_recording_file(recording.file);
    if (written == CommitResult::WriteFailed) {
        std::fprintf(out, "\nErreur d'ecriture du fichier %s", shown_name(options.path).c_str());
        status = RESCUE_FAILED;
    } else {
        // A file that took the recording's name meanwhile is left as it is.
        const std::string kept =
            written == CommitResult::Done ? options.path : recording.file.output.kept_path();
        std::fprintf(
            out, "\nEnregistrement ecrit : %s (%s)", shown_name(kept).c_str(),
            format_time(seconds_of(recording, static_cast<double>(recording.frames))).c_str());
    }
    // A lost device or a failed write makes the run a failure even when the frames already
    // recorded were saved, since the tape was not recorded to its end.
    if (stop == Stop::Gone || stop == Stop::WriteFailed) {
        status = RESCUE_FAILED;
    }
    print_level_advice(recording, out);
    if (recording.overruns > 0) {
        std::fprintf(out, "\nAttention : %d perte%s d'echantillons pendant l'enregistrement",
                     recording.overruns, recording.overruns > 1 ? "s" : "");
    }
    const int decoded = finish_recording_run(recording.run, recording.reading);
    // The decoding sets the status unless an earlier failure stands: a good file with damaged
    // blocks returns the damaged status, but a lost device stays a failure even if the blocks read
    // were OK.
    if (status == RESCUE_ALL_OK || decoded == RESCUE_FAILED) {
        status = decoded;
    }
    std::fputs("\n", out);
    std::vector<PageRecording> pages;
    if (recording.run.page != nullptr) {
        // Moved out only now, because run.page points at this member and finish_recording_run may
        // still use it.
        pages.push_back(std::move(recording.page));
    }
    if (!write_rescue_reports(options.rescue, {options.path}, recording.csv, pages, out)) {
        status = RESCUE_FAILED;
    }
    stop_watching_keys();
    std::fflush(out);
    return status;
}

} // namespace audio
