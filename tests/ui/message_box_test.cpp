// The message box on the headless host: button modes, end codes, the owner's state, and what
// keeps running under the box.
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/model/control.h"

namespace {

using kelvane_test::CentreOf;
using kelvane_test::HeadlessOf;
using toolkit::Rect;

// Runs the steps one per idle turn of the box's loop.
void Script(toolkit::CHeadlessBackend& backend, std::vector<std::function<void()>> steps) {
    // The hook runs after Script has returned, so the steps live on the heap and are kept alive by
    // the hook's own captures.
    auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    // The position is shared rather than captured by value, so it carries on from one hook call to
    // the next even if the hook object is copied.
    auto next = std::make_shared<size_t>(0);
    backend.SetIdleHook([shared, next, &backend](int depth) {
        // At depth 0, or once the steps are used up, the hook removes itself, so it can't go on
        // into a later loop. The index moves on before a step is called, so a step that turns the
        // loop again gets the next step and doesn't repeat itself.
        if (depth == 0 || *next >= shared->size()) {
            backend.SetIdleHook(nullptr);
            return;
        }
        (*shared)[(*next)++]();
    });
}

// Owner window that only records what reaches it. The tests compare these records to tell which
// input and messages got through while a box was open.
class Owner : public toolkit::SHostWnd {
  public:
    Owner() : SHostWnd("LAYOUT:XML_MAINWND") {}
    int ticks = 0;
    int statusMessages = 0;
    std::vector<std::string> clicks;

  protected:
    // Only timer 80 is counted, so ticks from another timer can't disturb the numbers a test
    // compares.
    bool OnTimer(uintptr_t id) override {
        if (id == 80) ++ticks;
        return false;
    }
    // Only WM_USER + 1001 is counted and answered, with result 0. For any other message, result is
    // left untouched and false is returned.
    bool OnUserMessage(uint32_t message, toolkit::WParam, toolkit::LParam,
                       toolkit::LResult& result) override {
        if (message != toolkit::WM_USER + 1001) return false;
        ++statusMessages;
        result = 0;
        return true;
    }
    // Each command is stored by name, in order of arrival, so a test can check both that a click
    // was dropped and that a later one came through once.
    bool OnCommand(uint32_t, const std::string& name) override {
        clicks.push_back(name);
        return true;
    }
};

class MessageBoxTest : public ::testing::Test {
  protected:
    // Member order matters: ui is constructed before owner and destroyed after it, so the headless
    // host is there for the owner's whole life.
    kelvane_test::HeadlessUi ui;
    Owner owner;
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against an owner
        // that was never created.
        ASSERT_TRUE(owner.Create());
        owner.ShowWindow(toolkit::SW_SHOWNORMAL);
    }
};

// A box that lets a test look at it while it is open.
class InspectedBox : public CMessageBox {
  public:
    using CMessageBox::CMessageBox;
    using SHostWnd::FindChildByName;
};

