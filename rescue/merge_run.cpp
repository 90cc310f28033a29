/*
 * Takes the merge from the recordings to the K7 image. run_merge() notes what stands at the
 * image's path, decodes the takes one after another, hands their blocks to merge_takes(), then
 * tells the result as a console table, CSV rows and page sections before write_image() puts the
 * chosen blocks in the file. The take index ties the steps together: the list of paths, the
 * decoded blocks and the merge's `aligned` flags share it. It counts from 0 in the data and is
 * shown from 1. merge_command_error() stands apart from that run and judges the command's file
 * names.
 */
#include "rescue/merge_run.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/byte_sink.h"
#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/output_file.h"
#include "common/shown_name.h"
#include "rescue/report.h"

namespace rescue {

using common::CommitResult;
using common::FileSink;
using common::FileSlot;
using common::identity_of_path;
using common::OutputFile;
using common::OutputOpening;
using common::path_state;
using common::PathState;
using common::same_existing_file;
using common::shown_name;

namespace {

// Width of the table's state column, shared by the heading and the lines so that they stay
// aligned. "VOTE (aucun bit en desaccord)" takes 29 characters, and a conflict between four
// one-digit takes also 29.
constexpr int STATE_WIDTH = 30;

// "1, 2, 3", or "-" for none.
std::string take_list(const std::vector<int>& takes) {
    if (takes.empty()) {
        return "-";
    }
    std::string text;
    for (int take : takes) {
        text += text.empty() ? "" : ", ";
        text += std::to_string(take + 1);
    }
    return text;
}

// "prises 1 et 3", "prises 1, 2 et 3".
std::string takes_in_words(const std::vector<int>& takes) {
    std::string text = "prises";
    for (std::size_t i = 0; i < takes.size(); ++i) {
        // The last take gets " et ", the ones between get ", ". For {0, 2}: i = 0 adds " 1", then
        // i = 1 is the last and adds " et 3".
        text += i == 0 ? " " : (i + 1 == takes.size() ? " et " : ", ");
        text += std::to_string(takes[i] + 1);
    }
    return text;
}

// Zero is a real case: damaged copies can agree on each bit and still count as a vote, not as OK.
std::string bits_in_words(int bits) {
    if (bits == 0) {
        return "aucun bit en desaccord";
    }
    return std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " en desaccord";
}

// Decides what goes into the image. With `keep_damaged`, conflicts, votes and even missing blocks
// are written as long as the merge gave them bytes. A block refused here leaves no gap or filler:
// the next one written follows directly. run_merge() asks the same question first, to know whether
// there is an image to write.
bool is_written(const MergedBlock& block, bool keep_damaged) {
    return !block.bytes.empty() && (block.state == MergedState::Ok || keep_damaged);
}

// A take's section of the page: its blocks as one recording's, its signal
// read again.
PageRecording take_page(const std::string& path, std::size_t index, const TakeBlocks& take,
                        const RescueReading& reading) {
    PageRecording page;
    page.name = path;
    page.take = static_cast<int>(index) + 1;
    // Drops the first character, since the text is made to follow other console output. The text
    // must not be empty: substr(1) would throw.
    page.format_line = format_text(reading).substr(1);
    for (const BlockResult& block : take.blocks) {
        // Numbers the blocks from 1 within this take. A take that starts in the middle of the tape
        // therefore shows other numbers here than in the merged section.
        const BlockEntry entry = entry_of(static_cast<int>(page.blocks.size()) + 1, block,
                                          take.sample_rate, take.leading_frames);
        page.blocks.push_back(page_block(entry, block));
    }
    read_signal_for_page(path, reading.channel, page);
    return page;
}

// Reads every take; a take that cannot be read holds no block. With
// `pages`, each take's section of the page is added to them.
std::vector<TakeBlocks> read_takes(const std::vector<std::string>& takes,
                                   const RescueOptions& options, std::FILE* out,
                                   std::vector<PageRecording>* pages) {
    // Sized up front, with one entry per take even when it cannot be read, so that index i means
    // the same take here, in `takes` and in the merge's result. It also keeps the reference `take`
    // below valid.
    std::vector<TakeBlocks> read(takes.size());
    for (std::size_t i = 0; i < takes.size(); ++i) {
        std::fprintf(out, "\n*********************************** Prise %zu : %s", i + 1,
                     shown_name(takes[i]).c_str());
        // Shows the take's name before its decoding starts, instead of leaving it in the buffer
        // meanwhile.
        std::fflush(out);
        RescueReading reading;
        TakeBlocks& take = read[i];
        // The blocks arrive through the callback during the call, in the order the decoder gives
        // them. The sample rate and leading frames come from `reading` and are copied once it has
        // succeeded.
        if (!decode_recording(
                takes[i], reading, [&](const BlockResult& block) { take.blocks.push_back(block); },
                options.readers)) {
            print_read_error(out, takes[i], reading);
            std::fputs("\n", out);
            // An unreadable take still gets its section, holding just the error, so the page
            // accounts for each take given.
            if (pages != nullptr) {
                PageRecording& page = pages->emplace_back();
                page.name = takes[i];
                page.take = static_cast<int>(i) + 1;
                page.messages.push_back(read_error_text(takes[i], reading));
            }
            continue;
        }
        std::fputs(format_text(reading).c_str(), out);
        take.sample_rate = reading.format.layout.sample_rate;
        take.leading_frames = reading.format.leading_frames;
        const auto ok =
            std::count_if(take.blocks.begin(), take.blocks.end(),
                          [](const BlockResult& b) { return b.state == BlockState::Ok; });
        if (take.blocks.empty()) {
            std::fputs("\nAucun bloc trouve dans cette prise", out);
        } else {
            std::fprintf(out, "\nBlocs lus : %zu, blocs OK : %td", take.blocks.size(), ok);
        }
        std::fputs("\n", out);
        if (pages != nullptr) {
            pages->push_back(take_page(takes[i], i, take, reading));
        }
    }
    return read;
}

// The merged tape's section of the page: each block in the tape's order,
// with its state, the takes that read it OK and where it lies.
PageRecording merged_page(const MergeResult& merged, const std::string& path) {
    PageRecording page;
    page.name = path;
    page.tape_order = true;
    for (const MergedBlock& block : merged.blocks) {
        PageBlock shown;
        shown.entry.number = block.number;
        shown.entry.length = block.length;
        // A negative `take` means that no take gives the block a place. Its start and end would
        // still be 0, which reads as a real position, so -1 is shown instead, and `place_take`
        // becomes 0.
        shown.entry.start = block.take < 0 ? -1 : block.start;
        shown.entry.end = block.take < 0 ? -1 : block.end;
        shown.place_take = block.take + 1;
        shown.state_text = merged_state_text(block);
        // An empty text rather than the "-" that take_list() gives for the console table.
        shown.ok_takes = block.ok_takes.empty() ? "" : take_list(block.ok_takes);
        // Only an OK block names a source take in `shown.take`; the other states keep the field's
        // default.
        switch (block.state) {
        case MergedState::Ok:
            shown.state = PageState::FromTake;
            shown.take = block.from_take + 1;
            break;
        case MergedState::Conflict:
            shown.state = PageState::Conflict;
            break;
        case MergedState::Vote:
            shown.state = PageState::Vote;
            break;
        case MergedState::Missing:
            shown.state = PageState::Missing;
            break;
        }
        page.blocks.push_back(std::move(shown));
    }
    return page;
}

// Prints the counts, then the stretches to record again. Conflicts and votes count together as
// damaged, so the three counts add up to the number of blocks.
void print_summary(const MergeResult& merged, const std::vector<std::string>& takes,
                   std::FILE* out) {
    int ok = 0;
    int damaged = 0;
    int missing = 0;
    for (const MergedBlock& block : merged.blocks) {
        ok += block.state == MergedState::Ok ? 1 : 0;
        damaged += block.state == MergedState::Conflict || block.state == MergedState::Vote;
        missing += block.state == MergedState::Missing ? 1 : 0;
    }
    std::fprintf(out, "\n\nBlocs OK : %d, blocs endommages : %d, blocs manquants : %d", ok, damaged,
                 missing);
    for (const MergedBlock& block : merged.blocks) {
        // A block without a place is counted above but cannot be listed, as there is no time to
        // send the user to. Conflicts and votes are listed even when `keep_damaged` puts them in
        // the image.
        if (block.state == MergedState::Ok || block.take < 0) {
            continue;
        }
        const auto take = static_cast<std::size_t>(block.take);
        std::fprintf(out, "\nA reenregistrer : bloc %d, de %s a %s dans la prise %zu (%s)",
                     block.number, format_time(block.start).c_str(), format_time(block.end).c_str(),
                     take + 1, shown_name(takes[take]).c_str());
    }
}

// Writes the blocks to be written into `path`, which replaces only what
// stood there when the run began (`before`) and never one of the takes;
// false, with its message printed, when it fails. An old file stays as it
// was then.
bool write_image(const MergeResult& merged, const RescueOptions& options,
                 const std::vector<std::string>& takes, const PathState& before, std::FILE* out,
                 int& written) {
    // Declared before `image`, which is built on it, so that it is destroyed after it.
    FileSlot slot;
    OutputFile image(slot);
    for (const std::string& take : takes) {
        // The takes must be declared before open(), which is the call that answers IsAnInput.
        image.never_replace(identity_of_path(take));
    }
    const std::string shown = shown_name(options.merge_path);
    switch (image.open(options.merge_path, "wb", before)) {
    case OutputOpening::Created:
        break;
    case OutputOpening::IsAnInput:
        std::fprintf(out, "\nErreur : %s est une prise, elle n'est pas remplacee", shown.c_str());
        return false;
    case OutputOpening::Changed:
        std::fprintf(out, "\nErreur : %s a change pendant la fusion, il n'est pas remplace",
                     shown.c_str());
        return false;
    case OutputOpening::Refused:
        std::fprintf(out, "\nErreur : impossible de creer %s", shown.c_str());
        return false;
    }
    bool failed = false;
    // The slot is read once open() has answered Created; the other answers have returned by now.
    FileSink sink(slot.get());
    for (const MergedBlock& block : merged.blocks) {
        // After a failed write the remaining blocks are skipped. `written` then includes the
        // failed block, which does no harm: the caller prints the count only on success.
        if (is_written(block, options.keep_damaged) && !failed) {
            failed = !sink.write(block.bytes.data(), block.bytes.size());
            ++written;
        }
    }
    // commit() is reached only when each write succeeded, so a partial image does not take the
    // target's place. A failure of commit() itself ends in the same discard().
    const CommitResult committed = failed ? CommitResult::WriteFailed : image.commit();
    if (committed == CommitResult::WriteFailed) {
        image.discard();
        std::fprintf(out, "\nErreur d'ecriture du fichier %s", shown.c_str());
        return false;
    }
    // The image is complete but lies under another name, so it is not discarded. The result is
    // still false, since the requested path does not hold it.
    if (committed == CommitResult::TargetChanged) {
        std::fprintf(out,
                     "\nAttention : %s a change pendant la fusion, image K7 ecrite sous le nom %s",
                     shown.c_str(), shown_name(image.kept_path()).c_str());
        return false;
    }
    return true;
}

} // namespace

// Returns the message for the first fault found, or an empty string when the names can be used
// together. An empty `report` means that none was asked for.
std::string merge_command_error(const std::vector<std::string>& takes, const std::string& output,
                                const std::string& report) {
    // Comparing the text first catches a name given twice even when no such file exists yet;
    // same_existing_file() is for different spellings of one file.
    const auto same = [](const std::string& a, const std::string& b) {
        return a == b || same_existing_file(a, b);
    };
    // "--merge --keep-damaged TAKE...": the image's name was left out.
    if (output.size() > 1 && output[0] == '-') {
        return "valeur manquante pour --merge : " + shown_name(output) + " est une option";
    }
    for (std::size_t i = 0; i < takes.size(); ++i) {
        // Compares with the earlier takes only, so each pair is tested once and a take is not
        // compared with itself.
        for (std::size_t j = 0; j < i; ++j) {
            if (same(takes[i], takes[j])) {
                return "la prise " + shown_name(takes[i]) + " est donnee deux fois";
            }
        }
        if (same(output, takes[i])) {
            return "l'image " + shown_name(output) + " remplacerait la prise " +
                   shown_name(takes[i]);
        }
        if (!report.empty() && same(report, takes[i])) {
            return "le rapport " + shown_name(report) + " remplacerait la prise " +
                   shown_name(takes[i]);
        }
    }
    if (!report.empty() && same(report, output)) {
        return "le rapport " + shown_name(report) + " remplacerait l'image " + shown_name(output);
    }
    return report.empty() ? std::string() : report_kind_error(report);
}

// The state as the table and the page show it, with takes counted from 1: `from_take` 1 gives "OK
// (prise 2)", and `conflict_takes` {0, 2} gives "CONFLIT (prises 1 et 3)".
std::string merged_state_text(const MergedBlock& block) {
    switch (block.state) {
    case MergedState::Ok:
        return "OK (prise " + std::to_string(block.from_take + 1) + ")";
    case MergedState::Conflict:
        return "CONFLIT (" + takes_in_words(block.conflict_takes) + ")";
    case MergedState::Vote:
        return "VOTE (" + bits_in_words(block.disagreeing_bits) + ")";
    case MergedState::Missing:
        break;
    }
    return "MANQUANT";
}

std::string merged_table_heading() {
    // The heading takes 56 characters and the final zero, so it fits. A STATE_WIDTH above 37 would
    // get it cut by snprintf() unless this buffer grows too.
    char text[64];
    std::snprintf(text, sizeof text, "\nBloc  Taille  %-*s  Prises OK", STATE_WIDTH, "Etat");
    return text;
}

std::string merged_table_line(const MergedBlock& block) {
    char number[16];
    std::snprintf(number, sizeof number, "%4d", block.number);
    std::string state = merged_state_text(block);
    // Pads to the column's width without cutting a longer text. A conflict between takes 1 to 5
    // takes 32 characters and pushes the last column two places to the right.
    state.resize(std::max(state.size(), static_cast<std::size_t>(STATE_WIDTH)), ' ');
    return std::string("\n") + number + "  " + length_text(block.length, 6) + "  " + state + "  " +
           take_list(block.ok_takes);
}

std::string merged_csv_heading() {
    // Must match merged_csv_row() field by field: csv_times() there fills the four columns from
    // "debut" to "fin (s)".
    return csv_heading_of("fichier;bloc;debut;fin;debut (s);fin (s);taille;etat;raison;prises_ok");
}

std::string merged_csv_row(const MergedBlock& block, const std::vector<std::string>& takes) {
    // Indexed by the value of MergedState, so the order must follow the enum's. The words stand
    // alone here, as the details go into the "raison" column.
    static constexpr const char* STATES[] = {"OK", "CONFLIT", "VOTE", "MANQUANT"};
    std::string reason;
    if (block.state == MergedState::Conflict) {
        reason = takes_in_words(block.conflict_takes);
    } else if (block.state == MergedState::Vote) {
        reason = bits_in_words(block.disagreeing_bits);
    } else if (block.state == MergedState::Missing) {
        reason = reason_text(block.take_state);
    }
    std::string ok_takes;
    for (int take : block.ok_takes) {
        // Separated by spaces, unlike in the table, and left empty when no take read the block OK.
        ok_takes += ok_takes.empty() ? "" : " ";
        ok_takes += std::to_string(take + 1);
    }
    const std::string file =
        block.take < 0 ? std::string() : takes[static_cast<std::size_t>(block.take)];
    // The row carries its own line end, so run_merge() can append rows one after another. An
    // unknown length (-1) gives an empty field.
    return csv_field(file) + ";" + std::to_string(block.number) + ";" +
           csv_times(block.start, block.end) + ";" +
           (block.length < 0 ? std::string() : std::to_string(block.length)) + ";" +
           STATES[static_cast<int>(block.state)] + ";" + csv_field(reason) + ";" + ok_takes +
           "\r\n";
}

// Returns RESCUE_FAILED when there is nothing to merge or the image could not be put in its place;
// otherwise the status tells whether each merged block is OK. Rows and page sections are added
// before the image is written, so they remain when writing fails.
int run_merge(const std::vector<std::string>& takes, const RescueOptions& options, std::FILE* out,
              std::string& csv, std::vector<PageRecording>* pages) {
    // The image replaces only what stands at its name now.
    const PathState image_before = path_state(options.merge_path);
    // Kept aside because the takes are read before the merge, while the merged section must come
    // first on the page.
    std::vector<PageRecording> take_pages;
    const std::vector<TakeBlocks> read =
        read_takes(takes, options, out, pages == nullptr ? nullptr : &take_pages);
    const MergeResult merged = merge_takes(read);
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        // A take without blocks is not aligned either, but read_takes() has already reported it;
        // the warning is for takes that were read and did not match.
        if (!read[i].blocks.empty() && !merged.aligned[i]) {
            warnings.push_back("Attention : la prise " + std::to_string(i + 1) + " (" +
                               shown_name(takes[i]) +
                               ") ne s'accorde pas avec les autres (une autre cassette ?) : elle "
                               "est laissee de cote");
            std::fprintf(out, "\n%s", warnings.back().c_str());
        }
    }
    if (!warnings.empty()) {
        std::fputs("\n", out);
    }
    // The page: the merged tape's section first, then the takes'.
    if (pages != nullptr) {
        if (!merged.blocks.empty()) {
            pages->push_back(merged_page(merged, options.merge_path));
            pages->back().messages = warnings;
        }
        for (PageRecording& page : take_pages) {
            pages->push_back(std::move(page));
        }
    }
    const std::string path = shown_name(options.merge_path);
    if (merged.blocks.empty()) {
        std::fprintf(out, "\nAucune prise lue : %s n'est pas ecrit\n", path.c_str());
        return RESCUE_FAILED;
    }
    std::fprintf(out, "\n*********************************** Cassette fusionnee : %s\n",
                 path.c_str());
    std::fputs(merged_table_heading().c_str(), out);
    for (const MergedBlock& block : merged.blocks) {
        std::fputs(merged_table_line(block).c_str(), out);
        csv += merged_csv_row(block, takes);
    }
    print_summary(merged, takes, out);
    // The empty case has returned above; std::all_of() would be true for it. `keep_damaged` has no
    // effect on the status: writing a damaged block does not make it OK.
    const bool all_ok =
        std::all_of(merged.blocks.begin(), merged.blocks.end(),
                    [](const MergedBlock& b) { return b.state == MergedState::Ok; });
    const int status = all_ok ? RESCUE_ALL_OK : RESCUE_SOME_DAMAGED;
    const bool any =
        std::any_of(merged.blocks.begin(), merged.blocks.end(),
                    [&](const MergedBlock& b) { return is_written(b, options.keep_damaged); });
    // Returning before write_image() leaves a file already at that path untouched.
    if (!any) {
        std::fprintf(out, "\nAucun bloc OK : %s n'est pas ecrit\n", path.c_str());
        return status;
    }
    int written = 0;
    if (!write_image(merged, options, takes, image_before, out, written)) {
        std::fputs("\n", out);
        return RESCUE_FAILED;
    }
    std::fprintf(out, "\nImage K7 ecrite : %s (%d bloc%s)\n", path.c_str(), written,
                 written > 1 ? "s" : "");
    return status;
}

} // namespace rescue
