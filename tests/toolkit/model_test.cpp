// The control model over the program's resources: look-ups, attributes set by name, state,
// the named ids, the embedded resources and layout faults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "tests/toolkit/ui_fixture.h"
#include "toolkit/model/control.h"
#include "toolkit/model/edit_control.h"
#ifndef _WIN32
#include "toolkit/backend/gtk/gtk_folder_chooser.h"
#endif
#include "toolkit/markup/layout_loader.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"

namespace {

using toolkit::CControl;
using toolkit::Color;

// Each test gets a window of its own, built from the embedded main layout, so a page, text or
// colour set in one test does not reach the next.
class MainWindowModel : public ::testing::Test {
  protected:
    // Declared before the window, so it is built first and destroyed last; with the two members
    // swapped, the window would be built before it and outlive it.
    kelvane_test::HeadlessUi ui;
    toolkit::SHostWnd w{"LAYOUT:XML_MAINWND"};
    // A fatal failure here keeps the test body from running, so the bodies can take it that the
    // window was created.
    void SetUp() override { ASSERT_TRUE(w.Create()); }
};

TEST_F(MainWindowModel, StringReferencesResolve) {
    // Pairs of input and expected text. A reference with an unknown or empty name comes back
    // unchanged instead of turning into empty text, and text without the prefix passes through as
    // it is, percent sign included.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"@string/title", u"Kelvane"},
        {u"@string/btn_text_stopping", u"停止中..."},
        {u"@string/text_progress_install", u"正在安装，请耐心等待"},
        {u"@string/tarnic_shortcut_name", u"Tarnic加速器"},
        {u"@string/no_such_entry", u"@string/no_such_entry"},
        {u"@string/", u"@string/"},
        {u"正在下载45%", u"正在下载45%"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(w.ResolveString(in), out);
    // Captions given by reference in the layout arrive resolved.
    EXPECT_EQ(w.FindChildByName("btn_install")->GetText(), u"下载安装");
    EXPECT_EQ(w.FindChildByName("btn_retry")->GetText(), u"重试");
    // References are not only for layouts: a caption set at run time may be one too, and GetText
    // gives the resolved text.
    auto* stop = w.FindChildByName("btn_stop");
    stop->SetText(u"@string/btn_text_stopping");
    EXPECT_EQ(stop->GetText(), u"停止中...");
}

TEST_F(MainWindowModel, ColourAttributeParsesLikeTheLayout) {
    CControl* text = w.FindChildByName("text_download_progress");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->TextColor(), (Color{255, 255, 255, 255}));
    // The order matters: the last good value, rgba(1,2,3,4), is the colour that the loop over bad
    // values expects to find still in place. Put a new case before it, or change the expectation
    // below as well.
    const std::vector<std::pair<const char*, Color>> good = {
        {"#FF3333", {0xFF, 0x33, 0x33, 255}},     {"@color/white", {255, 255, 255, 255}},
        {"@color/gray", {0x80, 0x80, 0x80, 255}}, {"rgb(0,0,255)", {0, 0, 255, 255}},
        {"#06BFFF", {0x06, 0xBF, 0xFF, 255}},     {"rgba(1,2,3,4)", {1, 2, 3, 4}},
    };
    for (const auto& [value, expected] : good) {
        EXPECT_TRUE(text->SetAttribute("colorText", value)) << value;
        EXPECT_EQ(text->TextColor(), expected) << value;
    }
    // One fault each: a colour name that is not defined, five hex digits, two components instead
    // of three, a component above 255, a bare word and an empty value.
    for (const char* bad : {"@color/missing", "#12345", "rgb(1,2)", "rgb(256,0,0)", "red", ""}) {
        EXPECT_FALSE(text->SetAttribute("colorText", bad)) << bad;
        EXPECT_EQ(text->TextColor(), (Color{1, 2, 3, 4})) << "a bad value keeps the colour";
    }
    EXPECT_FALSE(text->SetAttribute("noSuchAttribute", "1"));
}

TEST_F(MainWindowModel, SkinAndPosAttributes) {
    CControl* stop = w.FindChildByName("btn_stop");
    ASSERT_TRUE(stop->SetAttribute("skin", "skin_btn_bkg1"));
    EXPECT_EQ(stop->Skin()->Name(), "skin_btn_bkg1");
    // A skin name that cannot be found is reported by the return value, and the skin set before
    // stays in use.
    EXPECT_FALSE(stop->SetAttribute("skin", "skin_missing"));
    EXPECT_EQ(stop->Skin()->Name(), "skin_btn_bkg1");
    // Here "|" counts from the parent's centre line and "@" gives a size instead of an edge: left
    // 432 - 62 = 370, top 56 + 120 = 176, right 370 + 124 = 494, bottom 176 + 36 = 212.
    ASSERT_TRUE(stop->SetAttribute("pos", "|-62,120,@124,@36"));
    // Content caption (24,56)-(840,516): centre line 432.
    EXPECT_EQ(stop->GetRect(), (toolkit::Rect{370, 176, 494, 212}));
    EXPECT_FALSE(stop->SetAttribute("pos", "1,2,3"));
}

TEST_F(MainWindowModel, FindByNameAndKind) {
    EXPECT_TRUE(w.FindChildByName("tab_install_page", "tabcontrol"));
    EXPECT_TRUE(w.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir"));
    EXPECT_TRUE(w.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install"));
    // The name exists but belongs to a control of another kind. Both the kind argument and the
    // typed look-up then give null, so callers have to test the result before using it.
    EXPECT_EQ(w.FindChildByName("tab_install_page", "edit"), nullptr);
    EXPECT_EQ(w.FindChildByNameAs<toolkit::CEditControl>("btn_stop"), nullptr);
    EXPECT_EQ(w.FindChildByName("btn_exit"), nullptr);
    // An empty name is not a wildcard; it finds nothing.
    EXPECT_EQ(w.FindChildByName(""), nullptr);
}

TEST_F(MainWindowModel, ProgressValueIsClampedToItsRange) {
    auto* bar = w.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->GetValue(), 0);
    // All values go to the same bar in turn, so the last one, 99 after the clamped 150, also shows
    // that a full bar can go back down.
    for (auto [in, out] :
         std::vector<std::pair<int, int>>{{45, 45}, {-5, 0}, {100, 100}, {150, 100}, {99, 99}}) {
        bar->SetValue(in);
        EXPECT_EQ(bar->GetValue(), out) << in;
    }
    bar->SetValue(50);
    EXPECT_EQ(bar->FillWidth(), 157);
}

TEST_F(MainWindowModel, InitialStateAndTabSwitching) {
    auto* tab = w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->PageCount(), 3);
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(w.FindChildByName("edid_install_dir")->GetText().empty());
    // IsVisible is asked of the button itself, while IsVisibleInTree also depends on the tab page
    // that holds it. That is why the checks on page switching use the second.
    EXPECT_FALSE(w.FindChildByName("btn_retry")->IsVisible());
    EXPECT_TRUE(w.FindChildByName("btn_install")->IsVisibleInTree());
    EXPECT_FALSE(w.FindChildByName("btn_stop")->IsVisibleInTree());

    EXPECT_TRUE(tab->SetCurSel(1));
    EXPECT_FALSE(w.FindChildByName("btn_install")->IsVisibleInTree());
    EXPECT_TRUE(w.FindChildByName("btn_stop")->IsVisibleInTree());
    // With three pages the valid indices are 0 to 2. An index outside them is refused, not
    // clamped, and page 1 stays selected.
    EXPECT_FALSE(tab->SetCurSel(3));
    EXPECT_FALSE(tab->SetCurSel(-1));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_TRUE(tab->SetCurSel(2));
    EXPECT_TRUE(w.FindChildByName("btn_start_game")->IsVisibleInTree());
    EXPECT_FALSE(w.FindChildByName("btn_stop")->IsVisibleInTree());
}

TEST_F(MainWindowModel, ControlsCarryTheNamedIds) {
    const auto& ids = kelvane::kNamedControlIds;
    std::set<uint32_t> seen;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The table must be in strictly rising order of names, which also rules out a name listed
        // twice. The names are compared as std::string, so by their characters.
        if (i > 0) {
            EXPECT_LT(std::string(ids[i - 1].name), std::string(ids[i].name));
        }
        // The insertion reports false for an id that is already in the set, so two names sharing
        // an id fail here.
        EXPECT_TRUE(seen.insert(ids[i].id).second) << ids[i].name;
        // This entry is left out of the control look-up only; its order and its unique id have
        // been checked by now.
        if (std::string(ids[i].name) == "_name_start") continue;
        // Every name is a control of one of the two layouts.
        if (CControl* c = w.FindChildByName(ids[i].name)) {
            EXPECT_EQ(c->Id(), ids[i].id) << ids[i].name;
        } else {
            // A name that the main window lacks must be one of the message box's three. A misspelt
            // or stale table entry therefore fails instead of being passed over.
            EXPECT_TRUE(
                std::set<std::string>({"text_msg", "btn_ok", "btn_cancel"}).count(ids[i].name))
                << ids[i].name;
        }
    }
    // The loop only compares controls with the table and would still pass if an id changed in
    // both. These literal values pin the numbers themselves.
    EXPECT_EQ(w.FindChildByName("edid_install_dir")->Id(), 100u);
    EXPECT_EQ(w.FindChildByName("tab_install_page")->Id(), 65536u);
    EXPECT_EQ(w.FindChildByName("btn_start_acc")->Id(), 65553u);
}