TEST_F(MessageBoxTest, ButtonsAreArrangedByMode) {
    struct Case {
        int mode;
        bool okShown;
        Rect okRect;
        const char* okSkin;
        bool cancelShown;
    };
    // Mode 0 shows two buttons and mode 1 only btn_ok. Modes 2 and -1 show neither, yet btn_ok
    // keeps its mode 0 place and skin. Both layouts are centred on x 204: in mode 0 the pair spans
    // 68 to 340, and in mode 1 the one button spans 142 to 266.
    const std::vector<Case> cases = {
        {0, true, {68, 144, 192, 180}, "skin_btn_bkg2", true},
        {1, true, {142, 144, 266, 180}, "skin_btn_bkg1", false},
        {2, false, {68, 144, 192, 180}, "skin_btn_bkg2", false},
        {-1, false, {68, 144, 192, 180}, "skin_btn_bkg2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        InspectedBox box(u"确定停止安装吗？", MessageBoxButtons(c.mode));
        // The step captures locals by reference. That holds because it runs inside DoModal below,
        // while box and c are still in scope.
        Script(ui.Backend(), {[&] {
                   toolkit::CControl* ok = box.FindChildByName("btn_ok");
                   toolkit::CControl* cancel = box.FindChildByName("btn_cancel");
                   ASSERT_TRUE(ok && cancel);
                   EXPECT_EQ(ok->IsVisible(), c.okShown);
                   EXPECT_EQ(cancel->IsVisible(), c.cancelShown);
                   EXPECT_EQ(ok->GetRect(), c.okRect);
                   EXPECT_EQ(ok->Skin()->Name(), c.okSkin);
                   EXPECT_EQ(ok->GetText(), u"确定");
                   EXPECT_EQ(cancel->GetText(), u"取消");
                   // The place and skin of btn_cancel are checked only in the mode that shows it;
                   // its text is checked in every mode.
                   if (c.cancelShown) {
                       EXPECT_EQ(cancel->GetRect(), (Rect{216, 144, 340, 180}));
                       EXPECT_EQ(cancel->Skin()->Name(), "skin_btn_bkg1");
                   }
                   EXPECT_EQ(box.FindChildByName("text_msg")->GetText(), u"确定停止安装吗？");
                   // btn_close is the one way out that all four modes share, so every row expects
                   // end code 2.
                   HeadlessOf(box).Click(CentreOf(*box.FindChildByName("btn_close")));
               }});
        EXPECT_EQ(box.DoModal(owner.Handle()), 2);
    }
}

TEST_F(MessageBoxTest, EndCodesByButton) {
    struct Case {
        const char* how;
        int expected;
    };
    // Each entry is either the name of a control to click or one of the phrases that the step
    // below tests for. A name that matches no phrase falls through to the click.
    const std::vector<Case> cases = {
        {"btn_ok", 1}, {"btn_cancel", 2}, {"btn_close", 2}, {"window manager close", 2},
        {"Escape", 2}, {"Enter", 1},      {"command 1", 1}, {"command 2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        MessageBoxButtons buttons(0);
        // Replaces the default label of btn_ok, which the step then reads back from the open box.
        buttons.okText = u"退出";
        InspectedBox box(u"当前安装未完成，确认退出吗？", buttons);
        Script(ui.Backend(), {[&] {
                   EXPECT_EQ(box.FindChildByName("btn_ok")->GetText(), u"退出");
                   std::string how = c.how;
                   // For the command rows the last character gives the command id: "command 2"
                   // yields '2' - '0' = 2.
                   if (how == "window manager close")
                       HeadlessOf(box).RequestClose();
                   else if (how == "Escape")
                       HeadlessOf(box).PressKey({toolkit::Key::Escape});
                   else if (how == "Enter")
                       HeadlessOf(box).PressKey({toolkit::Key::Enter});
                   else if (how.starts_with("command "))
                       box.SendMessage(toolkit::WM_COMMAND,
                                       toolkit::MakeCommandWParam(how.back() - '0'));
                   else
                       HeadlessOf(box).Click(CentreOf(*box.FindChildByName(c.how)));
                   // The box hides at once, and only the first end request counts.
                   EXPECT_FALSE(box.IsWindowVisible());
                   // Both buttons are clicked after the box has already ended. In the btn_ok row
                   // the late btn_cancel click must not turn 1 into 2, and in the btn_cancel row
                   // the late btn_ok click must not turn 2 into 1.
                   HeadlessOf(box).Click(CentreOf(*box.FindChildByName("btn_cancel")));
                   HeadlessOf(box).Click(CentreOf(*box.FindChildByName("btn_ok")));
               }});
        EXPECT_EQ(box.DoModal(owner.Handle()), c.expected);
        // The window is gone once DoModal returns, although the box object itself is still alive.
        EXPECT_FALSE(toolkit::IsWindow(box.Handle()));
    }
}

// Enter presses the first button where there is one to press: alone in mode 1, and nothing in
// a box that shows no button (it waits for its close button).
TEST_F(MessageBoxTest, EnterPressesTheFirstButtonOnlyWhenItIsShown) {
    struct Case {
        int mode;
        int expected;
    };
    // Mode 7 is the case without a shown button. Enter must leave that box open, and the click on
    // btn_close then gives 2.
    for (const Case c : {Case{1, 1}, Case{0, 1}, Case{7, 2}}) {
        SCOPED_TRACE(c.mode);
        InspectedBox box(u"安装路径不存在\n请重新设置安装路径", MessageBoxButtons(c.mode));
        Script(ui.Backend(), {[&] {
                   HeadlessOf(box).PressKey({toolkit::Key::Enter});
                   // The expected code doubles as a flag: 2 means the box outlived Enter, 1 means
                   // Enter ended it.
                   EXPECT_EQ(box.IsWindowVisible(), c.expected == 2) << "Enter ended the box";
                   if (box.IsWindowVisible())
                       HeadlessOf(box).Click(CentreOf(*box.FindChildByName("btn_close")));
               }});
        EXPECT_EQ(box.DoModal(owner.Handle()), c.expected);
    }
}

TEST_F(MessageBoxTest, OwnerIsDisabledWhileOpenAndItsTimerAndPostsKeepRunning) {
    ASSERT_TRUE(owner.SetTimer(80, 200));
    // Stays -1 unless the first step runs, which the check after the box relies on.
    int ticksAtOpen = -1;
    Script(ui.Backend(),
           {[&] {
                // The ticks are counted from this moment, so any that came before the box opened
                // don't matter.
                ticksAtOpen = owner.ticks;
                EXPECT_FALSE(owner.IsWindowEnabled());
                // A click on the owner's button does nothing while the box is open.
                HeadlessOf(owner).Click(CentreOf(*owner.FindChildByName("btn_install")));
                // A worker thread's post arrives through the box's loop.
                std::thread worker([h = owner.Handle()] {
                    EXPECT_TRUE(toolkit::PostMessage(h, toolkit::WM_USER + 1001));
                });
                // Joining here guarantees the message is posted before this step ends. It is
                // counted two steps later, after the box's loop has had turns to deliver it.
                worker.join();
            },
            [&] { ui.Backend().AdvanceTime(450); },
            [&] {
                EXPECT_EQ(owner.statusMessages, 1);
                // With a 200 ms timer, advancing 450 ms passes 200 and 400 but not 600, so exactly
                // two ticks are due.
                EXPECT_EQ(owner.ticks - ticksAtOpen, 2);
                // Mode 1: the one button, centred.
                ui.Backend().NewestWindow()->Click({204, 162});
            }});
    EXPECT_EQ(
        ShowMessageBox(owner.Handle(), u"安装路径不存在\n请重新设置安装路径", MessageBoxButtons(1)),
        1);
    EXPECT_GE(ticksAtOpen, 0);
    // Checked after the box has closed, so it also shows that the click on the disabled owner was
    // dropped and not kept for later.
    EXPECT_TRUE(owner.clicks.empty());
    EXPECT_TRUE(owner.IsWindowEnabled());
    // And the owner reacts again.
    HeadlessOf(owner).Click(CentreOf(*owner.FindChildByName("btn_install")));
    // Exactly one entry: the click made after the box closed.
    EXPECT_EQ(owner.clicks, std::vector<std::string>{"btn_install"});
}

TEST_F(MessageBoxTest, OwnerDisabledBeforeStaysDisabled) {
    owner.EnableWindow(false);
    // The point (364, 40) lies above rows 144 to 180, where btn_ok and btn_cancel sit, and the box
    // is expected to end with btn_close's code, 2.
    Script(ui.Backend(), {[&] { ui.Backend().NewestWindow()->Click({364, 40}); }});
    EXPECT_EQ(ShowMessageBox(owner.Handle(), u"确定停止安装吗？", MessageBoxButtons(0)), 2);
    // Closing the box puts back the state the owner had before, instead of enabling it regardless.
    EXPECT_FALSE(owner.IsWindowEnabled());
}

TEST_F(MessageBoxTest, DestroyingTheOwnerUnderTheBoxClosesTheBox) {
    InspectedBox box(u"确定停止安装吗？", MessageBoxButtons(0));
    Script(ui.Backend(), {[&] {
               // The handle is copied first, so the check after the owner is destroyed asks about
               // the same window whatever box.Handle() gives by then.
               toolkit::WindowHandle open = box.Handle();
               ASSERT_TRUE(toolkit::IsWindow(open));
               owner.DestroyWindow();
               // The box's window has to be gone as soon as DestroyWindow on the owner returns,
               // not at some later turn of the loop. DoModal then returns 0, distinct from the 1
               // and 2 of the buttons.
               EXPECT_FALSE(toolkit::IsWindow(open));
               EXPECT_EQ(ui.Backend().NewestWindow(), nullptr);
           }});
    // Neither button was chosen.
    EXPECT_EQ(box.DoModal(owner.Handle()), 0);
}

TEST_F(MessageBoxTest, WithoutOwnerTheBoxStillWorks) {
    // (130, 162) is the centre of btn_ok in mode 0: (68 + 192) / 2 and (144 + 180) / 2.
    Script(ui.Backend(), {[&] { ui.Backend().NewestWindow()->Click({130, 162}); }});
    EXPECT_EQ(ShowMessageBox(nullptr, u"确定停止安装吗？", MessageBoxButtons(0)), 1);
}

TEST_F(MessageBoxTest, TheWindowActiveBeforeTheBoxIsActiveAgain) {
    struct Case {
        const char* what;
        bool withOwner;
        bool hideOwnerUnderBox;
    };
    const std::vector<Case> cases = {
        {"owner", true, false},
        {"no owner", false, false},
        {"owner hidden while the box is open", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shown again in each round, so that every case starts from a visible, active owner
        // whatever the one before it did.
        owner.ShowWindow(toolkit::SW_SHOWNORMAL);
        ASSERT_TRUE(owner.IsWindowActive());
        Script(ui.Backend(), {[&] {
                   toolkit::CHeadlessWindow* box = ui.Backend().NewestWindow();
                   EXPECT_TRUE(box->IsActive());
                   EXPECT_FALSE(owner.IsWindowActive());
                   // Hidden before the click, so when the box closes the window that was active
                   // earlier can no longer be seen.
                   if (c.hideOwnerUnderBox) owner.ShowWindow(toolkit::SW_HIDE);
                   box->Click({364, 40});
               }});
        EXPECT_EQ(ShowMessageBox(c.withOwner ? owner.Handle() : nullptr, u"确定停止安装吗？",
                                 MessageBoxButtons(0)),
                  2);
        // In the "no owner" case the box was given no handle, yet the owner window becomes active
        // again, so what counts is which window was active before. A hidden owner must be neither
        // activated nor shown again.
        EXPECT_EQ(owner.IsWindowActive(), !c.hideOwnerUnderBox);
        EXPECT_EQ(owner.IsWindowVisible(), !c.hideOwnerUnderBox);
    }
}

// Rows and columns of the message's bright text pixels, one band per line.
struct Band {
    // Bottom and right are exclusive. Text in columns 200 to 207 gives left 200 and right 208, so
    // (left + right) / 2 is the true centre, 204.
    int top, bottom, left, right;
};

// Goes down the area row by row and joins neighbouring rows that hold bright pixels into one band.
// A single row without any ends the band, so lines of text are told apart by the gap between them.
std::vector<Band> TextLines(const toolkit::PixelImage& frame, const Rect& area) {
    std::vector<Band> bands;
    bool inBand = false;
    for (int y = area.top; y < area.bottom; ++y) {
        // Starts as an empty range with right below left. In an area from 10 to 20 that is left 20
        // and right 9, and the first bright pixel, say at 12, sets both to 12.
        int left = area.right, right = area.left - 1;
        for (int x = area.left; x < area.right; ++x) {
            uint32_t p = frame.At(x, y);
            using P = toolkit::PixelImage;
            // All three channels must be above 190, so the background and the dim edges of glyphs
            // don't widen a band.
            if (P::Red(p) > 190 && P::Green(p) > 190 && P::Blue(p) > 190) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        bool ink = right >= left;
        if (ink && !inBand) bands.push_back({y, y + 1, left, right + 1});
        if (ink && inBand) {
            // The band is brought up to date on every row, so one that reaches the bottom of the
            // area is already complete when the loop ends.
            bands.back().bottom = y + 1;
            bands.back().left = std::min(bands.back().left, left);
            bands.back().right = std::max(bands.back().right, right + 1);
        }
        inBand = ink;
    }
    return bands;
}

TEST_F(MessageBoxTest, TwoLineMessageIsCentredLineByLine) {
    InspectedBox box(u"安装路径不存在\n请重新设置安装路径", MessageBoxButtons(1));
    std::vector<Band> lines;
    Script(ui.Backend(), {[&] {
               Rect area = box.FindChildByName("text_msg")->GetRect();
               lines = TextLines(box.Frame(), area);
               HeadlessOf(box).Click({204, 162});
           }});
    EXPECT_EQ(box.DoModal(owner.Handle()), 1);
    // Fatal on purpose: the checks below index lines[1] and call front() and back().
    ASSERT_EQ(lines.size(), 2u);
    // Each line centred on the box's centre line (x 204); the second line is longer.
    for (const auto& l : lines) EXPECT_NEAR((l.left + l.right) / 2.0, 204.0, 1.5);
    EXPECT_GT(lines[1].right - lines[1].left, lines[0].right - lines[0].left);
    // The pair is centred in the text area (rows 52 to 124).
    EXPECT_NEAR((lines.front().top + lines.back().bottom) / 2.0, 88.0, 3.0);
}

std::string Reference(const std::string& name) {
    return kelvane_test::SnapshotReference("ui", name);
}

TEST_F(MessageBoxTest, SnapshotsMatchReferences) {
    struct Case {
        const char* name;
        const char16_t* text;
        int mode;
    };
    const std::vector<Case> cases = {
        {"message_box_one_button", u"安装路径不存在\n请重新设置安装路径", 1},
        {"message_box_two_buttons", u"确定停止安装吗？", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InspectedBox box(c.text, MessageBoxButtons(c.mode));
        // If the step never runs, this text is what the final check reports.
        std::string verdict = "not shown";
        Script(ui.Backend(), {[&] {
                   verdict = kelvane_test::CompareWithReference(box.Frame(), Reference(c.name));
                   HeadlessOf(box).Click(CentreOf(*box.FindChildByName("btn_close")));
               }});
        EXPECT_EQ(box.DoModal(owner.Handle()), 2);
        EXPECT_EQ(verdict, "");
    }
}

// On a display at 2x and at 1.5x the box is drawn at the device size, its text shaped at that
// size, and is clicked in logical pixels as at 1x.
TEST_F(MessageBoxTest, ScaledSnapshotsMatchReferences) {
    for (double scale : {2.0, 1.5}) {
        // Set before the box is constructed, so its window is created and drawn at this scale.
        ui.Backend().SetScale(scale);
        for (int mode : {1, 0}) {
            const std::string name = kelvane_test::ScaledName(
                mode == 1 ? "message_box_one_button" : "message_box_two_buttons", scale);
            SCOPED_TRACE(name);
            InspectedBox box(
                mode == 1 ? u"安装路径不存在\n请重新设置安装路径" : u"确定停止安装吗？",
                MessageBoxButtons(mode));
            std::string verdict = "not shown";
            // The size is copied out while the box is open, because its window no longer exists
            // after DoModal.
            toolkit::Size size;
            Script(ui.Backend(), {[&] {
                       const toolkit::PixelImage& frame = box.Frame();
                       size = {frame.width, frame.height};
                       verdict = kelvane_test::CompareWithReference(frame, Reference(name));
                       // The first button where the layout puts it at 1x.
                       HeadlessOf(box).Click({mode == 1 ? 204 : 130, 162});
                   }});
            EXPECT_EQ(box.DoModal(owner.Handle()), 1);
            // The logical size is 408 by 248, so the frame is 816 by 496 at 2x and 612 by 372 at
            // 1.5x.
            EXPECT_EQ(size.width, static_cast<int>(408 * scale));
            EXPECT_EQ(size.height, static_cast<int>(248 * scale));
            EXPECT_EQ(verdict, "");
        }
    }
}

}  // namespace
