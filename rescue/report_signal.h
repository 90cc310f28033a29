#pragma once

// The signal part of a recording's page, read from the recording once more
// after its decoding: the whole recording's envelope for the timeline, a
// coarse view of every block, and around each damaged block's failure the
// samples at full resolution with the rescue's own reading of them (their
// crossings and periods, rescue/excerpt). Sizes are bounded whatever the
// recording's length: the overview and the views have a fixed number of
// buckets, and only so many damaged blocks get a full excerpt.

#include "common/byte_source.h"
#include "rescue/report_html.h"
#include "rescue/wav_input.h"

namespace rescue {

// Fills page.duration, overview, block_views, excerpts and
// excerpts_left_out from `recording`, read as `format` says, keeping
// `channel`: the one the blocks were decoded from. page.blocks must hold
// the blocks, in tape order.
void read_page_signal(common::ByteSource& recording, const RecordingFormat& format, int channel,
                      PageRecording& page);

} // namespace rescue