TEST(EmbeddedResources, EveryReferenceResolvesWithoutRegardToCase) {
    toolkit::CResourceProvider provider(kelvane::EmbeddedResources());
    for (const auto& r : kelvane::kUiResources) {
        EXPECT_TRUE(provider.Find(r.reference)) << r.reference;
        // The same resource must be found by its joined reference and by type and name given
        // apart.
        EXPECT_TRUE(provider.Find(r.type, r.name)) << r.reference;
    }
    EXPECT_TRUE(provider.Find("img:dlg_bkg1"));
    EXPECT_TRUE(provider.Find("Layout:Xml_MainWnd"));
    EXPECT_FALSE(provider.Find("IMG:no_such_picture"));
    // A reference needs both a type and a name: without the colon, or with nothing before it,
    // there is no match.
    EXPECT_FALSE(provider.Find("IMG"));
    EXPECT_FALSE(provider.Find(":dlg_bkg1"));

    std::set<int> sizes;
    for (const auto* r : provider.FindVariants("ICON:ICON_LOGO")) {
        sizes.insert(r->variant);
        // Built with an explicit length, because picture data may contain zero bytes.
        const std::string bytes(reinterpret_cast<const char*>(r->data), r->size);
        if (auto png = toolkit::PixelImage::DecodePng(bytes)) {
            EXPECT_EQ(png->width, r->variant);
            EXPECT_EQ(png->height, r->variant);
        } else {
            // An icon file keeps the smaller sizes as 32-bit bitmaps (the Windows build's
            // resources): colour and mask stacked, so twice as high.
            int32_t header[3] = {};
            // The size is checked first, so the copy below cannot read past the end of a short
            // resource.
            ASSERT_GE(bytes.size(), sizeof header) << r->variant;
            std::memcpy(header, bytes.data(), sizeof header);
            // A bitmap header starts with its own size, 40 bytes, then width and height. A
            // 32-pixel icon thus reads 40, 32, 64.
            EXPECT_EQ(header[0], 40) << r->variant;
            EXPECT_EQ(header[1], r->variant);
            EXPECT_EQ(header[2], 2 * r->variant);
        }
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 72, 96, 128, 256}));

    // The same images once more as the numbered group.
    auto logo = provider.FindVariants("ICON:ICON_LOGO");
    auto numbered = provider.FindVariants("icon:114");
    // Fatal on a mismatch, because the loop uses the same index for both lists. It also expects
    // both groups to list their sizes in the same order.
    ASSERT_EQ(numbered.size(), logo.size());
    for (size_t i = 0; i < logo.size(); ++i) {
        EXPECT_EQ(numbered[i]->variant, logo[i]->variant);
        EXPECT_EQ(
            std::string_view(reinterpret_cast<const char*>(numbered[i]->data), numbered[i]->size),
            std::string_view(reinterpret_cast<const char*>(logo[i]->data), logo[i]->size));
    }
}

