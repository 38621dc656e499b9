/*
 * Shows frames drawn by the host in an undecorated GTK window and turns GTK's signals into calls
 * on the host's IWindowEvents. Drawing is pulled: Invalidate only queues an area, and OnDraw later
 * asks the host for the frame and paints it. A translucent window uses an alpha visual where the
 * screen is composited; elsewhere OpaqueCopy and UpdateShape imitate it with opaque colours and a
 * cut-out mask. Key presses pass through the input method first while text input is active, and
 * its results come back through OnCommit and OnPreeditChanged.
 */
#include "toolkit/backend/gtk/gtk_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace toolkit {
namespace {

// Returns a reference the caller must release, or null when the bytes do not decode. The loader
// owns the pixbuf it hands out, so an extra reference is taken before the loader is released.
GdkPixbuf* PixbufFromPng(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// Keypad variants map to the same key as the main ones, and letters are matched in both cases
// because Shift or Caps Lock changes the keyval. Keys without a case still reach the host, as
// Key::Other.
KeyEvent MapKey(const GdkEventKey& e) {
    KeyEvent key;
    key.shift = (e.state & GDK_SHIFT_MASK) != 0;
    key.control = (e.state & GDK_CONTROL_MASK) != 0;
    switch (e.keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            key.key = Key::Left;
            break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            key.key = Key::Right;
            break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            key.key = Key::Home;
            break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            key.key = Key::End;
            break;
        case GDK_KEY_BackSpace:
            key.key = Key::Backspace;
            break;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            key.key = Key::Delete;
            break;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            key.key = Key::Enter;
            break;
        case GDK_KEY_Escape:
            key.key = Key::Escape;
            break;
        case GDK_KEY_Tab:
            key.key = Key::Tab;
            break;
        case GDK_KEY_a:
        case GDK_KEY_A:
            key.key = Key::A;
            break;
        case GDK_KEY_c:
        case GDK_KEY_C:
            key.key = Key::C;
            break;
        case GDK_KEY_v:
        case GDK_KEY_V:
            key.key = Key::V;
            break;
        case GDK_KEY_x:
        case GDK_KEY_X:
            key.key = Key::X;
            break;
        default:
            key.key = Key::Other;
            break;
    }
    return key;
}

}  // namespace

CGtkWindow::CGtkWindow(IWindowEvents& events, const WindowStyle& style)
    : events_(events), style_(style) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    std::string title = platform::Utf16ToUtf8(style.title);
    gtk_window_set_title(w, title.c_str());
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, style.resizable);
    gtk_window_set_default_size(w, style.size.width, style.size.height);
    // The size request is also the minimum size, and a window that is not resizable takes its size
    // from it rather than from the default size.
    gtk_widget_set_size_request(window_, style.size.width, style.size.height);
    gtk_widget_set_app_paintable(window_, TRUE);
    if (style.toolWindow) {
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_skip_pager_hint(w, TRUE);
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    GList* icons = nullptr;
    for (const auto& png : style.iconPngs)
        if (GdkPixbuf* pixbuf = PixbufFromPng(png)) icons = g_list_append(icons, pixbuf);
    if (icons) {
        gtk_window_set_icon_list(w, icons);
        // The window keeps its own references to the icons, so the list and the references from
        // PixbufFromPng are released here.
        g_list_free_full(icons, g_object_unref);
    }
    if (style.translucent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        // Both conditions matter: without a compositor an alpha visual would not be blended with
        // the desktop. When either fails, alphaVisual_ is not set and a translucent window falls
        // back to the mask. The visual has to be chosen before the window is realized.
        if (visual && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(window_, visual);
            alphaVisual_ = true;
        }
    }
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window_, "draw", G_CALLBACK(&CGtkWindow::OnDraw), this);
    g_signal_connect(window_, "event", G_CALLBACK(&CGtkWindow::OnEvent), this);
    g_signal_connect(window_, "realize", G_CALLBACK(&CGtkWindow::OnRealize), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&CGtkWindow::OnScaleFactor), this);

    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(&CGtkWindow::OnCommit), this);
    g_signal_connect(im_, "preedit-changed", G_CALLBACK(&CGtkWindow::OnPreeditChanged), this);
    // Realized last, since OnRealize needs both its signal connection and im_. From here on the
    // GdkWindow exists, so the scale, cursor and mask can be used before the window is first
    // shown.
    gtk_widget_realize(window_);
}

