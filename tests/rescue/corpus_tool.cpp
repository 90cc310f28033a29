// rescue_corpus: makes the tape recordings that the rescue decoder is
// measured on. sox and ffmpeg do the plain filtering, the hiss and the MP3
// round trip; this tool models the rest of what tapes and decks do to the
// signal, always from a seed, so that the corpus is the same at every run:
//
//   image SEED BLOCKS OUT.k7 [mixed]       a K7 image shaped like a real program:
//                                          header, long-sync block, data blocks of
//                                          random bytes (mixed: also runs of 0x00,
//                                          0xFF, 0x55 and text, as programs hold)
//   tape IN.k7 OUT.wav [WRITER [SEED]]     the image on tape. WRITER: square
//                                          (bobinalix's own K7-to-WAV signal, by
//                                          default), sine (each part a half sine),
//                                          jitter (each part a sample longer or
//                                          shorter at random, rounded edges)
//   warp IN OUT HZ DEPTH                   speed varying by +-DEPTH (0.02 = 2 %)
//                                          at HZ: wow, flutter
//   stretch IN OUT DEPTH SECONDS SEED      the tape stretched in places: the speed
//                                          slower by up to DEPTH over SECONDS, once
//                                          every 15 s (at least once)
//   step IN OUT DEPTH EVERY SEED           the speed jumps by +-DEPTH within 2 ms
//                                          (a slipping belt) and back 1 to 4 s
//                                          later, once every EVERY seconds
//   dropout IN OUT MS EVERY SEED           the signal gone for MS ms, once every
//                                          EVERY seconds (at least once)
//   burst IN OUT DEPTH_DB EVERY SEED       bursts of 3 to 8 short drops of
//                                          DEPTH_DB (1 to 8 ms each, within
//                                          0.3 s), once every EVERY seconds
//   click IN OUT PER_SECOND SEED           clicks of random height and sign
//   crackle IN OUT PER_SECOND LEVEL_DB SEED
//                                          short impulses, heavy-tailed heights
//                                          around LEVEL_DB of the signal's peak
//   pump IN OUT RELEASE_MS SEED            a deck's automatic gain control: loud
//                                          clicks duck the gain, which comes back
//                                          with a release of RELEASE_MS
//   echo IN OUT LEVEL_DB SEED              print-through: the signal of the next
//                                          and the previous turn of tape (1.4 to
//                                          3.3 s away, low-passed) at about
//                                          LEVEL_DB, the recording going on long
//                                          enough to hold both
//   hum IN OUT HZ LEVEL_DB HARMONICS SEED  mains hum and its harmonics, the
//                                          fundamental at LEVEL_DB of the peak
//   wander IN OUT LEVEL_DB HIGHPASS_HZ SEED
//                                          rumble at LEVEL_DB, then the whole
//                                          through a high-pass: the baseline
//                                          wanders with the data
//   clip IN OUT UPPER LOWER                a softened signal clipped at UPPER of
//                                          its peak above and LOWER below
//   noise IN OUT SNR_DB white|pink SEED    noise at SNR_DB under the signal
//   comb IN OUT DELAY_MS GAIN              two tracks of a head summed, the second
//                                          GAIN as loud and DELAY_MS late
//
// The commands after tape read and write 16-bit mono PCM at any rate.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bobinalix/run_io.h"
#include "bobinalix/status.h"
#include "common/file_io.h"
#include "common/k7.h"
#include "rescue/wav_input.h"
#include "synth/k7_to_wav.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

using namespace bobinalix;
using namespace common;
using namespace rescue;
using namespace synth;

