#pragma once

// magnetrix: converts the tape recordings (.wav) of the current folder into
// K7 tape images (.k7), one after the other, from a console dialogue.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/file_identity.h"
#include "common/wav_layout.h"

// A period with no like edge within this many frames is reported as kPeriodCap.
constexpr int kLongestPeriod = 1022;
constexpr int kPeriodCap = 1023;
// The edges are taken against this fixed level.
constexpr int kEdgeLevel = 128;
constexpr int kDefaultSamplesPerSecond = 44100;
// Room reserved for the decoded bytes of one recording; the buffer grows past it.
constexpr std::size_t kDecodedReserve = 100000;

// The recording being converted, read through one large chunk buffer so that
// scanning never costs a library call per byte. The buffer holds one level
// per frame: the bytes themselves for 8-bit mono, otherwise the levels of the
// frames read into `raw`.
struct RecordingStream {
    std::FILE* file = nullptr;               // the recording file, when one is open
    std::unique_ptr<FileSource> file_source; // reads `file`
    ByteSource* source = nullptr;            // where the recording is read: a file or memory
    WavLayout layout;                        // where the frames lie; set by the analysis
    std::int64_t position = 0;               // the byte that the pass reads next
    // Taken once, uncleared: nothing is read from them before it is written.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::unique_ptr<std::uint8_t[]> raw; // frames as read, when they are not levels already
    std::int64_t left = 0;               // bytes of the data not read yet in this pass
    bool drained = false;                // the data have given all they had (or the file failed)
    // One-byte frames are measured a whole chunk at a time: the periods found
    // wait here for measure_period to hand them out one by one.
    std::unique_ptr<int[]> periods;
    std::unique_ptr<std::uint32_t[]> edges; // where the edges of the chunk last scanned lie
    std::size_t period_count = 0;           // periods found in the chunk last scanned
    std::size_t next_period = 0;
    std::int64_t frames_scanned = 0;    // frames of this pass already looked at
    std::int64_t period_start = 0;      // frame that the next period starts from
    std::uint64_t previous_arrival = 1; // side of the last frame looked at
};

// A K7 file written by the batch, and the recording it came from.
struct BatchOutput {
    std::string k7_name;
    std::string recording_name;
};

// How a K7 file is named after its recording: the dialogue cuts the name at
// its first point (face.A.wav gives face.k7); the named recordings at the
// last one, as the rescue does (face.A.wav gives face.A.k7).
enum class K7Naming { FirstPoint, LastPoint };

// Everything the steps of magnetrix share. Created by main (or by a test) and
// passed by reference; nothing lives in globals.
struct MagnetrixState {
    std::FILE* out = stdout;
    std::FILE* in = stdin;
    std::string recording_name;
    RecordingStream recording;
    int bytes_per_frame = 1;
    std::int64_t samples_per_second = kDefaultSamplesPerSecond; // a header gives up to 2^32 - 1
    int sens = 1;
    int base0 = 0;
    int base1 = 0;
    std::vector<std::uint8_t> decoded_bytes;
    int decoded_count = 0;
    // The K7 files this batch has written so far, each with its recording.
    std::vector<BatchOutput> batch_outputs;
    K7Naming k7_naming = K7Naming::FirstPoint;
    // The files the batch reads, which no K7 file may replace.
    std::vector<FileIdentity> batch_inputs;
    // What stood at the recording's K7 path when its conversion started: the
    // only state of it that its K7 file may replace.
    std::optional<PathState> k7_before;
    // A K7 file that cannot be created is named in an error line (the
    // recordings named on the command line; the dialogue passes it over).
    bool report_unwritable_k7 = false;
};

// --- Recording stream (recording_stream.cpp) ---
// Opens recording_name for reading; false when it cannot be opened. Until
// the analysis reads the header, the frames are one byte each from offset 48
// to the end of the file.
bool open_recording(MagnetrixState& state);
// The same for a recording that is not a file (the tests, the fuzz target):
// it stays the caller's, who keeps it alive while it is read.
void open_recording_from(MagnetrixState& state, ByteSource& recording);
void close_recording(MagnetrixState& state);
// The reading of a file that gives no format: one-byte frames from offset 48
// to the end of the file.
WavLayout default_layout();
// Sets the read position back to the first frame.
void rewind_to_samples(MagnetrixState& state);
// Reads on and measures periods when none is waiting (measure_period's slow side).
int measure_more_periods(MagnetrixState& state);
// The next full period, in frames, between two like edges chosen by `sens`:
// 2 to 1022, kPeriodCap when no like edge came in time, 0 at the end of the data.
// Called once per period in every pass, so the common case, a period already
// found in the chunk last read, is kept inline.
inline int measure_period(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    if (stream.next_period < stream.period_count) {
        return stream.periods[stream.next_period++];
    }
    return measure_more_periods(state);
}

