#pragma once
// A backend without a display: windows render into image surfaces, time is a virtual clock
// that tests advance, and input is synthetic. Tests and the snapshot command use it.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/host/backend.h"

namespace toolkit {

class CHeadlessWindow;

class CHeadlessBackend : public IBackend {
  public:
    explicit CHeadlessBackend(Size screen = {1920, 1080});
    ~CHeadlessBackend() override;

    std::unique_ptr<IWindowBackend> CreateWindow(IWindowEvents& events,
                                                 const WindowStyle& style) override;
    // Both loops dispatch posted messages, then let the idle hook act; without a hook they
    // advance the clock to the next timer, or wait (up to two seconds of real time) for a post.
    int Run() override;
    void Quit(int code) override;
    void RunModal(const std::function<bool()>& done) override;
    void Wake() override;
    uint64_t StartTimer(uint32_t intervalMs, TimerCallback callback) override;
    void StopTimer(uint64_t timer) override;
    std::optional<std::u16string> BrowseForFolder(IWindowBackend* owner,
                                                  const std::u16string& title,
                                                  const std::u16string& initial) override;
    std::u16string ReadClipboard() override { return clipboard_; }
    void WriteClipboard(const std::u16string& text) override { clipboard_ = text; }

    // Moves the virtual clock on, firing due timers in order and dispatching what they post.
    void AdvanceTime(uint32_t ms);
    uint64_t Now() const { return now_; }
    size_t ActiveTimers() const { return timers_.size(); }
    // Delivers posted messages now.
    size_t DispatchPosted();
    // Called whenever a loop has nothing queued; `depth` is 0 in Run and 1+ in modal loops.
    void SetIdleHook(std::function<void(int depth)> hook) { idleHook_ = std::move(hook); }
    // The answer of the next folder browser, and the title it was opened with.
    void SetFolderAnswer(std::optional<std::u16string> answer) {
        folderAnswer_ = std::move(answer);
    }
    const std::u16string& LastFolderTitle() const { return lastFolderTitle_; }
    const std::u16string& LastFolderInitial() const { return lastFolderInitial_; }
    // The screen in device pixels.
    Size Screen() const { return screen_; }
    // The display scale new windows start at (1 unless set).
    void SetScale(double scale) { scale_ = scale; }
    double Scale() const { return scale_; }
    // The most recently made window that still exists (a modal box opened by code under test).
    CHeadlessWindow* NewestWindow() const { return windows_.empty() ? nullptr : windows_.back(); }

  private:
    friend class CHeadlessWindow;

    struct Timer {
        uint32_t interval;
        uint64_t due;
        TimerCallback callback;
    };
    // True when the loop made progress; false when it was stuck waiting.
    bool Step(int depth);

    Size screen_;
    double scale_ = 1.0;
    uint64_t now_ = 0;
    uint64_t nextTimer_ = 1;
    std::map<uint64_t, Timer> timers_;
    int modalDepth_ = 0;
    bool quit_ = false;
    int exitCode_ = 0;
    std::function<void(int)> idleHook_;
    std::optional<std::u16string> folderAnswer_;
    std::u16string lastFolderTitle_;
    std::u16string lastFolderInitial_;
    std::u16string clipboard_;
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
    std::vector<CHeadlessWindow*> windows_;
    CHeadlessWindow* active_ = nullptr;
    uint32_t inputClock_ = 0;
};

class CHeadlessWindow : public IWindowBackend {
  public:
    CHeadlessWindow(CHeadlessBackend& backend, IWindowEvents& events, const WindowStyle& style);
    ~CHeadlessWindow() override;

    void SetOwner(IWindowBackend* owner) override { owner_ = owner; }
    void Show(bool activate) override;
    void Hide() override;
    void Minimize() override { minimized_ = true; }
    bool IsVisible() const override { return visible_; }
    // The window last shown with activation, until it hides or goes.
    bool IsActive() const override { return backend_.active_ == this; }
    void Move(Point topLeft) override { position_ = topLeft; }
    Point Position() const override { return position_; }
    void CenterOn(IWindowBackend* reference) override;
    void Invalidate(const Rect& area) override { invalid_ = invalid_.Union(area); }
    void SetCursor(CursorKind cursor) override { cursor_ = cursor; }
    void BeginMove(Point windowPoint) override;
    void SetTextInput(bool active, const Rect& caret) override;
    void SetInputEnabled(bool enabled) override { inputEnabled_ = enabled; }
    void BringToFront() override;
    // Input is stamped with a count of events and looks at the clock, so that their order is
    // the order the test made them in.
    std::optional<uint32_t> InputClockNow() override { return ++backend_.inputClock_; }
    std::optional<uint32_t> PressTime() const override { return pressTime_; }
    double Scale() const override { return scale_; }

    // What moving to a monitor of another scale does. Positions stay in device pixels.
    void SetScale(double scale);
    // The window's size on the screen, in device pixels.
    Size DeviceSize() const;

    // Synthetic input, in logical window pixels. Input is dropped while the window is disabled, as
    // a real window would.
    void MoveMouse(Point p);
    void Press(Point p);
    void Release(Point p);
    void Click(Point p);
    void LeaveWindow();
    void PressKey(const KeyEvent& key);
    void TypeText(const std::u16string& text);
    void Compose(const std::u16string& preedit, int cursor);
    void SetFocused(bool focused);
    // What the window manager's close button does.
    void RequestClose();

    // The window's current frame.
    const PixelImage& Snapshot();

    const WindowStyle& Style() const { return style_; }
    IWindowBackend* Owner() const { return owner_; }
    bool IsMinimized() const { return minimized_; }
    bool InputEnabled() const { return inputEnabled_; }
    bool Activated() const { return activated_; }
    CursorKind Cursor() const { return cursor_; }
    int MovesStarted() const { return movesStarted_; }
    int BroughtToFront() const { return broughtToFront_; }
    bool TextInputActive() const { return textInput_; }
    const Rect& TextInputCaret() const { return caret_; }
    // Area invalidated since the last snapshot.
    const Rect& PendingInvalid() const { return invalid_; }

  private:
    CHeadlessBackend& backend_;
    IWindowEvents& events_;
    WindowStyle style_;
    IWindowBackend* owner_ = nullptr;
    bool visible_ = false;
    bool minimized_ = false;
    bool activated_ = false;
    bool inputEnabled_ = true;
    bool textInput_ = false;
    Rect caret_;
    double scale_ = 1.0;
    Point position_;
    Rect invalid_;
    CursorKind cursor_ = CursorKind::Arrow;
    int movesStarted_ = 0;
    int broughtToFront_ = 0;
    uint32_t pressTime_ = 0;
};

}  // namespace toolkit
