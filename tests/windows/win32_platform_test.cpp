// The Win32 implementations checked against the system itself: what they write is read back
// through the system's own calls, not through the code under test.
// The platform headers come first: several of their names are macros once windows.h is in.
// clang-format off
#include "platform/file_system.h"
#include "platform/file_io.h"
#include "platform/path_limits.h"
#include "platform/process.h"
#include "platform/shell_link.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tests/support/win/shell_link_fields.h"
#include "tests/windows/wide_path.h"
#include "support/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
// clang-format on

namespace fs = std::filesystem;
using support_test::LinkFields;
using support_test::LoadLink;
using win_test::Utf8;

namespace {

// Checks the platform layer by doing something through it and reading the result back with system
// calls or the standard library. The fixture makes a folder below the temporary directory, and the
// links, programs, reports and files of its tests go there; the desktop shortcut test also writes
// outside it and cleans up after itself. Path limits, full paths and address space need no folder
// and use plain tests. Paths pass to the platform calls as UTF-8 or UTF-16 and are compared as
// wide strings, copied unit by unit, which keeps surrogate pairs whole because wchar_t has 16 bits
// on Windows.
std::wstring W(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

class Win32Platform : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. The space and the
        // Chinese characters in the name make the paths below it depend on quoting and on wide
        // system calls.
        root_ = fs::temp_directory_path() /
                (L"kelvane 平台 " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a file that is still open cannot turn
        // the clean-up into a failure of its own.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

TEST_F(Win32Platform, ShellLinkLoadsBackWithItsTargetAndArguments) {
    const std::u16string folder = platform::Utf8ToUtf16(Utf8(root_));
    const std::u16string target = u"C:\\Program Files (x86)\\Steam\\tarnic\\tarnic.exe";
    // Both calls use one link name but differ in target, description and arguments, so the fields
    // read further down can only come from the second call.
    ASSERT_TRUE(
        platform::CreateShellLink(folder, u"Tarnic加速器", u"C:\\old\\t.exe", u"", u"-x", u""));
    ASSERT_TRUE(
        platform::CreateShellLink(folder, u"Tarnic加速器", target, u"网络加速", u"-e=7", u""));
    const fs::path file = root_ / L"Tarnic加速器.lnk";
    ASSERT_TRUE(fs::exists(file));
    size_t links = 0;
    // The comparison adds 0 or 1, which counts the links and ignores other entries.
    for (const auto& entry : fs::directory_iterator(root_))
        links += entry.path().extension() == L".lnk";
    EXPECT_EQ(links, 1u) << "the second link replaces the first";
    const LinkFields fields = LoadLink(file);
    EXPECT_EQ(fields.path, W(target));
    EXPECT_EQ(fields.arguments, L"-e=7");
    // No argument of the call spells this folder out. It is the target's path up to its last
    // backslash.
    EXPECT_EQ(fields.folder, L"C:\\Program Files (x86)\\Steam\\tarnic");
    EXPECT_EQ(fields.description, L"网络加速");
    EXPECT_EQ(fields.show, SW_SHOWNORMAL);
}

TEST_F(Win32Platform, DesktopShortcutGoesToTheAllUsersDesktop) {
    wchar_t desktop[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT asks for the path in use now, not the default one, so a desktop that was
    // moved is still found.
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr,
                                             SHGFP_TYPE_CURRENT, desktop)));
    // This desktop is a real one shared by all users, outside the fixture's folder. The process id
    // keeps the name apart from other links there, and the link has to be removed by hand below
    // because TearDown does not reach it.
    const std::u16string name =
        u"Kelvane 测试 " + platform::Utf8ToUtf16(std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(CreateDesktopShortcut(u"C:\\游戏\\tarnic.exe", name, u"", u"-e=7", u""));
    const fs::path link = fs::path(desktop) / (W(name) + L".lnk");
    EXPECT_EQ(LoadLink(link).arguments, L"-e=7");
    EXPECT_EQ(LoadLink(link).itemPath, L"C:\\游戏\\tarnic.exe");
    fs::remove(link);
    // Refused names are support/shortcut_test.cpp's, run here too.
}

// MAX_PATH counts UTF-16 units with the terminator: 259 units fit, whatever the characters.
TEST(Win32PathLimits, WholePathsWithinMaxPathUnits) {
    struct Case {
        std::u16string path;
        bool fits;
    };
    const std::u16string base = u"C:\\";
    const Case cases[] = {
        {base + std::u16string(256, u'a'), true},                   // 259 units
        {base + std::u16string(257, u'a'), false},                  // 260
        {base + std::u16string(256, u'游'), true},                  // 259 units, 771 bytes of UTF-8
        {base + std::u16string(255, u'a') + u"\U0001F600", false},  // a pair is two units
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PathFitsSystemLimits(platform::Utf16ToUtf8(c.path)), c.fits)
            << c.path.size();
    }
    // A path is full when it starts with a drive letter, a colon and a separator, or with two
    // separators. "C:a" still depends on the current folder of drive C, and "\a" on the current
    // drive, so neither is full.
    struct Full {
        const char* path;
        bool full;
    };
    for (const Full f : {Full{"C:\\a", true}, Full{"c:/a", true}, Full{"\\\\server\\share", true},
                         Full{"C:a", false}, Full{"\\a", false}, Full{"a\\b", false},
                         Full{"1:\\a", false}, Full{"", false}}) {
        EXPECT_EQ(platform::IsFullPath(f.path), f.full) << f.path;
    }
}

// A target one unit too long would be cut by the shell: the link is not saved. One at the limit
// is saved whole. (Relative targets are the shared shortcut test's.)
TEST_F(Win32Platform, ShortcutTargetsAtAndBeyondTheLimit) {
    const std::u16string folder = platform::Utf8ToUtf16(Utf8(root_));
    // The folder part is 3 + 200 + 1 = 204 units long. The name at the limit therefore gets 259 -
    // 204 - 4 = 51 letters before ".exe", and the one beyond it gets 52, for 260 units. Splitting
    // the length over two parts keeps each below the 255 characters a single name may have.
    const std::u16string dir = u"C:\\" + std::u16string(200, u'd') + u"\\";
    const std::u16string atLimit = dir + std::u16string(259 - dir.size() - 4, u't') + u".exe";
    ASSERT_EQ(atLimit.size(), 259u);
    // The target is not on disk. Saving a link depends on the form of the path, not on whether the
    // program exists.
    ASSERT_TRUE(platform::CreateShellLink(folder, u"at-limit", atLimit, u"", u"-e=7", u""));
    EXPECT_EQ(LoadLink(root_ / L"at-limit.lnk").itemPath, W(atLimit));
    const std::u16string beyond = dir + std::u16string(260 - dir.size() - 4, u't') + u".exe";
    EXPECT_FALSE(platform::CreateShellLink(folder, u"beyond", beyond, u"", u"-e=7", u""));
    EXPECT_FALSE(fs::exists(root_ / L"beyond.lnk"));
    // The full form of a path with ".." is the same program: saved.
    EXPECT_TRUE(platform::CreateShellLink(folder, u"dots", u"C:\\a\\..\\b\\t.exe", u"", u"", u""));
}

// An unreadable or absent file gives no lines, which lets a caller poll for a report that is not
// written yet. The file is read as binary and split at "\n" alone, so a "\r" would stay in the
// line and fail the comparisons. An empty line counts as long as its newline was written.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST_F(Win32Platform, CreateProcessGivesExitCodesAndTakesFoldersWithSpaces) {
    const fs::path folder = root_ / L"a folder with spaces 程序";
    fs::create_directories(folder);
    const fs::path program = folder / L"exit helper.exe";
    fs::copy_file(fs::u8path(KELVANE_EXIT_HELPER), program);
    // What an unquoted line would start first: the quoted one must not.
    fs::copy_file(fs::u8path(KELVANE_EXIT_HELPER), root_ / L"a.exe");
    const fs::path report = root_ / L"报告.txt";
    struct Case {
        const char* code;
        uint32_t expected;
    };
    // 259 is STILL_ACTIVE, the value GetExitCodeProcess gives for a process that is still running.
    // A wait that polled for that value would never see this program end, so the code has to come
    // back like 0 and 7.
    for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"259", 259}}) {
        platform::ProcessLaunchInfo info;
        // The line is quoted by hand: the program, the report to write, the exit code, then two
        // arguments to be echoed. The report holds the program's own path, its working folder and
        // those two arguments, hence four lines.
        info.commandLine =
            "\"" + Utf8(program) + "\" \"" + Utf8(report) + "\" " + c.code + " \"two words\" 中文";
        info.workingDir = Utf8(folder);
        info.wait = true;
        // A value that none of the cases expects, so a call that leaves it untouched fails the
        // comparison.
        uint32_t exitCode = 12345;
        ASSERT_TRUE(platform::RunProcess(info, 0, &exitCode)) << c.code;
        EXPECT_EQ(exitCode, c.expected);
        const std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(fs::path(fs::u8path(lines[0])), program);
        EXPECT_EQ(fs::path(fs::u8path(lines[1])), folder);
        EXPECT_EQ(lines[2], "two words");
        EXPECT_EQ(lines[3], "中文");
        // Without this the next round could pass on the report of the round before.
        fs::remove(report);
    }
    platform::ProcessLaunchInfo missing;
    missing.commandLine = "\"" + Utf8(root_ / L"none.exe") + "\"";
    EXPECT_FALSE(platform::RunProcess(missing, 0));
    platform::ProcessLaunchInfo empty;
    EXPECT_FALSE(platform::RunProcess(empty, 0));
}

