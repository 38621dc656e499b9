#pragma once
// The installer's main window: choose a folder, download and install the game, watch the
// progress, stop or retry, then start the game or the accelerator. Runs on the UI thread;
// the download task reaches it only through the status table and one posted message.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/download_status.h"
#include "telemetry/reporter.h"
#include "telemetry/window_event.h"
#include "toolkit/host/host_wnd.h"

class ITarnicGameDownloadManager;

namespace toolkit {
class CControl;
class CEditControl;
class CProgressBar;
class CTabControl;
}  // namespace toolkit

class CMainDlg : public toolkit::SHostWnd {
  public:
    static constexpr int32_t kGameId = 24197;
    static constexpr uintptr_t kPollTimerId = 80;
    static constexpr uint32_t kPollIntervalMs = 200;
    static constexpr uint32_t WM_DOWNLOAD_STATUS = toolkit::WM_USER + 1001;
    static constexpr uint16_t kReporterPort = 39600;

    // The window built from "LAYOUT:XML_MAINWND", with its own reporter for the collector.
    CMainDlg();
    // TEST SEAM: a substitute download manager (not owned; the process's engine is then left
    // alone at destruction) and reporter (null: the collector's).
    CMainDlg(ITarnicGameDownloadManager* manager, std::unique_ptr<tn_reporter::Reporter> reporter);
    ~CMainDlg() override;

    // The progress callback given to the manager; called on the task's thread.
    static void OnDownloadStatus(void* userData, const GameDownloadProgressInfo& info);

    static std::u16string FormatSize(uint64_t bytes);

    std::u16string GetInstallDir() const;
    void SetInstallDir(const std::u16string& base);

  protected:
    bool ProcessWindowMessage(uint32_t message, toolkit::WParam wParam, toolkit::LParam lParam,
                              toolkit::LResult& result) override;
    bool OnCommand(uint32_t id, const std::string& name) override;
    // SC_CLOSE asks first during a download; every other command gets the default handling.
    bool OnSysCommand(uint32_t command) override;
    toolkit::LResult OnInitDialog() override;

    // TEST SEAM for the message box: returns 1 for the first button, 2 for the second button
    // or the close button. mode 0 shows two buttons, mode 1 one.
    virtual int AskUser(const std::u16string& text, int32_t mode, const std::u16string& okText,
                        const std::u16string& cancelText);

  private:
    using IntegerFiller = tn_reporter::IntegerFiller;
    using StringFiller = tn_reporter::StringFiller;

    void OnPollTimer();
    void OnDownloadStatusMessage(toolkit::WParam wParam);
    void ConfirmExit();
    void OnInstall();
    void OnStopClicked();
    void OnRetryClicked();
    void OnSelectFolder();
    void OnStartGame();
    void OnStartAccelerator();
    void BeginDownload();
    void CancelDownload();
    void ShowDownloadPage();
    void ShowRetryState();
    void DispatchStatus(const GameDownloadProgressInfo& info);
    void DispatchWhileStopping(const GameDownloadProgressInfo& info);
    void ShowProgress(const GameDownloadProgressInfo& info);
    void ShowComplete();
    void ShowFailure();
    void ShowStopped();
    void ShowInstalling();
    void ReportEvent(const IntegerFiller& integers, const StringFiller& strings);
    void ReportEvent(const std::u16string& eventId, const char16_t* source = nullptr);

    ITarnicGameDownloadManager* Manager();
    void SetProgressText(const char* color, const std::u16string& text);
    void ShowStopButton(bool enabled, const char16_t* caption);
    bool OnProgressPage() const;

    // The user confirmed exit during a download: destroy the window once the stop is answered.
    bool closingPending = false;
    // A task this window started may still report: its last report was not a final one.
    bool taskRunning = false;
    // A stop was requested and its answer (code 4, or the task's own end) is awaited.
    bool stopPending = false;

    // The folder accepted by the install button, made absolute; everything after the start
    // works on this, not on the field's text.
    std::u16string installDir;

    toolkit::CTabControl* tab = nullptr;
    toolkit::CEditControl* folderEdit = nullptr;
    toolkit::CControl* stopButton = nullptr;
    toolkit::CControl* retryButton = nullptr;
    toolkit::CProgressBar* progressBar = nullptr;
    toolkit::CControl* progressText = nullptr;
    toolkit::CControl* doneText = nullptr;
    toolkit::CControl* totalText = nullptr;
    toolkit::CControl* delimiterText = nullptr;

    std::unique_ptr<tn_reporter::Reporter> reporter;
    ITarnicGameDownloadManager* manager = nullptr;
    bool ownsEngine = true;
};