CGtkWindow::~CGtkWindow() {
    // Handlers go first, so that tearing down the input method and the widget cannot call back
    // into an object being destroyed. The input method also lets go of the GdkWindow before
    // gtk_widget_destroy frees it.
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
}

GtkWindow* CGtkWindow::Native() const {
    return GTK_WINDOW(window_);
}

void CGtkWindow::OnRealize(GtkWidget* widget, void* self) {
    auto* me = static_cast<CGtkWindow*>(self);
    gtk_im_context_set_client_window(me->im_, gtk_widget_get_window(widget));
}

double CGtkWindow::Scale() const {
    return std::max(gtk_widget_get_scale_factor(window_), 1);
}

void CGtkWindow::OnScaleFactor(GtkWidget*, void*, void* self) {
    // Moved to a monitor of another scale, or the desktop's scale changed: the host draws a
    // frame of the new density; the window keeps its size in window pixels.
    auto* me = static_cast<CGtkWindow*>(self);
    me->events_.OnScaleChanged(me->Scale());
    // UpdateShape skips runs equal to the last ones; forgetting them makes it apply a non-empty
    // mask again after the scale change.
    me->shapeRuns_.clear();
    gtk_widget_queue_draw(me->window_);
}

// Frame pixels per window pixel, measured from the frame itself rather than from Scale(), so a
// frame of another density still fills the window. A 900-pixel-wide frame in a 600-wide window
// gives 1.5. The same ratio is used vertically, so the frame must have the window's proportions.
double CGtkWindow::FrameScale(const PixelImage& frame) const {
    return style_.size.width > 0 ? static_cast<double>(frame.width) / style_.size.width : 1.0;
}

void CGtkWindow::SetOwner(IWindowBackend* owner) {
    auto* o = dynamic_cast<CGtkWindow*>(owner);
    // No destroy-with-parent: the host destroys owned windows itself, before their owner, so
    // GTK never frees a widget this object still points at.
    gtk_window_set_transient_for(Native(), o ? o->Native() : nullptr);
}

void CGtkWindow::Show(bool activate) {
    // Without a compositor the transparent band must be cut away before the first map.
    if (style_.translucent && !alphaVisual_) UpdateShape(events_.RenderFrame());
    // Set before the window is shown, because it decides whether mapping the window asks for the
    // focus.
    gtk_window_set_focus_on_map(Native(), activate);
    gtk_widget_show(window_);
    if (activate)
        gtk_window_present(Native());
    else
        gtk_window_deiconify(Native());
}

void CGtkWindow::Hide() {
    gtk_widget_hide(window_);
    // Makes IsOnScreen wait for a fresh OnDraw after the next Show, instead of counting one from
    // before the window was hidden.
    drawnSinceShown_ = false;
}

bool CGtkWindow::IsOnScreen() const {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    return drawnSinceShown_ && gdkWindow && gdk_window_is_viewable(gdkWindow);
}

void CGtkWindow::BringToFront() {
    // Presenting would also show a hidden window, so a hidden one is left alone.
    if (!gtk_widget_get_visible(window_)) return;
    gtk_window_deiconify(Native());
    // With the server's time, not "now": window managers that guard the focus weigh the
    // request by when it was made.
    const std::optional<uint32_t> now = InputClockNow();
    gtk_window_present_with_time(Native(), now.value_or(GDK_CURRENT_TIME));
}

std::optional<uint32_t> CGtkWindow::InputClockNow() {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) return gdk_x11_get_server_time(gdkWindow);
#endif
    return static_cast<uint32_t>(g_get_monotonic_time() / 1000);
}

void CGtkWindow::Minimize() {
    gtk_window_iconify(Native());
}

bool CGtkWindow::IsVisible() const {
    return gtk_widget_get_visible(window_);
}

bool CGtkWindow::IsActive() const {
    return gtk_window_is_active(Native());
}

void CGtkWindow::Move(Point topLeft) {
    gtk_window_move(Native(), topLeft.x, topLeft.y);
}

Point CGtkWindow::Position() const {
    int x = 0, y = 0;
    gtk_window_get_position(Native(), &x, &y);
    return {x, y};
}

