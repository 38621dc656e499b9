/*
 * Drives windows, timers and input from the calling thread, with no window system underneath. Run
 * and RunModal are loops around Step, which does one piece of work at a time so that the end
 * condition is tested again in between. Timers live on a virtual clock that AdvanceTime moves.
 * Windows enter themselves in the backend's list and share its active window and input counter, so
 * the backend must outlive them. Synthetic input calls straight into the window's IWindowEvents
 * and returns once the handler has.
 */
#include "toolkit/backend/headless/headless_backend.h"

#include <chrono>

#include "toolkit/base/display_scale.h"
#include "toolkit/host/window_registry.h"

namespace toolkit {

CHeadlessBackend::CHeadlessBackend(Size screen) : screen_(screen) {}

CHeadlessBackend::~CHeadlessBackend() = default;

std::unique_ptr<IWindowBackend> CHeadlessBackend::CreateWindow(IWindowEvents& events,
                                                               const WindowStyle& style) {
    return std::make_unique<CHeadlessWindow>(*this, events, style);
}

size_t CHeadlessBackend::DispatchPosted() {
    {
        // Cleared before dispatching, so a post made by a handler sets it again and the next wait
        // returns at once. The inner scope drops this lock before the registry is entered.
        std::lock_guard lock(wakeMutex_);
        woken_ = false;
    }
    return CWindowRegistry::Instance().DispatchPosted();
}

bool CHeadlessBackend::Step(int depth) {
    if (DispatchPosted() > 0) return true;
    if (idleHook_) {
        idleHook_(depth);
        return true;
    }
    if (!timers_.empty()) {
        uint64_t next = UINT64_MAX;
        for (const auto& [id, t] : timers_) next = std::min(next, t.due);
        // With now_ at 100 and timers due at 130 and 150, this advances by 30 and leaves the
        // second waiting. A timer already due gives 0, which still fires it.
        AdvanceTime(static_cast<uint32_t>(next > now_ ? next - now_ : 0));
        return true;
    }
    // Checked before taking the wake lock: posting takes the registry's lock and then this
    // one, so this side must never hold them the other way round.
    if (CWindowRegistry::Instance().HasPosted()) return true;
    std::unique_lock lock(wakeMutex_);
    // The flag keeps a Wake that came before the wait from being lost, and spurious wakeups are
    // ignored. A timeout returns false, which ends the calling loop.
    bool woke = wakeCv_.wait_for(lock, std::chrono::seconds(2), [this] { return woken_; });
    woken_ = false;
    return woke;
}

int CHeadlessBackend::Run() {
    quit_ = false;
    // A loop with nothing to wait for would never end; give up after the guard instead.
    for (int guard = 0; !quit_ && guard < 1000000; ++guard)
        if (!Step(0)) break;
    return quit_ ? exitCode_ : -1;
}

void CHeadlessBackend::Quit(int code) {
    quit_ = true;
    exitCode_ = code;
    Wake();
}

// Nested calls pass depth 1, 2 and so on to the idle hook. If done() already holds, no step is
// taken.
void CHeadlessBackend::RunModal(const std::function<bool()>& done) {
    ++modalDepth_;
    for (int guard = 0; !done() && guard < 1000000; ++guard)
        if (!Step(modalDepth_)) break;
    --modalDepth_;
}

void CHeadlessBackend::Wake() {
    std::lock_guard lock(wakeMutex_);
    woken_ = true;
    wakeCv_.notify_all();
}

// Ids start at 1, leaving 0 free to mean "none due" in AdvanceTime. An interval of 0 becomes 1,
// since a due time that never moved on would keep AdvanceTime looping forever.
uint64_t CHeadlessBackend::StartTimer(uint32_t intervalMs, TimerCallback callback) {
    uint64_t id = nextTimer_++;
    uint32_t interval = intervalMs ? intervalMs : 1;
    timers_[id] = Timer{interval, now_ + interval, std::move(callback)};
    return id;
}

void CHeadlessBackend::StopTimer(uint64_t timer) {
    timers_.erase(timer);
}

void CHeadlessBackend::AdvanceTime(uint32_t ms) {
    uint64_t target = now_ + ms;
    while (true) {
        uint64_t bestId = 0;
        uint64_t bestDue = UINT64_MAX;
        // Searched afresh each round because callbacks may add or remove timers. Equal due times
        // go to the lower id: from 0, intervals 10 and 15 advanced by 30 fire at 10, 15, 20, 30
        // (first timer) and 30 (second).
        for (const auto& [id, t] : timers_) {
            if (t.due <= target && t.due < bestDue) {
                bestDue = t.due;
                bestId = id;
            }
        }
        if (!bestId) break;
        // The clock stands at the due time during the callback, so a timer started there counts
        // from that moment.
        now_ = bestDue;
        auto it = timers_.find(bestId);
        // Rescheduled before the callback, which may erase the entry and leave the iterator
        // dangling.
        it->second.due += it->second.interval;
        // The callback may stop this timer or start others, so it runs on a copy.
        TimerCallback callback = it->second.callback;
        callback();
        DispatchPosted();
    }
    now_ = target;
}

std::optional<std::u16string> CHeadlessBackend::BrowseForFolder(IWindowBackend*,
                                                                const std::u16string& title,
                                                                const std::u16string& initial) {
    lastFolderTitle_ = title;
    lastFolderInitial_ = initial;
    auto answer = std::move(folderAnswer_);
    // Moving from an optional leaves it engaged, so the reset is what makes an answer serve one
    // call; the next gets nullopt unless another is set.
    folderAnswer_.reset();
    return answer;
}

CHeadlessWindow::CHeadlessWindow(CHeadlessBackend& backend, IWindowEvents& events,
                                 const WindowStyle& style)
    : backend_(backend), events_(events), style_(style), scale_(SaneScale(backend.Scale())) {
    backend_.windows_.push_back(this);
}

void CHeadlessWindow::SetScale(double scale) {
    // Stored before the event, so a handler that asks for Scale or DeviceSize gets the new value.
    scale_ = SaneScale(scale);
    events_.OnScaleChanged(scale_);
}

Size CHeadlessWindow::DeviceSize() const {
    return ToDevice(style_.size, scale_);
}

CHeadlessWindow::~CHeadlessWindow() {
    std::erase(backend_.windows_, this);
    if (backend_.active_ == this) backend_.active_ = nullptr;
}

void CHeadlessWindow::Show(bool activate) {
    visible_ = true;
    minimized_ = false;
    activated_ = activated_ || activate;
    if (activate) backend_.active_ = this;
}

void CHeadlessWindow::Hide() {
    visible_ = false;
    if (backend_.active_ == this) backend_.active_ = nullptr;
}

// A null reference, or one of another backend, centres on the screen. A 400x300 window over an
// 800x600 one at (100, 100) lands at (300, 250).
void CHeadlessWindow::CenterOn(IWindowBackend* reference) {
    Rect area{0, 0, backend_.Screen().width, backend_.Screen().height};
    if (auto* ref = dynamic_cast<CHeadlessWindow*>(reference)) {
        Point p = ref->Position();
        area = {p.x, p.y, p.x + ref->DeviceSize().width, p.y + ref->DeviceSize().height};
    }
    const Size size = DeviceSize();
    position_ = {area.left + (area.Width() - size.width) / 2,
                 area.top + (area.Height() - size.height) / 2};
}

void CHeadlessWindow::BeginMove(Point) {
    ++movesStarted_;
}

void CHeadlessWindow::SetTextInput(bool active, const Rect& caret) {
    textInput_ = active;
    caret_ = caret;
}

void CHeadlessWindow::MoveMouse(Point p) {
    if (inputEnabled_) events_.OnPointerMove(p);
}

void CHeadlessWindow::BringToFront() {
    if (!visible_) return;
    ++broughtToFront_;
    minimized_ = false;
    activated_ = true;
    backend_.active_ = this;
}

void CHeadlessWindow::Press(Point p) {
    if (!inputEnabled_) return;
    // Stamped before the events go out, so a handler reading PressTime sees this press.
    pressTime_ = ++backend_.inputClock_;
    events_.OnPointerMove(p);
    events_.OnPointerDown(p);
}

void CHeadlessWindow::Release(Point p) {
    if (inputEnabled_) events_.OnPointerUp(p);
}

void CHeadlessWindow::Click(Point p) {
    Press(p);
    // Release checks inputEnabled_ again, so a press handler that disables the window suppresses
    // the pointer-up.
    Release(p);
}

void CHeadlessWindow::LeaveWindow() {
    events_.OnPointerLeave();
}

void CHeadlessWindow::PressKey(const KeyEvent& key) {
    if (inputEnabled_) events_.OnKeyDown(key);
}

void CHeadlessWindow::TypeText(const std::u16string& text) {
    if (inputEnabled_) events_.OnCommitText(text);
}

void CHeadlessWindow::Compose(const std::u16string& preedit, int cursor) {
    if (inputEnabled_) events_.OnPreeditText(preedit, cursor);
}

void CHeadlessWindow::SetFocused(bool focused) {
    events_.OnFocusChanged(focused);
}

void CHeadlessWindow::RequestClose() {
    events_.OnCloseRequest();
}

const PixelImage& CHeadlessWindow::Snapshot() {
    // Cleared before rendering, so an area invalidated during RenderFrame stays pending.
    invalid_ = {};
    return events_.RenderFrame();
}

}  // namespace toolkit
