// kelvane-test-datagram-relay HOST PORT: the Linux end of a Windows test's UDP socket (see
// win/datagram_receiver.cpp), run through kelvane-test-launcher with the test's connection as
// its standard input and output. It binds HOST:PORT and answers with one line: "bound
// ADDRESS:PORT", "busy TEXT" (the address is taken) or "failed TEXT". Then it writes each
// datagram unchanged as 'D', its length (4 bytes, most significant first) and its bytes, until
// its standard input ends: the test closed its side, or died.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/system.h"
#include "tests/support_server/datagram_receiver.h"

namespace {

// True once standard input has ended (or failed); what arrives on it is ignored.
bool InputEnded() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[256];
    return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::signal(SIGPIPE, SIG_IGN);
    char* end = nullptr;
    const unsigned long port = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || port > 65535) {
        platform::WriteAll(STDOUT_FILENO, std::string("failed bad port ") + argv[2] + "\n");
        return 2;
    }
    kelvane_test::DatagramReceiver receiver;
    std::string error;
    switch (receiver.Bind(argv[1], static_cast<uint16_t>(port), error)) {
        case kelvane_test::DatagramReceiver::Bound::Yes:
            break;
        case kelvane_test::DatagramReceiver::Bound::AddressBusy:
            platform::WriteAll(STDOUT_FILENO, "busy " + error + "\n");
            return 1;
        case kelvane_test::DatagramReceiver::Bound::Failed:
            platform::WriteAll(STDOUT_FILENO, "failed " + error + "\n");
            return 1;
    }
    if (!platform::WriteAll(STDOUT_FILENO, "bound " + receiver.Address() + ":" +
                                               std::to_string(receiver.Port()) + "\n")) {
        return 1;
    }
    std::string datagram;
    while (!InputEnded()) {
        // The wait bounds how long the relay outlives the test's connection.
        const auto got = receiver.Receive(datagram, 50, &error);
        if (got == kelvane_test::DatagramReceiver::Result::Timeout) continue;
        if (got == kelvane_test::DatagramReceiver::Result::Error) {
            platform::WriteAll(STDOUT_FILENO, "failed " + error + "\n");
            return 1;
        }
        std::string frame = "D";
        for (int shift = 24; shift >= 0; shift -= 8)
            frame += static_cast<char>(datagram.size() >> shift & 0xff);
        if (!platform::WriteAll(STDOUT_FILENO, frame + datagram)) return 1;
    }
    return 0;
}
