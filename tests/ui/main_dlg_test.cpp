#include "ui/main_dlg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "download/download_manager.h"
#include "download/install_record.h"
#include "platform/text.h"
#include "platform/tree_file.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"
#include "tests/platform/unwritable_folder.h"
#include "tests/support/test_desktop.h"
#include "tests/telemetry/loopback_collector.h"
#include "tests/toolkit/ui_fixture.h"
#include "tests/ui/signed_programs.h"
#include "toolkit/backend/headless/headless_backend.h"
#include "toolkit/model/edit_control.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "ui/post_install.h"

namespace fs = std::filesystem;
using toolkit::CControl;
using ui_test::Signed;

namespace {

// The longest path the system takes, with its terminator: PATH_MAX, or on Windows the
// MAX_PATH of 260 UTF-16 units.
#if defined(_WIN32)
constexpr size_t kPathLimit = 260;
#else
constexpr size_t kPathLimit = PATH_MAX;
#endif

// A path as the window shows it (UTF-8 on every system).
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::u16string U(const fs::path& path) {
    return platform::Utf8ToUtf16(Utf8(path));
}

// Stands in for the engine: records what the window asks and lets the test answer for the
// task.
class FakeManager : public ITarnicGameDownloadManager {
  public:
    bool StartDownload(int32_t gameId, const char16_t* installDir, ProgressCallback progress,
                       SpeedCallback speed, void* userData) override {
        ++starts;
        lastGameId = gameId;
        lastFolder = installDir;
        callback = progress;
        speedCallback = speed;
        this->userData = userData;
        if (onStart) onStart();
        if (refuse) {
            progress(userData, GameDownloadProgressInfo{gameId, AlreadyRunning});
            return false;
        }
        // A task so quick that its last report comes before Start returns.
        if (reportAtOnce) Report(GameDownloadProgressInfo{gameId, *reportAtOnce});
        return true;
    }
    bool StopDownload(int32_t gameId) override {
        ++stops;
        lastGameId = gameId;
        return true;
    }
    bool StartUpdate(int32_t, const char16_t*, ProgressCallback, SpeedCallback, void*) override {
        ++updates;
        return false;
    }
    bool StopUpdate(int32_t) override { return true; }
    bool Retry(int32_t gameId) override {
        ++retries;
        lastGameId = gameId;
        return true;
    }

    // Reports from a thread of its own, as the task would.
    void Report(const GameDownloadProgressInfo& info) const {
        std::thread worker([&] { callback(userData, info); });
        worker.join();
    }

    bool refuse = false;
    std::optional<int32_t> reportAtOnce;
    std::function<void()> onStart;
    int starts = 0, stops = 0, retries = 0, updates = 0;
    int32_t lastGameId = 0;
    std::u16string lastFolder;
    ProgressCallback callback = nullptr;
    SpeedCallback speedCallback = nullptr;
    void* userData = nullptr;
};

struct Question {
    std::u16string text;
    int32_t mode;
    std::u16string ok;
    std::u16string cancel;
};

// The window with the message box answered by the test. While a "box" is open the window is
// disabled, as the real modal box leaves it, and the test may act meanwhile.
class TestDlg : public CMainDlg {
  public:
    TestDlg(ITarnicGameDownloadManager* manager, std::unique_ptr<tn_reporter::Reporter> reporter)
        : CMainDlg(manager, std::move(reporter)) {}

    std::deque<int> answers;
    std::function<void()> whileOpen;
    std::vector<Question> questions;
    std::vector<uint32_t> sysCommands;

    using CMainDlg::SendMessage;

  protected:
    // Reached only through the host's virtual call: a method that merely hid the host's one
    // would never see a command.
    bool OnSysCommand(uint32_t command) override {
        sysCommands.push_back(command);
        return CMainDlg::OnSysCommand(command);
    }

