#pragma once

#include <cstdint>
#include <functional>

namespace test_support {

// Runs `check` in a child process whose files may not grow past `limit`
// bytes, as on a full disk: SIGXFSZ is ignored there, so a write beyond the
// limit fails with EFBIG. True when `check` returned true; false when it
// returned false or the child did not end by itself. `check` reports through
// its result only: a GoogleTest failure in the child would go unseen.
bool holds_under_file_size_limit(std::uint64_t limit, const std::function<bool()>& check);

} // namespace test_support
