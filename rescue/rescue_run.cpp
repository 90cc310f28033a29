#include "rescue/rescue_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "common/file_io.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "rescue/merge_run.h"
#include "rescue/open_page.h"
#include "rescue/parallel.h"
#include "rescue/report_html.h"
#include "rescue/report_signal.h"
#include "rescue/rescue_decoder.h"

namespace {

constexpr std::size_t kChunkFrames = 64 * 1024;
// The channel of a multi-channel recording is chosen on this much of it.
constexpr double kChannelProbeSeconds = 30;
// A long recording is decoded in segments of this length, several at once.
// Each reader starts this much before its segment, so that it has seen a
// whole frame and a sync run, and follows the levels and lengths exactly as
// a reading from the start would, by the time its segment begins: it then
// decides the same blocks. (A frame lasts 5 s at most.)
constexpr double kSegmentSeconds = 120;
constexpr double kLeadInSeconds = 6;
constexpr unsigned kMostReaders = 8;
constexpr std::chrono::milliseconds kShowEvery{100};

// The periods of a channel that the tape signal would give: clear bits and
// sync periods. Noise or silence gives few.
std::size_t signal_periods(ByteSource& recording, const RecordingFormat& format, int channel) {
    SampleReader reader;
    start_sample_reader(reader, recording, format, channel);
    FrontEnd front;
    start_front_end(front, format.layout.sample_rate, format.sample_bits(), FrontEndSettings{});
    Timing timing;
    start_timing(timing, TimingSettings{});
    std::vector<std::int16_t> samples(kChunkFrames);
    std::vector<HalfPeriod> halves;
    std::vector<Period> periods;
    std::size_t count = 0;
    auto left = static_cast<std::size_t>(kChannelProbeSeconds * format.layout.sample_rate);
    while (left > 0) {
        const std::size_t got =
            read_samples(reader, samples.data(), std::min(left, samples.size()));
        if (got == 0) {
            break;
        }
        left -= got;
        halves.clear();
        scan_samples(front, samples.data(), got, halves);
        if (got < samples.size()) {
            flush_front_end(front, false, halves);
        }
        periods.clear();
        push_half_periods(timing, halves.data(), halves.size(), periods);
        count += static_cast<std::size_t>(
            std::count_if(periods.begin(), periods.end(), [](const Period& p) {
                return is_bit(p.kind) || p.kind == PeriodKind::Sync;
            }));
    }
    return count;
}

// The channel that carries the tape: the one with the most signal, the last
// one when they tie (both channels of a Hector recording carry it).
int choose_channel(ByteSource& recording, const RecordingFormat& format) {
    int best = format.channels - 1;
    std::size_t best_count = 0;
    for (int channel = format.channels - 1; channel >= 0 && format.channels > 1; --channel) {
        const std::size_t count = signal_periods(recording, format, channel);
        if (count > best_count) {
            best = channel;
            best_count = count;
        }
    }
    return best;
}

// Feeds the decoder from the reader and hands every block decided to
// `take`, until the data end or `take` returns false; the decoder is
// finished only at the data end.
void feed_decoder(SampleReader& reader, RescueDecoder& decoder,
                  const std::function<bool(const BlockResult&)>& take) {
    while (true) {
        const std::size_t got =
            decoder.eight_bit
                ? read_samples(reader, rescue_room8(decoder, kChunkFrames), kChunkFrames)
                : read_samples(reader, rescue_room16(decoder, kChunkFrames), kChunkFrames);
        if (got == 0) {
            finish_rescue(decoder);
        } else {
            rescue_filled(decoder, got);
        }
        for (const BlockResult& block : decoder.blocks) {
            if (!take(block)) {
                return;
            }
        }
        decoder.blocks.clear();
        if (got == 0) {
            return;
        }
    }
}

// One segment of a long recording: the blocks that start in
// [owned_begin, owned_end), read from `first` on.
struct Segment {
    std::int64_t first = 0;
    std::int64_t owned_begin = 0;
    std::int64_t owned_end = 0;
    std::vector<BlockResult> blocks;
};

void decode_segment(const std::string& path, const RescueReading& reading, Segment& segment,
                    RescueDecoder& decoder) {
    FileSlot file;
    if (!file.open(path, "rb")) {
        return;
    }
    FileSource recording(file.get()); // each segment reads through a file of its own
    SampleReader reader;
    start_sample_reader(reader, recording, reading.format, reading.channel, segment.first);
    const RecordingFormat& format = reading.format;
    start_rescue(decoder, format.layout.sample_rate, format.sample_bits(), format.is_8bit(),
                 segment.first);
    // Past the segment's end by more than a frame, nothing it owns is open.
    const double give_up =
        static_cast<double>(segment.owned_end) + kLeadInSeconds * format.layout.sample_rate;
    feed_decoder(reader, decoder, [&](const BlockResult& block) {
        if (block.start >= static_cast<double>(segment.owned_end)) {
            return false;
        }
        if (block.start >= static_cast<double>(segment.owned_begin)) {
            segment.blocks.push_back(block);
        }
        return static_cast<double>(decoder.front.position) < give_up;
    });
}

// Decodes a long recording in segments, several at once, and hands their
// blocks on in tape order as soon as the segments before them are done. The
// calling thread hands them on, and decodes segments itself when it would
// otherwise wait. False when the recording is too short to be worth it.
bool decode_in_segments(const std::string& path, const RescueReading& reading,
                        const std::function<void(const BlockResult&)>& on_block, unsigned readers) {
    const RecordingFormat& format = reading.format;
    const std::uint32_t rate = format.layout.sample_rate;
    const std::int64_t frames = format.frames();
    // Segments start on a level window of the front end, so their readers
    // follow the levels in step with a reading from the start.
    FrontEnd front;
    start_front_end(front, rate, format.sample_bits(), FrontEndSettings{});
    const std::int64_t step = static_cast<std::int64_t>(front.window_blocks) * kBlockSamples;
    const auto aligned = [step](double seconds_frames) {
        return std::max<std::int64_t>(step,
                                      static_cast<std::int64_t>(seconds_frames) / step * step);
    };
    const std::int64_t length = aligned(kSegmentSeconds * rate);
    const std::int64_t lead_in = aligned(kLeadInSeconds * rate);
    if (readers < 2 || frames < 2 * length) {
        return false;
    }
    std::vector<Segment> segments;
    for (std::int64_t begin = 0; begin < frames; begin += length) {
        Segment segment;
        segment.owned_begin = begin;
        segment.owned_end = std::min(frames, begin + length);
        segment.first = std::max<std::int64_t>(0, begin - lead_in);
        segments.push_back(std::move(segment));
    }
    const std::size_t count = segments.size();
    std::atomic<std::size_t> next{0};
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i) {
        done[i].store(false);
    }
    // One decoder per reader, kept from segment to segment with its buffers.
    std::vector<RescueDecoder> decoders(readers);
    const auto take_one = [&](RescueDecoder& decoder) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) {
            return false;
        }
        decode_segment(path, reading, segments[i], decoder);
        done[i].store(true, std::memory_order_release);
        return true;
    };
    run_together(readers, [&](std::size_t reader) {
        if (reader != 0) {
            while (take_one(decoders[reader])) {
            }
            return;
        }
        for (std::size_t emitted = 0; emitted < count;) {
            if (done[emitted].load(std::memory_order_acquire)) {
                for (const BlockResult& block : segments[emitted].blocks) {
                    on_block(block);
                }
                segments[emitted].blocks = {};
                ++emitted;
            } else if (!take_one(decoders[0])) {
                pause_briefly();
            }
        }
    });
    return true;
}