// --- Timing analysis (analysis.cpp) ---
enum class AnalysisOutcome {
    Done,        // the three lines are printed and the recording is open
    NotOpened,   // nothing printed, nothing changed
    Unsupported, // its chunks name a format that cannot be read: nothing printed,
                 // nothing changed, the recording open
};
// Opens the recording, reads its sample format, finds base0/base1 and the
// polarity, prints three lines.
AnalysisOutcome analyse_recording(MagnetrixState& state);
// The same for a recording held by the caller (the tests, the fuzz target),
// who keeps it alive until the recording is closed.
AnalysisOutcome analyse_recording_from(MagnetrixState& state, ByteSource& recording);
void find_dominant_periods(MagnetrixState& state);
// The speed line's value; 0 while no short period is known.
int estimate_bauds(std::int64_t samples_per_second, int base1);

// --- Byte assembly and K7 output (decoding.cpp) ---
void decode_bytes(MagnetrixState& state);
// The K7 name: the recording's name cut at the first "." of its last part,
// then ".k7", so the K7 file lands beside the recording.
std::string k7_name_cut_at_first_dot(const std::string& recording_name);
// The K7 name of the recording being converted, as `k7_naming` says (the
// last point's rule is the rescue's: named.cpp).
std::string k7_name_of(const MagnetrixState& state);
// The files of the batch, which no K7 file may replace (each K7 file is also
// kept from replacing its own recording, by the recording's open file).
void note_batch_inputs(MagnetrixState& state, const std::vector<std::string>& names);
// Notes what stands at the K7 path of recording_name now, at the start of
// its conversion: its K7 file replaces only that.
void note_k7_target(MagnetrixState& state);
// Writes the K7 file through a temporary file that replaces the old one only
// once whole. Before it replaces a K7 file that this batch wrote for another
// recording, it warns, naming both recordings. A K7 path that leads to a
// recording of the batch, or that changed since note_k7_target, is refused
// with an error line and its file left as it is (a new K7 file that found
// it changed at the end is kept beside it, under the name given). True when
// the K7 file was created and written whole in its place.
bool write_k7_file(MagnetrixState& state);

// --- Dialogue and batch loop (dialogue.cpp) ---
// True when `name` matches `pattern` ('*' any run, '?' one character, letters
// regardless of case).
bool matches_pattern(const std::string& name, const std::string& pattern);
// The current folder's regular files matching answer + ".wav", in the order
// of their names (UTF-8 bytes; on Windows letters A to Z folded to lower
// case first). False when the folder cannot be listed.
bool list_recordings(const std::string& answer, std::vector<std::string>& names);
// One recording's part of the transcript: asterisk line, analysis, decoding,
// K7 file and a line end. True when its K7 file was written.
bool convert_recording_file(MagnetrixState& state, const std::string& name);
// The middle of that part: analysis, decoding and K7 file, or the line that
// says why there is none; the recording is closed after. True when its K7
// file was written.
bool convert_recording_steps(MagnetrixState& state, const std::string& name);
// One pass of the batch loop: convert_recording_file, then the pause.
void convert_recording(MagnetrixState& state, const std::string& name);
// The whole interactive program; returns the exit status.
int run_magnetrix(MagnetrixState& state);
// The recordings named on the command line, in their order: the banner once,
// each recording's part (convert_named_recording), the closing lines, no
// question and no pause (but the last one in a console that closes at exit).
// 1 when a K7 file was not written, else 3 when the check found blocks that
// differ, else 0.
int run_named_recordings(MagnetrixState& state, const std::vector<std::string>& names,
                         bool check = true);

// --- Named recordings (named.cpp) ---
constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitBlocksDiffer = 3; // as the rescue's exit status for damaged blocks
// One named recording's part of the transcript. A file that is not a RIFF
// (or RF64) WAVE file, or whose K7 file another recording of this run has
// written, is refused with a line that says why, and nothing is written.
// Otherwise the K7 file is named at the last point and written as the
// dialogue writes it; then, with `check`, the rescue reads the same
// recording and a line says where its blocks and the K7 file's differ.
// Returns kExitWritten, kExitNotWritten or kExitBlocksDiffer.
int convert_named_recording(MagnetrixState& state, const std::string& name, bool check);