TEST_F(Win32Platform, DetachedProcessGetsItsArgumentsWhole) {
    const fs::path report = root_ / L"detached.txt";
    // Here the arguments are a list, so the quoting is the callee's work. The three hard ones are
    // a quote inside the text, a backslash at the end, which would escape a closing quote, and an
    // empty argument, which vanishes unless it is quoted.
    ASSERT_TRUE(platform::StartDetachedProcess(
        KELVANE_EXIT_HELPER, {Utf8(report), "0", "say \"hi\"", "back\\slash\\", ""}, Utf8(root_)));
    // Nothing is returned to wait on, so the report is polled for at most 200 x 25 ms = 5 seconds.
    // Five lines are the program, the folder and the three arguments.
    for (int i = 0; i < 200 && Lines(report).size() < 5; ++i) ::Sleep(25);
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "say \"hi\"");
    EXPECT_EQ(lines[3], "back\\slash\\");
    EXPECT_EQ(lines[4], "");
}

TEST_F(Win32Platform, ChineseFileNamesThroughTheFileCalls) {
    const std::string folder = Utf8(root_ / L"深层" / L"目录");
    std::string error;
    ASSERT_TRUE(platform::CreateFolderTree(folder, error)) << error;
    EXPECT_TRUE(platform::IsFolder(folder));
    const std::string file = folder + "\\文件.txt";
    ASSERT_TRUE(platform::WriteFileReplacing(file, "一", 0644));
    ASSERT_TRUE(platform::WriteFileReplacing(file, "二二", 0644));
    std::string content;
    ASSERT_TRUE(platform::ReadWholeFile(file, content));
    EXPECT_EQ(content, "二二");
    // Two characters of three UTF-8 bytes each: the size is in bytes.
    EXPECT_EQ(platform::RegularFileSize(file), std::optional<uint64_t>(6));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(fs::u8path(folder))) entries += !e.is_directory();
    EXPECT_EQ(entries, 1u) << "no temporary file left beside it";
    EXPECT_FALSE(platform::CreateFolderTree(file + "\\below", error)) << "a file is in the way";
    EXPECT_FALSE(error.empty());
    // Deletes the upper folder, so the nested one checked next has to go with its contents.
    ASSERT_TRUE(platform::DeleteFolderTree(Utf8(root_ / L"深层")));
    EXPECT_FALSE(platform::PathExists(folder));
}

