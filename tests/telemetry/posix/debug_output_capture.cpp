/*
 * Captures debug output on this platform by forwarding to a StderrCapture held in State, which
 * redirects stderr from construction until Restore or destruction.
 */
#include "tests/telemetry/debug_output_capture.h"

#include <cerrno>

#include "tests/telemetry/stderr_capture.h"

struct DebugOutputCapture::State {
    StderrCapture capture;
};

DebugOutputCapture::DebugOutputCapture() : state_(std::make_unique<State>()) {}
DebugOutputCapture::~DebugOutputCapture() = default;

std::string DebugOutputCapture::Text() const {
    return state_->capture.Text();
}

void DebugOutputCapture::Restore() {
    state_->capture.Restore();
}

int AddressNotAvailableError() {
    return EADDRNOTAVAIL;
}
