#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "rescue/conditioned.h"
#include "tests/rescue/rescue_test_support.h"

using namespace rescue;
using rescue_test::decode;
using rescue_test::long_image;
using rescue_test::tape_samples;
using test_support::k7_blocks;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_image(std::uint32_t seed, int blocks) {
    std::mt19937 random(seed);
    Bytes image;
    for (int i = 0; i < blocks; ++i) {
        const int length = i % 3 == 0 ? 256 : 1 + static_cast<int>(random() % 255);
        image.push_back(static_cast<std::uint8_t>(length % 256));
        for (int b = 0; b < length; ++b) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return image;
}

void expect_all_ok(const std::vector<BlockResult>& blocks, const Bytes& image) {
    const auto expected = k7_blocks(image);
    ASSERT_EQ(blocks.size(), expected.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].state, BlockState::Ok) << i;
        EXPECT_EQ(blocks[i].bytes, expected[i]) << i;
    }
}

// 16-bit levels of 8-bit samples, each `gain` times its distance from the
// centre.
std::vector<std::int16_t> levels_of(const Bytes& samples, int gain) {
    std::vector<std::int16_t> levels;
    for (std::uint8_t sample : samples) {
        levels.push_back(static_cast<std::int16_t>((sample - 128) * gain));
    }
    return levels;
}

// Decodes 16-bit levels at 44,100 Hz, in chunks; `retries` false: the
// first reading alone.
std::vector<BlockResult> decode_levels(const std::vector<std::int16_t>& levels,
                                       bool retries = true) {
    RescueDecoder decoder;
    start_rescue(decoder, 44100, 16, false);
    decoder.retries = retries;
    std::vector<BlockResult> blocks;
    for (std::size_t at = 0; at < levels.size(); at += 4096) {
        rescue_samples(decoder, levels.data() + at,
                       std::min<std::size_t>(4096, levels.size() - at));
        blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
        decoder.blocks.clear();
    }
    finish_rescue(decoder);
    blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
    return blocks;
}

// Mains hum of `hz` and `harmonics` harmonics, the fundamental `peak` high
// and each harmonic k 1/sqrt(k) of it, with phases of their own, added to
// `levels`; the hum itself is returned.
std::vector<double> add_hum(std::vector<std::int16_t>& levels, double hz, int harmonics,
                            double peak) {
    std::vector<double> hum(levels.size(), 0.0);
    for (std::size_t n = 0; n < levels.size(); ++n) {
        for (int k = 1; k <= harmonics; ++k) {
            hum[n] += peak / std::sqrt(k) * std::sin(2 * M_PI * k * hz * n / 44100.0 + 0.7 * k * k);
        }
        levels[n] = static_cast<std::int16_t>(std::clamp(levels[n] + hum[n], -32768.0, 32767.0));
    }
    return hum;
}

// Two tracks of a head summed: the second 0.9 as loud and 0.33 ms late
// (14.55 samples, between two samples).
std::vector<std::int16_t> two_tracks(const std::vector<std::int16_t>& dry) {
    std::vector<std::int16_t> levels(dry.size());
    for (std::size_t n = 0; n < dry.size(); ++n) {
        const double late = n >= 15 ? 0.55 * dry[n - 15] + 0.45 * dry[n - 14] : 0;
        levels[n] = static_cast<std::int16_t>((dry[n] + 0.9 * late) / 1.9);
    }
    return levels;
}

SampleSpan span_of(const std::vector<std::int16_t>& levels) {
    SampleSpan span;
    span.levels = levels.data();
    span.count = levels.size();
    return span;
}

double rms(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) {
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(values.size()));
}

} // namespace