    int AskUser(const std::u16string& text, int32_t mode, const std::u16string& ok,
                const std::u16string& cancel) override {
        questions.push_back({text, mode, ok, cancel});
        EnableWindow(false);
        if (whileOpen) std::exchange(whileOpen, nullptr)();
        EnableWindow(true);
        if (answers.empty()) return 2;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

GameDownloadProgressInfo Status(int32_t status, uint64_t done = 0, uint64_t total = 0,
                                double progress = 0.0) {
    return GameDownloadProgressInfo{CMainDlg::kGameId, status, done, total, progress, 0.0};
}

class MainDlgTest : public ::testing::Test {
  protected:
    // The desktop may be the system's own (on Windows): the accelerator's shortcut left there
    // by anyone goes before and after each case.
    void SetUp() override {
        ASSERT_FALSE(desktop_.Folder().empty());
        RemoveShortcut();
        base_.emplace("ProgramFiles(x86)", (root_ / "PF").string());
        // The reporter compresses only what it sends to the collector port.
        ASSERT_TRUE(collector_.Bind(CMainDlg::kReporterPort));
    }
    void TearDown() override {
        dlg_.reset();
        RemoveShortcut();
    }

    fs::path Shortcut() const { return desktop_.ShortcutFile("Tarnic加速器"); }
    std::string ShortcutText() const { return desktop_.ShortcutText("Tarnic加速器"); }
    void RemoveShortcut() const {
        std::error_code ignored;
        fs::remove(Shortcut(), ignored);
    }

    TestDlg& Open() {
        dlg_ = std::make_unique<TestDlg>(&manager_, std::make_unique<tn_reporter::UdpReporter>(
                                                        collector_.Port(), collector_.Address()));
        EXPECT_NE(dlg_->Create(), nullptr);
        dlg_->SendMessage(toolkit::WM_INITDIALOG);
        dlg_->ShowWindow(toolkit::SW_SHOWNORMAL);
        handle_ = dlg_->Handle();
        return *dlg_;
    }

    // Opens the window and presses install with the default folder.
    TestDlg& OpenDownloading() {
        TestDlg& dlg = Open();
        Click("btn_install");
        return dlg;
    }

    // A real click at the control's centre, through the window's input path, by a user who
    // sees the window as it is now: its frame is shown first.
    void Click(const char* name) {
        toolkit::CHeadlessWindow& window = kelvane_test::HeadlessOf(*dlg_);
        window.Snapshot();
        window.Click(kelvane_test::CentreOf(*Find(name)));
    }

    CControl* Find(const char* name) const { return dlg_->FindChildByName(name); }
    std::u16string Text(const char* name) const { return Find(name)->GetText(); }
    bool Visible(const char* name) const { return Find(name)->IsVisible(); }
    int Page() const {
        return dlg_->FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->GetCurSel();
    }
    int Bar() const {
        return dlg_->FindChildByNameAs<toolkit::CProgressBar>("progress_download_install")
            ->GetValue();
    }
    toolkit::Color TextColour() const { return Find("text_download_progress")->TextColor(); }
    bool Alive() const { return toolkit::IsWindow(handle_); }
    void Tick() { ui_.Backend().AdvanceTime(CMainDlg::kPollIntervalMs); }
    void Pump() { ui_.Backend().DispatchPosted(); }

    // Writes a file into the window's install folder as the download does, into the record
    // of what the install made.
    void WriteAsEngine(const std::string& relative, const std::string& bytes) {
        const std::u16string folder = dlg_->GetInstallDir();
        platform::TreeFileWriter writer;
        writer.SetJournal(CInstallRecord::ForFolder(folder).get());
        std::string error;
        ASSERT_EQ(writer.Open(platform::Utf16ToUtf8(folder), relative, error),
                  platform::TreeFileWriter::OpenResult::Opened)
            << error;
        ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(writer.Commit(error)) << error;
    }

    std::u16string Folder() const { return U(root_ / "PF" / "Steam"); }

    // What the download brings that the shortcut needs: a signed accelerator.
    void PlaceSignedAccelerator(const fs::path& installDir) {
        fs::create_directories(installDir / "tarnic");
        fs::copy_file(Signed().signedProgram, installDir / "tarnic" / "tarnic.exe",
                      fs::copy_options::overwrite_existing);
        ca_.emplace("KELVANE_CODESIGN_CA", Signed().anchors.string());
    }

    // "x_event_id" (and " x_source") of the window events that arrived: waits, within a bound,
    // for the expected number, then briefly for any extra one. Only the order within one
    // reporter is kept on the way, and a reporter drops what it has not sent yet when it is
    // destroyed, so call this while the window that raised them still lives.
    std::vector<std::string> Events(size_t expected) {
        const auto unquote = [](const std::string& v) {
            return v.size() >= 2 && v.front() == '"' ? v.substr(1, v.size() - 2) : v;
        };
        std::vector<std::string> events;
        for (;;) {
            auto record = collector_.NextRecord(events.size() < expected ? 10000 : 200);
            if (!record) break;
            const RecordMembers parsed = ParseRecordLayout(*record);
            EXPECT_TRUE(parsed.ok) << parsed.problem;
            std::string event = unquote(parsed.members.at("x_event_id"));
            if (parsed.members.count("x_source")) {
                event += " " + unquote(parsed.members.at("x_source"));
            }
            EXPECT_EQ(unquote(parsed.members.at("_x")), "tarnic_event_track");
            events.push_back(event);
        }
        return events;
    }

    kelvane_test::HeadlessUi ui_;
    FakeManager manager_;
    LoopbackCollector collector_;
    std::unique_ptr<TestDlg> dlg_;
    toolkit::WindowHandle handle_ = nullptr;
    platform_test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.Path();
    support_test::TestDesktop desktop_;
    std::optional<ScopedEnv> base_, ca_;
};

TEST_F(MainDlgTest, FolderFieldStartsFromTheProgramFilesVariable) {
    struct Case {
        std::optional<std::string> base;
        std::u16string field;
    };
#if defined(_WIN32)
    const Case cases[] = {Case{"D:\\Program Files (x86)", u"D:\\Program Files (x86)\\Steam"},
                          Case{"D:\\", u"D:\\\\Steam"}, Case{std::nullopt, u""}, Case{"", u""}};
#else
    const Case cases[] = {Case{"/opt/Program Files (x86)", u"/opt/Program Files (x86)/Steam"},
                          Case{"/", u"//Steam"}, Case{std::nullopt, u""}, Case{"", u""}};
#endif
    for (const Case& c : cases) {
        ScopedEnv base("ProgramFiles(x86)", c.base);
        TestDlg& dlg = Open();
        EXPECT_EQ(dlg.GetInstallDir(), c.field);
        EXPECT_EQ(Page(), 0);
        EXPECT_EQ(Events(1), std::vector<std::string>{"steam_downloader_launch"});
    }
}

TEST_F(MainDlgTest, InstallCreatesTheFolderAndStartsTheDownload) {
    base_.emplace("ProgramFiles(x86)", (root_ / "not" / "yet").string());
    TestDlg& dlg = Open();
    // The install event is on its way before the manager is asked.
    std::vector<std::string> eventsAtStart;
    manager_.onStart = [&] { eventsAtStart = Events(2); };
    Click("btn_install");
    EXPECT_EQ(eventsAtStart, (std::vector<std::string>{"steam_downloader_launch",
                                                       "steam_downloader_install_begin"}));
    EXPECT_TRUE(fs::is_directory(root_ / "not" / "yet" / "Steam"));
    EXPECT_EQ(manager_.starts, 1);
    EXPECT_EQ(manager_.lastGameId, 24197);
    EXPECT_EQ(manager_.lastFolder, dlg.GetInstallDir());
    EXPECT_EQ(manager_.userData, dlg.Handle());
    EXPECT_EQ(manager_.speedCallback, nullptr);
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(Text("text_download_progress"), u"正在初始化");
    EXPECT_EQ(Text("btn_stop"), u"停止安装");
    EXPECT_TRUE(Visible("btn_stop"));
    EXPECT_FALSE(Visible("btn_retry"));
    for (const char* name : {"text_size_downloaded", "text_size_total", "text_size_delimiter"}) {
        EXPECT_FALSE(Visible(name)) << name;
    }
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(ui_.Backend().ActiveTimers() > 0, true);
    EXPECT_EQ(Events(0), std::vector<std::string>{}) << "nothing more";
}

TEST_F(MainDlgTest, UnusableFolderAsksForAnotherAndStaysOnTheFirstPage) {
    std::ofstream(root_ / "plain-file") << "x";
    // No folder at all, one below a file, and one longer than any path may be.
    for (const std::optional<std::string>& base :
         {std::optional<std::string>(std::nullopt),
          std::optional<std::string>((root_ / "plain-file").string()),
          std::optional<std::string>((root_ / std::string(5000, 'x')).string())}) {
        base_.emplace("ProgramFiles(x86)", base);
        TestDlg& dlg = Open();
        Click("btn_install");
        ASSERT_EQ(dlg.questions.size(), 1u);
        EXPECT_EQ(dlg.questions[0].text, u"安装路径不存在\n请重新设置安装路径");
        EXPECT_EQ(dlg.questions[0].mode, 1);
        EXPECT_EQ(dlg.questions[0].ok, u"确定");
        EXPECT_EQ(Page(), 0);
    }
    EXPECT_EQ(manager_.starts, 0);
}

// Sets the folder field as typing would leave it.
void TypeFolder(TestDlg& dlg, const std::u16string& folder) {
    dlg.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir")->SetText(folder);
}

// A folder of exactly `length` bytes below `root`, in parts the file system takes (each within
// NAME_MAX), so that only the length of the whole path decides.
fs::path FolderOfLength(const fs::path& root, size_t length) {
    std::string path = root.string();
    while (path.size() < length) {
        const size_t left = length - path.size() - 1;
        // No part shorter than 2, so that the last one is never a lone separator's neighbour.
        size_t part = std::min<size_t>(200, left);
        if (left > part && left - part < 2) part -= 2;
        path += "/" + std::string(part, 'd');
    }
    return path;
}

// The launcher (+ "/Steam/SteamSetup.exe", 21 bytes) must fit the system's limit with its
// terminator: a folder too deep for it is refused before anything is made, although the folder
// itself could still be created. On Linux the deepest folder taken is the one the writing probe
// still fits in.
TEST_F(MainDlgTest, FolderTooDeepForTheInstallersOwnPathsIsRefusedBeforeItIsMade) {
    struct Case {
        size_t length;
        bool accepted;
    };
    const size_t launcher = std::string("/Steam/SteamSetup.exe").size();
    const size_t probe = std::string("/.kelvane-probe-XXXXXX").size();
    for (const Case c : {Case{kPathLimit - 1 - probe, true}, Case{kPathLimit - launcher, false},
                         Case{kPathLimit - 1, false}}) {
        const fs::path folder = FolderOfLength(root_ / "deep", c.length);
        ASSERT_EQ(folder.string().size(), c.length);
        manager_.starts = 0;
        TestDlg& dlg = Open();
        TypeFolder(dlg, platform::Utf8ToUtf16(folder.string()));
        Click("btn_install");
        if (c.accepted) {
            EXPECT_TRUE(dlg.questions.empty()) << c.length;
            EXPECT_EQ(Page(), 1) << c.length;
            EXPECT_EQ(manager_.starts, 1) << c.length;
            EXPECT_TRUE(fs::is_directory(folder)) << c.length;
        } else {
            ASSERT_EQ(dlg.questions.size(), 1u) << c.length;
            EXPECT_EQ(dlg.questions[0].text, u"安装路径不存在\n请重新设置安装路径");
            EXPECT_EQ(dlg.questions[0].mode, 1);
            EXPECT_EQ(Page(), 0) << c.length;
            EXPECT_EQ(manager_.starts, 0) << c.length;
            EXPECT_FALSE(fs::exists(folder)) << c.length << ": nothing is made for it";
        }
        std::error_code ignored;
        fs::remove_all(root_ / "deep", ignored);
    }
}

TEST_F(MainDlgTest, ARefusedFolderLeavesNoFolderTheInstallPressMade) {
    // Two folders can be made on the way, the third name is longer than any name may be.
    fs::create_directories(root_ / "base");
    TestDlg& dlg = Open();
    TypeFolder(dlg,
               platform::Utf8ToUtf16(
                   (root_ / "base" / "newA" / "newB" / std::string(300, 'x') / "Steam").string()));
    Click("btn_install");
    ASSERT_EQ(dlg.questions.size(), 1u);
    EXPECT_EQ(dlg.questions[0].text, u"安装路径不存在\n请重新设置安装路径");
    EXPECT_EQ(Page(), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "base")) << "it was there before";
    EXPECT_TRUE(fs::is_empty(root_ / "base"));
    EXPECT_EQ(manager_.starts, 0);
}

TEST_F(MainDlgTest, FileOrUnwritableFolderIsRefusedBeforeAnythingStarts) {
    std::ofstream(root_ / "a-file") << "mine";
    platform_test::UnwritableFolder locked(root_ / "locked");
    // A file, a folder that refuses new files by its permissions (or flags), and one that
    // refuses them by its file system, where the machine has them.
    std::vector<fs::path> folders{root_ / "a-file"};
    if (locked.Ready()) folders.push_back(locked.Path());
    if (auto readOnly = platform_test::FolderOfAReadOnlyFileSystem()) folders.push_back(*readOnly);
    for (const fs::path& folder : folders) {
        TestDlg& dlg = Open();
        TypeFolder(dlg, platform::Utf8ToUtf16(folder.string()));
        Click("btn_install");
        ASSERT_EQ(dlg.questions.size(), 1u) << folder;
        EXPECT_EQ(dlg.questions[0].text, u"安装路径不存在\n请重新设置安装路径");
        EXPECT_EQ(dlg.questions[0].mode, 1);
        EXPECT_EQ(Page(), 0) << folder;
        EXPECT_EQ(Events(1), std::vector<std::string>{"steam_downloader_launch"}) << "no begin";
    }
    EXPECT_EQ(manager_.starts, 0);
    EXPECT_EQ(platform_test::ReadFile((root_ / "a-file").string()), "mine");
    // Where nothing takes writing away, the folder that refuses new files by its permissions
    // was not tried.
    if (!locked.Ready()) GTEST_SKIP() << "no way to take writing away on this machine";
    EXPECT_TRUE(fs::is_empty(locked.Path()));
}

TEST_F(MainDlgTest, RelativeFolderIsMadeAbsoluteOnceAndUsedThroughout) {
    // The program's own folder is the working folder when the user presses install.
    fs::create_directories(root_ / "app");
    const fs::path before = fs::current_path();
    fs::current_path(root_ / "app");
    TestDlg& dlg = Open();
    TypeFolder(dlg, u"rel/目录");
    Click("btn_install");
    // Whatever the working folder is later, the paths the window hands on stay the same.
    fs::current_path(before);
    const fs::path absolute = root_ / "app" / "rel" / u8"目录";
    EXPECT_TRUE(fs::is_directory(absolute));
    EXPECT_EQ(manager_.lastFolder, U(absolute));
    EXPECT_EQ(dlg.GetInstallDir(), u"rel/目录") << "the field keeps what the user typed";

    PlaceSignedAccelerator(absolute);
    manager_.Report(Status(Finished));
    Tick();
    ASSERT_EQ(Page(), 2);
    const std::string entry = ShortcutText();
    for (const std::string& line : support_test::TestDesktop::StartLines(
             Utf8(absolute / "tarnic" / "tarnic.exe"), "-e=7", Utf8(absolute / "tarnic"))) {
        EXPECT_NE(entry.find(line), std::string::npos) << entry;
    }
}

TEST_F(MainDlgTest, ChosenFolderGetsTheGameSubfolder) {
#if defined(_WIN32)
    const std::u16string chosen = u"D:\\media\\games", field = u"D:\\media\\games\\Steam";
#else
    const std::u16string chosen = u"/media/games", field = u"/media/games/Steam";
#endif
    TestDlg& dlg = Open();
    ui_.Backend().SetFolderAnswer(chosen);
    Click("btn_select_dir");
    EXPECT_EQ(ui_.Backend().LastFolderTitle(), u"请选择游戏安装路径");
    EXPECT_EQ(dlg.GetInstallDir(), field);
    ui_.Backend().SetFolderAnswer(std::nullopt);
    Click("btn_select_dir");
    EXPECT_EQ(dlg.GetInstallDir(), field);
}

// The chooser opens on the folder the field came from, so that choosing it again keeps the
// field; a folder the user typed without the game's subfolder opens as it is.
TEST_F(MainDlgTest, ChooserOpensOnTheFolderTheFieldWasMadeFrom) {
    struct Case {
        std::u16string field;
        std::u16string opened;
    };
#if defined(_WIN32)
    const Case cases[] = {Case{u"D:\\games\\Steam", u"D:\\games"},
                          Case{u"D:\\library", u"D:\\library"},
                          Case{u"D:\\SteamLibrary", u"D:\\SteamLibrary"},
                          Case{u"\\Steam", u"\\Steam"}, Case{u"", u""}};
#else
    const Case cases[] = {Case{u"/media/games/Steam", u"/media/games"},
                          Case{u"/opt/library", u"/opt/library"},
                          Case{u"/srv/SteamLibrary", u"/srv/SteamLibrary"},
                          Case{u"/Steam", u"/Steam"}, Case{u"", u""}};
#endif
    TestDlg& dlg = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.field));
        dlg.FindChildByName("edid_install_dir")->SetText(c.field);
        ui_.Backend().SetFolderAnswer(std::nullopt);
        Click("btn_select_dir");
        EXPECT_EQ(ui_.Backend().LastFolderInitial(), c.opened);
        EXPECT_EQ(dlg.GetInstallDir(), c.field) << "cancelled: the field stays";
    }
}

