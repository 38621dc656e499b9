#pragma once
// A private X server for one test: Xvfb on a display it picks itself, killed when the test
// ends, so GUI tests never touch the machine's own display.
#include <sys/types.h>

#include <string>

namespace kelvane_test {

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and points DISPLAY at it. False when Xvfb cannot be started.
    bool Start(int width = 1280, int height = 800);
    const std::string& Display() const { return display_; }
    // Runs a compositing manager on the display, so windows get per-pixel alpha.
    bool StartCompositor();

  private:
    pid_t pid_ = -1;
    pid_t compositor_ = -1;
    std::string display_;
};

// Runs a shell command on the private display and returns its standard output; `ok` tells
// whether it exited with 0.
std::string RunCommand(const std::string& command, bool* ok = nullptr);

}  // namespace kelvane_test