// Mains hum is found and measured under the tape's signal, at 50 or 60 Hz
// or a little off, its harmonics under the signal's lowest tone, and only
// when it is there: a clean tape, or one whose level drops again and again
// (the drops put changing energy at the hum's frequencies), has none.
TEST(RescueDecoder, FindsMainsHumAndOnlyHum) {
    const Bytes samples = tape_samples(random_image(17, 3));
    for (const double hz : {50.0, 60.4, 49.6}) {
        std::vector<std::int16_t> levels = levels_of(samples, 150);
        std::vector<double> hum = add_hum(levels, hz, 8, 5000);
        const std::vector<float> found = span_hum(span_of(levels), 44100);
        ASSERT_EQ(found.size(), levels.size()) << hz;
        // What lies under the sync tone (its fundamental is 588 Hz) is
        // measured, all but what the data's own slow changes put at the
        // same frequencies; the harmonics above it are left.
        std::vector<double> left(levels.size());
        std::vector<double> high(levels.size(), 0.0);
        for (std::size_t n = 0; n < levels.size(); ++n) {
            for (int k = 1; k <= 8; ++k) {
                if (k * hz > 560) {
                    high[n] += 5000 / std::sqrt(k) *
                               std::sin(2 * M_PI * k * hz * n / 44100.0 + 0.7 * k * k);
                }
            }
            left[n] = hum[n] - high[n] - found[n];
        }
        EXPECT_LT(rms(left), 0.15 * rms(hum)) << hz;
    }
    EXPECT_TRUE(span_hum(span_of(levels_of(samples, 150)), 44100).empty());
    std::vector<std::int16_t> drops = levels_of(samples, 150);
    for (std::size_t at = 20000; at + 300 < drops.size(); at += 2000) {
        for (std::size_t n = at; n < at + 300; ++n) {
            drops[n] = static_cast<std::int16_t>(drops[n] / 100);
        }
    }
    EXPECT_TRUE(span_hum(span_of(drops), 44100).empty());
}

// Loud mains hum (its fundamental a third of the signal's swing, eight
// harmonics) moves every crossing; with the hum taken out, the tape reads
// whole.
TEST(RescueDecoder, LoudHumIsTakenOut) {
    const Bytes image = random_image(18, 4);
    std::vector<std::int16_t> levels = levels_of(tape_samples(image), 150);
    add_hum(levels, 60.2, 8, 5000);
    expect_all_ok(decode_levels(levels), image);
}

// A clean tape reads back whole, in either polarity, 8 or 16 bits, whatever
// the chunk sizes.
TEST(RescueDecoder, CleanTapesReadBackWhole) {
    const Bytes image = random_image(5, 12);
    const Bytes samples = tape_samples(image);
    expect_all_ok(decode(samples), image);
    expect_all_ok(decode(samples, 44100, 777), image);

    Bytes inverted = samples;
    for (std::uint8_t& sample : inverted) {
        sample = static_cast<std::uint8_t>(255 - sample);
    }
    expect_all_ok(decode(inverted), image);

    expect_all_ok(decode_levels(levels_of(samples, 200)), image);
}

// A dropout costs the block it falls in, named with where it starts; the
// blocks before and after it are read.
TEST(RescueDecoder, ADropoutCostsOneBlock) {
    const Bytes image = random_image(6, 6);
    Bytes samples = tape_samples(image);
    const std::vector<BlockResult> clean = decode(samples);
    ASSERT_EQ(clean.size(), 6u);
    const auto middle = static_cast<std::size_t>((clean[3].start + clean[3].end) / 2);
    std::fill(samples.begin() + static_cast<long>(middle),
              samples.begin() + static_cast<long>(middle + 130), 128);
    const std::vector<BlockResult> blocks = decode(samples);
    ASSERT_EQ(blocks.size(), 6u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].state, i == 3 ? BlockState::MissingBits : BlockState::Ok) << i;
    }
    EXPECT_DOUBLE_EQ(blocks[3].start, clean[3].start);
    EXPECT_EQ(blocks[3].length, clean[3].length);
}