namespace {

constexpr int ZERO_LEVEL = 128;
constexpr double FULL_SCALE = 32767.0;
constexpr double PI = std::numbers::pi;
constexpr double FADE_SECONDS = 0.0003; // a dropout fades out and back in this fast
constexpr double CLICK_DECAY_SECONDS = 0.0001;
constexpr double CLICK_SECONDS = 0.001;
constexpr double CLICK_LEAST = 0.5; // click heights, as a fraction of full scale
constexpr double CLICK_MOST = 1.0;
constexpr int DATA_BLOCK_EVERY = 6; // one data block in this many has a random length
constexpr std::uint32_t TAPE_RATE = 44100;
// The levels bobinalix writes, as fractions of full scale.
constexpr double BIT_LEVEL = 112.0 / 128;
constexpr double SYNC_LEVEL = 96.0 / 128;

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
                sound.samples.push_back(chunk[i] / FULL_SCALE);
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
        const long level = std::lround(std::clamp(sample, -1.0, 1.0) * FULL_SCALE);
        put16(bytes, static_cast<std::uint32_t>(static_cast<std::uint16_t>(level)));
    }
    std::FILE* file = open_utf8(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// ---- K7 images and the tape signal ----

void append_block(std::vector<std::uint8_t>& image, std::mt19937& random, int count, bool mixed) {
    image.push_back(static_cast<std::uint8_t>(count));
    if (!mixed) {
        for (int i = 0; i < count; ++i) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
        return;
    }
    for (int i = 0; i < count;) {
        const unsigned kind = random() % 8;
        // A run of one kind of byte, as programs and their data hold them.
        const int run = std::min(count - i, 1 + static_cast<int>(random() % 40));
        for (int k = 0; k < (kind < 4 ? 1 : run); ++k, ++i) {
            std::uint8_t byte = static_cast<std::uint8_t>(random());
            if (kind == 4) {
                byte = 0x00;
            } else if (kind == 5) {
                byte = 0xFF;
            } else if (kind == 6) {
                byte = k % 2 == 0 ? 0x55 : 0xAA;
            } else if (kind == 7) {
                byte = static_cast<std::uint8_t>(' ' + random() % 64);
            }
            image.push_back(byte);
        }
    }
}

int make_image(std::uint32_t seed, int blocks, bool mixed, const std::string& path) {
    std::mt19937 random(seed);
    // A program's header: its name and the byte that makes the next 1-byte
    // block's sync long, then that 1-byte block.
    std::vector<std::uint8_t> image = {
        5, 'J', 'E', 'U', static_cast<std::uint8_t>('0' + seed % 10), 0xFE};
    if (blocks > 1) {
        append_block(image, random, 1, mixed);
    }
    for (int block = 2; block < blocks; ++block) {
        const bool odd = block % DATA_BLOCK_EVERY == 0 || block + 1 == blocks;
        append_block(image, random, odd ? 1 + static_cast<int>(random() % 255) : 256, mixed);
    }
    std::FILE* file = open_utf8(path, "wb");
    if (file == nullptr) {
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}

bool read_image(const std::string& k7_path, std::vector<std::uint8_t>& image) {
    FileSlot in;
    if (!in.open(k7_path, "rb")) {
        return false;
    }
    FileSource k7(in.get());
    return read_k7_image(k7, image) == STATUS_OK;
}

int bobinalix_tape(const std::vector<std::uint8_t>& image, const std::string& wav_path) {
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
        status = write_tape_signal(tape, writer, ZERO_LEVEL, io);
    }
    if (status == STATUS_END_OF_DATA) {
        status = patch_wav_lengths(writer);
    }
    return out.close() && status == STATUS_OK ? 0 : 1;
}

// Another writer of the same format: the parts' lengths and levels as
// bobinalix's, but each part a half sine, or each part a sample longer or
// shorter at random with edges rounded by the output stage.
class OtherWriter {
  public:
    OtherWriter(bool sine, std::uint32_t seed) : sine_(sine), random_(seed) {}

    void silence(int samples) { sound_.samples.insert(sound_.samples.end(), samples, 0.0); }
    void part(double level, int samples) {
        if (!sine_) {
            samples += static_cast<int>(random_() % 3) - 1;
        }
        for (int i = 0; i < samples; ++i) {
            const double shape = sine_ ? std::sin(PI * (i + 0.5) / samples) : 1.0;
            sound_.samples.push_back(level * shape);
        }
    }
    void byte(std::uint8_t value) {
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
            const bool one = ((value >> bit) & 1) != 0;
            part(BIT_LEVEL, one ? BIT1_FIRST_SAMPLES : BIT0_FIRST_SAMPLES);
            part(-BIT_LEVEL, BIT_SECOND_SAMPLES);
        }
    }
    void sync(int periods) {
        for (int i = 0; i < periods; ++i) {
            part(SYNC_LEVEL, SYNC_FIRST_SAMPLES);
            part(-SYNC_LEVEL, SYNC_SECOND_SAMPLES);
        }
    }
    Sound finish() {
        sound_.rate = TAPE_RATE;
        if (!sine_) {
            // The output stage's RC: edges of about 40 microseconds.
            const double a = std::exp(-1.0 / (0.00004 * TAPE_RATE));
            double state = 0;
            for (double& s : sound_.samples) {
                state = a * state + (1 - a) * s;
                s = state;
            }
        }
        return sound_;
    }

  private:
    bool sine_;
    std::mt19937 random_;
    Sound sound_;
};

