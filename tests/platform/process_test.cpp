// Starting programs as both systems promise it, with a reporting program built for each
// (report_helper.cpp): arguments, folders, waiting, exit codes and where a program is found.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using platform::ProcessLaunchInfo;
using platform::RunProcess;
using platform_test::ReadFile;
using platform_test::ScratchFolder;
using platform_test::WriteFile;

using Lines = std::vector<std::string>;

// What separates the folders of PATH here.
const std::string kPathListSeparator(1, static_cast<char>(KELVANE_PATH_LIST_SEPARATOR));

// In C++20 u8string gives char8_t text, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// name (UTF-8) below the scratch folder, as a UTF-8 path.
std::string In(const ScratchFolder& dir, const std::string& name) {
    return Utf8(dir.Path() / fs::u8path(name));
}

// A copy of the reporting program at path, with this system's program suffix added.
std::string PlaceHelper(const std::string& path) {
    const fs::path target = fs::u8path(path + KELVANE_PROGRAM_SUFFIX);
    // copy_file does not create missing parent folders.
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::u8path(KELVANE_REPORT_HELPER), target, fs::copy_options::overwrite_existing);
    return Utf8(target);
}

// Nothing inside the path is escaped, so it must not contain a quote itself.
std::string Quote(const std::string& path) {
    return "\"" + path + "\"";
}

