#pragma once
// The process-wide diagnostic log. It stays silent until Initialize finds one of its marker
// files: the executable's ".switch" file or "tarnicdebug.txt" at the filesystem root turn on
// the file sink (a ".log" file next to the executable), "tarnicdebug.str" at the root turns on
// the debugger sink. Before Initialize every call returns at once, so code may log freely.
//
// Messages composed at run time (they may hold a URL with "%" escapes) go in as the argument
// of a "%s" format, never as the format itself; LogError does exactly that.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

enum class LogLevel : int32_t { Info = 0, Warn = 1, Error = 2 };

class CDebugLog {
  public:
    static constexpr int32_t kDebuggerSink = 1;
    static constexpr int32_t kFileSink = 2;
    // Longest message the debugger sink carries; longer ones are cut there.
    static constexpr size_t kDebuggerMessageLimit = 1023;

    CDebugLog();
    ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // modulePath names the log files; empty means the running executable. Clears what a
    // previous Initialize set up, evaluates the markers and opens the log file when the file
    // sink is on. Call it while no other thread logs through this object.
    void Initialize(const std::string& modulePath = {});
    // Creates the background file writer. It does not run until the first line is queued.
    void StartWriter();
    // Ends the writer: one that has run writes what is queued and ends; one that never ran is
    // ended without running.
    void StopWriter();
    // Writes any queued lines, closes the file and switches the log off.
    void Shutdown();

    void LogToDebugger(LogLevel level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void LogToFile(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // 0 off, kDebuggerSink or kFileSink (never both).
    int32_t Flags() const { return flags_.load(std::memory_order_acquire); }
    const std::string& LogPath() const { return logPath_; }
    const std::string& SwitchPath() const { return switchPath_; }
    const std::string& ModuleName() const { return moduleName_; }
    bool WriterExists() const;

    // Test seam: the folder in which the machine-wide markers are looked up ("/" by default).
    static void SetMarkerRootForTesting(const std::string& root);

  private:
    struct LogEntry;
    enum class Gate { Closed, Open, Terminated };

    void WriteFileLine(std::FILE* file, const LogEntry& entry);
    void OpenGate(Gate how);
    void WriterMain();
    void DrainQueue();
    void ClearState();

    std::atomic<int32_t> flags_{0};
    std::string modulePath_;
    std::string logPath_;
    std::string switchPath_;
    std::string moduleName_;
    std::atomic<std::FILE*> file_{nullptr};

    // Writer state. The list mutex guards the entry list, the counter and writerExists_.
    mutable std::mutex listMutex_;
    LogEntry* head_ = nullptr;
    LogEntry* tail_ = nullptr;
    uint32_t queuedCount_ = 0;
    bool writerExists_ = false;
    std::atomic<bool> running_{false};  // the writer's run flag
    std::thread writer_;

    // Auto-reset event that wakes the writer.
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    bool eventSignalled_ = false;

    // The writer waits here until the first queued line opens it, or StopWriter ends it.
    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    Gate gate_ = Gate::Closed;
};

// The one process-wide log object.
CDebugLog& DebugLog();

// One message at level Error to both sinks of the process-wide log, and to the error listener.
void LogError(const std::string& message);

// Hears every LogError message, whether the log is on or not, on the thread that logs it: a
// program that shows its user why something failed (kelvane-fetch) learns the reason this way.
// Null, the default, for none. The listener must be cheap and must not log.
using ErrorListener = void (*)(const std::string& message);
void SetErrorListener(ErrorListener listener);