int other_tape(const std::vector<std::uint8_t>& image, bool sine, std::uint32_t seed,
               const std::string& wav_path) {
    OtherWriter writer(sine, seed);
    writer.silence(2 * TAPE_RATE);
    writer.sync(LEADER_SYNC_PERIODS);
    std::uint8_t previous_tail = 0;
    for (std::size_t pos = 0; pos < image.size();) {
        const int count = k7_data_count(image[pos]);
        if (pos + 1 + static_cast<std::size_t>(count) > image.size()) {
            return 1;
        }
        for (int i = 0; i <= count; ++i) {
            writer.byte(image[pos + static_cast<std::size_t>(i)]);
        }
        const std::uint8_t last = image[pos + static_cast<std::size_t>(count)];
        int periods = BLOCK_SYNC_PERIODS;
        if (count == 1 && previous_tail == LONG_SYNC_TAIL_BYTE) {
            periods = LONG_BLOCK_SYNC_PERIODS;
        }
        previous_tail = count == LONG_SYNC_TAIL_BLOCK_SIZE ? last : 0;
        writer.sync(periods);
        pos += 1 + static_cast<std::size_t>(count);
    }
    writer.silence(2 * TAPE_RATE);
    return write_sound(wav_path, writer.finish()) ? 0 : 1;
}

int make_tape(int argc, char** argv) {
    std::vector<std::uint8_t> image;
    if (!read_image(argv[2], image)) {
        return 1;
    }
    const std::string writer = argc > 4 ? argv[4] : "square";
    const auto seed =
        argc > 5 ? static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 1u;
    if (writer == "square") {
        return bobinalix_tape(image, argv[3]);
    }
    if (writer == "sine" || writer == "jitter") {
        return other_tape(image, writer == "sine", seed, argv[3]);
    }
    std::fprintf(stderr, "rescue_corpus: no writer %s\n", writer.c_str());
    return 2;
}

// ---- Filters and measures ----

