// rescue_corpus: makes the degraded tape recordings that the rescue decoder
// is measured on. sox and ffmpeg do the filtering, the hiss and the MP3 round
// trip; this tool does what they cannot, always from a seed:
//
//   rescue_corpus image SEED BLOCKS OUT.k7     a K7 image shaped like a real
//                                              program: header, long-sync
//                                              block, data blocks
//   rescue_corpus tape IN.k7 OUT.wav           bobinalix's K7-to-WAV signal
//   rescue_corpus warp IN.wav OUT.wav HZ DEPTH speed varying by +-DEPTH
//                                              (0.02 = 2 %) at HZ: wow, flutter
//   rescue_corpus dropout IN.wav OUT.wav MS EVERY SEED
//                                              the signal gone for MS ms, once
//                                              every EVERY seconds (at least once)
//   rescue_corpus click IN.wav OUT.wav PER_SECOND SEED
//                                              clicks of random height and sign
//
// The warp, dropout and click commands read and write 16-bit mono PCM.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/k7.h"
#include "common/run_io.h"
#include "common/status.h"
#include "rescue/wav_input.h"
#include "synth/k7_to_wav.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

namespace {

constexpr int kZeroLevel = 128;
constexpr double kFullScale = 32767.0;
constexpr double kFadeSeconds = 0.0003; // a dropout fades out and back in this fast
constexpr double kClickDecaySeconds = 0.0001;
constexpr double kClickSeconds = 0.001;
constexpr double kClickLeast = 0.5; // click heights, as a fraction of full scale
constexpr double kClickMost = 1.0;
constexpr int kDataBlockEvery = 6; // one data block in this many has a random length

class SilentIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

struct Sound {
    std::uint32_t rate = 0;
    std::vector<double> samples; // -1 to 1
};

bool read_sound(const std::string& path, Sound& sound) {
    std::FILE* file = open_utf8(path, "rb");
    if (file == nullptr) {
        return false;
    }
    FileSource recording(file);
    const std::int64_t size = recording.size();
    RecordingFormat format;
    SampleReader reader;
    const bool ok = read_recording_format(recording, size, format) == RecordingStatus::Ok;
    if (ok) {
        start_sample_reader(reader, recording, format);
        sound.rate = format.layout.sample_rate;
        std::vector<std::int16_t> chunk(1 << 16);
        for (std::size_t got; (got = read_samples(reader, chunk.data(), chunk.size())) > 0;) {
            for (std::size_t i = 0; i < got; ++i) {
                sound.samples.push_back(chunk[i] / kFullScale);
            }
        }
    }
    std::fclose(file);
    return ok;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

bool write_sound(const std::string& path, const Sound& sound) {
    const auto data_bytes = static_cast<std::uint32_t>(sound.samples.size() * 2);
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
    put32(bytes, 36 + data_bytes);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, 1);
    put32(bytes, sound.rate);
    put32(bytes, sound.rate * 2);
    put16(bytes, 2);
    put16(bytes, 16);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put32(bytes, data_bytes);
    for (double sample : sound.samples) {
        const long level = std::lround(std::clamp(sample, -1.0, 1.0) * kFullScale);
        put16(bytes, static_cast<std::uint32_t>(static_cast<std::uint16_t>(level)));
    }
    std::FILE* file = open_utf8(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

void append_block(std::vector<std::uint8_t>& image, std::mt19937& random, int count) {
    image.push_back(static_cast<std::uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        image.push_back(static_cast<std::uint8_t>(random()));
    }
}

int make_image(std::uint32_t seed, int blocks, const std::string& path) {
    std::mt19937 random(seed);
    // A program's header: its name and the byte that makes the next 1-byte
    // block's sync long, then that 1-byte block.
    std::vector<std::uint8_t> image = {
        5, 'J', 'E', 'U', static_cast<std::uint8_t>('0' + seed % 10), 0xFE};
    if (blocks > 1) {
        append_block(image, random, 1);
    }
    for (int block = 2; block < blocks; ++block) {
        const bool odd = block % kDataBlockEvery == 0 || block + 1 == blocks;
        append_block(image, random, odd ? 1 + static_cast<int>(random() % 255) : 256);
    }
    std::FILE* file = open_utf8(path, "wb");
    if (file == nullptr) {
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}

int make_tape(const std::string& k7_path, const std::string& wav_path) {
    std::vector<std::uint8_t> image;
    FileSlot in;
    if (!in.open(k7_path, "rb")) {
        return 1;
    }
    FileSource k7(in.get());
    if (read_k7_image(k7, image) != STATUS_OK) {
        return 1;
    }
    in.close();
    WavWriter writer;
    FileSlot out;
    if (!prepare_wav_writer(writer) || !out.open(wav_path, "w+b")) {
        return 1;
    }
    FileSink sink(out.get());
    writer.sink = &sink;
    TapeSignal tape;
    tape.k7_image = image;
    SilentIo io;
    int status = write_wav_header(writer);
    if (status == STATUS_OK) {
        status = write_tape_signal(tape, writer, kZeroLevel, io);
    }
    if (status == STATUS_END_OF_DATA) {
        status = patch_wav_lengths(writer);
    }
    return out.close() && status == STATUS_OK ? 0 : 1;
}

// Linear interpolation between the two samples around `time` (in samples).
double sample_at(const std::vector<double>& samples, double time) {
    if (time <= 0) {
        return samples.front();
    }
    const auto index = static_cast<std::size_t>(time);
    if (index + 1 >= samples.size()) {
        return samples.back();
    }
    const double fraction = time - static_cast<double>(index);
    return samples[index] * (1 - fraction) + samples[index + 1] * fraction;
}

void warp(Sound& sound, double hz, double depth) {
    // Speed 1 + depth * sin(2 pi hz t): the input time is its integral.
    const double omega = 2 * std::numbers::pi * hz;
    std::vector<double> out;
    for (std::size_t n = 0;; ++n) {
        const double t = static_cast<double>(n) / sound.rate;
        const double source = (t + depth / omega * (1 - std::cos(omega * t))) * sound.rate;
        if (source >= static_cast<double>(sound.samples.size() - 1)) {
            break;
        }
        out.push_back(sample_at(sound.samples, source));
    }
    sound.samples = std::move(out);
}

// The gain of a dropout of `hold` samples starting at `at`, `fade` samples
// to go and come back, at sample n.
double dropout_gain(double n, double at, double hold, double fade) {
    const double half_pi = std::numbers::pi / 2;
    if (n < at - fade || n > at + hold + fade) {
        return 1;
    }
    if (n < at) {
        return std::pow(std::cos((n - (at - fade)) / fade * half_pi), 2);
    }
    if (n > at + hold) {
        return std::pow(std::sin((n - (at + hold)) / fade * half_pi), 2);
    }
    return 0;
}

void dropouts(Sound& sound, double ms, double every, std::uint32_t seed) {
    std::mt19937 random(seed);
    const double length = static_cast<double>(sound.samples.size());
    const int count = std::max(1, static_cast<int>(length / sound.rate / every));
    const double hold = ms / 1000 * sound.rate;
    const double fade = kFadeSeconds * sound.rate;
    for (int i = 0; i < count; ++i) {
        // Anywhere in the signal, out of the first and last seconds of silence.
        std::uniform_real_distribution<double> place(2.0 * sound.rate, length - 2.0 * sound.rate);
        const double at = place(random);
        const auto first = static_cast<std::size_t>(std::max(0.0, at - fade));
        const auto last =
            std::min(sound.samples.size(), static_cast<std::size_t>(at + hold + fade) + 1);
        for (std::size_t n = first; n < last; ++n) {
            sound.samples[n] *= dropout_gain(static_cast<double>(n), at, hold, fade);
        }
    }
}

void clicks(Sound& sound, double per_second, std::uint32_t seed) {
    std::mt19937 random(seed);
    const double length = static_cast<double>(sound.samples.size());
    const int count = static_cast<int>(length / sound.rate * per_second);
    std::uniform_real_distribution<double> place(0, length);
    std::uniform_real_distribution<double> height(kClickLeast, kClickMost);
    const double decay = kClickDecaySeconds * sound.rate;
    const auto span = static_cast<std::size_t>(kClickSeconds * sound.rate);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(place(random));
        const double peak = height(random) * (random() % 2 == 0 ? 1 : -1);
        for (std::size_t k = 0; k < span && at + k < sound.samples.size(); ++k) {
            sound.samples[at + k] += peak * std::exp(-static_cast<double>(k) / decay);
        }
    }
}

int usage() {
    std::fprintf(stderr, "usage: rescue_corpus image SEED BLOCKS OUT.k7 | tape IN.k7 OUT.wav |\n"
                         "       warp IN OUT HZ DEPTH | dropout IN OUT MS EVERY SEED |\n"
                         "       click IN OUT PER_SECOND SEED\n");
    return 2;
}

int transform(int argc, char** argv) {
    const std::string command = argv[1];
    Sound sound;
    if (!read_sound(argv[2], sound) || sound.samples.empty()) {
        std::fprintf(stderr, "rescue_corpus: cannot read %s\n", argv[2]);
        return 1;
    }
    if (command == "warp" && argc == 6) {
        warp(sound, std::atof(argv[4]), std::atof(argv[5]));
    } else if (command == "dropout" && argc == 7) {
        dropouts(sound, std::atof(argv[4]), std::atof(argv[5]),
                 static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)));
    } else if (command == "click" && argc == 6) {
        clicks(sound, std::atof(argv[4]),
               static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)));
    } else {
        return usage();
    }
    if (!write_sound(argv[3], sound)) {
        std::fprintf(stderr, "rescue_corpus: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "image" && argc == 5) {
        return make_image(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                          std::atoi(argv[3]), argv[4]);
    }
    if (command == "tape" && argc == 4) {
        return make_tape(argv[2], argv[3]);
    }
    return transform(argc, argv);
}
