#pragma once
// One undecorated GTK top-level window showing a host's frames. With a compositor it uses an
// RGBA visual so the frame's alpha shows through; without one, a shape mask cuts away the
// transparent parts instead.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/backend.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkIMContext GtkIMContext;
typedef union _GdkEvent GdkEvent;

namespace toolkit {

class CGtkWindow : public IWindowBackend {
  public:
    CGtkWindow(IWindowEvents& events, const WindowStyle& style);
    ~CGtkWindow() override;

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
    void SetInputEnabled(bool enabled) override { inputEnabled_ = enabled; }
    void BringToFront() override;
    // The X server's time (a round trip), or the monotonic clock Wayland compositors use.
    std::optional<uint32_t> InputClockNow() override;
    std::optional<uint32_t> PressTime() const override { return pressTime_; }
    // GTK's scale factor of the window's monitor (GDK_SCALE, or the desktop's setting).
    double Scale() const override;

    // Without a compositor a translucent window is cut by a 1-bit mask: it keeps the pixels
    // at least this opaque and shows them at their own colour. Cut at half, the edge pixels
    // between would show half their colour and half black; the desktop shows there instead.
    static constexpr uint8_t kShapeAlpha = 192;

    GtkWindow* Native() const;
    bool UsesAlphaVisual() const { return alphaVisual_; }
    // Mapped by the server and drawn at least once since it was shown: what a screenshot or
    // a click from another program would now meet.
    bool IsOnScreen() const;

  private:
    static int OnDraw(GtkWidget*, void* cr, void* self);
    static int OnEvent(GtkWidget*, GdkEvent* event, void* self);
    static void OnRealize(GtkWidget*, void* self);
    static void OnScaleFactor(GtkWidget*, void* spec, void* self);
    static void OnCommit(GtkIMContext*, const char* text, void* self);
    static void OnPreeditChanged(GtkIMContext*, void* self);
    int HandleEvent(GdkEvent* event);
    // The frame's device pixels per window pixel.
    double FrameScale(const PixelImage& frame) const;
    void UpdateShape(const PixelImage& frame);
    // The frame's pixels in the area being drawn, each at its own colour, into opaque_.
    void OpaqueCopy(const PixelImage& frame, void* cr);

    IWindowEvents& events_;
    WindowStyle style_;
    GtkWidget* window_ = nullptr;
    GtkIMContext* im_ = nullptr;
    bool alphaVisual_ = false;
    bool inputEnabled_ = true;
    bool textInput_ = false;
    bool pointerDown_ = false;
    bool drawnSinceShown_ = false;
    // The press that may start a window move.
    double pressRootX_ = 0;
    double pressRootY_ = 0;
    uint32_t pressTime_ = 0;
    CursorKind cursor_ = CursorKind::Arrow;
    std::vector<int> shapeRuns_;    // last mask as row runs (y, x0, x1 triples)
    std::vector<uint32_t> opaque_;  // what an opaque window shows of the frame
};

}  // namespace toolkit