// A second-order section (the usual audio cookbook forms).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2) {
        Biquad f;
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b2 / a0;
        f.a1 = a1 / a0;
        f.a2 = a2 / a0;
        return f;
    }
    static Biquad low_pass(double hz, double rate, double q = std::numbers::sqrt2 / 2) {
        const double w = 2 * PI * hz / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    static Biquad high_pass(double hz, double rate, double q = std::numbers::sqrt2 / 2) {
        const double w = 2 * PI * hz / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
};

void filter(std::vector<double>& samples, Biquad f) {
    for (double& s : samples) {
        s = f(s);
    }
}

// The signal's peak and RMS over the stretches that carry it (louder than a
// tenth of the peak), so the silences do not count.
struct Levels {
    double peak = 0;
    double rms = 0;
};

Levels levels_of(const std::vector<double>& samples) {
    Levels levels;
    for (double s : samples) {
        levels.peak = std::max(levels.peak, std::fabs(s));
    }
    double sum = 0;
    std::size_t count = 0;
    for (double s : samples) {
        if (std::fabs(s) > 0.1 * levels.peak) {
            sum += s * s;
            ++count;
        }
    }
    levels.rms = count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
    return levels;
}

double from_db(double db) {
    return std::pow(10.0, db / 20);
}

// Linear interpolation between the two samples around `time` (in samples).
double sample_at(const std::vector<double>& samples, double time) {
    if (samples.empty()) {
        return 0;
    }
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

// Plays the recording at `speed(t)` (t in seconds of the output).
void play_at(Sound& sound, const std::function<double(double)>& speed) {
    std::vector<double> out;
    double source = 0;
    const auto last = static_cast<double>(sound.samples.size() - 1);
    for (std::size_t n = 0; source < last; ++n) {
        out.push_back(sample_at(sound.samples, source));
        source += speed(static_cast<double>(n) / sound.rate);
    }
    sound.samples = std::move(out);
}

// Random places in the signal, out of the first and last two seconds of
// silence: one every `every` seconds, at least one, in order.
std::vector<double> places(const Sound& sound, double every, std::mt19937& random) {
    const double length = static_cast<double>(sound.samples.size());
    const int count = std::max(1, static_cast<int>(length / sound.rate / every));
    std::uniform_real_distribution<double> place(
        2.0 * sound.rate, std::max(2.0 * sound.rate, length - 2.0 * sound.rate));
    std::vector<double> at(static_cast<std::size_t>(count));
    for (double& a : at) {
        a = place(random);
    }
    std::sort(at.begin(), at.end());
    return at;
}

// ---- Damage ----

void warp(Sound& sound, double hz, double depth) {
    // Speed 1 + depth * sin(2 pi hz t): the input time is its integral.
    const double omega = 2 * PI * hz;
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

void stretch(Sound& sound, double depth, double seconds, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<double> centres = places(sound, 15, random);
    for (double& c : centres) {
        c /= sound.rate;
    }
    std::uniform_real_distribution<double> share(0.5, 1.0);
    std::vector<double> depths(centres.size());
    for (double& d : depths) {
        d = depth * share(random);
    }
    play_at(sound, [&](double t) {
        double speed = 1;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            const double x = (t - centres[i]) / seconds;
            if (std::fabs(x) < 0.5) {
                speed -= depths[i] * std::pow(std::cos(PI * x), 2);
            }
        }
        return speed;
    });
}

void speed_steps(Sound& sound, double depth, double every, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<double> starts = places(sound, every, random);
    std::uniform_real_distribution<double> hold(1.0, 4.0);
    struct Step {
        double start, end, delta;
    };
    std::vector<Step> steps;
    for (double start : starts) {
        const double s = start / sound.rate;
        steps.push_back({s, s + hold(random), random() % 2 == 0 ? depth : -depth});
    }
    constexpr double RISE = 0.002;
    play_at(sound, [&](double t) {
        double speed = 1;
        for (const Step& step : steps) {
            const double in = std::clamp((t - step.start) / RISE, 0.0, 1.0) -
                              std::clamp((t - step.end) / RISE, 0.0, 1.0);
            speed += step.delta * in;
        }
        return speed;
    });
}

// The gain of a drop to `floor` of `hold` samples starting at `at`, `fade`
// samples to go and come back, at sample n.
double drop_gain(double n, double at, double hold, double fade, double floor) {
    const double half_pi = PI / 2;
    double g = 1;
    if (n < at - fade || n > at + hold + fade) {
        return 1;
    }
    if (n < at) {
        g = std::pow(std::cos((n - (at - fade)) / fade * half_pi), 2);
    } else if (n > at + hold) {
        g = std::pow(std::sin((n - (at + hold)) / fade * half_pi), 2);
    } else {
        g = 0;
    }
    return floor + (1 - floor) * g;
}

void apply_drop(Sound& sound, double at, double hold, double floor) {
    const double fade = FADE_SECONDS * sound.rate;
    const auto first = static_cast<std::size_t>(std::max(0.0, at - fade));
    const auto last =
        std::min(sound.samples.size(), static_cast<std::size_t>(at + hold + fade) + 1);
    for (std::size_t n = first; n < last; ++n) {
        sound.samples[n] *= drop_gain(static_cast<double>(n), at, hold, fade, floor);
    }
}

void dropouts(Sound& sound, double ms, double every, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Placed as they always were: each drawn over the whole signal.
    const double length = static_cast<double>(sound.samples.size());
    const int count = std::max(1, static_cast<int>(length / sound.rate / every));
    std::uniform_real_distribution<double> place(2.0 * sound.rate, length - 2.0 * sound.rate);
    for (int i = 0; i < count; ++i) {
        apply_drop(sound, place(random), ms / 1000 * sound.rate, 0);
    }
}

void bursts(Sound& sound, double depth_db, double every, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> length(0.001, 0.008);
    std::uniform_real_distribution<double> gap(0.005, 0.05);
    for (double at : places(sound, every, random)) {
        const int count = 3 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            const double hold = length(random) * sound.rate;
            apply_drop(sound, at, hold, from_db(depth_db));
            at += hold + gap(random) * sound.rate;
        }
    }
}

void clicks(Sound& sound, double per_second, std::uint32_t seed) {
    std::mt19937 random(seed);
    const double length = static_cast<double>(sound.samples.size());
    const int count = static_cast<int>(length / sound.rate * per_second);
    std::uniform_real_distribution<double> place(0, length);
    std::uniform_real_distribution<double> height(CLICK_LEAST, CLICK_MOST);
    const double decay = CLICK_DECAY_SECONDS * sound.rate;
    const auto span = static_cast<std::size_t>(CLICK_SECONDS * sound.rate);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(place(random));
        const double peak = height(random) * (random() % 2 == 0 ? 1 : -1);
        for (std::size_t k = 0; k < span && at + k < sound.samples.size(); ++k) {
            sound.samples[at + k] += peak * std::exp(-static_cast<double>(k) / decay);
        }
    }
}