// Damage that looks like a short sync run (two sync periods) in the middle
// of a block cuts it in two pieces, the second after what reads as a sync:
// it is still one damaged block, so the blocks after it keep their numbers
// and --keep-damaged writes it once.
TEST(RescueDecoder, ABlockSplitByDamageIsOneEntry) {
    const Bytes image = random_image(12, 3);
    Bytes samples = tape_samples(image);
    const std::vector<BlockResult> clean = decode(samples);
    ASSERT_EQ(clean.size(), 3u);
    rescue_test::put_false_sync(samples, clean[1]);
    const std::vector<BlockResult> blocks = decode(samples);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].state, BlockState::Ok);
    EXPECT_NE(blocks[1].state, BlockState::Ok);
    EXPECT_EQ(blocks[1].length, clean[1].length);
    EXPECT_DOUBLE_EQ(blocks[1].start, clean[1].start);
    EXPECT_GE(blocks[1].end, clean[1].end - 300);
    EXPECT_EQ(blocks[2].state, BlockState::Ok);
    EXPECT_EQ(blocks[2].bytes, clean[2].bytes);
}

// The low half of one bit that only dips a little (a weak stretch of tape)
// makes no crossing at the usual hysteresis, so the block first reads one
// bit short; the retries with a lower hysteresis find the crossing, and the
// block is OK because the count then fits exactly and two readings agree.
TEST(RescueDecoder, ARetryFindsAWeakCrossing) {
    const Bytes image = {5, 1, 2, 3, 4, 5, 3, 'A', 'B', 'C'};
    Bytes samples = tape_samples(image);
    const std::vector<BlockResult> clean = decode(samples);
    ASSERT_EQ(clean.size(), 2u);
    // The low half (level 16) of a bit in the middle of the first block.
    auto at = static_cast<std::size_t>((clean[0].start + clean[0].end) / 2);
    while (samples[at] != tape::BIT_LOW) {
        ++at;
    }
    for (; samples[at] == tape::BIT_LOW; ++at) {
        samples[at] = 106; // a fifth of the swing under the centre
    }
    RescueDecoder decoder;
    start_rescue(decoder, 44100, 8, true);
    decoder.retries = false;
    rescue_samples(decoder, samples.data(), samples.size());
    finish_rescue(decoder);
    ASSERT_EQ(decoder.blocks.size(), 2u);
    EXPECT_EQ(decoder.blocks[0].state, BlockState::MissingBits);
    expect_all_ok(decode(samples), image);
}

// A burst of drops of 40 dB, each a few bits long, inside a block: the
// first front end loses bits at each, but a level followed over less than a
// bit reads them, by crossings and by the bits' shapes, and the block is OK.
TEST(RescueDecoder, ABurstOfDropsIsReadThrough) {
    const Bytes image = random_image(16, 3);
    const Bytes samples = tape_samples(image);
    const std::vector<BlockResult> clean = decode(samples);
    ASSERT_EQ(clean.size(), 3u);
    std::vector<std::int16_t> levels = levels_of(samples, 200);
    auto at = static_cast<std::size_t>((clean[1].start + clean[1].end) / 2);
    for (const std::size_t hold : {88, 130, 60, 110}) {
        for (std::size_t n = at; n < at + hold; ++n) {
            levels[n] = static_cast<std::int16_t>(levels[n] / 100);
        }
        at += hold + 400;
    }
    const std::vector<BlockResult> first = decode_levels(levels, false);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[1].state, BlockState::Ok);
    expect_all_ok(decode_levels(levels), image);
}