TEST_F(MainDlgTest, ProgressShowsPercentBarAndSizes) {
    struct Case {
        double fraction;
        int pct;
        std::u16string text;
    };
    OpenDownloading();
    for (const Case& c : {Case{0.0, 0, u"正在下载0%"}, Case{0.45, 45, u"正在下载45%"},
                          Case{0.999, 99, u"正在下载99%"}, Case{1.0, 100, u"正在下载100%"}}) {
        manager_.Report(Status(Downloading, 1536, 3 * 1048576, c.fraction));
        Tick();
        EXPECT_EQ(Bar(), c.pct);
        EXPECT_EQ(Text("text_download_progress"), c.text);
    }
    EXPECT_EQ(Text("text_size_downloaded"), u"1.5KB");
    EXPECT_EQ(Text("text_size_total"), u"3.0MB");
    for (const char* name : {"text_size_downloaded", "text_size_total", "text_size_delimiter"}) {
        EXPECT_TRUE(Visible(name)) << name;
    }
    // The delimiter and the total follow the width of the text before them.
    EXPECT_EQ(Find("text_size_delimiter")->GetRect().left,
              Find("text_size_downloaded")->GetRect().right + 3);
    EXPECT_EQ(Find("text_size_total")->GetRect().left,
              Find("text_size_delimiter")->GetRect().right + 3);
}