// Impulses of 0.02 to 0.2 ms, their heights drawn from a Pareto law (many
// small, a few large) around `level` of the peak.
void crackle(Sound& sound, double per_second, double level_db, std::uint32_t seed) {
    std::mt19937 random(seed);
    const double peak = levels_of(sound.samples).peak;
    const double length = static_cast<double>(sound.samples.size());
    const int count = static_cast<int>(length / sound.rate * per_second);
    std::uniform_real_distribution<double> place(0, length);
    std::uniform_real_distribution<double> uniform(1e-6, 1.0);
    std::uniform_real_distribution<double> width(0.00002, 0.0002);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(place(random));
        const double height =
            std::min(4.0, std::pow(uniform(random), -1 / 1.5)) * from_db(level_db) * peak;
        const double sign = random() % 2 == 0 ? 1 : -1;
        const double decay = width(random) * sound.rate;
        for (std::size_t k = 0;
             k < static_cast<std::size_t>(6 * decay) + 1 && at + k < sound.samples.size(); ++k) {
            sound.samples[at + k] += sign * height * std::exp(-static_cast<double>(k) / decay);
        }
    }
}

// A deck's automatic level control before the converter: a peak follower
// (attack 0.5 ms) and a gain that brings any peak above the signal's own
// back to it. Clicks 2 to 6 times the signal's height come first, so the
// gain ducks after each and recovers over the release.
void pump(Sound& sound, double release_ms, std::uint32_t seed) {
    std::mt19937 random(seed);
    const double peak = levels_of(sound.samples).peak;
    std::uniform_real_distribution<double> height(2.0, 6.0);
    const double decay = CLICK_DECAY_SECONDS * sound.rate;
    const auto span = static_cast<std::size_t>(CLICK_SECONDS * sound.rate);
    std::vector<double> input = sound.samples;
    for (double at : places(sound, 2.0, random)) {
        const double h = height(random) * peak * (random() % 2 == 0 ? 1 : -1);
        const auto a = static_cast<std::size_t>(at);
        for (std::size_t k = 0; k < span && a + k < input.size(); ++k) {
            input[a + k] += h * std::exp(-static_cast<double>(k) / decay);
        }
    }
    const double attack = std::exp(-1.0 / (0.0005 * sound.rate));
    const double release = std::exp(-1.0 / (release_ms / 1000 * sound.rate));
    double envelope = peak;
    for (std::size_t n = 0; n < input.size(); ++n) {
        const double x = std::fabs(input[n]);
        envelope = x > envelope ? attack * envelope + (1 - attack) * x
                                : std::max(peak, release * envelope + (1 - release) * x);
        sound.samples[n] = input[n] * peak / envelope;
    }
}

