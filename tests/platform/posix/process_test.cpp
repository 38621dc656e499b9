// Starting programs where only a POSIX system shows the behaviour: shell scripts the kernel
// runs, a FIFO as the gate of a running program, /proc for streams, sessions and zombies.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/platform/scratch_folder.h"

namespace {

using platform::ProcessLaunchInfo;
using platform::RunProcess;
using platform_test::ReadFile;
using platform_test::ScratchFolder;
using platform_test::WaitForFile;
using platform_test::WriteFile;

// Writes a shell script that is then started without a shell of ours: the kernel runs it.
std::string MakeScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string Quote(const std::string& path) {
    return "\"" + path + "\"";
}

bool RunHiddenAndWait(const std::string& commandLine, const std::string& workingDir = {}) {
    ProcessLaunchInfo info;
    info.commandLine = commandLine;
    info.workingDir = workingDir;
    info.wait = true;
    return RunProcess(info, platform::SW_HIDE);
}

// A program that blocks until the test opens its gate, then writes what it read to its output
// file: whether it runs, and until when, is up to the test, not to timing.
class GatedProgram {
  public:
    explicit GatedProgram(const ScratchFolder& dir)
        : fifo_(dir / "gate"),
          out_(dir / "done"),
          script_(MakeScript(dir / "gated.sh",
                             "read x < \"$1\"; echo \"$x\" > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"\n")) {
        created_ = ::mkfifo(fifo_.c_str(), 0600) == 0;
    }
    bool Ready() const { return created_; }
    // The program and its two arguments, quoted for a command line.
    std::string CommandLine() const {
        return Quote(script_) + " " + Quote(fifo_) + " " + Quote(out_);
    }
    bool Finished() const { return std::filesystem::exists(out_); }
    // Lets the program go on and returns what it wrote once it has ended.
    std::string Open(const std::string& text) const {
        {
            std::ofstream gate(fifo_);
            gate << text << "\n";
        }
        return WaitForFile(out_) ? ReadFile(out_) : std::string();
    }

  private:
    std::string fifo_;
    std::string out_;
    std::string script_;
    bool created_ = false;
};

TEST(RunProcess, WithoutWaitReturnsWhileTheProgramRuns) {
    ScratchFolder dir;
    GatedProgram program(dir);
    ASSERT_TRUE(program.Ready());
    ProcessLaunchInfo info;
    info.commandLine = program.CommandLine();
    ASSERT_TRUE(RunProcess(info, platform::SW_HIDE));
    EXPECT_FALSE(program.Finished());
    EXPECT_EQ(program.Open("open"), "open\n");
}

// The line that would turn on a Windows feature names no program of this system.
TEST(RunProcess, TheWindowsFeatureToolIsNoProgramHere) {
    for (bool wait : {true, false}) {
        ProcessLaunchInfo info;
        info.commandLine = "dism.exe /norestart /online /enable-feature /featurename:netfx3";
        info.wait = wait;
        EXPECT_FALSE(RunProcess(info, platform::SW_HIDE));
    }
}

TEST(RunProcess, HiddenProgramGetsNoStreamsAndNoInheritedFiles) {
    ScratchFolder dir;
    // A descriptor left open without close-on-exec, as careless code elsewhere might.
    const int leaked = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(::dup2(leaked, 50), 50);
    ::close(leaked);
    const std::string out = dir / "fds.txt";
    const std::string script = MakeScript(
        dir / "fds.sh",
        "o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
        "{ echo \"$o $e\"; [ -e /proc/$$/fd/50 ] && echo leaked || echo closed; } > \"$1\"\n");
    ProcessLaunchInfo info;
    info.commandLine = Quote(script) + " " + Quote(out);
    info.wait = true;
    const bool started = RunProcess(info, platform::SW_HIDE);
    ::close(50);
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadFile(out), "/dev/null /dev/null\nclosed\n");
}

// Zombie children of this process, from /proc.
int CountZombieChildren() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return -1;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == ::getpid() && state == 'Z') {
            ++zombies;
        }
    }
    ::closedir(proc);
    return zombies;
}

bool NoZombiesWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (CountZombieChildren() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(RunProcess, StartWithoutWaitLeavesNoZombie) {
    ScratchFolder dir;
    const std::string script = MakeScript(dir / "quick.sh", "touch \"$1\"\n");
    for (int i = 0; i < 5; ++i) {
        const std::string out = dir / ("ran" + std::to_string(i));
        ProcessLaunchInfo info;
        info.commandLine = Quote(script) + " " + Quote(out);
        ASSERT_TRUE(RunProcess(info, platform::SW_HIDE));
        ASSERT_TRUE(WaitForFile(out));
    }
    EXPECT_TRUE(NoZombiesWithin(std::chrono::seconds(10)));
}

// Session id and arguments of the started program, written once it runs.
constexpr const char* kReportSelf =
    "out=\"$1\"; shift\n"
    "{ cut -d' ' -f1,6 /proc/$$/stat; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
    "readlink /proc/$$/fd/0; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

TEST(StartDetachedProcess, RunsInASessionOfItsOwnAndIsReaped) {
    ScratchFolder dir;
    const std::string program = MakeScript(dir / "加速器 目录/tarnic.sh", kReportSelf);
    const std::string out = dir / "report.txt";
    ASSERT_TRUE(platform::StartDetachedProcess(program, {out, "-e=7", "a \"quoted\" arg"},
                                               dir / "加速器 目录"));
    ASSERT_TRUE(WaitForFile(out));
    std::istringstream report(ReadFile(out));
    int pid = 0;
    int session = 0;
    report >> pid >> session;
    EXPECT_EQ(session, pid) << "the program leads its own session";
    std::string line;
    std::getline(report, line);
    std::vector<std::string> lines;
    while (std::getline(report, line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{dir / "加速器 目录", "-e=7", "a \"quoted\" arg",
                                               "/dev/null"}));
    EXPECT_TRUE(NoZombiesWithin(std::chrono::seconds(10)));
}

// The detached program keeps running after the program that started it has ended.
TEST(StartDetachedProcess, OutlivesTheStartingProgram) {
    ScratchFolder dir;
    GatedProgram program(dir);
    ASSERT_TRUE(program.Ready());
    // The helper starts the program detached and exits at once.
    const std::string helper =
        std::string(KELVANE_BINARY_DIR) + "/tests/platform/platform_detach_helper";
    ASSERT_TRUE(RunHiddenAndWait(Quote(helper) + " " + program.CommandLine()));
    EXPECT_EQ(program.Open("still here"), "still here\n");
}

}  // namespace