// Both rectangles use the sizes from the window styles, not the current sizes. If no monitor is
// found, the initial area equals the window's own size at the origin and the window goes to 0,0.
// For example, a 600x400 window in a 1920x1040 work area at 0,0 lands at 660,320.
void CGtkWindow::CenterOn(IWindowBackend* reference) {
    GdkRectangle area{0, 0, style_.size.width, style_.size.height};
    if (auto* ref = dynamic_cast<CGtkWindow*>(reference)) {
        Point p = ref->Position();
        area = {p.x, p.y, ref->style_.size.width, ref->style_.size.height};
    } else {
        // The work area of the monitor the window is on (or nearest to).
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* own = gtk_widget_get_window(window_);
        GdkMonitor* monitor = own ? gdk_display_get_monitor_at_window(display, own) : nullptr;
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) gdk_monitor_get_workarea(monitor, &area);
    }
    Move({area.x + (area.width - style_.size.width) / 2,
          area.y + (area.height - style_.size.height) / 2});
}

void CGtkWindow::Invalidate(const Rect& area) {
    gtk_widget_queue_draw_area(window_, area.left, area.top, area.Width(), area.Height());
}

void CGtkWindow::SetCursor(CursorKind cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return;
    const char* name = cursor == CursorKind::Hand    ? "pointer"
                       : cursor == CursorKind::IBeam ? "text"
                                                     : "default";
    GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(window_), name);
    gdk_window_set_cursor(gdkWindow, c);
    // gdk_window_set_cursor keeps its own reference, so the one from creation is dropped.
    if (c) g_object_unref(c);
}

// Works only between a press and its release, using the root position and time HandleEvent
// recorded rather than the argument. The window manager takes over the pointer from here and the
// release may not arrive, so the press is marked as finished first; a second call for the same
// press does nothing.
void CGtkWindow::BeginMove(Point) {
    if (!pointerDown_) return;
    pointerDown_ = false;
    gtk_window_begin_move_drag(Native(), 1, static_cast<int>(pressRootX_),
                               static_cast<int>(pressRootY_), pressTime_);
}

// Focus goes to the input method only on the change to active, while the caret rectangle is sent
// on each active call so that candidate windows can follow it. Turning input off resets the input
// method first, dropping an unfinished composition.
void CGtkWindow::SetTextInput(bool active, const Rect& caret) {
    if (active) {
        if (!textInput_) gtk_im_context_focus_in(im_);
        GdkRectangle r{caret.left, caret.top, caret.Width(), caret.Height()};
        gtk_im_context_set_cursor_location(im_, &r);
    } else if (textInput_) {
        gtk_im_context_reset(im_);
        gtk_im_context_focus_out(im_);
    }
    textInput_ = active;
}

void CGtkWindow::OnCommit(GtkIMContext*, const char* text, void* self) {
    auto* me = static_cast<CGtkWindow*>(self);
    if (me->inputEnabled_ && text) me->events_.OnCommitText(platform::Utf8ToUtf16(text));
}

void CGtkWindow::OnPreeditChanged(GtkIMContext* im, void* self) {
    auto* me = static_cast<CGtkWindow*>(self);
    char* text = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    std::string utf8 = text ? text : "";
    g_free(text);
    // The input method counts the cursor in characters; the edit counts UTF-16 units.
    std::u16string preedit = platform::Utf8ToUtf16(utf8);
    // Converts the cursor by measuring the text before it. For "a😀b" with the cursor at 2
    // characters, the prefix is 5 bytes long and becomes 3 UTF-16 units, as the emoji takes two.
    const char* end = g_utf8_offset_to_pointer(utf8.c_str(), cursor);
    int units = static_cast<int>(
        platform::Utf8ToUtf16(std::string_view(utf8.c_str(), end - utf8.c_str())).size());
    if (me->inputEnabled_) me->events_.OnPreeditText(preedit, units);
}