TEST_F(MainDlgTest, StatusCodesThatShowNothing) {
    OpenDownloading();
    for (int32_t code :
         {0, static_cast<int32_t>(Preparing), static_cast<int32_t>(AlreadyRunning), 42}) {
        manager_.Report(Status(code));
        Tick();
        EXPECT_EQ(Text("text_download_progress"), u"正在初始化") << code;
        EXPECT_EQ(Page(), 1) << code;
    }
    // A report for another game makes the poll look at an empty entry for this one.
    manager_.Report(GameDownloadProgressInfo{28238, Downloading, 5, 10, 0.5, 0.0});
    Tick();
    EXPECT_EQ(Text("text_download_progress"), u"正在初始化");
    EXPECT_EQ(Bar(), 0);
}

TEST_F(MainDlgTest, InstallingThenFinishedShowsTheLastPageAndWritesTheShortcut) {
    for (int32_t last : {static_cast<int32_t>(Finished), static_cast<int32_t>(NothingToDownload)}) {
        RemoveShortcut();
        TestDlg& dlg = OpenDownloading();
        PlaceSignedAccelerator(root_ / "PF" / "Steam");
        manager_.Report(Status(Installing, 0, 0, 100.0));
        Tick();
        EXPECT_EQ(Text("text_download_progress"), u"正在安装，请耐心等待");
        EXPECT_EQ(Page(), 1);
        manager_.Report(Status(last, 0, 0, 100.0));
        Tick();
        EXPECT_EQ(Page(), 2);
        EXPECT_EQ(Bar(), 100);
        EXPECT_EQ(ui_.Backend().ActiveTimers(), 0u) << "the poll timer stops";
        const std::string entry = ShortcutText();
        EXPECT_NE(entry.find(Utf8(fs::u8path(platform::Utf16ToUtf8(dlg.GetInstallDir())) /
                                  "tarnic" / "tarnic.exe")),
                  std::string::npos);
        // Each window has a reporter of its own: its events are read before the next opens.
        EXPECT_EQ(Events(3), (std::vector<std::string>{"steam_downloader_launch",
                                                       "steam_downloader_install_begin",
                                                       "steam_downloader_install_success"}));
    }
}

