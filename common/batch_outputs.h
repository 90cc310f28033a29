#pragma once

#include <string>
#include <vector>

namespace common {

// The K7 files that one batch of recordings has written, each with the
// recording it came from: magnetrix's batches, named or from the dialogue,
// and the rescue's. Before a recording's K7 file is written, the batch
// asks whether an earlier recording wrote that file; after it, the batch
// notes it.

struct BatchOutput {
    std::string k7_name;
    std::string recording_name;
};

class BatchOutputs {
  public:
    // The output written earlier in the batch that `k7_name` names, or
    // nullptr: the same name as the file system compares names (letters in
    // either case on Windows), or the same existing file under another name
    // (a link, another spelling, another case where the file system ignores
    // case).
    const BatchOutput* written_as(const std::string& k7_name) const;

    // Notes that `recording_name` wrote `k7_name`: it takes the place of the
    // earlier recording of that file, or is added.
    void note(const std::string& k7_name, const std::string& recording_name);

    void clear() { outputs_.clear(); }

  private:
    std::vector<BatchOutput> outputs_;
};

} // namespace common