int CGtkWindow::OnDraw(GtkWidget*, void* crPointer, void* self) {
    auto* me = static_cast<CGtkWindow*>(self);
    auto* cr = static_cast<cairo_t*>(crPointer);
    const PixelImage& frame = me->events_.RenderFrame();
    // An empty frame paints nothing and leaves drawnSinceShown_ unset, so the window does not yet
    // count as on screen.
    if (frame.width <= 0) return TRUE;
    const bool shaped = me->style_.translucent && !me->alphaVisual_;
    const uint32_t* pixels = frame.pixels.data();
    if (shaped) {
        me->OpaqueCopy(frame, cr);
        pixels = me->opaque_.data();
    }
    // The surface borrows the pixels without copying them, so the frame or opaque_ must stay valid
    // and unchanged while it is painted. The const_cast only satisfies cairo's signature; the
    // surface is used as a source.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32,
        frame.width, frame.height, frame.width * 4);
    // The frame is drawn at the window's scale: one frame pixel per device pixel, never a
    // 1x picture blown up by GTK.
    const double scale = me->FrameScale(frame);
    cairo_surface_set_device_scale(surface, scale, scale);
    // SOURCE replaces what is in the window, alpha included. The default operator would blend,
    // leaving old content visible through transparent pixels.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    if (shaped) me->UpdateShape(frame);
    me->drawnSinceShown_ = true;
    return TRUE;
}

void CGtkWindow::OpaqueCopy(const PixelImage& frame, void* crPointer) {
    // An opaque window shows the frame's colour channels as they are, and those hold the
    // colour already multiplied by its alpha: an edge pixel the mask keeps would be darkened
    // towards black. Shown at its own colour instead, it is as close as the mask allows to
    // what a compositor would blend over any desktop.
    opaque_.resize(frame.pixels.size());
    double x0 = 0, y0 = 0, x1 = frame.width, y1 = frame.height;
    cairo_clip_extents(static_cast<cairo_t*>(crPointer), &x0, &y0, &x1, &y1);
    // The clip is in window pixels, the frame in device pixels.
    const double scale = FrameScale(frame);
    x0 *= scale, y0 *= scale, x1 *= scale, y1 *= scale;
    // Starts are rounded down and ends up, so partly covered pixels are converted too: a clip from
    // 10 to 20.5 at scale 2 gives columns 20 to 40. Pixels outside the clip keep older values in
    // opaque_, which do not show because cairo paints only inside the clip.
    const int left = std::clamp(static_cast<int>(x0), 0, frame.width);
    const int right = std::clamp(static_cast<int>(std::ceil(x1)), 0, frame.width);
    const int top = std::clamp(static_cast<int>(y0), 0, frame.height);
    const int bottom = std::clamp(static_cast<int>(std::ceil(y1)), 0, frame.height);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const size_t i = static_cast<size_t>(y) * frame.width + x;
            opaque_[i] = PixelImage::Unpremultiplied(frame.pixels[i]);
        }
    }
}

void CGtkWindow::UpdateShape(const PixelImage& frame) {
    // The mask is in window pixels (GDK scales it to the device): a window pixel is kept when
    // its device pixels are, on average, opaque enough.
    const double scale = FrameScale(frame);
    const int width = style_.size.width, height = style_.size.height;
    auto solidAt = [&](int x, int y) {
        // The block of frame pixels under one window pixel, with exclusive ends. At scale 1.5, x =
        // 0 covers column 0 and x = 1 covers columns 1 and 2, so blocks neither overlap nor leave
        // gaps. The max keeps at least one column when the scale is below 1.
        const int fx0 = static_cast<int>(x * scale),
                  fx1 = std::max(fx0 + 1, static_cast<int>((x + 1) * scale));
        const int fy0 = static_cast<int>(y * scale),
                  fy1 = std::max(fy0 + 1, static_cast<int>((y + 1) * scale));
        int sum = 0, n = 0;
        for (int fy = fy0; fy < std::min(fy1, frame.height); ++fy)
            for (int fx = fx0; fx < std::min(fx1, frame.width); ++fx, ++n)
                sum += PixelImage::Alpha(frame.At(fx, fy));
        // Compares the average alpha with kShapeAlpha without dividing. Four pixels with alphas
        // 255, 255, 0 and 0 sum to 510, so they are kept while kShapeAlpha is at most 127. A block
        // wholly outside the frame has n = 0 and is cut away.
        return n > 0 && sum >= kShapeAlpha * n;
    };
    // Runs of the pixels the mask keeps, row by row; most rows are one run.
    std::vector<int> runs;
    for (int y = 0; y < height; ++y) {
        int start = -1;
        // Goes one step past the last column, where solid is forced to false, so that a run
        // touching the right edge is closed as well.
        for (int x = 0; x <= width; ++x) {
            bool solid = x < width && solidAt(x, y);
            if (solid && start < 0) start = x;
            if (!solid && start >= 0) {
                // Each run is three ints: row, first column and the column after the last. Solid
                // columns 5 to 9 in row 3 give 3, 5, 10, which becomes a rectangle at 5,3 that is
                // 5 wide and 1 high.
                runs.insert(runs.end(), {y, start, x});
                start = -1;
            }
        }
    }
    // In the masked case each OnDraw ends up here, so an unchanged outline returns before a region
    // is built and applied again.
    if (runs == shapeRuns_) return;
    shapeRuns_ = std::move(runs);
    cairo_region_t* region = cairo_region_create();
    for (size_t i = 0; i + 2 < shapeRuns_.size(); i += 3) {
        cairo_rectangle_int_t r{shapeRuns_[i + 1], shapeRuns_[i],
                                shapeRuns_[i + 2] - shapeRuns_[i + 1], 1};
        cairo_region_union_rectangle(region, &r);
    }
    gtk_widget_shape_combine_region(window_, region);
    cairo_region_destroy(region);
}

