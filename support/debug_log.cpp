#include "support/debug_log.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/system.h"

namespace {

std::mutex g_markerRootMutex;
std::string g_markerRoot;  // empty: the system's root folder

std::string MarkerRoot() {
    std::lock_guard<std::mutex> lock(g_markerRootMutex);
    return g_markerRoot.empty() ? platform::SystemRootFolder() : g_markerRoot;
}

bool FileExists(const std::string& path) {
    return platform::PathExists(path);
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO ";
        case LogLevel::Warn:
            return "WARN ";
        case LogLevel::Error:
            return "ERROR";
    }
    return "ERROR";
}

// The message of a printf-style call as a heap string of exactly its length.
bool FormatMessage(std::string& out, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return false;
    try {
        out.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return true;
}

}  // namespace

struct CDebugLog::LogEntry {
    LogEntry* next = nullptr;
    std::FILE* file = nullptr;
    platform::LocalTime time;
    uint32_t threadId = 0;
    LogLevel level = LogLevel::Info;
    std::string message;
};

CDebugLog::CDebugLog() = default;

CDebugLog::~CDebugLog() {
    Shutdown();
}

void CDebugLog::SetMarkerRootForTesting(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_markerRootMutex);
    g_markerRoot = root;
    if (!g_markerRoot.empty() &&
        std::strchr(platform::PathSeparators(), g_markerRoot.back()) == nullptr) {
        g_markerRoot.push_back(platform::PathSeparators()[0]);
    }
}

void CDebugLog::ClearState() {
    flags_.store(0, std::memory_order_release);
    if (std::FILE* f = file_.exchange(nullptr)) std::fclose(f);
    modulePath_.clear();
    logPath_.clear();
    switchPath_.clear();
    moduleName_.clear();
}

void CDebugLog::Initialize(const std::string& modulePath) {
    // Queued lines still point at the previous file, so they are written before it closes.
    Shutdown();
    modulePath_ = modulePath.empty() ? platform::ExecutablePath() : modulePath;

    const size_t slash = modulePath_.find_last_of(platform::PathSeparators());
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = modulePath_.find_last_of('.');
    // A dot inside a folder name, or one that starts a hidden file's name, is no extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    const std::string stem = hasExtension ? modulePath_.substr(0, dot) : modulePath_;
    moduleName_ = stem.substr(nameStart);
    logPath_ = stem + ".log";
    switchPath_ = stem + ".switch";

    const std::string root = MarkerRoot();
    int32_t flags = 0;
    if (FileExists(switchPath_) || FileExists(root + "tarnicdebug.txt")) {
        flags = kFileSink;
    } else if (FileExists(root + "tarnicdebug.str")) {
        flags = kDebuggerSink;
    }
    if (flags != 0) {
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (flags == kFileSink) {
        // Child processes the program starts must not inherit the log file.
        file_.store(platform::OpenFileForAppending(logPath_));
    }
    flags_.store(flags, std::memory_order_release);
}

bool CDebugLog::WriterExists() const {
    std::lock_guard<std::mutex> lock(listMutex_);
    return writerExists_;
}

void CDebugLog::StartWriter() {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (writerExists_) return;
    queuedCount_ = 0;
    {
        std::lock_guard<std::mutex> event(eventMutex_);
        eventSignalled_ = false;
    }
    {
        std::lock_guard<std::mutex> gate(gateMutex_);
        gate_ = Gate::Closed;
    }
    running_.store(true);
    try {
        writer_ = std::thread(&CDebugLog::WriterMain, this);
    } catch (const std::system_error&) {
        running_.store(false);
        return;
    }
    writerExists_ = true;
}

void CDebugLog::OpenGate(Gate how) {
    std::lock_guard<std::mutex> gate(gateMutex_);
    if (gate_ == Gate::Closed) gate_ = how;
    gateCv_.notify_one();
}

void CDebugLog::WriterMain() {
    // Held at the gate until the first line is queued. A writer ended here never touches the
    // queue.
    {
        std::unique_lock<std::mutex> gate(gateMutex_);
        gateCv_.wait(gate, [this] { return gate_ != Gate::Closed; });
        if (gate_ == Gate::Terminated) return;
    }
    // Lines are formatted on the logging threads, so the writer only copies bytes and needs no
    // locale of its own.
    for (;;) {
        {
            std::unique_lock<std::mutex> event(eventMutex_);
            eventCv_.wait(event, [this] { return eventSignalled_; });
            eventSignalled_ = false;
        }
        if (!running_.load()) break;
        DrainQueue();
    }
    DrainQueue();
}

void CDebugLog::DrainQueue() {
    LogEntry* list = nullptr;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        list = head_;
        head_ = tail_ = nullptr;
    }
    while (list != nullptr) {
        LogEntry* next = list->next;
        WriteFileLine(list->file, *list);
        delete list;
        list = next;
    }
}