// A line of the recording's outcome: printed, and shown on the page.
void tell(RecordingRun& run, const std::string& line) {
    std::fputs(("\n" + line).c_str(), run.out);
    if (run.page != nullptr) {
        run.page->messages.push_back(line);
    }
}

bool csv_report(const RescueOptions& options) {
    return !options.report_path.empty() && !is_page_report(options.report_path);
}

void write_block(RecordingRun& run, const BlockResult& block) {
    if (block.state != BlockState::Ok && (!run.options->keep_damaged || block.length < 0)) {
        return;
    }
    // A damaged block keeps its length byte and is cut or padded with zero
    // bytes to the length it announces, so the blocks after it stay readable.
    const std::vector<std::uint8_t> bytes = k7_block_bytes(block);
    if (run.blocks_written == 0) {
        run.k7_created = run.k7.create(run.k7_path, "wb");
    }
    ++run.blocks_written;
    if (run.k7_created && !run.k7_failed) {
        run.k7_failed =
            std::fwrite(bytes.data(), 1, bytes.size(), run.k7_slot.get()) != bytes.size();
    }
}

// Writes the K7 file out; false, with its message printed, when it fails.
bool finish_k7(RecordingRun& run) {
    if (!run.k7_created) {
        tell(run, "Erreur : impossible de creer " + run.k7_path);
        return false;
    }
    // On a failed write the old K7 file, if any, stays as it was.
    if (run.k7_failed || !run.k7.commit()) {
        run.k7.discard();
        tell(run, "Erreur d'ecriture du fichier " + run.k7_path);
        return false;
    }
    for (WrittenImage& image : *run.written) {
        // Two recordings whose K7 names agree (a.wav and a.WAV, or one file
        // named twice): the second replaced the first one's, and the user
        // is told so.
        if (same_existing_file(image.k7_path, run.k7_path)) {
            tell(run, "Attention : " + run.recording + " remplace " + run.k7_path +
                          ", deja cree a partir de " + image.recording);
            image.recording = run.recording;
            return true;
        }
    }
    run.written->push_back({run.k7_path, run.recording});
    return true;
}