TEST_F(MainDlgTest, ATaskThatEndsBeforeStartReturnsIsStillSeen) {
    manager_.reportAtOnce = NothingToDownload;
    OpenDownloading();
    Tick();
    EXPECT_EQ(Page(), 2);
}

TEST_F(MainDlgTest, FailureShowsRedTextAndRetryWhichKeepsBarAndSizes) {
    for (int32_t failure : {static_cast<int32_t>(HandlerFailed), static_cast<int32_t>(Failed)}) {
        OpenDownloading();
        manager_.Report(Status(Downloading, 2048, 4096, 0.5));
        Tick();
        manager_.Report(Status(failure));
        Tick();
        EXPECT_EQ(Text("text_download_progress"), u"下载失败");
        EXPECT_EQ(TextColour(), (toolkit::Color{0xFF, 0x33, 0x33, 0xFF}));
        EXPECT_TRUE(Visible("btn_retry"));
        EXPECT_FALSE(Visible("btn_stop"));
        EXPECT_EQ(ui_.Backend().ActiveTimers(), 0u);
        EXPECT_EQ(Page(), 1);
    }
    // After a failed task (code 3) the retry asks that task to try again.
    Click("btn_retry");
    EXPECT_EQ(manager_.retries, 1);
    EXPECT_EQ(Text("text_download_progress"), u"正在初始化");
    EXPECT_EQ(TextColour(), (toolkit::Color{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Visible("btn_stop"));
    EXPECT_FALSE(Visible("btn_retry"));
    EXPECT_EQ(Bar(), 50);
    EXPECT_EQ(Text("text_size_downloaded"), u"2.0KB");
    EXPECT_TRUE(Visible("text_size_total"));
    manager_.Report(Status(Downloading, 3072, 4096, 0.75));
    Tick();
    EXPECT_EQ(Bar(), 75);
    EXPECT_EQ(Text("text_size_downloaded"), u"3.0KB");
}

TEST_F(MainDlgTest, HandlerFailureEndsTheTaskSoRetryStartsANewOne) {
    OpenDownloading();
    manager_.Report(Status(HandlerFailed));
    Tick();
    Click("btn_retry");
    EXPECT_EQ(manager_.retries, 0);
    EXPECT_EQ(manager_.starts, 2);
    EXPECT_EQ(Text("text_download_progress"), u"正在初始化");
}

TEST_F(MainDlgTest, RefusedStartShowsFailureInsteadOfWaitingForever) {
    manager_.refuse = true;
    OpenDownloading();
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(Text("text_download_progress"), u"下载失败");
    EXPECT_TRUE(Visible("btn_retry"));
    // Retry asks for a task again; once the manager accepts, the download runs as usual.
    manager_.refuse = false;
    Click("btn_retry");
    EXPECT_EQ(manager_.starts, 2);
    manager_.Report(Status(Downloading, 1, 2, 0.5));
    Tick();
    EXPECT_EQ(Text("text_download_progress"), u"正在下载50%");
}

// The stop button sits where the install button was. A double click on install: the second
// press, made before the progress page showed, neither opens the stop question nor stops.
// Once the page has shown, a click on stop asks as always.
TEST_F(MainDlgTest, DoubleClickOnInstallDoesNotReachTheStopButton) {
    TestDlg& dlg = Open();
    toolkit::CHeadlessWindow& window = kelvane_test::HeadlessOf(dlg);
    const toolkit::Point install = kelvane_test::CentreOf(*Find("btn_install"));
    ASSERT_EQ(install.x, kelvane_test::CentreOf(*Find("btn_stop")).x);
    window.Snapshot();
    window.Click(install);
    ASSERT_EQ(Page(), 1);
    window.Click(install);  // the second half, before any frame of the new page
    EXPECT_TRUE(dlg.questions.empty());
    EXPECT_EQ(manager_.stops, 0);
    EXPECT_EQ(manager_.starts, 1);
    EXPECT_TRUE(Find("btn_stop")->IsEnabled());

    dlg.answers = {1};
    Click("btn_stop");
    ASSERT_EQ(dlg.questions.size(), 1u);
    EXPECT_EQ(dlg.questions[0].text, u"确定停止安装吗？");
    EXPECT_EQ(manager_.stops, 1);
}

// The same for a double click on retry, whose place the stop button takes again.
TEST_F(MainDlgTest, DoubleClickOnRetryDoesNotReachTheStopButton) {
    OpenDownloading();
    manager_.Report(Status(Failed));
    Tick();
    ASSERT_TRUE(Visible("btn_retry"));
    toolkit::CHeadlessWindow& window = kelvane_test::HeadlessOf(*dlg_);
    const toolkit::Point retry = kelvane_test::CentreOf(*Find("btn_retry"));
    window.Snapshot();
    window.Click(retry);
    ASSERT_EQ(manager_.retries, 1);
    ASSERT_TRUE(Visible("btn_stop"));
    window.Click(retry);
    EXPECT_TRUE(dlg_->questions.empty());
    EXPECT_EQ(manager_.stops, 0);
}

TEST_F(MainDlgTest, ConfirmedStopWaitsForTheTaskThenCleansUp) {
    // The base folder was there before; the install folder is the install press's.
    fs::create_directories(root_ / "PF");
    std::ofstream(root_ / "PF" / "mine.txt") << "mine";
    TestDlg& dlg = OpenDownloading();
    WriteAsEngine("Steam/bin/partial.bin", "x");
    WriteAsEngine("tarnic/tarnic.exe", "t");

    dlg.answers = {2};
    Click("btn_stop");
    EXPECT_EQ(manager_.stops, 0) << "cancelled";
    EXPECT_TRUE(Find("btn_stop")->IsEnabled());

    dlg.answers = {1};
    Click("btn_stop");
    ASSERT_EQ(dlg.questions.size(), 2u);
    EXPECT_EQ(dlg.questions[1].text, u"确定停止安装吗？");
    EXPECT_EQ(dlg.questions[1].mode, 0);
    EXPECT_EQ(dlg.questions[1].ok, u"确定");
    EXPECT_EQ(dlg.questions[1].cancel, u"取消");
    EXPECT_EQ(manager_.stops, 1);
    EXPECT_FALSE(Find("btn_stop")->IsEnabled());
    EXPECT_EQ(Text("btn_stop"), u"停止中...");
    // Progress that was already on its way is no news now.
    manager_.Report(Status(Downloading, 1, 2, 0.5));
    Tick();
    EXPECT_EQ(Bar(), 0);

    manager_.Report(Status(Stopped));
    Pump();
    EXPECT_EQ(Page(), 0);
    EXPECT_TRUE(Find("btn_stop")->IsEnabled());
    EXPECT_EQ(Text("btn_stop"), u"停止安装");
    EXPECT_FALSE(fs::exists(root_ / "PF" / "Steam")) << "the partial install stays";
    EXPECT_EQ(platform_test::ReadFile((root_ / "PF" / "mine.txt").string()), "mine");
    EXPECT_EQ(dlg.questions.size(), 2u) << "the clean-up says nothing";
    EXPECT_TRUE(Alive());
}

TEST_F(MainDlgTest, StopDuringTheInstallStepEndsOnTheLastPage) {
    TestDlg& dlg = OpenDownloading();
    manager_.Report(Status(Installing, 0, 0, 100.0));
    Tick();
    dlg.answers = {1};
    Click("btn_stop");
    EXPECT_EQ(Text("btn_stop"), u"停止中...");
    // The task can no longer notice the stop: it ends with its own report, never code 4.
    manager_.Report(Status(Finished, 0, 0, 100.0));
    Tick();
    EXPECT_EQ(Page(), 2);
    EXPECT_TRUE(Alive());
}

TEST_F(MainDlgTest, ExitDuringTheInstallStepClosesWhenTheTaskEnds) {
    TestDlg& dlg = OpenDownloading();
    PlaceSignedAccelerator(root_ / "PF" / "Steam");
    manager_.Report(Status(Installing, 0, 0, 100.0));
    Tick();
    dlg.answers = {1};
    Click("btn_close1");
    EXPECT_FALSE(dlg.IsWindowVisible());
    manager_.Report(Status(Finished, 0, 0, 100.0));
    Tick();
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(fs::exists(Shortcut()));
}

TEST_F(MainDlgTest, ConfirmedExitHidesTheWindowAndDestroysItWhenTheStopArrives) {
    TestDlg& dlg = OpenDownloading();
    dlg.answers = {2};
    Click("btn_close1");
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(manager_.stops, 0);

    dlg.answers = {1};
    dlg.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_CLOSE);
    ASSERT_EQ(dlg.questions.size(), 2u);
    EXPECT_EQ(dlg.questions[1].text, u"当前安装未完成，确认退出吗？");
    EXPECT_EQ(dlg.questions[1].ok, u"退出");
    EXPECT_EQ(dlg.questions[1].cancel, u"取消");
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(Alive());
    EXPECT_EQ(manager_.stops, 1);
    WriteAsEngine("Steam/a.dll", "a");

    manager_.Report(Status(Stopped));
    Pump();
    EXPECT_FALSE(Alive());
    // The install press made the base folder too.
    EXPECT_FALSE(fs::exists(root_ / "PF"));
    EXPECT_TRUE(fs::exists(root_));
}

TEST_F(MainDlgTest, CompletionWhileTheExitQuestionIsOpen) {
    TestDlg& dlg = OpenDownloading();
    dlg.answers = {1};
    dlg.whileOpen = [&] {
        manager_.Report(Status(Finished, 0, 0, 100.0));
        Tick();  // the box's loop keeps the window's timer running
        EXPECT_EQ(Page(), 2);
        // A second close request meanwhile is ignored: the window is disabled.
        dlg.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_CLOSE);
    };
    Click("btn_close1");
    EXPECT_EQ(dlg.questions.size(), 1u);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(manager_.stops, 0) << "nothing to stop";
}

