#pragma once

// magnetrix --rescue: reads damaged tape recordings block by block, writes
// the blocks that decoded whole into NAME.k7 beside each recording, and says
// where the damage is so that just those parts can be recorded again.
//
//   magnetrix --rescue [--keep-damaged] [--report FILE.csv] FILE...
// (magnetrix's command line is read in console/options).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "rescue/report.h"
#include "rescue/wav_input.h"

constexpr int kRescueAllOk = 0;       // every block OK
constexpr int kRescueFailed = 1;      // nothing could be read (or a file failed)
constexpr int kRescueSomeDamaged = 3; // some blocks are damaged

struct RescueOptions {
    bool keep_damaged = false; // damaged blocks go into the K7 file too, as decoded
    std::string report_path;   // the CSV report; none when empty
    unsigned readers = 0;      // threads reading a long recording; 0: as the computer has
};

// Why the report may not be written where `report_path` says, or empty: it
// would take the place of one of the recordings or of a K7 file the run
// writes.
std::string report_path_error(const std::vector<std::string>& files,
                              const std::string& report_path);

// The K7 file of a recording: beside it, its name without its extension
// (the last dot of the file name, not of a folder) followed by ".k7".
std::string rescue_k7_path(const std::string& recording);

// What reading one recording found out about it.
struct RescueReading {
    bool opened = false;
    RecordingStatus status = RecordingStatus::NotWave;
    RecordingFormat format;
    int channel = 0; // the channel decoded, 0 for the first
};

// Decodes one recording, streaming, and hands each block to `on_block` as
// soon as it is decided, in tape order. Prints and writes nothing. False
// when the recording cannot be opened or its layout cannot be read.
// A long recording is read by up to `readers` threads at once (0: as many
// as the computer has, up to 8), with the same result as one reader.
bool decode_recording(const std::string& path, RescueReading& reading,
                      const std::function<void(const BlockResult&)>& on_block,
                      unsigned readers = 0);

// The whole rescue run over `files`, printing to `out`; returns the exit
// status: 0, 3 or 1, the worst of the files.
int run_rescue(const std::vector<std::string>& files, const RescueOptions& options, std::FILE* out);