// Print-through: a copy of the tape 30 dB under it and one turn of tape (2 s)
// late. Under the tape it is only noise; in the silence after it, it reads
// whole, but it is no block of the tape: each block of it there is an echo,
// and the tape's own blocks stay OK.
TEST(RescueDecoder, AFaintCopyOfTheTapeIsAnEcho) {
    const Bytes image = random_image(14, 3);
    const Bytes samples = tape_samples(image);
    std::vector<std::int16_t> levels = levels_of(samples, 200);
    const std::vector<std::int16_t> faint = levels_of(samples, 6);
    const std::size_t turn = 2 * 44100;
    levels.resize(levels.size() + turn, 0);
    for (std::size_t n = 0; n < faint.size(); ++n) {
        levels[n + turn] = static_cast<std::int16_t>(levels[n + turn] + faint[n]);
    }
    const std::vector<BlockResult> blocks = decode_levels(levels);
    ASSERT_GE(blocks.size(), 4u);
    expect_all_ok({blocks.begin(), blocks.begin() + 3}, image);
    for (std::size_t i = 3; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].state, BlockState::EchoProbable) << i;
    }
}

// Two tracks of a head summed, the second 0.9 as loud and a 0 bit's half
// late, leave the 0 bits' tone faint and the signal lopsided: the first
// front end's centre is lost and the bits' shapes are not the writer's. The
// sum is found (its delay and gain, the same on two stretches; none on the
// clean tape) and undone, and the tape reads whole.
TEST(RescueDecoder, TwoTracksSummedAreUndone) {
    const Bytes image = random_image(15, 4);
    const std::vector<std::int16_t> dry = levels_of(tape_samples(image), 200);
    const std::vector<std::int16_t> levels = two_tracks(dry);
    const auto bits = [](const std::vector<std::int16_t>& of) {
        const std::vector<BlockResult> clean = decode_levels(of, false);
        return std::pair{clean.front().start, clean.back().end};
    };
    const auto [from, to] = bits(dry);
    const TwoTracks found = span_tracks(span_of(levels), 44100, from, to);
    EXPECT_NEAR(found.delay, 14.55, 0.5);
    EXPECT_NEAR(found.gain, 0.9, 0.05);
    EXPECT_EQ(span_tracks(span_of(dry), 44100, from, to).gain, 0);
    expect_all_ok(decode_levels(levels), image);
}

// The same sum over a tape of ten long blocks: the first reading finds no
// block, so the stretches read again are cut for their length, each inside
// a block; every block is still read whole, once, by the stretch after.
TEST(RescueDecoder, AStretchCutInsideABlockLosesNoBlock) {
    const Bytes image = long_image(19, 10);
    const std::vector<std::int16_t> dry = levels_of(tape_samples(image), 200);
    const std::vector<std::int16_t> levels = two_tracks(dry);
    expect_all_ok(decode_levels(levels), image);
}

// Two tracks summed about 0.4 ms apart (17.36 samples) notch one bit's tone
// deeper still: false sync runs cut the signal into frames too short to
// tell, and the faint tone's periods pass as gaps. Wherever blocks are lost,
// a damaged row still covers them, and the blocks found OK are the tape's.
TEST(RescueDecoder, ANotchedToneLosesNoBlockWithoutARow) {
    const Bytes image = long_image(23, 10);
    const std::vector<std::int16_t> dry = levels_of(tape_samples(image), 200);
    const std::vector<BlockResult> truth = decode_levels(dry, false);
    ASSERT_EQ(truth.size(), 10u);
    std::vector<std::int16_t> levels(dry.size());
    for (std::size_t n = 0; n < dry.size(); ++n) {
        const double late = n >= 18 ? 0.36 * dry[n - 18] + 0.64 * dry[n - 17] : 0;
        levels[n] = static_cast<std::int16_t>((dry[n] + 0.85 * late) / 1.85);
    }
    const std::vector<BlockResult> blocks = decode_levels(levels);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const double middle = (truth[i].start + truth[i].end) / 2;
        const auto covering = std::find_if(blocks.begin(), blocks.end(), [&](const BlockResult& b) {
            return b.state != BlockState::EchoProbable && b.start <= middle && middle <= b.end;
        });
        ASSERT_NE(covering, blocks.end()) << "block " << i << " has no row";
        if (covering->state == BlockState::Ok) {
            EXPECT_EQ(covering->bytes, truth[i].bytes) << i;
        }
    }
}

