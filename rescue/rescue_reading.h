#pragma once

// The rescue's reading of one recording, the decoding apart from what the
// console makes of it (rescue/rescue_run): the recording opened once, its
// format read, its channel chosen, and its blocks handed on in tape order.
// A long recording is cut into segments that several threads decode at
// once, each through the one open file by offsets.

#include <cstdio>
#include <functional>
#include <string>

#include "rescue/blocks.h"
#include "rescue/wav_input.h"

namespace rescue {

// What reading one recording found out about it.
struct RescueReading {
    bool opened = false;
    bool read_failed = false; // a read came short part-way: nothing of it counts
    RecordingStatus status = RecordingStatus::NotWave;
    RecordingFormat format;
    int channel = 0; // the channel decoded, 0 for the first
};

// Decodes one recording, streaming, and hands each block to `on_block` as
// soon as it is decided, in tape order. Prints and writes nothing. False
// when the recording cannot be opened, its layout cannot be read, or a read
// came short part-way (read_failed: the blocks handed on are not the whole
// recording). The file is opened once, and every part of it is read
// through that one open file.
// A long recording is read by up to `readers` threads at once (0: as many
// as the computer has, up to 8), with the same result as one reader.
bool decode_recording(const std::string& path, RescueReading& reading,
                      const std::function<void(const BlockResult&)>& on_block,
                      unsigned readers = 0);

// The same for a recording already open in `file` (which stays the
// caller's), marked opened in `reading` by the caller.
bool decode_open_recording(std::FILE* file, RescueReading& reading,
                           const std::function<void(const BlockResult&)>& on_block,
                           unsigned readers);

} // namespace rescue
