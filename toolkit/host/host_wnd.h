#pragma once
// A top-level window whose whole content is one control tree built from a layout resource
// ("LAYOUT:XML_MAINWND"). Controllers derive from it, handle window messages by overriding
// ProcessWindowMessage or the On... hooks, and receive button clicks by control name.
//
// Everything here runs on the UI thread, except the free functions IsWindow and PostMessage
// at the end, which any thread may call.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/base/messages.h"
#include "toolkit/host/backend.h"
#include "toolkit/model/control.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/ui_context.h"

namespace toolkit {

class IFrameRenderer;
class CUiApplication;

class SHostWnd : protected IWindowEvents, protected IRootSink, protected IUiContext {
  public:
    explicit SHostWnd(std::string layoutReference);
    ~SHostWnd() override;
    SHostWnd(const SHostWnd&) = delete;
    SHostWnd& operator=(const SHostWnd&) = delete;

    // Builds the control tree from the layout and makes the (hidden) window. A size of 0,0
    // takes the layout's size. Returns the new handle, or null when the layout cannot be
    // loaded or the window cannot be made.
    WindowHandle Create(WindowHandle owner = nullptr, int x = 0, int y = 0, int width = 0,
                        int height = 0);
    WindowHandle Handle() const { return handle_; }

    // Messages. SendMessage runs the handler at once; PostMessage queues it for the loop.
    LResult SendMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);
    bool PostMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);

    // Repeating timer; WM_TIMER with the id reaches the window every `intervalMs`. Setting an
    // id again restarts it with the new interval.
    bool SetTimer(uintptr_t id, uint32_t intervalMs);
    bool KillTimer(uintptr_t id);

    // SW_HIDE, SW_SHOWNORMAL, SW_SHOW, SW_SHOWNOACTIVATE, SW_MINIMIZE.
    void ShowWindow(int command);
    bool IsWindowVisible() const;
    // The window the user is working in.
    bool IsWindowActive() const;
    void CenterWindow(WindowHandle reference = nullptr);
    void DestroyWindow();
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const { return enabled_; }
    // Restores, raises and focuses the window (WM_BRINGTOFRONT does the same from any thread).
    void BringToFront();

    // Presses that began before the window next shows its frame make no clicks. Called when
    // the content under the pointer changes (a new page): the user aimed such a press at what
    // was there before, as the second press of a double click on a button that the page
    // replaced, or a click queued while the thread was busy.
    void IgnorePressesBeforeNextFrame();

    // Controls. FindChildByName with a kind ("tabcontrol", "edit", ...) returns null when the
    // control is absent or of another kind.
    CHostRoot* GetRoot() const { return root_.get(); }
    CControl* FindChildByName(std::string_view name, std::string_view kind = {}) const;
    template <class T>
    T* FindChildByNameAs(std::string_view name) const {
        return dynamic_cast<T*>(FindChildByName(name));
    }

    // "@string/name" resolved against the string table; other text unchanged.
    std::u16string ResolveString(const std::u16string& text) const { return ResolveText(text); }

    // Modal folder chooser owned by this window, opened on `initial` (see IBackend); nothing
    // when cancelled.
    std::optional<std::u16string> BrowseForFolder(const std::u16string& title,
                                                  const std::u16string& initial = {});

    // The backend window, for hosts' own tests (synthetic input on the headless backend).
    IWindowBackend* Backend() const { return window_.get(); }
    // The current frame, drawn up to date.
    const PixelImage& Frame() { return RenderFrame(); }
    // Layout attributes of the window element.
    const std::string& WindowName() const { return windowName_; }
    Size LayoutSize() const { return layoutSize_; }
    bool IsTranslucent() const { return translucent_; }
    // Device pixels per logical pixel: the frame is LayoutSize() times this.
    double Scale() const { return scale_; }
    bool IsAppMainWindow() const { return appMain_; }

  protected:
    // First look at every message. Return true when handled, with the result in `result`;
    // unhandled messages go to DefWindowProc. The default implementation calls the hooks
    // below.
    virtual bool ProcessWindowMessage(uint32_t message, WParam wParam, LParam lParam,
                                      LResult& result);
    // The toolkit's own handling: WM_CLOSE destroys the window, WM_SYSCOMMAND SC_CLOSE sends
    // WM_CLOSE and SC_MINIMIZE minimises, WM_TIMER runs the toolkit's own timers, WM_COMMAND
    // with a control id becomes OnCommand.
    virtual LResult DefWindowProc(uint32_t message, WParam wParam, LParam lParam);

    // Hooks called by the default ProcessWindowMessage. Returning false lets the message go
    // on to DefWindowProc.
    virtual LResult OnInitDialog() { return 0; }
    virtual bool OnTimer(uintptr_t /*id*/) { return false; }
    virtual bool OnClose() { return false; }
    virtual bool OnSysCommand(uint32_t /*command*/) { return false; }
    // Messages from WM_USER up.
    virtual bool OnUserMessage(uint32_t /*message*/, WParam, LParam, LResult& /*result*/) {
        return false;
    }
    // A click on a button, by the button's name (and its id from the named-id table, 0 when
    // it has none). Return true when handled.
    virtual bool OnCommand(uint32_t /*id*/, const std::string& /*name*/) { return false; }
    // An edit with "notifyChange" 1 changed its text by user input.
    virtual void OnEditChanged(const std::string& /*name*/) {}
    // A key no control used (a dialog closes on Escape).
    virtual void OnUnhandledKey(const KeyEvent&) {}
    // Called once the window is gone (after DestroyWindow or the end of a modal loop).
    virtual void OnFinalMessage() {}

    // Window events from the backend.
    const PixelImage& RenderFrame() override;
    void OnPointerMove(Point p) override;
    void OnPointerLeave() override;
    void OnPointerDown(Point p) override;
    void OnPointerUp(Point p) override;
    void OnKeyDown(const KeyEvent& key) override;
    void OnCommitText(const std::u16string& text) override;
    void OnPreeditText(const std::u16string& text, int cursor) override;
    void OnFocusChanged(bool focused) override;
    void OnCloseRequest() override;
    void OnCloseMessage() override;
    void OnScaleChanged(double scale) override;

    // Control tree events.
    void OnInvalidate(const Rect& area) override;
    IPainter* Measurer() override;
    void OnControlClicked(CControl& control) override;
    void OnTextEdited(CControl& control) override;
    void OnCaptionPressed(Point windowPoint) override;
    void OnCursorChanged(CursorKind cursor) override;
    void OnTextInputFocus(bool active, const Rect& caret) override;
    void OnCaretBlink(bool run) override;
    std::u16string ReadClipboard() override;
    void WriteClipboard(const std::u16string& text) override;

    // Look-ups: the layout's own skins first, then the application's UI definition.
    SkinPtr FindSkin(std::string_view name) const override;
    std::optional<std::u16string> FindString(std::string_view name) const override;
    std::optional<Color> FindColor(std::string_view name) const override;
    FontStyle DefaultFont() const override;

    CUiApplication* Application() const { return app_; }

  private:
    friend class SHostDialog;
    bool LoadLayout();
    // A renderer for the current scale, and the layout measured with it.
    void MakeRenderer();
    void ReleaseWindow();
    void StopAllTimers();
    bool PressMayClick() const;

    std::string layoutReference_;
    CUiApplication* app_ = nullptr;
    WindowHandle handle_ = nullptr;
    WindowHandle owner_ = nullptr;
    std::unique_ptr<CHostRoot> root_;
    std::unique_ptr<IFrameRenderer> renderer_;
    std::unique_ptr<IWindowBackend> window_;
    std::map<std::string, SkinPtr, std::less<>> localSkins_;
    std::map<uintptr_t, uint64_t> timers_;  // id -> backend timer
    Rect dirty_;
    Size size_;
    double scale_ = 1.0;
    bool enabled_ = true;
    // IgnorePressesBeforeNextFrame: waiting for the frame, then armed with the time it showed.
    enum class PressGuard { Off, AwaitingFrame, Armed };
    PressGuard pressGuard_ = PressGuard::Off;
    uint32_t frameShownAt_ = 0;
    std::optional<uint32_t> pressBeganAt_;
    bool toolWindow_ = false;
    bool translucent_ = false;
    bool appMain_ = false;
    bool destroying_ = false;
    std::string windowName_;
    std::u16string title_;
    Size layoutSize_;
    std::vector<std::string> iconPngs_;
};

// Whether the handle still names a live window. Any thread.
bool IsWindow(WindowHandle handle);
// Queues a message for the window and wakes its loop. False when the handle names no live
// window (the caller then still owns whatever wParam points to). Any thread.
bool PostMessage(WindowHandle handle, uint32_t message, WParam wParam = 0, LParam lParam = 0);
// The live window for a handle, or null. UI thread only.
SHostWnd* FromHandle(WindowHandle handle);

}  // namespace toolkit