void print(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
}

void print_summary(RecordingRun& run, int damaged) {
    const int ok = static_cast<int>(run.entries.size()) - damaged;
    std::fprintf(run.out, "\n\nBlocs OK : %d, blocs endommages : %d", ok, damaged);
    for (const TimeRange& range : ranges_to_record_again(run.entries)) {
        print(run.out, "\nA reenregistrer : de " + format_time(range.start) + " a " +
                           format_time(range.end));
    }
}

int rescue_one(const std::string& path, const RescueOptions& options, std::FILE* out,
               std::string& csv, std::vector<WrittenImage>& written, PageRecording* page) {
    std::fprintf(out, "\n*********************************** %s", path.c_str());
    RecordingRun run;
    start_recording_run(run, path, options, written, csv, out);
    run.page = page;
    if (same_existing_file(path, run.k7_path)) {
        tell(run, "Erreur : " + path + " serait remplace par sa propre image K7");
        return kRescueFailed;
    }
    RescueReading reading;
    auto last_flush = std::chrono::steady_clock::now();
    const bool read = decode_recording(
        path, reading,
        [&](const BlockResult& block) {
            print(out, take_block(run, reading, block));
            // The lines show as the blocks are read, a few times a second.
            const auto now = std::chrono::steady_clock::now();
            if (now - last_flush >= kShowEvery) {
                std::fflush(out);
                last_flush = now;
            }
        },
        options.readers);
    if (!read) {
        tell(run, read_error_text(path, reading));
        return kRescueFailed;
    }
    return finish_recording_run(run, reading);
}

