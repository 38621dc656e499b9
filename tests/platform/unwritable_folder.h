#pragma once
// A folder in which this process cannot create files, whoever runs the test, given back on
// destruction so that the scratch folder can go. How writing is taken away is the system's
// (tests/platform/posix/unwritable_folder.cpp, win/unwritable_folder.cpp).
#include <filesystem>
#include <optional>

namespace platform_test {

class UnwritableFolder {
  public:
    explicit UnwritableFolder(const std::filesystem::path& path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // False when this machine gave no way to take writing away (the caller should skip).
    bool Ready() const { return ready_; }

  private:
    bool CanCreateFile() const;

    std::filesystem::path path_;
    bool undo_ = false;        // the system's own mark was set and must be taken off again
    void* restore_ = nullptr;  // what the system needs to give writing back, if anything
    bool ready_ = false;
};

// A folder whose file system takes no new files at all (Linux: /proc), where the system has one
// at a fixed place.
std::optional<std::filesystem::path> FolderOfAReadOnlyFileSystem();

}  // namespace platform_test
