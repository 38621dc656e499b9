#pragma once
// One Win32 pop-up window showing a host's frames. A translucent window is layered and gets
// each frame through UpdateLayeredWindow with per-pixel alpha; an opaque one paints it in
// WM_PAINT. Input becomes the toolkit's events; the input method composes inline at the
// caret, with its own windows placed there.
//
// The process is per-monitor DPI aware: the window is its logical size times its monitor's
// scale in device pixels, read when it is made and again when it moves to a monitor of
// another scale (WM_DPICHANGED). Events and the host's rectangles are logical pixels.
#include <string>

#include "toolkit/host/backend.h"

struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HICON__;

namespace toolkit {

class CWin32Window : public IWindowBackend {
  public:
    CWin32Window(IWindowEvents& events, const WindowStyle& style);
    ~CWin32Window() override;
    CWin32Window(const CWin32Window&) = delete;
    CWin32Window& operator=(const CWin32Window&) = delete;

    // False when the native window could not be made.
    bool IsValid() const { return hwnd_ != nullptr; }

    void SetOwner(IWindowBackend* owner) override;
    void Show(bool activate) override;
    void Hide() override;
    void Minimize() override;
    bool IsVisible() const override;
    bool IsActive() const override;
    void Move(Point topLeft) override;
    Point Position() const override;
    void CenterOn(IWindowBackend* reference) override;
    void Invalidate(const Rect& area) override;
    void SetCursor(CursorKind cursor) override;
    void BeginMove(Point windowPoint) override;
    void SetTextInput(bool active, const Rect& caret) override;
    void SetInputEnabled(bool enabled) override;
    void BringToFront() override;
    // GetTickCount, the clock of GetMessageTime.
    std::optional<uint32_t> InputClockNow() override;
    std::optional<uint32_t> PressTime() const override { return pressTime_; }
    double Scale() const override { return scale_; }

    HWND__* Native() const { return hwnd_; }
    // Frames handed to the system since the window was made.
    int FramesShown() const { return framesShown_; }

    // The window procedure's work for this window; `hwnd` is its native window, also while
    // it is still being created.
    intptr_t HandleMessage(HWND__* hwnd, unsigned message, uintptr_t wParam, intptr_t lParam);

  private:
    // Draws what is pending and hands the frame to the system.
    void PresentFrame();
    // Takes on a scale: the window's device size, its frame's bits and the host's frame.
    void ApplyScale(double scale);
    // The device-pixel bits both ways of presenting read, for the current scale.
    void MakeFrameBits();
    Size DeviceSize() const;
    void PlaceInputMethod();
    // Moves the window back onto its monitor's work area after that has changed.
    void KeepOnWorkArea();
    void HandleComposition(intptr_t lParam);

    IWindowEvents& events_;
    WindowStyle style_;
    HWND__* hwnd_ = nullptr;
    HDC__* memoryDc_ = nullptr;
    HBITMAP__* dib_ = nullptr;
    void* dibBits_ = nullptr;
    HBITMAP__* oldBitmap_ = nullptr;
    HICON__* bigIcon_ = nullptr;
    HICON__* smallIcon_ = nullptr;
    bool presentPending_ = false;
    double scale_ = 1.0;
    Rect dirty_;  // what changed since the last frame was handed over, in device pixels
    bool trackingLeave_ = false;
    bool pointerDown_ = false;
    bool textInput_ = false;
    Rect caret_;
    char16_t highSurrogate_ = 0;
    CursorKind cursor_ = CursorKind::Arrow;
    int framesShown_ = 0;
    uint32_t pressTime_ = 0;  // GetMessageTime of the latest press
};

}  // namespace toolkit
