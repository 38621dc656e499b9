// Under Wine the socket is kelvane-test-datagram-relay's, a Linux program started through
// kelvane-test-launcher. Over the launcher's connection it answers the bind with one line
// ("bound ADDRESS:PORT", "busy TEXT" or "failed TEXT"), then sends each datagram as 'D', its
// length (4 bytes, most significant first) and its bytes. It ends when this side closes the
// connection, or this process dies; the launcher's "\nexit N\n" follows its last frame.
#include "tests/support_server/datagram_receiver.h"

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/support_server/launcher_client.h"

namespace kelvane_test {
namespace {

constexpr auto kBindAnswerTimeout = std::chrono::seconds(20);
constexpr auto kRelayEndTimeout = std::chrono::seconds(5);

// Waits until the relay's connection is readable or the deadline passes; a
// time_point::max() deadline never passes.
bool WaitReadable(SOCKET s, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto wait = std::min(left, std::chrono::milliseconds(std::chrono::hours(1)));
        if (WaitForLauncher(static_cast<intptr_t>(s), std::max(wait, std::chrono::milliseconds(0))))
            return true;
        if (wait == left) return false;
    }
}

}  // namespace

struct DatagramReceiver::State {
    SOCKET relay = INVALID_SOCKET;
    std::string pending;  // bytes from the relay not handed out yet

    ~State() {
        if (relay == INVALID_SOCKET) return;
        // The end of its standard input ends the relay; waiting for the launcher to close the
        // connection means the address is free again once this returns.
        ::shutdown(relay, SD_SEND);
        const auto deadline = std::chrono::steady_clock::now() + kRelayEndTimeout;
        char buffer[4096];
        while (WaitReadable(relay, deadline) && ::recv(relay, buffer, sizeof buffer, 0) > 0) {
        }
        ::closesocket(relay);
    }

    // Appends what the relay sent next; false when the connection ended, failed or stayed
    // silent until the deadline (timedOut tells the last apart).
    bool ReadMore(std::chrono::steady_clock::time_point deadline, bool& timedOut) {
        timedOut = false;
        if (!WaitReadable(relay, deadline)) {
            timedOut = true;
            return false;
        }
        char buffer[65536];
        const int n = ::recv(relay, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        return true;
    }
};

DatagramReceiver::DatagramReceiver() = default;
DatagramReceiver::~DatagramReceiver() = default;

DatagramReceiver::Bound DatagramReceiver::Bind(const std::string& host, uint16_t port,
                                               std::string& errorText) {
    state_.reset();
    address_.clear();
    port_ = 0;
    auto state = std::make_unique<State>();
    try {
        state->relay = static_cast<SOCKET>(
            LaunchLinuxProgram("serve", {}, {KELVANE_DATAGRAM_RELAY, host, std::to_string(port)}));
    } catch (const std::exception& e) {
        errorText = std::string(e.what()) + " for kelvane-test-datagram-relay";
        return Bound::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + kBindAnswerTimeout;
    size_t lf;
    bool timedOut = false;
    while ((lf = state->pending.find('\n', 1)) == std::string::npos) {
        if (!state->ReadMore(deadline, timedOut)) {
            errorText = "kelvane-test-datagram-relay " +
                        std::string(timedOut ? "gave no answer within 20 s" : "ended") +
                        " when binding " + host + ":" + std::to_string(port) +
                        (state->pending.empty() ? "" : ": " + state->pending);
            return Bound::Failed;
        }
    }
    const std::string answer = state->pending.substr(0, lf);
    state->pending.erase(0, lf + 1);
    auto startsWith = [&answer](const char* word) { return answer.rfind(word, 0) == 0; };
    if (startsWith("busy ")) {
        errorText = answer.substr(5);
        return Bound::AddressBusy;
    }
    const size_t colon = answer.rfind(':');
    if (!startsWith("bound ") || colon == std::string::npos) {
        errorText = startsWith("failed ") ? answer.substr(7)
                                          : "kelvane-test-datagram-relay said: " + answer;
        return Bound::Failed;
    }
    address_ = answer.substr(6, colon - 6);
    port_ = static_cast<uint16_t>(std::stoul(answer.substr(colon + 1)));
    state_ = std::move(state);
    return Bound::Yes;
}

DatagramReceiver::Result DatagramReceiver::Receive(std::string& datagram, int timeoutMs,
                                                   std::string* errorText) {
    auto fail = [&](const std::string& why) {
        if (errorText != nullptr) *errorText = why;
        return Result::Error;
    };
    if (!state_) return fail("not bound");
    const auto deadline =
        timeoutMs < 0 ? std::chrono::steady_clock::time_point::max()
                      : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string& pending = state_->pending;
    for (;;) {
        if (!pending.empty() && pending[0] != 'D')
            return fail("kelvane-test-datagram-relay ended, saying: " +
                        pending.substr(std::min(pending.find_first_not_of('\n'), pending.size())));
        if (pending.size() >= 5) {
            size_t length = 0;
            for (int i = 1; i <= 4; ++i)
                length = length << 8 | static_cast<unsigned char>(pending[static_cast<size_t>(i)]);
            if (pending.size() >= 5 + length) {
                datagram = pending.substr(5, length);
                pending.erase(0, 5 + length);
                return Result::Datagram;
            }
        }
        bool timedOut = false;
        if (!state_->ReadMore(deadline, timedOut)) {
            if (timedOut) return Result::Timeout;
            return fail("the connection to kelvane-test-datagram-relay ended");
        }
    }
}

}  // namespace kelvane_test
