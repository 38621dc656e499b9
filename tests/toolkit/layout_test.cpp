// Geometry of the program's two layouts and of the position syntax itself.
#include <gtest/gtest.h>

#include <vector>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/host/host_dialog.h"
#include "toolkit/model/control.h"
#include "toolkit/model/position.h"
#include "toolkit/model/tab_control.h"

namespace {

using toolkit::CControl;
using toolkit::Rect;

// A control by name, or by a path of child indexes from a page of the tab (for the unnamed
// backgrounds, labels and artwork).
struct Placement {
    // Doubles as the lookup key when page is -1, so it must then be the control's exact name. For
    // a path entry it is free text that appears only in failure messages.
    const char* what;
    int page;               // -1: find by name anywhere
    // Ignored when page is -1. Indexes count from 0 and must not be negative, because Locate
    // checks only the upper bound; an empty path means the page itself.
    std::vector<int> path;  // child indexes below the page
    Rect expected;
};

// Returns null when the name, the tab or a step of the path is missing, so callers must check
// before using the result. For page 0 and path {1, 4} it takes the page's second child, then that
// child's fifth.
CControl* Locate(toolkit::SHostWnd& w, const Placement& p) {
    if (p.page < 0) return w.FindChildByName(p.what);
    auto* tab = w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    CControl* c = tab ? tab->Page(p.page) : nullptr;
    for (int i : p.path) {
        // Tested before each step, so a missing page or a layout with fewer children ends in null
        // instead of an index past the end.
        if (!c || i >= static_cast<int>(c->Children().size())) return nullptr;
        c = c->Children()[i].get();
    }
    return c;
}

std::string Show(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// No page is selected here, so the controls of all three pages must have their final rectangles
// right after Create, whether their page is showing or not.
TEST(MainWindowLayout, EveryControlLandsOnItsRectangle) {
    kelvane_test::HeadlessUi ui;
    toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(w.Create());
    EXPECT_EQ(w.LayoutSize(), (toolkit::Size{864, 540}));
    // Rectangles are left, top, right, bottom in window coordinates, not relative to the parent:
    // btn_min at 768,68 to 792,92 is 24 by 24.
    const std::vector<Placement> table = {
        {"tab_install_page", -1, {}, {0, 0, 864, 540}},
        // Page 0.
        {"page 0 background", 0, {0}, {0, 32, 864, 540}},
        {"page 0 content", 0, {1}, {24, 56, 840, 516}},
        {"btn_min", -1, {}, {768, 68, 792, 92}},
        {"btn_close", -1, {}, {800, 68, 824, 92}},
        {"edid_install_dir", -1, {}, {362, 454, 676, 490}},
        {"btn_install", -1, {}, {692, 454, 816, 490}},
        {"install path label", 0, {1, 4}, {362, 454, 438, 490}},
        {"btn_select_dir", -1, {}, {650, 464, 666, 480}},
        {"page 0 artwork", 0, {2}, {167, 0, 697, 254}},
        // Page 1.
        {"page 1 background", 1, {0}, {0, 32, 864, 540}},
        {"page 1 content", 1, {1}, {24, 56, 840, 516}},
        {"btn_min1", -1, {}, {768, 68, 792, 92}},
        {"btn_close1", -1, {}, {800, 68, 824, 92}},
        {"progress container", 1, {1, 2}, {362, 454, 676, 490}},
        {"text_download_progress", -1, {}, {516, 454, 676, 476}},
        {"progress_download_install", -1, {}, {362, 484, 676, 490}},
        {"btn_stop", -1, {}, {692, 454, 816, 490}},
        {"btn_retry", -1, {}, {692, 454, 816, 490}},
        {"page 1 artwork", 1, {2}, {167, 0, 697, 254}},
        // Page 2.
        {"page 2 background", 2, {0}, {0, 32, 864, 540}},
        {"page 2 content", 2, {1}, {24, 56, 840, 516}},
        {"btn_min2", -1, {}, {768, 68, 792, 92}},
        {"btn_close2", -1, {}, {800, 68, 824, 92}},
        {"completion badge", 2, {1, 2}, {368, 297, 496, 329}},
        {"btn_start_game", -1, {}, {296, 353, 420, 389}},
        {"btn_start_acc", -1, {}, {444, 353, 568, 389}},
        {"page 2 artwork", 2, {2}, {125, 92, 739, 334}},
    };
    for (const auto& p : table) {
        CControl* c = Locate(w, p);
        // Stops the test, since the next line dereferences the pointer. A wrong rectangle only
        // records a failure, so one run lists every misplaced control.
        ASSERT_NE(c, nullptr) << p.what;
        EXPECT_EQ(c->GetRect(), p.expected)
            << p.what << " is at " << Show(c->GetRect()) << ", want " << Show(p.expected);
    }
}

// The three texts form a chain, each placed 3 after the right edge of the one before. Text widths
// depend on the font, so the test compares edges with each other and fixes only the start of the
// chain.
TEST(MainWindowLayout, SizeTextsFollowTheWidthOfTheTextBeforeThem) {
    kelvane_test::HeadlessUi ui;
    toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(w.Create());
    CControl* done = w.FindChildByName("text_size_downloaded");
    CControl* slash = w.FindChildByName("text_size_delimiter");
    CControl* total = w.FindChildByName("text_size_total");
    ASSERT_TRUE(done && slash && total);

    // Empty at start: zero wide, so the "/" sits 3 after its left edge.
    EXPECT_EQ(done->GetRect(), (Rect{364, 460, 364, 474}));
    EXPECT_EQ(slash->GetRect().left, 367);

    // The rectangles are read straight after SetText, with no frame drawn or message handled
    // between, so a text change must already count in the next GetRect.
    done->SetText(u"1.0KB");
    total->SetText(u"2.6GB");
    int narrow = done->GetRect().Width();
    EXPECT_GT(narrow, 0);
    EXPECT_EQ(done->GetRect().left, 364);
    EXPECT_EQ(done->GetRect().top, 460);
    EXPECT_EQ(done->GetRect().Height(), 14);
    EXPECT_EQ(slash->GetRect().left, done->GetRect().right + 3);
    EXPECT_EQ(total->GetRect().left, slash->GetRect().right + 3);
    EXPECT_EQ(total->GetRect().top, 460);
    // Copied as numbers before the text changes, because the controls will report their new places
    // afterwards.
    int slashBefore = slash->GetRect().left;
    int totalBefore = total->GetRect().left;

    done->SetText(u"1023.9MB");
    int grown = done->GetRect().Width() - narrow;
    EXPECT_GT(grown, 0);
    // The "/" and the total keep their own texts, so both move by exactly the growth of the first
    // text.
    EXPECT_EQ(slash->GetRect().left, slashBefore + grown);
    EXPECT_EQ(total->GetRect().left, totalBefore + grown);
    EXPECT_EQ(total->GetRect().left, slash->GetRect().right + 3);
}

TEST(MessageBoxLayout, EveryControlLandsOnItsRectangle) {
    kelvane_test::HeadlessUi ui;
    toolkit::SHostDialog box("LAYOUT:XML_DLG_MESSAGE_BOX");
    ASSERT_TRUE(box.Create());
    EXPECT_EQ(box.LayoutSize(), (toolkit::Size{408, 248}));
    // Taken by position as the root's first child; its top left corner, 24,24, is the origin for
    // the arithmetic further down.
    CControl* caption = box.GetRoot()->Children().front().get();
    EXPECT_EQ(caption->GetRect(), (Rect{24, 24, 384, 224}));
    const std::vector<std::pair<const char*, Rect>> table = {
        {"btn_close", {352, 28, 376, 52}},
        {"text_msg", {58, 52, 350, 124}},
        {"btn_ok", {68, 144, 192, 180}},
        {"btn_cancel", {216, 144, 340, 180}},
    };
    for (const auto& [name, expected] : table) {
        CControl* c = box.FindChildByName(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->GetRect(), expected) << name << " is at " << Show(c->GetRect());
    }
    // The single-button place.
    CControl* ok = box.FindChildByName("btn_ok");
    ASSERT_TRUE(ok->SetAttribute("pos", "|-62,120,@124,@36"));
    // The caption's centre is (24 + 384) / 2 = 204, so left is 204 - 62 = 142 and right 142 + 124
    // = 266; top is 24 + 120 = 144 and bottom 144 + 36 = 180. The second button keeps its gap of
    // 24, from 192 to 216 before and from 266 to 290 now.
    EXPECT_EQ(ok->GetRect(), (Rect{142, 144, 266, 180}));
    // The second button is placed after the first, so it follows it.
    EXPECT_EQ(box.FindChildByName("btn_cancel")->GetRect(), (Rect{290, 144, 414, 180}));
}

TEST(PositionSyntax, ParsesEveryForm) {
    using K = toolkit::PosItem::Kind;
    struct Case {
        const char* text;
        K kind;
        int value;
    };
    // A leading minus is the mark for the far edge and not part of the number, so "-40" gives 40
    // and "-0" differs from "0". After a prefix such as "|" or "]" the minus belongs to the value.
    const std::vector<Case> cases = {
        {"12", K::FromStart, 12},       {"-40", K::FromEnd, 40},
        {"-0", K::FromEnd, 0},          {"@24", K::Size, 24},
        {"@-1", K::ContentSize, -1},    {"|-265", K::FromCentre, -265},
        {"[3", K::AfterPrev, 3},        {"{0", K::FromPrevStart, 0},
        {"]-330", K::BeforeNext, -330}, {"sib.right@100:-26", K::Sibling, -26},
    };
    for (const auto& c : cases) {
        auto item = toolkit::PosValue::ParseItem(c.text);
        ASSERT_TRUE(item) << c.text;
        EXPECT_EQ(item->kind, c.kind) << c.text;
        EXPECT_EQ(item->value, c.value) << c.text;
    }
    // The table compares only kind and value, so the edge and the id of a sibling item are checked
    // here.
    auto sib = toolkit::PosValue::ParseItem("sib.bottom@100:0");
    ASSERT_TRUE(sib);
    EXPECT_EQ(sib->siblingEdge, toolkit::Edge::Bottom);
    EXPECT_EQ(sib->siblingId, 100u);

    // Parse takes a whole position, unlike ParseItem. The last two strings hold valid items but
    // the wrong number of them; "@-2" shows that -1 is not accepted as just another negative size.
    for (const char* bad : {"", "x", "@", "--3", "@-2", "sib.middle@100:0", "sib.left@x:0",
                            "sib.left@100", "1,2,3", "1,2,3,4,5"})
        EXPECT_FALSE(toolkit::PosValue::Parse(bad)) << bad;
    // A valid position must pass, or a Parse that refused everything would satisfy the loop above.
    EXPECT_TRUE(toolkit::PosValue::Parse("0,0,-0,-0"));
}

}  // namespace
