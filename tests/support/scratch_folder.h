#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder under the system's temporary folder, named after the running
// test, the process (two builds' suites may run the same test at once) and a
// count (a test may make several), that other users may enter (some tests run
// a program as another user in it). It is removed with everything in it at the
// end, the owner's rights on every entry restored first, so a test may take
// them away.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full path of `name` inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A scratch folder that is also the current folder for its lifetime (magnetrix
// works in the current folder); the previous one is current again at the end.
class CurrentScratchFolder : public ScratchFolder {
  public:
    CurrentScratchFolder();
    ~CurrentScratchFolder();

  private:
    std::filesystem::path previous_;
};

} // namespace test_support
