#include "common/batch_outputs.h"

#include "common/file_io.h"
#include "common/utf8.h"

namespace common {

namespace {

// Whether two K7 names name one file: names compared as the file system
// compares them, then the files they lead to.
bool name_one_file(const std::string& a, const std::string& b) {
#ifdef _WIN32
    const bool same_name = equal_ignoring_ascii_case(a, b);
#else
    const bool same_name = a == b;
#endif
    return same_name || same_existing_file(a, b);
}

} // namespace

const BatchOutput* BatchOutputs::written_as(const std::string& k7_name) const {
    for (const BatchOutput& output : outputs_) {
        if (name_one_file(output.k7_name, k7_name)) {
            return &output;
        }
    }
    return nullptr;
}

void BatchOutputs::note(const std::string& k7_name, const std::string& recording_name) {
    for (BatchOutput& output : outputs_) {
        if (name_one_file(output.k7_name, k7_name)) {
            output.recording_name = recording_name;
            return;
        }
    }
    outputs_.push_back({k7_name, recording_name});
}

} // namespace common
