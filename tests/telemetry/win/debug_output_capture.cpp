#include <winsock2.h>
// winsock2.h before windows.h, which would bring the old winsock.h
#include <windows.h>

#include <mutex>
#include <stdexcept>

#include "tests/telemetry/debug_output_capture.h"

namespace {

// The one capture's text; the handler runs on whichever thread wrote.
std::mutex gMutex;
std::string* gText = nullptr;

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    // OutputDebugStringA raises this with the text's length (its NUL included) and address,
    // then goes on as usual when no one claims it.
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 &&
        record.ExceptionInformation[0] > 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gText != nullptr) {
            gText->append(reinterpret_cast<const char*>(record.ExceptionInformation[1]),
                          record.ExceptionInformation[0] - 1);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

struct DebugOutputCapture::State {
    std::string text;
    void* handler = nullptr;
};

DebugOutputCapture::DebugOutputCapture() : state_(std::make_unique<State>()) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gText != nullptr) throw std::logic_error("one debug output capture at a time");
    gText = &state_->text;
    state_->handler = ::AddVectoredExceptionHandler(1, OnException);
}

DebugOutputCapture::~DebugOutputCapture() {
    Restore();
}

std::string DebugOutputCapture::Text() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return state_->text;
}

void DebugOutputCapture::Restore() {
    if (state_->handler == nullptr) return;
    ::RemoveVectoredExceptionHandler(state_->handler);
    state_->handler = nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    gText = nullptr;
}

int AddressNotAvailableError() {
    return WSAEADDRNOTAVAIL;
}
