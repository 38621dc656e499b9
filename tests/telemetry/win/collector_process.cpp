// The Linux collector runs through kelvane-test-launcher in its "watch" mode: its standard
// output comes over the launcher's connection, followed by "\nexit N\n", and the launcher ends
// it when this side closes the connection.
#include "tests/telemetry/collector_process.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>

#include "tests/support_server/launcher_client.h"

namespace {

const char kTrailer[] = "\nexit ";

}  // namespace

struct CollectorProcess::State {
    SOCKET s = INVALID_SOCKET;
    std::string pending;
    int status = -1;
    bool ended = false;  // the exit status has come
};

CollectorProcess::CollectorProcess(std::vector<std::string> args)
    : state_(std::make_unique<State>()) {
    args.insert(args.begin(), KELVANE_COLLECTOR_EXE);
    try {
        state_->s = static_cast<SOCKET>(kelvane_test::LaunchLinuxProgram("watch", {}, args));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " for kelvane-collector";
    }
}

CollectorProcess::~CollectorProcess() {
    if (state_->s == INVALID_SOCKET) return;
    if (!state_->ended) {
        ::shutdown(state_->s, SD_SEND);
        Wait();
    }
    ::closesocket(state_->s);
}

std::string CollectorProcess::Line() {
    std::string& pending = state_->pending;
    for (;;) {
        // The launcher's trailer is no line of the collector's: its output has ended.
        if (pending.rfind(kTrailer, 0) == 0) return {};
        const size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            return line;
        }
        if (state_->s == INVALID_SOCKET ||
            !kelvane_test::WaitForLauncher(state_->s, std::chrono::seconds(5))) {
            return {};
        }
        char buffer[4096];
        const int n = ::recv(state_->s, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        pending.append(buffer, static_cast<size_t>(n));
    }
}

int CollectorProcess::Wait() {
    if (state_->s == INVALID_SOCKET || state_->ended) return state_->status;
    state_->status =
        kelvane_test::LaunchedExitStatus(state_->s, state_->pending, std::chrono::seconds(30));
    state_->ended = true;
    return state_->status;
}
