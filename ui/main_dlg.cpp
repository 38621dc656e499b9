#include "ui/main_dlg.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "download/download_manager.h"
#include "download/install_record.h"
#include "network/network_service.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support/tn_critical_section.h"
#include "support/tn_singleton.h"
#include "toolkit/model/edit_control.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "ui/message_box.h"
#include "ui/post_install.h"

namespace {

constexpr int kPageChooseFolder = 0;
constexpr int kPageProgress = 1;
constexpr int kPageDone = 2;

// One table for the process: the task reports into it from its own thread, whichever window
// started it, and the window's timer reads it.
CTNCriticalSection& StatusLock() {
    static CTNCriticalSection lock;
    return lock;
}

std::unordered_map<int32_t, GameDownloadProgressInfo>& StatusTable() {
    static std::unordered_map<int32_t, GameDownloadProgressInfo> table;
    return table;
}

void ClearStatusTable() {
    CTNAutoLock lock(StatusLock());
    StatusTable().clear();
}

std::u16string Format(const char* format, auto... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return platform::Utf8ToUtf16(buffer);
}

bool IsFinal(int32_t status) {
    return status == Finished || status == NothingToDownload || status == HandlerFailed;
}

}  // namespace

CMainDlg::CMainDlg() : CMainDlg(nullptr, nullptr) {}

CMainDlg::CMainDlg(ITarnicGameDownloadManager* substitute,
                   std::unique_ptr<tn_reporter::Reporter> substituteReporter)
    : SHostWnd("LAYOUT:XML_MAINWND"),
      reporter(std::move(substituteReporter)),
      manager(substitute),
      ownsEngine(substitute == nullptr) {
    if (!reporter) reporter = std::make_unique<tn_reporter::UdpReporter>(kReporterPort);
    reporter->StartUploader();
}

CMainDlg::~CMainDlg() {
    // A window closed without confirmation (WM_CLOSE) leaves its task running; stopped here,
    // it ends at its next look at the task table instead of keeping the service's shutdown
    // (and so the process) waiting until the whole download is done.
    if (manager != nullptr) manager->StopDownload(kGameId);
    reporter.reset();
    if (ownsEngine) {
        CTNSingleton<CTarnicNetworkService>::Instance()->Shutdown();
        CTNSingleton<CTarnicNetworkService>::Instance(true);
        CTNSingleton<CTarnicGameDownloadManager>::Instance(true);
    }
}

ITarnicGameDownloadManager* CMainDlg::Manager() {
    if (manager == nullptr) manager = CTNSingleton<CTarnicGameDownloadManager>::Instance();
    return manager;
}

bool CMainDlg::ProcessWindowMessage(uint32_t message, toolkit::WParam wParam,
                                    toolkit::LParam lParam, toolkit::LResult& result) {
    switch (message) {
        case toolkit::WM_INITDIALOG:
            result = OnInitDialog();
            return true;
        case toolkit::WM_TIMER:
            if (wParam == kPollTimerId) OnPollTimer();
            break;  // the toolkit's own timers are handled by the default handling
        case toolkit::WM_CLOSE:
            DestroyWindow();
            result = 0;
            return true;
        case WM_DOWNLOAD_STATUS:
            if (wParam != 0) OnDownloadStatusMessage(wParam);
            result = 0;
            return true;
        default:
            break;
    }
    return SHostWnd::ProcessWindowMessage(message, wParam, lParam, result);
}

bool CMainDlg::OnSysCommand(uint32_t command) {
    if (command != toolkit::SC_CLOSE) return false;
    if (tab != nullptr && tab->GetCurSel() == kPageProgress) {
        ConfirmExit();
    } else {
        DestroyWindow();
    }
    return true;
}

bool CMainDlg::OnCommand(uint32_t /*id*/, const std::string& name) {
    if (name == "btn_close" || name == "btn_close2") {
        DestroyWindow();
    } else if (name == "btn_close1") {
        ConfirmExit();
    } else if (name == "btn_min" || name == "btn_min1" || name == "btn_min2") {
        SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_MINIMIZE);
    } else if (name == "btn_install") {
        OnInstall();
    } else if (name == "btn_select_dir") {
        OnSelectFolder();
    } else if (name == "btn_stop") {
        OnStopClicked();
    } else if (name == "btn_retry") {
        OnRetryClicked();
    } else if (name == "btn_start_game") {
        OnStartGame();
    } else if (name == "btn_start_acc") {
        OnStartAccelerator();
    } else {
        return false;
    }
    return true;
}