// A click four times the signal's height, late in a block, pulls the
// crossings of the bit it falls on: both crossing front ends find that bit
// doubtful, and only the bits' shapes read the block whole. One front end is
// no proof in a damaged stretch: its block is unconfirmed, never OK, and no
// block is OK with other bytes than the tape's.
TEST(RescueDecoder, OneFrontEndAloneProvesNothing) {
    const Bytes image = random_image(15, 4);
    const Bytes samples = tape_samples(image);
    const std::vector<BlockResult> clean = decode(samples);
    ASSERT_EQ(clean.size(), 4u);
    std::vector<std::int16_t> levels = levels_of(samples, 100);
    const auto at =
        static_cast<std::size_t>(clean[1].start + 0.7 * (clean[1].end - clean[1].start));
    for (std::size_t k = 0; k < 60; ++k) {
        const double click = -40000 * std::exp(-static_cast<double>(k) / 4.4);
        levels[at + k] =
            static_cast<std::int16_t>(std::clamp(levels[at + k] + click, -32767.0, 32767.0));
    }
    const auto expected = k7_blocks(image);
    int unconfirmed = 0;
    for (const BlockResult& block : decode_levels(levels)) {
        if (block.state == BlockState::Ok) {
            EXPECT_NE(std::find(expected.begin(), expected.end(), block.bytes), expected.end());
        }
        if (block.state == BlockState::Unconfirmed) {
            ++unconfirmed;
            EXPECT_NE(std::find(expected.begin(), expected.end(), block.bytes), expected.end());
        }
    }
    EXPECT_GE(unconfirmed, 1);
}

// Whatever comes in, the decoder keeps only the stretch under way and a
// chunk: a minute of noise, a long tape, and ten minutes of one constant
// level (digital silence) before, between and after tape signal hold a few
// seconds at most, and the tape after the silence still reads whole.
TEST(RescueDecoder, KeepsAWindowNotTheRecording) {
    std::mt19937 random(9);
    Bytes noise(60 * 44100);
    for (std::uint8_t& sample : noise) {
        sample = static_cast<std::uint8_t>(random());
    }
    const Bytes image = random_image(7, 40);
    const Bytes tape = tape_samples(image);
    const Bytes short_image = random_image(8, 3);
    const Bytes short_tape = tape_samples(short_image);
    const std::size_t ten_minutes = 10 * 60 * 44100;
    Bytes silences;
    for (const std::uint8_t level : {200, 200, 0}) {
        if (!silences.empty()) {
            std::copy(short_tape.begin(), short_tape.end(), std::back_inserter(silences));
        }
        silences.resize(silences.size() + ten_minutes, level);
    }
    // A damaged stretch read again (6 s) from up to 3 s before it, the
    // frame after it (5 s), and the chunk read last.
    const std::size_t most = 14 * 44100 + 2 * 65536;
    for (const Bytes* samples :
         {static_cast<const Bytes*>(&noise), &tape, static_cast<const Bytes*>(&silences)}) {
        RescueDecoder decoder;
        start_rescue(decoder, 44100, 8, true);
        std::vector<BlockResult> blocks;
        for (std::size_t at = 0; at < samples->size(); at += 65536) {
            rescue_samples(decoder, samples->data() + at,
                           std::min<std::size_t>(65536, samples->size() - at));
            ASSERT_LE(rescue_window_samples(decoder), most);
            ASSERT_LE(decoder.window8.size(), 2 * (most + 65536));
            blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
            decoder.blocks.clear();
        }
        finish_rescue(decoder);
        blocks.insert(blocks.end(), decoder.blocks.begin(), decoder.blocks.end());
        if (samples == &silences) {
            Bytes twice = short_image;
            twice.insert(twice.end(), short_image.begin(), short_image.end());
            expect_all_ok(blocks, twice);
        }
    }
}
