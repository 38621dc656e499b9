#pragma once
// Captures what this process writes to the debugger output stream (platform::OutputDebugText)
// for the capture's lifetime, so tests can read the reporter's log lines. One implementation
// per system (posix/debug_output_capture.cpp: stderr into a file; win/debug_output_capture.cpp:
// the OutputDebugStringA exceptions, seen before any debugger would see them).
#include <memory>
#include <string>

class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Everything written so far, from any thread.
    std::string Text() const;
    // Ends the capture early; Text() keeps what was captured.
    void Restore();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The socket layer's code for a destination it cannot reach, as the reporter logs it
// (EADDRNOTAVAIL, or Winsock's WSAEADDRNOTAVAIL).
int AddressNotAvailableError();
