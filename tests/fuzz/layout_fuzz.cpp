// The layout and UI-definition loaders on hostile XML, and the first walks over what they
// accept (placing, painting, hit-testing, tearing down), as a window does right after loading.
//
// Input: the layout, then NUL-separated the UI definition and the string, colour and skin
// tables it may name ("values:string", "values:color", "values:skin"). Missing pieces are empty.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "toolkit/markup/layout_loader.h"
#include "toolkit/markup/ui_definition.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/painter.h"

namespace {

using namespace toolkit;

// Fixed-width text; enough for the layout engine to place texts that size themselves.
class FakePainter : public IPainter {
  public:
    void DrawSkin(const CSkin&, ControlState, const Rect&) override {}
    void DrawText(const std::u16string&, const FontStyle&, Color, const Rect&,
                  const TextFormat&) override {}
    void FillRect(const Rect&, Color) override {}
    // Counts the clips that are open. PopClip stops the run on a pop with no push before it, and
    // the target checks after painting that none is left open, so both kinds of imbalance are
    // caught.
    void PushClip(const Rect&) override { ++clips_; }
    void PopClip() override {
        FUZZ_CHECK(clips_ > 0);
        --clips_;
    }
    Size MeasureText(const std::u16string& text, const FontStyle& font,
                     const TextFormat&) override {
        // The clamp keeps a hostile font size from giving zero, negative or huge extents. With the
        // text capped at 100000 units the product is at most 100,000,000, which fits an int. Ten
        // characters at size 12 measure 60 by 12.
        const int size = std::clamp(font.pixelSize, 1, 1000);
        return {static_cast<int>(std::min<size_t>(text.size(), 100000)) * size / 2, size};
    }
    std::vector<int> CaretOffsets(const std::u16string& text, const FontStyle& font) override {
        std::vector<int> offsets;
        const int size = std::clamp(font.pixelSize, 1, 1000);
        // Runs to text.size() inclusive, so there is one offset more than there are characters:
        // "abc" at size 12 gives 0, 6, 12, 18. The last one equals the width MeasureText gives for
        // texts under its cap.
        for (size_t i = 0; i <= text.size(); ++i) offsets.push_back(static_cast<int>(i) * size / 2);
        return offsets;
    }
    int clips_ = 0;
};

class FakeSink : public IRootSink {
  public:
    void OnInvalidate(const Rect&) override {}
    // Measuring goes to the sink's own painter, not the one the target paints with, so the clip
    // count checked after painting belongs to PaintArea alone.
    IPainter* Measurer() override { return &painter; }
    void OnControlClicked(CControl&) override {}
    void OnTextEdited(CControl&) override {}
    void OnCaptionPressed(Point) override {}
    void OnCursorChanged(CursorKind) override {}
    void OnTextInputFocus(bool, const Rect&) override {}
    void OnCaretBlink(bool) override {}
    std::u16string ReadClipboard() override { return u"clip"; }
    void WriteClipboard(const std::u16string&) override {}
    FakePainter painter;
};

// The context of the loaded tree: the UI definition's tables, then the layout's own skins.
class LayoutContext : public IUiContext {
  public:
    explicit LayoutContext(const CUiDefinition& definition) : definition_(definition) {}
    // The layout's own skins come first, so one of them hides a skin of the same name in the
    // definition. Among duplicates in the layout, the first one added wins.
    SkinPtr FindSkin(std::string_view name) const override {
        for (const auto& skin : local_)
            if (skin->Name() == name) return skin;
        return definition_.FindSkin(name);
    }
    std::optional<std::u16string> FindString(std::string_view name) const override {
        return definition_.FindString(name);
    }
    std::optional<Color> FindColor(std::string_view name) const override {
        return definition_.FindColor(name);
    }
    FontStyle DefaultFont() const override { return definition_.DefaultFont(); }
    std::vector<SkinPtr> local_;

  private:
    // Held by reference: the definition must outlive the context, so the target declares it first.
    const CUiDefinition& definition_;
};

// Gives exactly five views, whatever the input: "a\0b" becomes "a", "b" and three empty ones. The
// views point into the input, so they are valid only as long as its bytes are.
std::vector<std::string_view> Pieces(std::string_view input) {
    std::vector<std::string_view> pieces;
    while (pieces.size() < 4) {
        const size_t nul = input.find('\0');
        if (nul == std::string_view::npos) break;
        pieces.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    // The remainder is taken whole, so after four separators any further NUL stays inside the
    // fifth piece.
    pieces.push_back(input);
    pieces.resize(5);
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = Pieces(std::string_view(reinterpret_cast<const char*>(data), size));
    CUiDefinition definition;
    std::string error;
    // Whatever comes of this load, the layout is still loaded against the definition, so lookups
    // in a half-filled one are tried too.
    definition.Load(
        pieces[1],
        [&](std::string_view reference) -> std::optional<std::string_view> {
            if (reference == "values:string") return pieces[2];
            if (reference == "values:color") return pieces[3];
            if (reference == "values:skin") return pieces[4];
            return std::nullopt;
        },
        error);

    LayoutContext context(definition);
    FakeSink sink;
    // The root gets pointers to the context and the sink. Declared after both, it is destroyed
    // before them.
    CHostRoot root(&context, &sink);
    root.SetLayoutSuspended(true);
    LayoutWindow window;
    const bool loaded = CLayoutLoader::Load(
        pieces[0], root, nullptr, [&](SkinPtr skin) { context.local_.push_back(skin); }, window,
        error);
    if (!loaded) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    root.SetLayoutSuspended(false);
    root.LayoutAll({864, 540});
    FakePainter painter;
    root.PaintArea(painter, {0, 0, 864, 540});
    FUZZ_CHECK(painter.clips_ == 0);
    // The top left corner, the middle, the last pixel inside 864 by 540, and a point outside on
    // both axes.
    for (const Point p : {Point{0, 0}, Point{432, 270}, Point{863, 539}, Point{-5, 9000}}) {
        root.OnPointerMove(p);
        root.OnPointerDown(p);
        root.OnPointerUp(p);
    }
    root.OnPointerLeave();
    return 0;
}