int worse(int a, int b) {
    // Failure outranks damage, which outranks success.
    auto rank = [](int status) {
        return status == kRescueFailed ? 2 : status == kRescueSomeDamaged;
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace

std::string format_text(const RescueReading& reading) {
    const RecordingFormat& format = reading.format;
    char text[160];
    std::snprintf(text, sizeof text, "\nFormat : %u echantillons par seconde, %d bits%s, %d voie%s",
                  format.layout.sample_rate, format.container_bytes * 8,
                  format.is_float() ? " flottants" : "", format.channels,
                  format.channels > 1 ? "s" : "");
    std::string line = text;
    if (format.channels > 1) {
        line += " (voie " + std::to_string(reading.channel + 1) + " lue)";
    }
    return line;
}

std::string read_error_text(const std::string& path, const RescueReading& reading) {
    if (!reading.opened) {
        return "Erreur : impossible d'ouvrir " + path;
    }
    if (reading.status == RecordingStatus::UnsupportedFormat) {
        return "Erreur : format audio non pris en charge dans " + path;
    }
    return "Erreur : " + path + " n'est pas un enregistrement .wav";
}

void print_read_error(std::FILE* out, const std::string& path, const RescueReading& reading) {
    std::fprintf(out, "\n%s", read_error_text(path, reading).c_str());
}

void start_recording_run(RecordingRun& run, const std::string& recording,
                         const RescueOptions& options, std::vector<WrittenImage>& written,
                         std::string& csv, std::FILE* out) {
    run.out = out;
    run.options = &options;
    run.recording = recording;
    run.written = &written;
    run.csv = &csv;
    run.k7_path = rescue_k7_path(recording);
}

std::string take_block(RecordingRun& run, const RescueReading& reading, const BlockResult& block) {
    std::string text;
    if (!run.table_started) {
        text = format_text(reading) + "\n" + table_heading();
        run.table_started = true;
    }
    run.entries.push_back(entry_of(static_cast<int>(run.entries.size()) + 1, block,
                                   reading.format.layout.sample_rate,
                                   reading.format.leading_frames));
    text += table_line(run.entries.back());
    if (csv_report(*run.options)) {
        *run.csv += csv_row(run.recording, run.entries.back());
    }
    if (run.page != nullptr) {
        run.page->blocks.push_back(page_block(run.entries.back(), block));
    }
    write_block(run, block);
    return text;
}

int finish_recording_run(RecordingRun& run, const RescueReading& reading) {
    std::FILE* out = run.out;
    if (!run.table_started) {
        print(out, format_text(reading));
    }
    if (run.page != nullptr) {
        run.page->format_line = format_text(reading).substr(1);
        read_signal_for_page(run, reading.channel);
    }
    if (run.entries.empty()) {
        tell(run, "Aucun bloc trouve : pas d'image K7 ecrite");
        return kRescueFailed;
    }
    const auto damaged = static_cast<int>(
        std::count_if(run.entries.begin(), run.entries.end(),
                      [](const BlockEntry& e) { return e.state != BlockState::Ok; }));
    print_summary(run, damaged);
    const int status = damaged > 0 ? kRescueSomeDamaged : kRescueAllOk;
    if (run.blocks_written == 0) {
        tell(run, "Aucun bloc OK : " + run.k7_path + " n'est pas ecrit");
        return status;
    }
    if (!finish_k7(run)) {
        return kRescueFailed;
    }
    tell(run, "Image K7 ecrite : " + run.k7_path + " (" + std::to_string(run.blocks_written) +
                  (run.blocks_written > 1 ? " blocs)" : " bloc)"));
    return status;
}

void read_signal_for_page(const std::string& path, int channel, PageRecording& page) {
    FileSlot file;
    if (!file.open(path, "rb")) {
        return;
    }
    FileSource recording(file.get());
    RecordingFormat format;
    if (read_recording_format(recording, recording.size(), format) == RecordingStatus::Ok) {
        read_page_signal(recording, format, channel, page);
    }
}

void read_signal_for_page(RecordingRun& run, int channel) {
    if (run.page != nullptr) {
        read_signal_for_page(run.recording, channel, *run.page);
    }
}

bool write_rescue_reports(const RescueOptions& options, const std::vector<std::string>& recordings,
                          const std::string& csv, const std::vector<PageRecording>& pages,
                          std::FILE* out) {
    bool written = !csv_report(options) || write_rescue_report(options.report_path, csv, out);
    const std::string page = rescue_page_path(recordings, options);
    if (page.empty() || !write_rescue_report(page, html_report(pages), out)) {
        return written && page.empty();
    }
    if (options.open_page && !open_with_desktop(page)) {
        std::fprintf(out, "Erreur : impossible d'ouvrir %s dans le navigateur\n", page.c_str());
        return false;
    }
    return written;
}

bool write_rescue_report(const std::string& path, const std::string& text, std::FILE* out) {
    FileSlot slot;
    OutputFile report(slot);
    bool written = report.create(path, "wb");
    if (written) {
        written = std::fwrite(text.data(), 1, text.size(), slot.get()) == text.size();
        if (!written) {
            report.discard();
        } else {
            written = report.commit();
        }
    }
    if (written) {
        std::fprintf(out, "\nRapport ecrit : %s\n", path.c_str());
    } else {
        std::fprintf(out, "\nErreur d'ecriture du fichier %s\n", path.c_str());
    }
    return written;
}

std::string report_path_error(const std::vector<std::string>& files,
                              const std::string& report_path) {
    if (report_path.empty()) {
        return {};
    }
    for (const std::string& file : files) {
        const std::string k7 = rescue_k7_path(file);
        if (report_path == file || report_path == k7 || same_existing_file(file, report_path) ||
            same_existing_file(k7, report_path)) {
            return "le rapport " + report_path + " remplacerait " + file + " ou son image K7";
        }
    }
    return {};
}

namespace {

// `recording` with `extension` in the place of its own.
std::string beside(const std::string& recording, const char* extension) {
    std::size_t name = recording.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    const std::size_t dot = recording.rfind('.');
    // The first character of a name is never taken for a dot that starts an
    // extension (".wav" is a name, not an extension).
    if (dot == std::string::npos || dot <= name) {
        return recording + extension;
    }
    return recording.substr(0, dot) + extension;
}

} // namespace

std::string rescue_k7_path(const std::string& recording) {
    return beside(recording, K7_EXTENSION);
}

std::string rescue_page_path(const std::vector<std::string>& files, const RescueOptions& options) {
    if (is_page_report(options.report_path)) {
        return options.report_path;
    }
    if (!options.open_page || (files.empty() && options.merge_path.empty())) {
        return {};
    }
    return beside(options.merge_path.empty() ? files.front() : options.merge_path, ".html");
}

bool decode_recording(const std::string& path, RescueReading& reading,
                      const std::function<void(const BlockResult&)>& on_block, unsigned readers) {
    FileSlot file;
    reading = RescueReading{};
    if (!file.open(path, "rb")) {
        return false;
    }
    reading.opened = true;
    FileSource recording(file.get());
    const std::int64_t size = recording.size();
    if (size < 0) {
        return false;
    }
    reading.status = read_recording_format(recording, size, reading.format);
    if (reading.status != RecordingStatus::Ok) {
        return false;
    }
    const RecordingFormat& format = reading.format;
    reading.channel = choose_channel(recording, format);
    if (readers == 0) {
        readers = std::min(processor_count(), kMostReaders);
    }
    if (decode_in_segments(path, reading, on_block, readers)) {
        return true;
    }
    SampleReader reader;
    start_sample_reader(reader, recording, format, reading.channel);
    RescueDecoder decoder;
    start_rescue(decoder, format.layout.sample_rate, format.sample_bits(), format.is_8bit());
    feed_decoder(reader, decoder, [&](const BlockResult& block) {
        on_block(block);
        return true;
    });
    return true;
}

int run_rescue(const std::vector<std::string>& files, const RescueOptions& options,
               std::FILE* out) {
    std::fputs("\nMAGNETRIX   Sauvetage des blocs de cassettes Hector endommagees\n", out);
    std::string csv = options.merge_path.empty() ? csv_heading() : merged_csv_heading();
    const bool page_wanted = !rescue_page_path(files, options).empty();
    std::vector<PageRecording> pages;
    std::vector<WrittenImage> written;
    int status = kRescueAllOk;
    if (!options.merge_path.empty()) {
        status = run_merge(files, options, out, csv, page_wanted ? &pages : nullptr);
    } else {
        for (const std::string& file : files) {
            PageRecording* page = page_wanted ? &pages.emplace_back() : nullptr;
            if (page != nullptr) {
                page->name = file;
            }
            status = worse(status, rescue_one(file, options, out, csv, written, page));
            std::fputs("\n", out);
        }
    }
    if (!write_rescue_reports(options, files, csv, pages, out)) {
        status = kRescueFailed;
    }
    std::fflush(out);
    return status;
}
