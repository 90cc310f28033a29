#include "audio/play_run.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/audio_device.h"
#include "audio/live_line.h"
#include "audio/record_run.h"
#include "audio/stop_keys.h"
#include "bobinalix/run_io.h"
#include "common/byte_source.h"
#include "common/file_io.h"
#include "common/k7.h"
#include "common/shown_name.h"
#include "rescue/report.h"
#include "synth/k7_to_wav.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

using rescue::format_time;

namespace audio {

using bobinalix::ERR_PREMATURE_END;
using bobinalix::Question;
using bobinalix::RunIo;
using bobinalix::STATUS_END_OF_DATA;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSink;
using common::FileSlot;
using common::FileSource;
using common::k7_data_count;
using common::shown_name;
using synth::count_tape_samples;
using synth::flush_wav_writer;
using synth::prepare_wav_writer;
using synth::read_k7_image;
using synth::TapeSignal;
using synth::WAV_SAMPLE_RATE;
using synth::WavWriter;
using synth::write_tape_signal;

namespace {

// The signal as the K7-to-WAV run writes it with the dialog's defaults.
constexpr int ZERO_LEVEL = 128;
constexpr std::size_t CHUNK_FRAMES = WAV_SAMPLE_RATE / 20; // 50 ms at a time
constexpr std::chrono::milliseconds WAIT_STEP{50};
constexpr std::chrono::seconds LAST_WAIT{2};

const AudioFormat TAPE_FORMAT{WAV_SAMPLE_RATE, 1, 8};

double seconds(std::uint64_t samples) {
    return static_cast<double>(samples) / WAV_SAMPLE_RATE;
}

// Where the blocks end in the signal: the synthesis logs a line as it ends
// the leader ("Synchro=6000") and each block with its sync, and the sample
// count at that moment is that end. The samples reach the sound card after
// the synthesis wrote them, so the ends of the blocks heard are known.
class BlockEnds : public RunIo {
  public:
    explicit BlockEnds(const WavWriter& writer) : writer_(writer) {}
    void log_line(const std::string&) override { ends.push_back(writer_.samples); }
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
    std::vector<std::uint64_t> ends;

  private:
    const WavWriter& writer_;
};

struct Playing {
    LiveLine line;
    AudioDevice* device = nullptr;
    BlockEnds* ends = nullptr;
    std::vector<int> lengths; // data bytes of each block, in tape order
    std::uint64_t total = 0;  // samples of the whole signal
    std::uint64_t sent = 0;   // samples handed to the device
    int shown_block = -1;
    bool lost = false; // the device stopped working
    bool interrupted = false;
};

// The block heard now: 0 for the leader, 1 to N for the blocks, N + 1 for
// the silence at the end.
int block_heard(const Playing& playing, std::uint64_t position) {
    const std::vector<std::uint64_t>& ends = playing.ends->ends;
    return static_cast<int>(std::upper_bound(ends.begin(), ends.end(), position) - ends.begin());
}

void show(Playing& playing) {
    const std::int64_t delay = audio_delay(*playing.device);
    const std::uint64_t position =
        playing.sent - std::min<std::uint64_t>(playing.sent, static_cast<std::uint64_t>(delay));
    const int block = block_heard(playing, position);
    const int count = static_cast<int>(playing.lengths.size());
    const std::string left =
        "reste " + format_time(seconds(playing.total - std::min(playing.total, position)));
    if (block != playing.shown_block && block >= 1 && block <= count) {
        const int length = playing.lengths[static_cast<std::size_t>(block - 1)];
        print_lasting(playing.line, "\nBloc " + std::to_string(block) + "/" +
                                        std::to_string(count) + " : " + std::to_string(length) +
                                        " octet" + (length > 1 ? "s" : "") + ", " + left);
    }
    playing.shown_block = block;
    const std::string where = block == 0 ? "amorce"
                              : block > count
                                  ? "fin"
                                  : "bloc " + std::to_string(block) + "/" + std::to_string(count);
    show_live(playing.line, "Lecture : " + where + ", " + left);
}

// The sound card as the synthesis' output: each buffer of samples is
// played as it comes, a chunk at a time, with the display kept up to date
// and Ctrl+C looked at between two chunks.
class DeviceSink : public ByteSink {
  public:
    explicit DeviceSink(Playing& playing) : playing_(playing) {}
    bool write(const std::uint8_t* data, std::size_t count) override {
        while (count > 0) {
            if (interrupt_requested()) {
                playing_.interrupted = true;
                return false;
            }
            const std::size_t n = std::min(count, CHUNK_FRAMES);
            if (write_audio(*playing_.device, data, n) == AudioStatus::Gone) {
                playing_.lost = true;
                return false;
            }
            playing_.sent += n;
            data += n;
            count -= n;
            show(playing_);
        }
        return true;
    }
    bool write_at(std::int64_t, const std::uint8_t*, std::size_t) override { return false; }
    std::int64_t length() override { return -1; }
    bool flush() override { return true; }