toolkit::LResult CMainDlg::OnInitDialog() {
    tab = FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    folderEdit = FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
    stopButton = FindChildByName("btn_stop");
    retryButton = FindChildByName("btn_retry");
    progressBar = FindChildByNameAs<toolkit::CProgressBar>("progress_download_install");
    progressText = FindChildByName("text_download_progress");
    doneText = FindChildByName("text_size_downloaded");
    totalText = FindChildByName("text_size_total");
    delimiterText = FindChildByName("text_size_delimiter");

    const std::optional<std::string> base = platform::GetEnvironmentText("ProgramFiles(x86)");
    if (base && !base->empty()) SetInstallDir(platform::Utf8ToUtf16(*base));
    ReportEvent(u"steam_downloader_launch");
    return 0;
}

std::u16string CMainDlg::GetInstallDir() const {
    return folderEdit != nullptr ? folderEdit->GetText() : std::u16string();
}

void CMainDlg::SetInstallDir(const std::u16string& base) {
    if (folderEdit != nullptr) folderEdit->SetText(JoinPath(base, kGameFolderName));
}

void CMainDlg::OnInstall() {
    const std::u16string folder = GetInstallDir();
    // Resolved once, here: the task, the start buttons, the shortcut and the clean-up after a
    // stop all work in other folders than this one (or none), so they all get this path.
    const std::string path = platform::AbsolutePath(platform::Utf16ToUtf8(folder));
    std::string error;
    // The folders made here for a folder that is then refused go again at once; those of one
    // that is accepted are the install's, and a stop takes them back with the download's.
    CInstallRecord made;
    // A file, or a folder nothing can be written to, would only fail later, after every retry
    // of every file; it is refused as plainly as a folder that cannot be made.
    // The fixed paths are checked before anything is made: a folder too deep for them is
    // refused without leaving folders behind. A name the system reads as another ("x." as "x"
    // on Windows) is refused the same way.
    const bool accepted = !folder.empty() && !path.empty() && platform::PathReadsAsWritten(path) &&
                          InstallPathsFit(platform::Utf8ToUtf16(path)) &&
                          (platform::PathExists(path) || platform::CreateFolderTree(path, error, &made)) &&
                          platform::CanCreateFilesIn(path);
    if (!accepted) {
        made.RemoveRecorded();
        AskUser(u"安装路径不存在\n请重新设置安装路径", 1, ResolveString(u"@string/btn_text_ok"),
                ResolveString(u"@string/btn_text_cancel"));
        return;
    }
    installDir = platform::Utf8ToUtf16(path);
    CInstallRecord::ForFolder(installDir)->Adopt(made);
    ShowDownloadPage();
    BeginDownload();
}

void CMainDlg::ShowDownloadPage() {
    ShowStopButton(true, u"@string/btn_text_stop");
    if (retryButton != nullptr) retryButton->SetVisible(false, true);
    SetProgressText("@color/white", u"@string/text_progress_init");
    if (progressBar != nullptr) progressBar->SetValue(0);
    for (toolkit::CControl* text : {doneText, totalText, delimiterText}) {
        if (text != nullptr) text->SetVisible(false, true);
    }
    if (tab != nullptr) tab->SetCurSel(kPageProgress);
    // The stop button takes the install button's place: the second press of a double click
    // on install, made before this page showed, must not open the stop question.
    IgnorePressesBeforeNextFrame();
    ReportEvent(u"steam_downloader_install_begin");
}

void CMainDlg::BeginDownload() {
    const std::u16string folder = installDir;
    // Cleared before the start: a task that reports at once (nothing to fetch, no handler)
    // must not have its only report wiped after the fact.
    ClearStatusTable();
    stopPending = false;
    const bool started = Manager()->StartDownload(kGameId, folder.c_str(),
                                                  &CMainDlg::OnDownloadStatus, nullptr, Handle());
    if (started) {
        taskRunning = true;
        CTNAutoLock lock(StatusLock());
        SetTimer(kPollTimerId, kPollIntervalMs);
        return;
    }
    // Another task for the game holds the manager; this window cannot drive it, so the user
    // gets the failure state, whose retry asks the manager again.
    taskRunning = false;
    ShowFailure();
}

void CMainDlg::CancelDownload() {
    Manager()->StopDownload(kGameId);
    stopPending = true;
    // The timer keeps running: a task past its last look at the table (installing) ends
    // with its own final report rather than code 4, and only the table carries that.
}

