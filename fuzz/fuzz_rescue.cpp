// Any bytes for the rescue decoder, on memory: the front end's vector masks,
// the whole streaming decoder in two different chunkings, and the WAV layout
// reader. Checked:
// - the vector masks of every block are those of the plain sample-by-sample
//   test, for thresholds taken from the input itself;
// - the blocks do not depend on how the samples were cut into chunks;
// - every OK block is whole: its length byte and exactly the data bytes it
//   announces; blocks come in tape order;
// - the window of samples kept stays within a few seconds of signal;
// - the layout reader stays within the file and reads frames to the end,
//   from memory and through a file (a memory stream over the input).
//
// Input: byte 0 chooses the samples' type (bit 0: 16-bit) and the rate
// (bits 1 to 3), byte 1 the first chunk size; the rest are the samples. The
// retries run when the top four bits of byte 0 and the low two of byte 1
// are set.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "rescue/rescue_decoder.h"
#include "rescue/wav_input.h"

using namespace common;
using namespace rescue;

namespace {

constexpr std::uint32_t RATES[] = {44100, 11025, 22050, 32000, 48000, 96000, 8000, 1};
constexpr std::size_t HEADER = 2;
constexpr std::size_t MOST_RETRIED_BYTES = 1200;
// The window holds a damaged stretch read again (6 s at most, from up to
// 3 s before it), the frame under way (5 s at most) and a chunk; the bound
// allows a margin over that.
constexpr double MOST_WINDOW_SECONDS = 16;

template <typename Sample> void check_masks(const std::vector<Sample>& samples) {
    for (std::size_t at = 0; at + BLOCK_SAMPLES <= samples.size(); at += BLOCK_SAMPLES) {
        const Sample* block = samples.data() + at;
        BlockThresholds limits;
        // Thresholds from the block itself, and one past either end of the type.
        limits.lower = block[3] - (at % 3 == 0 ? 1000000 : 0);
        limits.upper = block[17] + (at % 5 == 0 ? 1000000 : 0);
        limits.centre = block[40];
        const BlockMasks fast = fast_block_masks(block, limits);
        const BlockMasks plain = plain_block_masks(block, BLOCK_SAMPLES, limits);
        if (fast.below != plain.below || fast.above != plain.above || fast.upper != plain.upper ||
            fast.highest != plain.highest || fast.lowest != plain.lowest) {
            fuzz::fail("vector masks differ from the plain ones");
        }
    }
}

template <typename Sample>
std::vector<BlockResult> decode(RescueDecoder& decoder, const std::vector<Sample>& samples,
                                std::uint32_t rate, std::size_t first_chunk, bool retries) {
    start_rescue(decoder, rate, sizeof(Sample) * 8, sizeof(Sample) == 1);
    decoder.retries = retries;
    const double most_window = MOST_WINDOW_SECONDS * rate + 4 * first_chunk + 4096;
    std::vector<BlockResult> blocks;
    std::size_t chunk = first_chunk;
    for (std::size_t at = 0; at < samples.size(); at += chunk, chunk = chunk * 3 / 2 + 1) {
        const std::size_t part = std::min(chunk, samples.size() - at);
        rescue_samples(decoder, samples.data() + at, part);
        if (static_cast<double>(rescue_window_samples(decoder)) >
            most_window + static_cast<double>(chunk)) {
            fuzz::fail("the window grew past a few seconds of signal");
        }
        for (BlockResult& block : decoder.blocks) {
            blocks.push_back(std::move(block));
        }
        decoder.blocks.clear();
    }
    finish_rescue(decoder);
    for (BlockResult& block : decoder.blocks) {
        blocks.push_back(std::move(block));
    }
    return blocks;
}

FUZZ_UNTRACED void check_blocks(const std::vector<BlockResult>& blocks) {
    double previous = -1e300;
    for (const BlockResult& block : blocks) {
        if (block.start < previous || block.end < block.start) {
            fuzz::fail("blocks out of tape order");
        }
        previous = block.start;
        if (block.state != BlockState::Ok) {
            continue;
        }
        if (block.length < 1 || block.length > 256 ||
            block.bytes.size() != static_cast<std::size_t>(block.length) + 1 ||
            (block.bytes[0] == 0 ? 256 : block.bytes[0]) != block.length) {
            fuzz::fail("an OK block is not whole");
        }
    }
}

FUZZ_UNTRACED bool same_blocks(const std::vector<BlockResult>& a,
                               const std::vector<BlockResult>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].length != b[i].length ||
            a[i].state != b[i].state || a[i].bytes != b[i].bytes) {
            return false;
        }
        // What the report draws of them, too.
        if (a[i].failure != b[i].failure || a[i].zero_length != b[i].zero_length ||
            a[i].one_length != b[i].one_length || a[i].sync_length != b[i].sync_length ||
            a[i].level != b[i].level) {
            return false;
        }
    }
    return true;
}

