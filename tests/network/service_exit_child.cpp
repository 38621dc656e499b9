// One short run of a program that uses the network service and ends soon after:
// service_exit_child WAIT_MS [URL]. Makes the service (its pools with it), fetches URL when
// given, waits WAIT_MS milliseconds and returns from main with the service still alive, as a
// program that leaves it to the process exit does. Exits 0, or 3 when the fetch brought nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "network/network_service.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: service_exit_child WAIT_MS [URL]\n");
        return 2;
    }
    CTarnicNetworkService* service = CTNSingleton<CTarnicNetworkService>::Instance();
    if (argc == 3 && service->FetchText(argv[2]).empty()) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
    return 0;
}