  private:
    Playing& playing_;
};

// Plays out what the device still holds, the display going on; never
// longer than that takes, and a little more, whatever the device says.
void wait_until_heard(Playing& playing) {
    const auto held =
        std::chrono::milliseconds(audio_delay(*playing.device) * 1000 / WAV_SAMPLE_RATE);
    const auto deadline = std::chrono::steady_clock::now() + held + LAST_WAIT;
    while (audio_delay(*playing.device) > 0 && std::chrono::steady_clock::now() < deadline) {
        if (interrupt_requested()) {
            playing.interrupted = true;
            return;
        }
        show(playing);
        std::this_thread::sleep_for(WAIT_STEP);
    }
    drain_audio(*playing.device);
}

std::vector<int> block_lengths(const std::vector<std::uint8_t>& image) {
    std::vector<int> lengths;
    for (std::size_t at = 0; at < image.size();
         at += 1 + static_cast<std::size_t>(k7_data_count(image[at]))) {
        lengths.push_back(k7_data_count(image[at]));
    }
    return lengths;
}

} // namespace

int run_play(const PlayOptions& options, std::FILE* out) {
    std::fputs("\nMAGNETRIX   Lecture d'une image K7 vers la carte son\n", out);
    std::vector<std::uint8_t> image;
    {
        FileSlot file;
        if (!file.open(options.path, "rb")) {
            std::fprintf(out, "\nErreur : impossible d'ouvrir %s\n",
                         shown_name(options.path).c_str());
            return 1;
        }
        FileSource source(file.get());
        if (read_k7_image(source, image) != STATUS_OK) {
            std::fprintf(out, "\nErreur : impossible de lire %s\n",
                         shown_name(options.path).c_str());
            return 1;
        }
    }
    AudioOpenError error = AudioOpenError::None;
    std::string detail;
    AudioDevicePtr device =
        open_audio_device(AudioDirection::Playback, options.device, TAPE_FORMAT, error, detail);
    if (!device) {
        std::fprintf(out, "%s\n",
                     audio_open_message(options.device, error, detail, TAPE_FORMAT).c_str());
        return 1;
    }
    WavWriter writer;
    if (!prepare_wav_writer(writer)) {
        std::fputs("\nErreur : memoire insuffisante\n", out);
        return 1;
    }
    BlockEnds ends(writer);
    Playing playing;
    playing.line.out = out;
    playing.line.terminal = output_is_terminal();
    playing.device = device.get();
    playing.ends = &ends;
    playing.lengths = block_lengths(image);
    playing.total = count_tape_samples(image);
    const int count = static_cast<int>(playing.lengths.size());
    std::fprintf(out, "\nLecture de %s sur %s : %d bloc%s, %s", shown_name(options.path).c_str(),
                 options.device.empty() ? "la sortie par defaut" : options.device.c_str(), count,
                 count > 1 ? "s" : "", format_time(seconds(playing.total)).c_str());
    std::fputs("\nCtrl+C pour arreter", out);
    std::fflush(out);
    DeviceSink sink(playing);
    writer.sink = &sink;
    TapeSignal tape;
    tape.k7_image = image;
    watch_stop_keys();
    StatusCode status = write_tape_signal(tape, writer, ZERO_LEVEL, ends);
    if (status == STATUS_END_OF_DATA || status == ERR_PREMATURE_END) {
        if (flush_wav_writer(writer) == STATUS_OK) {
            wait_until_heard(playing);
        }
    }
    if (playing.interrupted || playing.lost) {
        stop_audio(*device);
    }
    stop_watching_keys();
    keep_live(playing.line);
    int exit_status = 0;
    if (playing.interrupted) {
        std::fputs("\nLecture interrompue (Ctrl+C)", out);
        exit_status = 1;
    } else if (playing.lost) {
        std::fprintf(out, "\nErreur : la sortie audio %s ne repond plus",
                     options.device.empty() ? "par defaut" : options.device.c_str());
        exit_status = 1;
    } else {
        if (status == ERR_PREMATURE_END) {
            std::fputs("\nAttention : l'image se termine au milieu d'un bloc, joue tel quel", out);
        }
        std::fputs("\nLecture terminee", out);
    }
    std::fputs("\n", out);
    std::fflush(out);
    return exit_status;
}

} // namespace audio