// The report's lines: the program's own path, its working folder, its arguments.
Lines Report(const std::string& file) {
    Lines lines;
    std::string text = ReadFile(fs::u8path(file).string());
    size_t start = 0;
    // Only lines closed by a newline count: "a\nb\n" gives two lines, "a\nb" only the first.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Compares the text of the paths without asking the file system: "x/./tool" equals "x/tool", but
// links are not followed.
bool SamePath(const std::string& a, const std::string& b) {
    return fs::u8path(a).lexically_normal() == fs::u8path(b).lexically_normal();
}

// With wait set, the report file can be read as soon as this returns true. exitCode may stay null
// when the code does not matter.
bool RunHiddenAndWait(const std::string& commandLine, const std::string& workingDir = {},
                      uint32_t* exitCode = nullptr) {
    ProcessLaunchInfo info;
    info.commandLine = commandLine;
    info.workingDir = workingDir;
    info.wait = true;
    return RunProcess(info, platform::SW_HIDE, exitCode);
}

// Restores the test process's working folder, which some tests have to move.
class InFolder {
  public:
    // old_ is taken in the initializer list, before the body moves the process away.
    explicit InFolder(const fs::path& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// The first two arguments, the report file and the exit code, are not echoed. That leaves the
// program path, the folder and five arguments, seven lines in all; the final "" must arrive as an
// empty argument and not vanish.
TEST(RunProcess, PassesArgumentsToAProgramInAFolderWithSpaces) {
    ScratchFolder dir;
    const std::string program = PlaceHelper(In(dir, "folder with spaces 程序/run me"));
    const std::string out = In(dir, "args.txt");
    ASSERT_TRUE(RunHiddenAndWait(Quote(program) + " " + Quote(out) +
                                 R"( 0 "one two" three a\"b "中 文" "")"));
    const Lines lines = Report(out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(SamePath(lines[0], program)) << lines[0];
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              (Lines{"one two", "three", "a\"b", "中 文", ""}));
}

TEST(RunProcess, WaitReturnsOnlyAfterTheProgramEndedWithItsExitCode) {
    ScratchFolder dir;
    const std::string program = PlaceHelper(In(dir, "slow"));
    const std::string out = In(dir, "done");
    for (const uint32_t code : {0u, 7u, 200u}) {
        // A start value outside the tested codes shows up if RunProcess never fills it in.
        uint32_t exitCode = 12345;
        ASSERT_TRUE(RunHiddenAndWait(
            Quote(program) + " " + Quote(out) + " " + std::to_string(code) + " --sleep-ms=300 done",
            "", &exitCode));
        EXPECT_EQ(exitCode, code);
        EXPECT_EQ(Report(out).back(), "done") << code;
        // Without this the next round could pass on the report left by the one before.
        fs::remove(fs::u8path(out));
    }
}

TEST(RunProcess, StartsInTheWorkingFolder) {
    ScratchFolder dir;
    const std::string work = In(dir, "工作 目录");
    fs::create_directories(fs::u8path(work));
    const std::string program = PlaceHelper(In(dir, "where"));
    const std::string out = In(dir, "pwd.txt");
    ASSERT_TRUE(RunHiddenAndWait(Quote(program) + " " + Quote(out) + " 0", work));
    const Lines lines = Report(out);
    // No arguments follow the exit code, so only the program path and the working folder are
    // reported.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(SamePath(lines[1], work)) << lines[1];
}

// Both folders hold a program of the same name, and the report's first line tells which one ran.
// Changing to the working folder before resolving "./tool" would start the copy in work.
TEST(RunProcess, RelativeProgramIsTakenFromTheCallersFolder) {
    ScratchFolder dir;
    const std::string out = In(dir, "which.txt");
    const std::string caller = PlaceHelper(In(dir, "caller/tool"));
    PlaceHelper(In(dir, "work/tool"));
    // Declared after dir, so the process leaves the scratch folder before that is removed.
    InFolder here(dir.Path() / "caller");
    ASSERT_TRUE(RunHiddenAndWait(
        std::string("./tool") + KELVANE_PROGRAM_SUFFIX + " " + Quote(out) + " 0", In(dir, "work")));
    const Lines lines = Report(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(SamePath(lines[0], caller)) << lines[0];
}

TEST(RunProcess, BareNameIsFoundOnPathButNeverInTheWorkingFolder) {
    ScratchFolder dir;
    const std::string onPath = PlaceHelper(In(dir, "on path/kelvane-report-tool"));
    // Copied into a string, because the pointer from getenv may not outlive the change of PATH
    // below.
    const std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::string out = In(dir, "found.txt");
    {
        ScopedEnv path("PATH", In(dir, "on path") + kPathListSeparator + old);
        ASSERT_TRUE(RunHiddenAndWait("kelvane-report-tool " + Quote(out) + " 0"));
        const Lines lines = Report(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(SamePath(lines[0], onPath)) << lines[0];
    }

    // A program that only lies in the current folder (where downloads land) is not picked up,
    // even when PATH has an empty or a relative entry.
    const std::string ran = In(dir, "ran");
    PlaceHelper(In(dir, "kelvane-local-tool"));
    InFolder here(dir.Path());
    // With an old value of "/usr/bin" and ":" as separator this gives "/usr/bin::.", an empty
    // entry followed by a relative one. A search that followed either would find the tool in the
    // current folder.
    ScopedEnv path("PATH", old + kPathListSeparator + kPathListSeparator + ".");
    EXPECT_FALSE(RunHiddenAndWait("kelvane-local-tool " + Quote(ran) + " 0"));
    EXPECT_FALSE(fs::exists(fs::u8path(ran)));
}

// Each row is tried with and without waiting, because a failed start has to be reported even when
// the caller does not wait for the end.
TEST(RunProcess, ProgramThatCannotStartGivesFalse) {
    ScratchFolder dir;
    WriteFile(dir / "plain.txt", "not a program\n");  // not executable
    WriteFile(dir / "garbage.exe", "MZ\x90\x00 not for this system");
    // Executable, but no format the system runs.
    fs::permissions(dir.Path() / "garbage.exe", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(dir.Path() / "a folder");
    const std::string good = PlaceHelper(In(dir, "ok"));
    // The only row that names a working program asks for a missing folder, so a report file would
    // prove that it ran somewhere else instead.
    const std::string report = " " + Quote(In(dir, "report.txt")) + " 0";
    struct Case {
        std::string commandLine;
        std::string workingDir;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {Quote(dir / "missing.exe"), ""},
        {"kelvane-no-such-program-anywhere", ""},
        {Quote(dir / "plain.txt"), ""},
        {Quote(dir / "garbage.exe"), ""},
        {Quote(dir / "a folder"), ""},
        {Quote(good) + report, dir / "no such folder"},
    };
    for (const auto& c : cases) {
        for (bool wait : {true, false}) {
            ProcessLaunchInfo info;
            info.commandLine = c.commandLine;
            info.workingDir = c.workingDir;
            info.wait = wait;
            EXPECT_FALSE(RunProcess(info, platform::SW_HIDE))
                << c.commandLine << " in " << c.workingDir;
        }
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "report.txt"));
    // The same command without the missing folder has to succeed, which shows that the folder
    // alone made that row fail.
    ProcessLaunchInfo info;
    info.commandLine = Quote(good) + report;
    info.wait = true;
    EXPECT_TRUE(RunProcess(info, platform::SW_SHOWNORMAL));
    EXPECT_TRUE(fs::exists(dir.Path() / "report.txt"));
}

TEST(StartDetachedProcess, ProgramThatCannotStartGivesFalse) {
    ScratchFolder dir;
    const std::string good = PlaceHelper(In(dir, "ok"));
    const std::string report = In(dir, "report.txt");
    WriteFile(dir / "plain.txt", "text");
    // Placed on PATH so that the bare name below fails because PATH is not searched, not because
    // there is nothing to find.
    PlaceHelper(In(dir, "on path/kelvane-report-tool"));
    const std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ScopedEnv path("PATH", In(dir, "on path") + kPathListSeparator + old);
    EXPECT_FALSE(platform::StartDetachedProcess("", {}, ""));
    EXPECT_FALSE(platform::StartDetachedProcess(In(dir, "missing"), {report, "0"}, ""));
    EXPECT_FALSE(platform::StartDetachedProcess(In(dir, "plain.txt"), {report, "0"}, ""));
    EXPECT_FALSE(platform::StartDetachedProcess(good, {report, "0"}, In(dir, "no such folder")));
    // The program is a path: a bare name is not looked up on PATH.
    EXPECT_FALSE(platform::StartDetachedProcess("true", {}, ""));
    EXPECT_FALSE(platform::StartDetachedProcess(
        std::string("kelvane-report-tool") + KELVANE_PROGRAM_SUFFIX, {report, "0"}, ""));
    // A detached program may write its report after the call returns, so the test allows 300 ms
    // for a late one before it concludes that none of the calls above started anything.
    EXPECT_FALSE(
        platform_test::WaitForFile(fs::u8path(report).string(), std::chrono::milliseconds(300)));
    EXPECT_TRUE(platform::StartDetachedProcess(good, {report, "0"}, ""));
    // Success only means that the program was started, so the report has to be waited for.
    EXPECT_TRUE(platform_test::WaitForFile(fs::u8path(report).string()));
}

}  // namespace