void CDebugLog::StopWriter() {
    bool hasRun = false;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        if (!writerExists_) return;
        running_.store(false);
        writerExists_ = false;
        hasRun = queuedCount_ != 0;
    }
    if (hasRun) {
        std::lock_guard<std::mutex> event(eventMutex_);
        eventSignalled_ = true;
        eventCv_.notify_one();
    } else {
        // The counterpart of terminating a suspended thread: it leaves without running.
        OpenGate(Gate::Terminated);
    }
    writer_.join();
    std::lock_guard<std::mutex> lock(listMutex_);
    queuedCount_ = 0;
}

void CDebugLog::Shutdown() {
    StopWriter();
    // A writer that never ran leaves nothing behind; this catches lines queued by a thread that
    // raced the stop.
    DrainQueue();
    ClearState();
}

void CDebugLog::WriteFileLine(std::FILE* file, const LogEntry& entry) {
    if (file == nullptr) return;
    char prefix[64];
    const platform::LocalTime& t = entry.time;
    std::snprintf(prefix, sizeof prefix, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] %05lu %s ", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  static_cast<unsigned long>(entry.threadId), LevelName(entry.level));
    std::string line;
    line.reserve(std::char_traits<char>::length(prefix) + entry.message.size() + 1);
    line.append(prefix).append(entry.message).push_back('\n');
    // One write per line keeps the direct and the queued path from interleaving inside a line.
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
}

void CDebugLog::LogToDebugger(LogLevel level, const char* format, ...) {
    if ((Flags() & kDebuggerSink) == 0) return;
    char message[kDebuggerMessageLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char line[1088];
    std::snprintf(line, sizeof line, "[%s(%05lu)] 0x%05lx %s %s\n", moduleName_.c_str(),
                  static_cast<unsigned long>(platform::CurrentProcessId()),
                  static_cast<unsigned long>(platform::CurrentThreadId()), LevelName(level),
                  message);
    platform::OutputDebugText(line);
}

void CDebugLog::LogToFile(LogLevel level, const char* format, ...) {
    std::FILE* file = file_.load();
    if (file == nullptr || (Flags() & kFileSink) == 0) return;

    auto entry = std::unique_ptr<LogEntry>(new (std::nothrow) LogEntry);
    LogEntry direct;
    LogEntry& e = entry ? *entry : direct;
    e.file = file;
    e.time = platform::CurrentLocalTime();
    e.threadId = platform::CurrentThreadId();
    e.level = level;
    va_list args;
    va_start(args, format);
    const bool formatted = FormatMessage(e.message, format, args);
    va_end(args);

    if (entry && formatted && !e.message.empty()) {
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            if (writerExists_) {
                LogEntry* raw = entry.release();
                if (tail_ != nullptr) {
                    tail_->next = raw;
                } else {
                    head_ = raw;
                }
                tail_ = raw;
                {
                    std::lock_guard<std::mutex> event(eventMutex_);
                    eventSignalled_ = true;
                    eventCv_.notify_one();
                }
                // Opened under the list lock so that a concurrent StopWriter, which reads the
                // counter under it, never meets a counted line behind a closed gate.
                if (++queuedCount_ == 1) OpenGate(Gate::Open);
            }
        }
        if (!entry) return;
    }
    WriteFileLine(file, e);
}

CDebugLog& DebugLog() {
    static CDebugLog log;
    return log;
}

namespace {
std::atomic<ErrorListener> g_errorListener{nullptr};
}  // namespace

void SetErrorListener(ErrorListener listener) {
    g_errorListener.store(listener);
}

void LogError(const std::string& message) {
    DebugLog().LogToDebugger(LogLevel::Error, "%s", message.c_str());
    DebugLog().LogToFile(LogLevel::Error, "%s", message.c_str());
    if (const ErrorListener listener = g_errorListener.load()) listener(message);
}
