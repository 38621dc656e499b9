#pragma once
// The faults the HTTP client tests provoke that each system makes its own way
// (posix/http_client_faults.cpp, win/http_client_faults.cpp, chosen by CMake).
#include <cstdint>
#include <string>

namespace kelvane_test {

// For its scope, the disk refuses the bytes of the file at path past the first acceptedBytes,
// as a full disk would: POSIX through the process's file size limit, Windows through a
// byte-range lock another handle holds on the rest of the file.
class RefusingDisk {
  public:
    RefusingDisk(const std::string& path, uint64_t acceptedBytes);
    ~RefusingDisk();
    RefusingDisk(const RefusingDisk&) = delete;
    RefusingDisk& operator=(const RefusingDisk&) = delete;

  private:
    struct Saved;
    Saved* saved;
};

// For its scope, the process's standard input is a pipe holding bytes.
class StandardInputFeed {
  public:
    explicit StandardInputFeed(const std::string& bytes);
    ~StandardInputFeed();
    StandardInputFeed(const StandardInputFeed&) = delete;
    StandardInputFeed& operator=(const StandardInputFeed&) = delete;

  private:
    int savedInput = -1;
};

// A loopback listener that never accepts: its queue is full, so every further connection
// attempt stays unanswered until the listener closes.
class UnacceptedListener {
  public:
    UnacceptedListener();
    ~UnacceptedListener();
    UnacceptedListener(const UnacceptedListener&) = delete;
    UnacceptedListener& operator=(const UnacceptedListener&) = delete;
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // Closes the listener, so that the next attempt is refused.
    void Close();

  private:
    intptr_t listener = -1;  // sockets (SOCKETs on Windows)
    intptr_t filler = -1;
    int port = 0;
};

// The error text of a download into a folder that does not exist.
std::string MissingFolderErrorText();

}  // namespace kelvane_test