template <typename Sample>
void check_decoder(const std::uint8_t* data, std::size_t size, std::uint32_t rate,
                   std::size_t first_chunk, bool retries) {
    std::vector<Sample> samples(size / sizeof(Sample));
    if (!samples.empty()) {
        std::memcpy(samples.data(), data, samples.size() * sizeof(Sample));
    }
    check_masks(samples);
    // Both decoders are started again for each input, keeping the room of
    // their buffers, as for the next segment of a recording; they must
    // decide the same blocks.
    static RescueDecoder chunks_decoder;
    static RescueDecoder whole_decoder;
    const std::vector<BlockResult> chunked =
        decode(chunks_decoder, samples, rate, first_chunk, retries);
    const std::vector<BlockResult> whole =
        decode(whole_decoder, samples, rate, samples.size() + 1, retries);
    check_blocks(whole);
    if (!same_blocks(chunked, whole)) {
        fuzz::fail("the blocks depend on the chunk sizes");
    }
}

// The format and the frames of the recording, read from `recording`.
void check_reading(ByteSource& recording, std::size_t size) {
    RecordingFormat format;
    if (read_recording_format(recording, static_cast<std::int64_t>(size), format) !=
        RecordingStatus::Ok) {
        return;
    }
    const WavLayout& layout = format.layout;
    if (layout.start < 0 || layout.end > static_cast<std::int64_t>(size) || format.channels < 1 ||
        format.container_bytes < 1) {
        fuzz::fail("layout outside the file");
    }
    for (int channel : {0, format.channels - 1}) {
        SampleReader reader;
        std::vector<std::int16_t> levels(4096);
        std::vector<std::uint8_t> bytes8(4096);
        std::int64_t frames = 0;
        start_sample_reader(reader, recording, format, channel);
        for (std::size_t got;
             (got = format.is_8bit() ? read_samples(reader, bytes8.data(), bytes8.size())
                                     : read_samples(reader, levels.data(), levels.size())) > 0;) {
            frames += static_cast<std::int64_t>(got);
        }
        if (frames != std::max<std::int64_t>(0, format.frames())) {
            fuzz::fail("the frames read are not the data's");
        }
    }
}

void check_layout(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    MemorySource in_memory(data, size);
    check_reading(in_memory, size);
    // The same through a file: a stream over the input's own bytes, no disk.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr) {
        fuzz::fail("memory stream not opened");
    }
    FileSource through_file(file);
    check_reading(through_file, size);
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_layout(data, size);
    if (size < HEADER) {
        return 0;
    }
    const bool wide = (data[0] & 1) != 0;
    const std::uint32_t rate = RATES[(data[0] >> 1) & 7];
    const std::size_t first_chunk = 1 + data[1] % 97;
    // Random samples leave every frame damaged, and the retries read each
    // one again with every front end: only the short inputs that ask for
    // them have them, so that the target keeps thousands of inputs a second.
    const bool retries =
        (data[0] & 0xF0) == 0xF0 && (data[1] & 3) == 3 && size <= MOST_RETRIED_BYTES;
    if (wide) {
        check_decoder<std::int16_t>(data + HEADER, size - HEADER, rate, first_chunk, retries);
    } else {
        check_decoder<std::uint8_t>(data + HEADER, size - HEADER, rate, first_chunk, retries);
    }
    return 0;
}