TEST_F(MainDlgTest, StopQuestionOutlivedByTheDownloadDoesNothing) {
    TestDlg& dlg = OpenDownloading();
    dlg.answers = {1};
    dlg.whileOpen = [&] {
        manager_.Report(Status(Finished, 0, 0, 100.0));
        Tick();
    };
    Click("btn_stop");
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(manager_.stops, 0);
    EXPECT_TRUE(Alive());
}

TEST_F(MainDlgTest, PostedStatusWithoutRecordIsIgnored) {
    TestDlg& dlg = OpenDownloading();
    EXPECT_TRUE(dlg.PostMessage(CMainDlg::WM_DOWNLOAD_STATUS, 0, 0));
    Pump();
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(Alive());
}

TEST_F(MainDlgTest, StoppedReportForAWindowThatIsGoneIsDropped) {
    OpenDownloading();
    dlg_->SendMessage(toolkit::WM_CLOSE);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(manager_.stops, 0) << "WM_CLOSE asks nothing";
    manager_.Report(Status(Stopped));  // must neither crash nor leak a copy
    Pump();
}

TEST_F(MainDlgTest, ClosingAndMinimisingByPage) {
    struct Case {
        const char* control;
        int page;
    };
    for (const Case& c : {Case{"btn_close", 0}, Case{"btn_close2", 2}}) {
        TestDlg& dlg = Open();
        if (c.page == 2) {
            Click("btn_install");
            manager_.Report(Status(Finished));
            Tick();
        }
        ASSERT_EQ(Page(), c.page);
        Click(c.control);
        EXPECT_FALSE(Alive()) << c.control;
        EXPECT_TRUE(dlg.questions.empty());
    }
    TestDlg& dlg = Open();
    dlg.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_CLOSE);
    EXPECT_FALSE(Alive()) << "SC_CLOSE on the first page";

    for (const char* minimise : {"btn_min", "btn_min1"}) {
        TestDlg& again = Open();
        if (std::string(minimise) == "btn_min1") Click("btn_install");
        Click(minimise);
        EXPECT_TRUE(kelvane_test::HeadlessOf(again).IsMinimized()) << minimise;
        EXPECT_TRUE(Alive());
        EXPECT_TRUE(again.questions.empty());
    }
}

