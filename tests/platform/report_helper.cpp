// Started by the process tests on both systems: report_helper <report file> <exit code>
// [--sleep-ms=N] [arguments...] writes its own path, its working folder and the arguments
// (UTF-8, one a line) to the report file, then exits with the given code. The report goes to
// a temporary file first and is renamed, so a poller never sees half of it; with --sleep-ms
// it is written only after that long, so a caller that does not wait finds nothing yet.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (args.size() < 3) return 100;
    size_t first = 3;
    const std::string sleep = "--sleep-ms=";
    if (args.size() > 3 && args[3].rfind(sleep, 0) == 0) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::atoi(args[3].c_str() + sleep.size())));
        first = 4;
    }
    const fs::path report = fs::u8path(args[1]);
    fs::path temp = report;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return 101;
        out << platform::ExecutablePath() << "\n" << Utf8(fs::current_path()) << "\n";
        for (size_t i = first; i < args.size(); ++i) out << args[i] << "\n";
        if (!out) return 101;
    }
    std::error_code error;
    fs::rename(temp, report, error);
    return error ? 101 : std::atoi(args[2].c_str());
}