int CGtkWindow::OnEvent(GtkWidget*, GdkEvent* event, void* self) {
    return static_cast<CGtkWindow*>(self)->HandleEvent(event);
}

// TRUE stops GTK's own handling of an event and FALSE lets it continue. Pointer positions are
// passed on in window pixels, with fractions cut off.
int CGtkWindow::HandleEvent(GdkEvent* event) {
    switch (event->type) {
        case GDK_MOTION_NOTIFY:
            if (inputEnabled_)
                events_.OnPointerMove(
                    {static_cast<int>(event->motion.x), static_cast<int>(event->motion.y)});
            return TRUE;
        case GDK_LEAVE_NOTIFY:
            // Grabs and ungrabs also produce leave events, with other modes, although the pointer
            // has not moved away.
            if (event->crossing.mode == GDK_CROSSING_NORMAL) events_.OnPointerLeave();
            return TRUE;
        case GDK_BUTTON_PRESS:
            if (!inputEnabled_ || event->button.button != 1) return TRUE;
            // The press is recorded before the host hears of it, so its OnPointerDown handler can
            // call BeginMove at once.
            pointerDown_ = true;
            pressRootX_ = event->button.x_root;
            pressRootY_ = event->button.y_root;
            pressTime_ = event->button.time;
            events_.OnPointerDown(
                {static_cast<int>(event->button.x), static_cast<int>(event->button.y)});
            return TRUE;
        case GDK_BUTTON_RELEASE:
            if (event->button.button != 1) return TRUE;
            // Cleared even while input is disabled; otherwise a later BeginMove would start from a
            // press that has already ended.
            pointerDown_ = false;
            if (inputEnabled_)
                events_.OnPointerUp(
                    {static_cast<int>(event->button.x), static_cast<int>(event->button.y)});
            return TRUE;
        case GDK_KEY_PRESS:
            if (!inputEnabled_) return TRUE;
            // The input method sees the key first. A key it consumes is not reported as a key
            // press; text it produces arrives through OnCommit instead.
            if (textInput_ && gtk_im_context_filter_keypress(im_, &event->key)) return TRUE;
            events_.OnKeyDown(MapKey(event->key));
            return TRUE;
        case GDK_KEY_RELEASE:
            // Releases are offered to the input method too, since some act on them, but the host
            // is not told about them.
            if (textInput_ && gtk_im_context_filter_keypress(im_, &event->key)) return TRUE;
            return TRUE;
        case GDK_FOCUS_CHANGE:
            // While text input is active, the input method's focus follows the window's, so it is
            // not left focused when the user switches to another window.
            if (textInput_) {
                if (event->focus_change.in)
                    gtk_im_context_focus_in(im_);
                else
                    gtk_im_context_focus_out(im_);
            }
            events_.OnFocusChanged(event->focus_change.in != 0);
            // GTK must see this event as well, because it keeps the active state that IsActive
            // reads.
            return FALSE;
        case GDK_DELETE:
            events_.OnCloseRequest();
            // Returning TRUE keeps GTK from destroying the widget, so closing is left to the host
            // and window_ stays valid until the destructor.
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace toolkit