TEST_F(MainDlgTest, SystemCommandsReachTheWindowThroughTheHost) {
    TestDlg& dlg = Open();
    dlg.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_MINIMIZE);
    EXPECT_EQ(dlg.sysCommands, std::vector<uint32_t>{toolkit::SC_MINIMIZE});
    EXPECT_TRUE(kelvane_test::HeadlessOf(dlg).IsMinimized()) << "default handling after ours";
    EXPECT_TRUE(Alive());

    TestDlg& downloading = OpenDownloading();
    downloading.answers = {2};
    downloading.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_CLOSE);
    EXPECT_EQ(downloading.sysCommands, std::vector<uint32_t>{toolkit::SC_CLOSE});
    EXPECT_EQ(downloading.questions.size(), 1u) << "the exit question during a download";
    EXPECT_TRUE(Alive());
}

TEST_F(MainDlgTest, DestroyedDuringADownloadStopsTheTask) {
    OpenDownloading();
    dlg_->SendMessage(toolkit::WM_CLOSE);
    dlg_.reset();
    EXPECT_EQ(manager_.stops, 1) << "the task would keep the process alive";
}

TEST_F(MainDlgTest, StartButtonsRaiseTheirEventsAndOnlyTheGameCloses) {
    TestDlg& dlg = OpenDownloading();
    manager_.Report(Status(Finished));
    Tick();
    Click("btn_start_acc");
    EXPECT_TRUE(Alive());
    EXPECT_EQ(Page(), 2);
    Click("btn_start_acc");
    Click("btn_start_game");
    EXPECT_FALSE(Alive());
    (void)dlg;
    EXPECT_EQ(Events(6),
              (std::vector<std::string>{"steam_downloader_launch", "steam_downloader_install_begin",
                                        "steam_downloader_install_success",
                                        "steam_downloader_launch_btn_click acc",
                                        "steam_downloader_launch_btn_click acc",
                                        "steam_downloader_launch_btn_click start game"}));
}

TEST(FormatSize, Ranges) {
    struct Case {
        uint64_t bytes;
        std::u16string text;
    };
    for (const Case& c :
         {Case{0, u"0B"}, Case{1023, u"1023B"}, Case{1024, u"1.0KB"}, Case{1535, u"1.5KB"},
          Case{1048575, u"1024.0KB"}, Case{1048576, u"1.0MB"}, Case{1073741823, u"1024.0MB"},
          Case{1073741824, u"1.0GB"}, Case{1099511627775, u"1024.0GB"},
          Case{1099511627776, u"1099511627776B"}, Case{UINT64_MAX, u"18446744073709551615B"}}) {
        EXPECT_EQ(CMainDlg::FormatSize(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
