/*
 * Joins three parties: the backend window, which reports input and asks for frames; the control
 * tree, which reports clicks and damage; and the derived controller, which sees messages first.
 * Create loads the layout, opens the backend window, measures the tree at that window's scale and
 * only then registers the handle. Input reaches the tree while the window is enabled, a click
 * comes back as WM_COMMAND through SendMessage, and what the hooks leave unhandled falls to
 * DefWindowProc. Damage gathers in dirty_ until RenderFrame repaints it. Timer callbacks hold the
 * handle and look the window up again, so a tick for a destroyed window finds nothing.
 */
#include "toolkit/host/host_wnd.h"

#include "platform/system.h"
#include "platform/text.h"
#include "toolkit/base/display_scale.h"
#include "toolkit/base/text_util.h"
#include "toolkit/host/ui_application.h"
#include "toolkit/host/window_registry.h"
#include "toolkit/markup/layout_loader.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/render/frame_renderer.h"

namespace toolkit {
namespace {

// Toolkit-internal timer ids sit far above any id a controller would choose.
constexpr uintptr_t kCaretTimerId = 0x7FFF0001;
// One tick toggles the caret once, so a full on and off cycle takes 1060 ms.
constexpr uint32_t kCaretBlinkMs = 530;

// The pictures of the controls now shown: what the first frame draws.
void CollectShownPictures(const CControl& control, std::vector<std::string>& out) {
    // A hidden control ends the walk for its whole branch, so pictures on pages not shown are not
    // fetched ahead.
    if (!control.IsVisibleInTree()) return;
    if (control.Skin()) out.push_back(control.Skin()->Image());
    if (const auto* bar = dynamic_cast<const CProgressBar*>(&control)) {
        if (bar->TrackSkin()) out.push_back(bar->TrackSkin()->Image());
        if (bar->FillSkin()) out.push_back(bar->FillSkin()->Image());
    }
    for (const auto& child : control.Children()) CollectShownPictures(*child, out);
}

// The number is only compared with the addresses of live controls and never read through as a
// pointer, so a value that names no control of this tree just gives null.
const CControl* FindByAddress(const CControl& control, LParam address) {
    if (!address) return nullptr;
    if (reinterpret_cast<LParam>(&control) == address) return &control;
    for (const auto& child : control.Children())
        if (const CControl* found = FindByAddress(*child, address)) return found;
    return nullptr;
}

}  // namespace

SHostWnd::SHostWnd(std::string layoutReference) : layoutReference_(std::move(layoutReference)) {}

SHostWnd::~SHostWnd() {
    // The backend window goes first because it reports to this object, and its events use the tree
    // and the renderer. Unlike DestroyWindow, this path neither quits the application nor calls
    // OnFinalMessage, whose override would no longer be reachable from here.
    ReleaseWindow();
    root_.reset();
    renderer_.reset();
}

bool SHostWnd::LoadLayout() {
    auto xml = app_->FindResource(layoutReference_);
    if (!xml) {
        platform::OutputDebugText("toolkit: no layout " + layoutReference_ + "\n");
        return false;
    }
    // DestroyWindow leaves the old skins in place, so a later Create on the same object has to
    // start from an empty table.
    localSkins_.clear();
    const IUiContext* context = this;
    IRootSink* sink = this;
    root_ = std::make_unique<CHostRoot>(context, sink);
    // Measuring needs the renderer, which needs the window's scale, and neither is known yet.
    // MakeRenderer ends the suspension.
    root_->SetLayoutSuspended(true);
    LayoutWindow window;
    std::string error;
    bool ok = CLayoutLoader::Load(
        *xml, *root_, &app_->NamedIds(), [this](SkinPtr skin) { localSkins_[skin->Name()] = skin; },
        window, error);
    // When the loader itself failed, the loop leaves on its first pass and the loader's own error
    // text is kept.
    for (const auto& [name, value] : window.attributes) {
        if (!ok) break;
        if (name == "name") {
            windowName_ = value;
        } else if (name == "title") {
            title_ = ResolveText(platform::Utf8ToUtf16(value));
        } else if (name == "size") {
            auto v = ParseIntList(value, 2);
            if (!v || (*v)[0] <= 0 || (*v)[1] <= 0)
                ok = false;
            else
                layoutSize_ = {(*v)[0], (*v)[1]};
        } else if (name == "bigIcon" || name == "smallIcon") {
            // "GROUP:size": one image of the icon group.
            size_t colon = value.rfind(':');
            // "MAIN:32" gives the group "MAIN" and the size 32, looked up as "ICON:MAIN". The last
            // colon counts, so a group name may hold colons itself. A missing or unreadable size
            // fails the load, while a size the group does not have merely adds no icon.
            auto px = colon == std::string::npos ? std::nullopt : ParseInt(value.substr(colon + 1));
            if (!px) {
                ok = false;
                break;
            }
            for (const auto* r : app_->FindResourceVariants("ICON:" + value.substr(0, colon)))
                if (r->variant == *px)
                    iconPngs_.emplace_back(reinterpret_cast<const char*>(r->data), r->size);
        } else if (name == "translucent") {
            translucent_ = value == "1";
        } else if (name == "wndType") {
            if (value != "appMain" && value != "normal") ok = false;
            appMain_ = value == "appMain";
        } else if (name == "appWnd") {
            // This attribute can only turn the flag on: a value other than "1" sets it, and "1"
            // leaves an earlier toolWindow="1" standing.
            toolWindow_ = toolWindow_ || value != "1";
        } else if (name == "toolWindow") {
            toolWindow_ = value == "1";
        } else if (name == "resizable" || name == "margin") {
            // Fixed-size windows only: the frame margin would be the resize border.
        } else {
            // An unknown attribute fails the whole load, so a misspelt one shows up in the debug
            // output instead of being passed over.
            ok = false;
        }
        if (!ok) error = "window attribute " + name + "=\"" + value + "\"";
    }
    // The layout must give a size even when the caller of Create passes its own.
    if (ok && layoutSize_.width <= 0) {
        ok = false;
        error = "window without a size";
    }
    if (!ok) {
        platform::OutputDebugText("toolkit: layout " + layoutReference_ + ": " + error + "\n");
        root_.reset();
        return false;
    }
    return true;
}

WindowHandle SHostWnd::Create(WindowHandle owner, int x, int y, int width, int height) {
    // A second call while the window lives returns the same handle and ignores its arguments.
    if (handle_) return handle_;
    app_ = CUiApplication::Instance();
    if (!app_ || !LoadLayout()) return nullptr;
    Size size = layoutSize_;
    // Both sides must be positive to count. Create(owner, 10, 20, 400, 0) takes the layout's size,
    // and the same test further down then centres the window and ignores 10, 20.
    if (width > 0 && height > 0) size = {width, height};
    size_ = size;

    WindowStyle style;
    style.size = size;
    style.title = title_;
    style.toolWindow = toolWindow_;
    style.translucent = translucent_;
    style.iconPngs = iconPngs_;
    window_ = app_->Backend().CreateWindow(*this, style);
    if (!window_) return nullptr;
    // The window knows its monitor's scale once it exists; the layout is measured with text
    // shaped at that scale.
    scale_ = SaneScale(window_->Scale());
    MakeRenderer();
    // A null or dead owner handle leaves the window unowned. The handle is also kept in owner_, by
    // which the owner's ReleaseWindow finds the windows it must destroy first.
    if (SHostWnd* ownerWindow = FromHandle(owner)) {
        window_->SetOwner(ownerWindow->Backend());
        owner_ = owner;
    }
    // Until the handle exists SendMessage answers 0 and SetTimer fails, so no message reaches the
    // controller while the tree is being measured. WM_INITDIALOG is not sent from here either.
    handle_ = CWindowRegistry::Instance().Add(this);
    if (width > 0 && height > 0)
        window_->Move({x, y});
    else
        window_->CenterOn(nullptr);
    return handle_;
}

void SHostWnd::MakeRenderer() {
    renderer_ = CreateFrameRenderer(
        size_,
        [app = app_](std::string_view ref) -> std::optional<PixelImage> {
            auto bytes = app->FindResource(ref);
            if (!bytes || !app->ImageDecoder()) return std::nullopt;
            return app->ImageDecoder()->Decode(*bytes);
        },
        scale_);
    // Read while the layout is measured and the controller sets up.
    std::vector<std::string> pictures;
    CollectShownPictures(*root_, pictures);
    renderer_->Prefetch(pictures);
    // Text is measured through Measurer(), which hands out renderer_, so the layout may resume
    // only after that is set. On a change of scale nothing is suspended and LayoutAll alone
    // measures again.
    root_->SetLayoutSuspended(false);
    root_->LayoutAll(size_);
    // A new renderer has drawn nothing yet, so the first frame must cover the whole window.
    dirty_ = {0, 0, size_.width, size_.height};
}

void SHostWnd::OnScaleChanged(double scale) {
    scale = SaneScale(scale);
    // A report that comes before Create has made the tree and renderer can be dropped, because
    // Create reads the scale from the window itself.
    if (!root_ || !renderer_ || scale == scale_) return;
    scale_ = scale;
    MakeRenderer();
    // MakeRenderer only marks dirty_; the backend has to be told separately that a new frame is
    // due.
    if (window_) window_->Invalidate(dirty_);
}

LResult SHostWnd::SendMessage(uint32_t message, WParam wParam, LParam lParam) {
    // A window not yet created or already released answers 0, and neither the controller nor
    // DefWindowProc sees the message.
    if (!handle_) return 0;
    LResult result = 0;
    if (!ProcessWindowMessage(message, wParam, lParam, result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

bool SHostWnd::PostMessage(uint32_t message, WParam wParam, LParam lParam) {
    return CWindowRegistry::Instance().Post(handle_, message, wParam, lParam);
}

bool SHostWnd::ProcessWindowMessage(uint32_t message, WParam wParam, LParam lParam,
                                    LResult& result) {
    switch (message) {
        case WM_INITDIALOG:
            result = OnInitDialog();
            return true;
        case WM_TIMER:
            // Caret ticks pass through OnTimer too, under kCaretTimerId. An override must return
            // false for ids it does not know, or DefWindowProc never toggles the caret.
            return OnTimer(wParam);
        case WM_CLOSE:
            return OnClose();
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<uint32_t>(wParam));
        case WM_BRINGTOFRONT:
            // The toolkit's own, ahead of the controller's range of private messages.
            BringToFront();
            result = 0;
            return true;
        case WM_COMMAND: {
            uint32_t id = CommandId(wParam);
            // lParam names the clicked control only when it is one of this tree's: a command
            // sent or posted by anyone else may carry any value there.
            const CControl* source = root_ ? FindByAddress(*root_, lParam) : nullptr;
            // A command that carries only an id still gets the name of the control with that id.
            // If there is none, OnCommand receives an empty name.
            if (!source && root_) source = root_->FindChildById(id);
            return OnCommand(id, source ? source->Name() : std::string());
        }
        default:
            if (message >= WM_USER) return OnUserMessage(message, wParam, lParam, result);
            return false;
    }
}

LResult SHostWnd::DefWindowProc(uint32_t message, WParam wParam, LParam) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_SYSCOMMAND:
            // Closing goes on as a WM_CLOSE message and not straight to DestroyWindow, so OnClose
            // can still refuse it and a derived DefWindowProc can give it another meaning, as the
            // dialog does.
            if (wParam == SC_CLOSE)
                SendMessage(WM_CLOSE);
            else if (wParam == SC_MINIMIZE)
                ShowWindow(SW_MINIMIZE);
            else if (wParam == SC_RESTORE)
                ShowWindow(SW_SHOWNORMAL);
            return 0;
        case WM_TIMER:
            if (wParam == kCaretTimerId && root_) root_->ToggleCaret();
            return 0;
        default:
            return 0;
    }
}

bool SHostWnd::SetTimer(uintptr_t id, uint32_t intervalMs) {
    if (!handle_ || !app_) return false;
    // The running timer is stopped first, since overwriting its map entry would leave it ticking
    // with no way to stop it. After SetTimer(7, 100) and SetTimer(7, 250) only the 250 ms timer
    // runs. If the new one cannot be started, the id has no timer at all.
    KillTimer(id);
    WindowHandle handle = handle_;
    uint64_t timer = app_->Backend().StartTimer(intervalMs, [handle, id] {
        if (SHostWnd* w = FromHandle(handle)) w->SendMessage(WM_TIMER, id, 0);
    });
    if (!timer) return false;
    timers_[id] = timer;
    return true;
}

bool SHostWnd::KillTimer(uintptr_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    if (app_) app_->Backend().StopTimer(it->second);
    timers_.erase(it);
    return true;
}

void SHostWnd::StopAllTimers() {
    if (app_)
        for (const auto& [id, timer] : timers_) app_->Backend().StopTimer(timer);
    // The map is emptied after the walk; calling KillTimer for each entry would erase from it
    // under the loop.
    timers_.clear();
}

void SHostWnd::ShowWindow(int command) {
    if (!window_) return;
    switch (command) {
        case SW_HIDE:
            window_->Hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            window_->Minimize();
            break;
        case SW_SHOWNOACTIVATE:
            window_->Show(false);
            break;
        // SW_SHOWNORMAL and SW_SHOW end here, and so does any command not listed above.
        default:
            window_->Show(true);
            break;
    }
}

bool SHostWnd::IsWindowVisible() const {
    return window_ && window_->IsVisible();
}

bool SHostWnd::IsWindowActive() const {
    return window_ && window_->IsActive();
}

void SHostWnd::CenterWindow(WindowHandle reference) {
    if (!window_) return;
    SHostWnd* ref = FromHandle(reference);
    // With a null or dead reference this centres in the same way as Create.
    window_->CenterOn(ref ? ref->Backend() : nullptr);
}

// Shared by the destructor and DestroyWindow; a null handle_ marks the work as done. Each handle
// in the list is looked up again, because destroying one owned window also destroys the windows it
// owns, which may come later in the list.
void SHostWnd::ReleaseWindow() {
    if (!handle_) return;
    // Owned windows go first, as they do on Windows: a modal box whose owner is destroyed
    // under it ends its loop instead of waiting over a window that no longer exists.
    for (WindowHandle h : CWindowRegistry::Instance().Handles())
        if (SHostWnd* w = FromHandle(h); w && w != this && w->owner_ == handle_) w->DestroyWindow();
    StopAllTimers();
    // The handle is withdrawn before the backend window is destroyed, so an event raised while
    // that window closes gets no further than the test in SendMessage.
    CWindowRegistry::Instance().Remove(handle_);
    handle_ = nullptr;
    owner_ = nullptr;
    window_.reset();
}

void SHostWnd::DestroyWindow() {
    // handle_ stays set while the owned windows are being destroyed, and their final hooks may
    // call back into this window. destroying_ stops such a second pass.
    if (!handle_ || destroying_) return;
    destroying_ = true;
    ReleaseWindow();
    if (appMain_ && app_) app_->Quit(0);
    destroying_ = false;
    // By now Handle() is null and the backend window is gone, but the control tree still exists
    // and can be read.
    OnFinalMessage();
}

void SHostWnd::EnableWindow(bool enable) {
    if (enabled_ == enable) return;
    enabled_ = enable;
    // A disabled window forwards no pointer moves, so a control under the pointer would keep its
    // hover look until the window is enabled again.
    if (!enable && root_) root_->OnPointerLeave();
    if (window_) window_->SetInputEnabled(enable);
}

void SHostWnd::BringToFront() {
    if (window_) window_->BringToFront();
}

void SHostWnd::IgnorePressesBeforeNextFrame() {
    // RenderFrame moves the guard on from here. Calling this again while it is armed starts a new
    // wait for the next frame.
    pressGuard_ = PressGuard::AwaitingFrame;
}

bool SHostWnd::PressMayClick() const {
    switch (pressGuard_) {
        case PressGuard::Off:
            return true;
        case PressGuard::AwaitingFrame:
            // The guard is tested when the click arrives, so a press that is also released before
            // the frame shows is refused whatever its time.
            return false;
        // With the frame shown at 0xFFFFFFF0 and the press at 0x00000010 the difference is 0x20,
        // or 32, so the press is the later one and counts despite its smaller number. A press on
        // the same tick gives 0 and is refused. A press without a known time is let through.
        case PressGuard::Armed:
            // The clock wraps: the signed difference orders two times less than 24 days apart.
            return !pressBeganAt_ || static_cast<int32_t>(*pressBeganAt_ - frameShownAt_) > 0;
    }
    return true;
}

CControl* SHostWnd::FindChildByName(std::string_view name, std::string_view kind) const {
    return root_ ? root_->FindChildByName(name, kind) : nullptr;
}

std::optional<std::u16string> SHostWnd::BrowseForFolder(const std::u16string& title,
                                                        const std::u16string& initial) {
    if (!app_) return std::nullopt;
    std::optional<std::u16string> chosen =
        app_->Backend().BrowseForFolder(window_.get(), title, initial);
    // The chooser had the pointer while it was open, and this window hears nothing of where
    // it went: closed with the pointer outside, the button that opened it would keep its
    // hover look. The next move over the window finds the control under the pointer again.
    if (root_) root_->OnPointerLeave();
    return chosen;
}

const PixelImage& SHostWnd::RenderFrame() {
    // The function returns a reference, so the answer for a window without content must outlive
    // the call.
    static const PixelImage kEmpty;
    if (!renderer_ || !root_) return kEmpty;
    if (!dirty_.IsEmpty()) {
        Rect area = dirty_;
        // Without the cache every change redraws the whole window.
        if (!root_->CachesDrawing()) area = root_->GetRect();
        // Cleared before painting, so damage reported by a control while it paints is kept for the
        // next frame instead of being wiped afterwards.
        dirty_ = {};
        renderer_->BeginArea(area);
        root_->PaintArea(*renderer_, area);
        renderer_->EndArea();
    }
    // The frame is handed to the screen now; presses from before this moment were aimed at an
    // older one.
    if (pressGuard_ == PressGuard::AwaitingFrame) {
        // This runs even when nothing was dirty, as the frame is handed over all the same. Without
        // an input clock presses cannot be put in order, so the guard is dropped rather than left
        // refusing clicks.
        const std::optional<uint32_t> now = window_ ? window_->InputClockNow() : std::nullopt;
        pressGuard_ = now ? PressGuard::Armed : PressGuard::Off;
        if (now) frameShownAt_ = *now;
    }
    return renderer_->Frame();
}

void SHostWnd::OnPointerMove(Point p) {
    if (enabled_ && root_) root_->OnPointerMove(p);
}
void SHostWnd::OnPointerLeave() {
    // Not tied to enabled_, unlike the other pointer events: a disabled window must still be able
    // to lose its hover look.
    if (root_) root_->OnPointerLeave();
}
void SHostWnd::OnPointerDown(Point p) {
    // The click reported by the tree carries no time, so the start of the press is kept here for
    // PressMayClick.
    pressBeganAt_ = window_ ? window_->PressTime() : std::nullopt;
    if (enabled_ && root_) root_->OnPointerDown(p);
}
void SHostWnd::OnPointerUp(Point p) {
    if (enabled_ && root_) root_->OnPointerUp(p);
}
void SHostWnd::OnKeyDown(const KeyEvent& key) {
    if (!enabled_ || !root_) return;
    if (!root_->OnKeyDown(key)) OnUnhandledKey(key);
}
void SHostWnd::OnCommitText(const std::u16string& text) {
    if (enabled_ && root_) root_->OnCommitText(text);
}
void SHostWnd::OnPreeditText(const std::u16string& text, int cursor) {
    if (enabled_ && root_) root_->OnPreeditText(text, cursor);
}
void SHostWnd::OnFocusChanged(bool focused) {
    // Passed on to a disabled window as well, since the focus can leave it while a modal box is
    // open.
    if (root_) root_->OnWindowFocus(focused);
}
void SHostWnd::OnCloseRequest() {
    // A disabled window (a modal box is open over it) ignores the close button, as on Windows.
    if (enabled_) SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void SHostWnd::OnCloseMessage() {
    // A message, not a button: Windows delivers it to a disabled window as well.
    SendMessage(WM_CLOSE);
}

void SHostWnd::OnInvalidate(const Rect& area) {
    if (!root_) return;
    Rect clipped = area.Intersect(root_->GetRect());
    if (clipped.IsEmpty()) return;
    // The damage is kept as one rectangle, so small changes in two opposite corners make the next
    // frame redraw everything between them.
    dirty_ = dirty_.Union(clipped);
    if (window_) window_->Invalidate(clipped);
}

IPainter* SHostWnd::Measurer() {
    return renderer_.get();
}

void SHostWnd::OnControlClicked(CControl& control) {
    if (!PressMayClick()) return;
    // The address goes along so that a control without an id of its own is still named correctly:
    // ProcessWindowMessage searches by address before it tries the id. The handler runs inside
    // this call, and the control is not used after it.
    SendMessage(WM_COMMAND, MakeCommandWParam(control.Id()), reinterpret_cast<LParam>(&control));
}

void SHostWnd::OnTextEdited(CControl& control) {
    // This calls the hook directly, so an override of ProcessWindowMessage does not see text
    // edits.
    OnEditChanged(control.Name());
}

void SHostWnd::OnCaptionPressed(Point windowPoint) {
    if (window_) window_->BeginMove(windowPoint);
}

void SHostWnd::OnCursorChanged(CursorKind cursor) {
    if (window_) window_->SetCursor(cursor);
}

void SHostWnd::OnTextInputFocus(bool active, const Rect& caret) {
    if (window_) window_->SetTextInput(active, caret);
}

// Asking for a run while the timer is going restarts it through SetTimer, so the next toggle comes
// a full 530 ms later.
void SHostWnd::OnCaretBlink(bool run) {
    if (run)
        SetTimer(kCaretTimerId, kCaretBlinkMs);
    else
        KillTimer(kCaretTimerId);
}

std::u16string SHostWnd::ReadClipboard() {
    return app_ ? app_->Backend().ReadClipboard() : std::u16string();
}

void SHostWnd::WriteClipboard(const std::u16string& text) {
    if (app_) app_->Backend().WriteClipboard(text);
}

SkinPtr SHostWnd::FindSkin(std::string_view name) const {
    // A skin from the layout hides one of the same name in the application's definition.
    auto it = localSkins_.find(name);
    if (it != localSkins_.end()) return it->second;
    return app_ ? app_->Definition().FindSkin(name) : nullptr;
}

std::optional<std::u16string> SHostWnd::FindString(std::string_view name) const {
    // app_ is set by Create; before that the application's tables cannot be reached and the
    // look-up finds nothing.
    return app_ ? app_->Definition().FindString(name) : std::nullopt;
}

std::optional<Color> SHostWnd::FindColor(std::string_view name) const {
    return app_ ? app_->Definition().FindColor(name) : std::nullopt;
}

FontStyle SHostWnd::DefaultFont() const {
    return app_ ? app_->Definition().DefaultFont() : FontStyle{};
}

bool IsWindow(WindowHandle handle) {
    // This goes by the handle alone and does not touch the window object, which belongs to the UI
    // thread.
    return CWindowRegistry::Instance().IsAlive(handle);
}

bool PostMessage(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam) {
    return CWindowRegistry::Instance().Post(handle, message, wParam, lParam);
}

SHostWnd* FromHandle(WindowHandle handle) {
    // The pointer lasts only as long as the window does. Code that runs other handlers in between
    // should keep the handle and look it up again.
    return CWindowRegistry::Instance().Find(handle);
}

}  // namespace toolkit
