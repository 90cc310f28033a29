#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder under the system's temporary folder, named after the running
// test and the process (two builds' suites may run the same test at once),
// removed with everything in it at the end.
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