// Print-through: each turn of tape copies its signal faintly onto the turns
// beside it, so every stretch is heard again one turn later (the post-echo)
// and one turn earlier (the pre-echo). A turn lasts from 1.4 s (near the
// hub) to 3.3 s (a full reel), changing slowly along the tape; the copy
// loses the highs. The recording is padded with silence so that both
// echoes of the whole tape are in it.
void echo(Sound& sound, double level_db, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> turn(1.4, 3.3);
    std::uniform_real_distribution<double> spread(-2.0, 2.0);
    const double first = turn(random);
    const double last = turn(random);
    const double pre = from_db(level_db + spread(random));
    const double post = from_db(level_db + spread(random));
    const auto pad = static_cast<std::size_t>((std::max(first, last) + 0.5) * sound.rate);
    std::vector<double> dry(pad, 0.0);
    dry.insert(dry.end(), sound.samples.begin(), sound.samples.end());
    dry.insert(dry.end(), pad, 0.0);
    std::vector<double> copy = dry;
    filter(copy, Biquad::low_pass(2500, sound.rate));
    const double length = static_cast<double>(dry.size());
    std::vector<double> out(dry.size());
    for (std::size_t n = 0; n < dry.size(); ++n) {
        const double t = static_cast<double>(n);
        const double delay = (first + (last - first) * t / length) * sound.rate;
        out[n] = dry[n] + post * sample_at(copy, t - delay) + pre * sample_at(copy, t + delay);
    }
    sound.samples = std::move(out);
}

void hum(Sound& sound, double hz, double level_db, int harmonics, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0, 2 * PI);
    std::uniform_real_distribution<double> spread_db(-3, 3);
    std::uniform_real_distribution<double> offset(-0.002, 0.002);
    const double peak = levels_of(sound.samples).peak;
    const double f = hz * (1 + offset(random));
    std::vector<double> amplitude(static_cast<std::size_t>(harmonics));
    std::vector<double> phases(amplitude.size());
    for (int k = 1; k <= harmonics; ++k) {
        // A buzz: the harmonics fall slowly, each a little above or below.
        amplitude[static_cast<std::size_t>(k - 1)] =
            peak * from_db(level_db + spread_db(random)) * std::pow(k, -0.5);
        phases[static_cast<std::size_t>(k - 1)] = phase(random);
    }
    for (std::size_t n = 0; n < sound.samples.size(); ++n) {
        const double t = static_cast<double>(n) / sound.rate;
        double h = 0;
        for (int k = 1; k <= harmonics; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            h += amplitude[i] * std::sin(2 * PI * f * k * t + phases[i]);
        }
        sound.samples[n] += h;
    }
}

// Rumble (noise under 10 Hz) at `level_db` of the peak, then the whole
// recording chain's coupling through a high-pass: the baseline moves with
// the rumble and with the data's own balance (a run of 1 bits is mostly on
// one side).
void wander(Sound& sound, double level_db, double highpass_hz, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    const double peak = levels_of(sound.samples).peak;
    std::vector<double> rumble(sound.samples.size());
    for (double& r : rumble) {
        r = white(random);
    }
    filter(rumble, Biquad::low_pass(10, sound.rate));
    filter(rumble, Biquad::low_pass(10, sound.rate));
    const double rms = levels_of(rumble).rms;
    const double scale = rms > 0 ? from_db(level_db) * peak / rms : 0;
    for (std::size_t n = 0; n < rumble.size(); ++n) {
        sound.samples[n] += scale * rumble[n];
    }
    filter(sound.samples, Biquad::high_pass(highpass_hz, sound.rate));
    filter(sound.samples, Biquad::high_pass(highpass_hz, sound.rate, 0.55));
}

void clip(Sound& sound, double upper, double lower) {
    const double peak = levels_of(sound.samples).peak;
    filter(sound.samples, Biquad::low_pass(5000, sound.rate));
    for (double& s : sound.samples) {
        // A soft knee into the rails, as an overdriven stage has.
        const double rail = s >= 0 ? upper * peak : lower * peak;
        s = rail * std::tanh(s / rail);
    }
}

void noise(Sound& sound, double snr_db, bool pink, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> n(sound.samples.size());
    double b0 = 0, b1 = 0, b2 = 0;
    for (double& v : n) {
        const double w = white(random);
        if (pink) {
            // Three poles spread over the band: about -3 dB per octave.
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            v = b0 + b1 + b2 + w * 0.1848;
        } else {
            v = w;
        }
    }
    double sum = 0;
    for (double v : n) {
        sum += v * v;
    }
    const double noise_rms =
        std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, n.size())));
    const double scale = levels_of(sound.samples).rms * from_db(-snr_db) / noise_rms;
    for (std::size_t i = 0; i < n.size(); ++i) {
        sound.samples[i] += scale * n[i];
    }
}