TEST(EmbeddedResources, BytesAreTheSourceFiles) {
    toolkit::CResourceProvider provider(kelvane::EmbeddedResources());
    const std::vector<std::pair<const char*, const char*>> files = {
        {"LAYOUT:XML_MAINWND", "app/res/layout/main_wnd.xml"},
        {"LAYOUT:XML_DLG_MESSAGE_BOX", "app/res/layout/dlg_message_box.xml"},
        {"UIDEF:XML_INIT", "app/res/uidef/init.xml"},
        {"VALUES:STRING", "app/res/values/string.xml"},
    };
    for (const auto& [ref, path] : files) {
        // Opened as binary so that line ends are not translated, which would make equal files
        // compare as different.
        std::ifstream in(std::string(KELVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        auto bytes = provider.Find(ref);
        ASSERT_TRUE(bytes) << ref;
        EXPECT_EQ(std::string(*bytes), content.str()) << ref;
#ifndef _WIN32
        // Compiled-in text resources end with a NUL; windres keeps the bytes as they are.
        EXPECT_EQ(bytes->data()[bytes->size()], '\0') << ref;
#endif
    }
    // The picture is checked by decoding it and reading its size, not by comparing it with a file.
    auto png = provider.Find("IMG:dlg_bkg1");
    ASSERT_TRUE(png);
    auto image = toolkit::PixelImage::DecodePng(std::string(*png));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 864);
    EXPECT_EQ(image->height, 508);
}

// Layout faults fail the window instead of drawing it subtly wrong.
TEST(LayoutFaults, FailTheWindow) {
    static const std::vector<std::pair<const char*, const char*>> layouts = {
        {"unknown attribute",
         R"(<window size="10,10"><root><text pos="0,0,@1,@1" colour="#fff"/></root></window>)"},
        {"unknown kind", R"(<window size="10,10"><root><button/></root></window>)"},
        {"bad pos", R"(<window size="10,10"><root><text pos="0,0,@1"/></root></window>)"},
        {"unknown skin", R"(<window size="10,10"><root><image skin="nope"/></root></window>)"},
        {"no size", R"(<window><root/></window>)"},
        {"not XML", R"(<window size="10,10"><root>)"},
        {"bad window attribute", R"(<window size="10,10" wndType="popup"><root/></window>)"},
    };
    kelvane_test::HeadlessUi ui;
    std::vector<toolkit::EmbeddedResource> table;
    std::vector<std::string> names;
    // All names are made before the table takes pointers into them. If the vector grew afterwards,
    // its strings could move and leave those pointers dangling.
    for (size_t i = 0; i < layouts.size(); ++i) names.push_back("BAD" + std::to_string(i));
    for (size_t i = 0; i < layouts.size(); ++i)
        table.push_back(
            toolkit::EmbeddedResource{"LAYOUT", names[i].c_str(), 0,
                                      reinterpret_cast<const unsigned char*>(layouts[i].second),
                                      std::strlen(layouts[i].second)});
    static const char good[] =
        R"(<window size="10,10"><root><text pos="0,0,@5,@5">x</text></root></window>)";
    // The size leaves out the terminating NUL, as strlen does for the faulty layouts.
    table.push_back(toolkit::EmbeddedResource{
        "LAYOUT", "GOOD", 0, reinterpret_cast<const unsigned char*>(good), sizeof good - 1});
    ui.App().AddResourceProvider(std::make_shared<toolkit::CResourceProvider>(table), "");
    for (size_t i = 0; i < layouts.size(); ++i) {
        toolkit::SHostWnd bad("LAYOUT:" + names[i]);
        EXPECT_EQ(bad.Create(), nullptr) << layouts[i].first;
    }
    // The counter-check: a sound layout from the same provider loads, so the failures above come
    // from the layouts and not from how they were registered.
    toolkit::SHostWnd fine("LAYOUT:GOOD");
    EXPECT_NE(fine.Create(), nullptr);
    toolkit::SHostWnd missing("LAYOUT:NONE");
    EXPECT_EQ(missing.Create(), nullptr);
}

// A hostile layout nests its controls without end: the loader refuses it with a message
// instead of recursing until the stack runs out, and a layout at the limit still loads (and is
// torn down again) in full.
TEST(LayoutFaults, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // Read from the loader, so the cases and the expected message follow when the limit changes.
    const int limit = toolkit::CLayoutLoader::kMaxDepth;
    struct Case {
        const char* name;
        int depth;
        bool loads;
    } cases[] = {
        {"at the limit", limit, true},
        {"one past the limit", limit + 1, false},
        {"twenty thousand levels", 20000, false},
    };
    for (const auto& c : cases) {
        std::string xml = R"(<window size="10,10"><root>)";
        for (int i = 0; i < c.depth; ++i) xml += "<caption>";
        for (int i = 0; i < c.depth; ++i) xml += "</caption>";
        xml += "</root></window>";
        // A root for each case, so the deepest tree that loads is also destroyed within the test.
        toolkit::CHostRoot root(nullptr, nullptr);
        toolkit::LayoutWindow window;
        std::string error;
        EXPECT_EQ(toolkit::CLayoutLoader::Load(
                      xml, root, nullptr, [](toolkit::SkinPtr) {}, window, error),
                  c.loads)
            << c.name;
        if (c.loads) {
            int depth = 0;
            // Each level holds a single control, so following the first child visits them all. The
            // root is not counted, which makes the number of steps equal to the number of
            // captions.
            for (const CControl* n = &root; !n->Children().empty(); n = n->Children()[0].get())
                ++depth;
            EXPECT_EQ(depth, c.depth) << c.name;
        } else {
            EXPECT_EQ(error, "<caption> nested more than " + std::to_string(limit) +
                                 " levels below <root>")
                << c.name;
        }
    }
}

}  // namespace

namespace {

#ifndef _WIN32
// The GTK chooser's own placement; Windows' folder browser places itself.
TEST(FolderChooserPlacement, FitsTheWorkAreaCentredOnTheOwner) {
    using toolkit::Rect;
    // Rectangles are left, top, right, bottom. Without an owner the chooser is centred on the work
    // area.
    struct Case {
        const char* label;
        std::optional<Rect> owner;
        Rect workArea;
        Rect expected;
    };
    // With room enough, the owner's centre (532,370) and a size of 760x520 give left 532 - 380 =
    // 152 and top 370 - 260 = 110. On the tiny screen the size shrinks to 48 less than the work
    // area each way, 592x432; centred on (432,270) it would start at (136,54) and end at
    // (728,486), so it is pushed back to start at (48,48). An owner partly off the screen moves
    // the chooser only as far as the work area's edges.
    const Case cases[] = {
        {"room enough", Rect{100, 100, 964, 640}, {0, 0, 1280, 800}, {152, 110, 912, 630}},
        {"short screen", Rect{18, 10, 882, 550}, {0, 0, 900, 560}, {70, 24, 830, 536}},
        {"owner half off the screen",
         Rect{-500, 600, 364, 1140},
         {0, 0, 1280, 800},
         {0, 280, 760, 800}},
        {"no owner", std::nullopt, {0, 30, 1280, 830}, {260, 170, 1020, 690}},
        {"tiny screen", Rect{0, 0, 864, 540}, {0, 0, 640, 480}, {48, 48, 640, 480}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolkit::PlaceOnOwner(toolkit::kFolderChooserSize, c.owner, c.workArea),
                  c.expected)
            << c.label;
    }
}
#endif

}  // namespace
