#pragma once
// A fresh folder under the system's temp folder for one test, removed with everything in it.
#include <string>

class TempFolder {
  public:
    explicit TempFolder(const std::string& stem = "kelvane-download");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Writes a file below the folder, creating its parent folders.
    void Write(const std::string& relative, const std::string& data) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

  private:
    std::string path_;
};