TEST_F(Win32Platform, ErrorTextsComeFromTheSystem) {
    // The text is the code, a colon and the system's message. rfind with position 0 tests only the
    // start of the string.
    EXPECT_EQ(platform::OsErrorText(ERROR_FILE_NOT_FOUND).rfind("2:", 0), 0u);
    EXPECT_GT(platform::OsErrorText(ERROR_FILE_NOT_FOUND).size(), 2u);
    // A code the system has no message for leaves just the number and the colon, not an empty
    // text.
    EXPECT_EQ(platform::OsErrorText(0x7fffffff), std::to_string(0x7fffffff) + ":");
}

TEST_F(Win32Platform, EnvironmentIsReadWide) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KELVANE_TEST_WIDE", L"C:\\程序"));
    EXPECT_EQ(platform::GetEnvironmentText("KELVANE_TEST_WIDE"),
              std::optional<std::string>("C:\\程序"));
    ::SetEnvironmentVariableW(L"KELVANE_TEST_WIDE", nullptr);
    // A variable that is not set gives no value, which callers can tell from one set to an empty
    // text.
    EXPECT_FALSE(platform::GetEnvironmentText("KELVANE_TEST_WIDE").has_value());
}

}  // namespace

// Under WoW64 (the 64-bit prefix, 64-bit Windows) a large-address-aware 32-bit program has 4 GiB
// of address space; without the flag it would have 2. The tests are linked like the programs.
TEST(Win32AddressSpace, TheWholeFourGigabytesUnderWow64) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    if (!wow64) GTEST_SKIP() << "a 32-bit Windows gives 2 GiB whatever the flag says";
    // The total lies a little under the full 4 GiB, so 3 GiB is the mark that separates it clearly
    // from 2 GiB.
    EXPECT_GT(status.ullTotalVirtual, 3ull << 30);
}

// The install folder as Windows programs, the registry and shortcuts get it: "\" throughout.
TEST(Win32AbsolutePath, GivesBackslashesBetweenAllParts) {
    EXPECT_EQ(platform::AbsolutePath("C:/Games/MIR M/游戏"), "C:\\Games\\MIR M\\游戏");
    EXPECT_EQ(platform::AbsolutePath("C:\\Games/x"), "C:\\Games\\x");
    // The two leading slashes of a network path must both survive; folded into one they would name
    // a folder on the current drive.
    EXPECT_EQ(platform::AbsolutePath("//server/share/x"), "\\\\server\\share\\x");
    // The result starts with the current folder, which differs between runs, so only its last 8
    // characters, "\sub\dir", are compared.
    const std::string relative = platform::AbsolutePath("sub/dir");
    EXPECT_EQ(relative.find('/'), std::string::npos) << relative;
    EXPECT_EQ(relative.substr(relative.size() - 8), "\\sub\\dir");
}