void comb(Sound& sound, double delay_ms, double gain) {
    const std::vector<double> dry = sound.samples;
    const double delay = delay_ms / 1000 * sound.rate;
    for (std::size_t n = 0; n < dry.size(); ++n) {
        const double late = sample_at(dry, static_cast<double>(n) - delay);
        sound.samples[n] = (dry[n] + gain * late) / (1 + gain);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: rescue_corpus image SEED BLOCKS OUT.k7 [mixed] |\n"
                 "       tape IN.k7 OUT.wav [square|sine|jitter [SEED]] |\n"
                 "       warp IN OUT HZ DEPTH | stretch IN OUT DEPTH SECONDS SEED |\n"
                 "       step IN OUT DEPTH EVERY SEED | dropout IN OUT MS EVERY SEED |\n"
                 "       burst IN OUT DEPTH_DB EVERY SEED | click IN OUT PER_SECOND SEED |\n"
                 "       crackle IN OUT PER_SECOND LEVEL_DB SEED | pump IN OUT RELEASE_MS SEED |\n"
                 "       echo IN OUT LEVEL_DB SEED | hum IN OUT HZ LEVEL_DB HARMONICS SEED |\n"
                 "       wander IN OUT LEVEL_DB HIGHPASS_HZ SEED | clip IN OUT UPPER LOWER |\n"
                 "       noise IN OUT SNR_DB white|pink SEED | comb IN OUT DELAY_MS GAIN\n");
    return 2;
}

double number(const char* text) {
    return std::atof(text);
}

std::uint32_t seed_of(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// The damage commands: how many arguments follow IN and OUT, and what they do.
struct Damage {
    int arguments;
    std::function<void(Sound&, char**)> apply;
};

const std::map<std::string, Damage>& damages() {
    static const std::map<std::string, Damage> table = {
        {"warp", {2, [](Sound& s, char** a) { warp(s, number(a[0]), number(a[1])); }}},
        {"stretch",
         {3, [](Sound& s, char** a) { stretch(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"step",
         {3,
          [](Sound& s, char** a) { speed_steps(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"dropout",
         {3, [](Sound& s, char** a) { dropouts(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"burst",
         {3, [](Sound& s, char** a) { bursts(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"click", {2, [](Sound& s, char** a) { clicks(s, number(a[0]), seed_of(a[1])); }}},
        {"crackle",
         {3, [](Sound& s, char** a) { crackle(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"pump", {2, [](Sound& s, char** a) { pump(s, number(a[0]), seed_of(a[1])); }}},
        {"echo", {2, [](Sound& s, char** a) { echo(s, number(a[0]), seed_of(a[1])); }}},
        {"hum",
         {4, [](Sound& s,
                char** a) { hum(s, number(a[0]), number(a[1]), std::atoi(a[2]), seed_of(a[3])); }}},
        {"wander",
         {3, [](Sound& s, char** a) { wander(s, number(a[0]), number(a[1]), seed_of(a[2])); }}},
        {"clip", {2, [](Sound& s, char** a) { clip(s, number(a[0]), number(a[1])); }}},
        {"noise",
         {3, [](Sound& s,
                char** a) { noise(s, number(a[0]), std::string(a[1]) == "pink", seed_of(a[2])); }}},
        {"comb", {2, [](Sound& s, char** a) { comb(s, number(a[0]), number(a[1])); }}},
    };
    return table;
}

int transform(int argc, char** argv) {
    const auto found = damages().find(argv[1]);
    if (found == damages().end() || argc != 4 + found->second.arguments) {
        return usage();
    }
    Sound sound;
    if (!read_sound(argv[2], sound) || sound.samples.empty()) {
        std::fprintf(stderr, "rescue_corpus: cannot read %s\n", argv[2]);
        return 1;
    }
    found->second.apply(sound, argv + 4);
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
    if (command == "image" && (argc == 5 || argc == 6)) {
        const bool mixed = argc == 6 && std::string(argv[5]) == "mixed";
        return make_image(seed_of(argv[2]), std::atoi(argv[3]), mixed, argv[4]);
    }
    if (command == "tape" && argc >= 4 && argc <= 6) {
        return make_tape(argc, argv);
    }
    return transform(argc, argv);
}