void CMainDlg::OnDownloadStatus(void* userData, const GameDownloadProgressInfo& info) {
    CTNAutoLock lock(StatusLock());
    StatusTable()[info.gameId] = info;
    if (info.status != Stopped) return;
    StatusTable().clear();
    const auto window = static_cast<toolkit::WindowHandle>(userData);
    if (!toolkit::IsWindow(window)) return;
    auto* copy = new GameDownloadProgressInfo(info);
    if (!toolkit::PostMessage(window, WM_DOWNLOAD_STATUS, reinterpret_cast<toolkit::WParam>(copy),
                              0)) {
        delete copy;
    }
}

void CMainDlg::OnPollTimer() {
    std::optional<GameDownloadProgressInfo> latest;
    {
        CTNAutoLock lock(StatusLock());
        if (!StatusTable().empty()) latest = StatusTable()[kGameId];
    }
    if (!latest) return;
    if (stopPending) {
        DispatchWhileStopping(*latest);
    } else {
        DispatchStatus(*latest);
    }
}

void CMainDlg::OnDownloadStatusMessage(toolkit::WParam wParam) {
    auto* posted = reinterpret_cast<GameDownloadProgressInfo*>(wParam);
    const GameDownloadProgressInfo info = *posted;
    delete posted;
    DispatchStatus(info);
}

void CMainDlg::DispatchStatus(const GameDownloadProgressInfo& info) {
    switch (info.status) {
        case Downloading:
            ShowProgress(info);
            break;
        case Finished:
        case NothingToDownload:
            ShowComplete();
            break;
        case Failed:
        case HandlerFailed:
            ShowFailure();
            break;
        case Stopped:
            ShowStopped();
            break;
        case Installing:
            ShowInstalling();
            break;
        default:
            break;
    }
    if (IsFinal(info.status)) taskRunning = false;
}

// While a stop is awaited, progress is no longer news; only the task's own end is.
void CMainDlg::DispatchWhileStopping(const GameDownloadProgressInfo& info) {
    if (info.status == Finished || info.status == NothingToDownload) {
        taskRunning = false;
        ShowComplete();
    } else if (info.status == HandlerFailed) {
        taskRunning = false;
        ShowStopped();
    }
}

void CMainDlg::ShowProgress(const GameDownloadProgressInfo& info) {
    const int pct = static_cast<int>(info.progress * 100.0);
    if (progressBar != nullptr) progressBar->SetValue(pct);
    if (progressText != nullptr) {
        progressText->SetText(ResolveString(u"@string/text_progress_download") +
                              Format("%d%%", pct));
    }
    if (doneText != nullptr) {
        doneText->SetText(FormatSize(info.downloadedBytes));
        doneText->SetVisible(true, true);
    }
    if (totalText != nullptr) {
        totalText->SetText(FormatSize(info.totalBytes));
        totalText->SetVisible(true, true);
    }
    if (delimiterText != nullptr) delimiterText->SetVisible(true, true);
}

std::u16string CMainDlg::FormatSize(uint64_t bytes) {
    const double d = static_cast<double>(bytes);
    if (d < 1024.0) return Format("%" PRIu64 "B", bytes);
    if (d < 1048576.0) return Format("%.1fKB", d / 1024.0);
    if (d < 1073741824.0) return Format("%0.1fMB", d * 9.5367431640625e-7);
    if (d < 1099511627776.0) return Format("%0.1fGB", d / 1073741824.0);
    return Format("%" PRIu64 "B", bytes);
}

void CMainDlg::ShowComplete() {
    ClearStatusTable();
    KillTimer(kPollTimerId);
    stopPending = false;
    if (progressBar != nullptr) progressBar->SetValue(100);
    if (tab != nullptr) tab->SetCurSel(kPageDone);
    CreateAcceleratorShortcut(installDir, ResolveString(u"@string/tarnic_shortcut_name"));
    ReportEvent(u"steam_downloader_install_success");
    // An exit confirmed while the task could no longer notice the stop ends here.
    if (closingPending) DestroyWindow();
}

void CMainDlg::ShowFailure() {
    ClearStatusTable();
    KillTimer(kPollTimerId);
    if (stopButton != nullptr) stopButton->SetVisible(false, true);
    if (retryButton != nullptr) retryButton->SetVisible(true, true);
    SetProgressText("#FF3333", u"@string/text_download_failed");
}

void CMainDlg::ShowStopped() {
    KillTimer(kPollTimerId);
    const bool hadTask = taskRunning || stopPending;
    taskRunning = false;
    stopPending = false;
    ShowStopButton(true, u"@string/btn_text_stop");
    if (tab != nullptr) tab->SetCurSel(kPageChooseFolder);
    if (hadTask) RemovePartialInstall(installDir);
    if (closingPending) DestroyWindow();
}

