#pragma once
// The seam between a host window and the windowing system. SHostWnd draws and handles input
// the same way whatever is behind it; a backend supplies native windows (GTK) or image
// surfaces (headless), the event loop, timers and the folder browser.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/base/geometry.h"
#include "toolkit/base/input.h"
#include "toolkit/base/pixel_image.h"

namespace toolkit {

// What a backend window reports to its host. Coordinates are logical window pixels; the frame
// is in device pixels, logical size times the window's scale.
class IWindowEvents {
  public:
    virtual ~IWindowEvents() = default;
    // The current frame, with every pending change drawn into it.
    virtual const PixelImage& RenderFrame() = 0;
    // The window's display scale changed (it moved to another monitor, or the desktop's
    // setting changed); the next frame is drawn at the new one.
    virtual void OnScaleChanged(double /*scale*/) {}
    virtual void OnPointerMove(Point p) = 0;
    virtual void OnPointerLeave() = 0;
    virtual void OnPointerDown(Point p) = 0;
    virtual void OnPointerUp(Point p) = 0;
    virtual void OnKeyDown(const KeyEvent& key) = 0;
    virtual void OnCommitText(const std::u16string& text) = 0;
    virtual void OnPreeditText(const std::u16string& text, int cursor) = 0;
    virtual void OnFocusChanged(bool focused) = 0;
    // The window manager asks the window to close.
    virtual void OnCloseRequest() = 0;
    // Another program sends the window a plain close message (Windows' WM_CLOSE), which is
    // handled without the questions a close button may ask.
    virtual void OnCloseMessage() { OnCloseRequest(); }
};

struct WindowStyle {
    Size size;  // logical pixels
    std::u16string title;
    bool toolWindow = false;   // no taskbar button
    bool translucent = false;  // per-pixel alpha
    bool resizable = false;
    // PNG images of the window icon, any sizes.
    std::vector<std::string> iconPngs;
};

class IWindowBackend {
  public:
    virtual ~IWindowBackend() = default;
    // Makes the window owned by another (stays above it, centred on it by CenterOn).
    virtual void SetOwner(IWindowBackend* owner) = 0;
    virtual void Show(bool activate) = 0;
    virtual void Hide() = 0;
    virtual void Minimize() = 0;
    virtual bool IsVisible() const = 0;
    // Whether this window is the one the user is working in (it has the keyboard focus).
    virtual bool IsActive() const { return false; }
    virtual void Move(Point topLeft) = 0;
    virtual Point Position() const = 0;
    // Centres on the owner's window, or on the work area of the screen when null.
    virtual void CenterOn(IWindowBackend* reference) = 0;
    // The frame changed inside `area`; it is fetched with RenderFrame when shown.
    virtual void Invalidate(const Rect& area) = 0;
    virtual void SetCursor(CursorKind cursor) = 0;
    // Starts moving the window with the pointer that pressed at `windowPoint`.
    virtual void BeginMove(Point windowPoint) = 0;
    // Input method: on while an edit has the focus, with the caret in window pixels.
    virtual void SetTextInput(bool active, const Rect& caret) = 0;
    // Disabled windows ignore pointer and keyboard input.
    virtual void SetInputEnabled(bool enabled) = 0;
    // Restores a minimised window, raises it above the others and gives it the focus, as far
    // as the window manager allows a program that was not clicked. A hidden window stays so.
    virtual void BringToFront() {}
    // The clock the system stamps input with, in milliseconds (wrapping at 32 bits): now, and
    // when the press being handled began. Nothing when the system does not say.
    virtual std::optional<uint32_t> InputClockNow() { return std::nullopt; }
    virtual std::optional<uint32_t> PressTime() const { return std::nullopt; }
    // Device pixels per logical pixel on the window's monitor, as the system has it now.
    virtual double Scale() const { return 1.0; }
};

using TimerCallback = std::function<void()>;

class IBackend {
  public:
    virtual ~IBackend() = default;
    virtual std::unique_ptr<IWindowBackend> CreateWindow(IWindowEvents& events,
                                                         const WindowStyle& style) = 0;
    // Runs the loop until Quit; returns the code given to Quit.
    virtual int Run() = 0;
    virtual void Quit(int code) = 0;
    // Runs a nested loop until `done` holds, handling timers and posted messages meanwhile.
    virtual void RunModal(const std::function<bool()>& done) = 0;
    // Wakes a loop that waits, so that it checks `done` and the posted messages. Any thread.
    virtual void Wake() = 0;
    // Repeating timer on the UI thread; 0 when it could not be started.
    virtual uint64_t StartTimer(uint32_t intervalMs, TimerCallback callback) = 0;
    virtual void StopTimer(uint64_t timer) = 0;
    // Modal folder chooser; nothing when cancelled. Paths are UTF-16. It opens on `initial`,
    // or on the nearest folder above it that exists (empty: the chooser's own start).
    virtual std::optional<std::u16string> BrowseForFolder(IWindowBackend* owner,
                                                          const std::u16string& title,
                                                          const std::u16string& initial) = 0;
    virtual std::u16string ReadClipboard() = 0;
    virtual void WriteClipboard(const std::u16string& text) = 0;
};

}  // namespace toolkit