void CMainDlg::ShowInstalling() {
    if (progressText != nullptr)
        progressText->SetText(ResolveString(u"@string/text_progress_install"));
}

void CMainDlg::OnStopClicked() {
    const int answer = AskUser(u"确定停止安装吗？", 0, ResolveString(u"@string/btn_text_ok"),
                               ResolveString(u"@string/btn_text_cancel"));
    if (answer == 2) return;
    // The download may have ended while the question was open; then there is nothing to stop.
    if (!OnProgressPage()) return;
    if (!taskRunning) {
        ShowStopped();
        return;
    }
    CancelDownload();
    if (retryButton != nullptr) retryButton->SetVisible(false, true);
    ShowStopButton(false, u"@string/btn_text_stopping");
}

void CMainDlg::OnRetryClicked() {
    ShowRetryState();
    if (taskRunning) {
        Manager()->Retry(kGameId);
    } else {
        // The task that failed is gone (or never started): only a new one can try again.
        BeginDownload();
    }
}

void CMainDlg::ShowRetryState() {
    ClearStatusTable();
    SetTimer(kPollTimerId, kPollIntervalMs);
    ShowStopButton(true, u"@string/btn_text_stop");
    if (retryButton != nullptr) retryButton->SetVisible(false, true);
    SetProgressText("@color/white", u"@string/text_progress_init");
    // The stop button comes back in the retry button's place, as it does in the install
    // button's.
    IgnorePressesBeforeNextFrame();
}

void CMainDlg::ConfirmExit() {
    if (!IsWindowEnabled()) return;
    const int answer = AskUser(u"当前安装未完成，确认退出吗？", 0, u"退出", u"取消");
    if (answer == 2) return;
    if ((tab != nullptr && tab->GetCurSel() != kPageProgress) || !taskRunning) {
        DestroyWindow();
        return;
    }
    closingPending = true;
    ShowWindow(toolkit::SW_HIDE);
    CancelDownload();
}

void CMainDlg::OnSelectFolder() {
    // The chooser opens on the folder the field was made from: choosing it again as it stands
    // gives back the same field, not one more game folder inside it.
    std::u16string current = GetInstallDir();
    const std::u16string gameFolder = JoinPath(u"", kGameFolderName);
    if (current.size() > gameFolder.size() && current.ends_with(gameFolder))
        current.resize(current.size() - gameFolder.size());
    const std::optional<std::u16string> chosen = BrowseForFolder(u"请选择游戏安装路径", current);
    if (chosen && !chosen->empty()) SetInstallDir(*chosen);
}

void CMainDlg::OnStartGame() {
    ReportEvent(u"steam_downloader_launch_btn_click", u"start game");
    LaunchInstalledProgram(installDir, kGameFolderName, kGameLauncherName);
    DestroyWindow();
}

void CMainDlg::OnStartAccelerator() {
    ReportEvent(u"steam_downloader_launch_btn_click", u"acc");
    LaunchInstalledProgram(installDir, kAcceleratorFolderName, kAcceleratorExeName);
}

void CMainDlg::ReportEvent(const IntegerFiller& integers, const StringFiller& strings) {
    tn_reporter::ReportWindowEvent(reporter.get(), integers, strings);
}

void CMainDlg::ReportEvent(const std::u16string& eventId, const char16_t* source) {
    ReportEvent(IntegerFiller(), [&](tn_reporter::StringMembers& members) {
        members[u"x_event_id"] = eventId;
        if (source != nullptr) members[u"x_source"] = source;
    });
}

int CMainDlg::AskUser(const std::u16string& text, int32_t mode, const std::u16string& okText,
                      const std::u16string& cancelText) {
    MessageBoxButtons buttons(mode);
    buttons.okText = okText;
    buttons.cancelText = cancelText;
    return ShowMessageBox(Handle(), text, buttons);
}

void CMainDlg::SetProgressText(const char* color, const std::u16string& text) {
    if (progressText == nullptr) return;
    progressText->SetAttribute("colorText", color);
    progressText->SetText(ResolveString(text));
}

void CMainDlg::ShowStopButton(bool enabled, const char16_t* caption) {
    if (stopButton == nullptr) return;
    stopButton->SetEnabled(enabled, true);
    stopButton->SetText(ResolveString(caption));
    stopButton->SetVisible(true, true);
}

bool CMainDlg::OnProgressPage() const {
    return tab == nullptr || tab->GetCurSel() == kPageProgress;
}
