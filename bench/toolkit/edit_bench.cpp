// bench_toolkit_edit: the folder field with a long path in it. A frame lasts 16 ms; every
// step below must fit in one, the frame it causes included.
//   PasteLongPath     a 4096-character path pasted over the field's text
//   TypeAt/TheEnd     one character typed at the end of that path, over its last one (so
//                     the path stays as long)
//   TypeAt/TheMiddle  the same in its middle (everything after the caret moves)
//   Backspace         one character deleted at the end of the path
//   CaretBlink        the caret shown or hidden while the path is in the field
// Each step leaves a text the field has not shown before, as a user's typing does, so no
// step is helped by what the window keeps of earlier texts; only the blink, whose text stays,
// is. Each reports its mean (the time column) and its slowest step ("max_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/model/edit_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// A deep, plausible path: folder names of mixed scripts, 4096 UTF-16 units in all.
std::u16string LongPath() {
    std::u16string path;
    const std::u16string parts[] = {u"/home/user",     u"/游戏库",       u"/Program Files (x86)",
                                    u"/Steam Library", u"/第二个文件夹", u"/games-2026"};
    for (size_t i = 0; path.size() < 4096; ++i) path += parts[i % std::size(parts)];
    path.resize(4096);
    return path;
}

struct Field {
    kelvane_test::HeadlessUi ui;
    toolkit::SHostWnd window{"LAYOUT:XML_MAINWND"};
    toolkit::CEditControl* edit = nullptr;

    Field() {
        window.Create();
        window.ShowWindow(toolkit::SW_SHOWNORMAL);
        edit = window.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
        edit->SetText(u"");
        kelvane_test::HeadlessOf(window).Click(kelvane_test::CentreOf(*edit));
        (void)window.Frame();
    }
    toolkit::CHeadlessWindow& Host() { return kelvane_test::HeadlessOf(window); }
    void Paste(const std::u16string& text) {
        ui.Backend().WriteClipboard(text);
        Host().PressKey({toolkit::Key::V, false, true});
    }
};

// A character not typed in the last several thousand steps.
std::u16string Fresh(int step) {
    return std::u16string(1, static_cast<char16_t>(0x4E00 + step % 8000));
}

// Times body (which must end with a frame drawn) per iteration.
template <class Body>
void Timed(benchmark::State& state, Body body) {
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["max_ms"] = slowest;
}

void PasteLongPath(benchmark::State& state) {
    Field f;
    std::u16string path = LongPath();
    int step = 0;
    Timed(state, [&] {
        path[100] = Fresh(step++)[0];
        f.Host().PressKey({toolkit::Key::A, false, true});
        f.Paste(path);
        benchmark::DoNotOptimize(f.window.Frame().pixels.data());
    });
}
BENCHMARK(PasteLongPath)->UseManualTime()->Unit(benchmark::kMillisecond);

// Types over the character before the caret, which starts at `caret` (-1: the end).
void TypeAt(benchmark::State& state, int caret) {
    Field f;
    f.Paste(LongPath());
    if (caret >= 0) f.edit->SetSelection(caret, caret);
    (void)f.window.Frame();
    int step = 0;
    Timed(state, [&] {
        f.Host().PressKey({toolkit::Key::Left, true, false});
        f.Host().TypeText(Fresh(step++));
        benchmark::DoNotOptimize(f.window.Frame().pixels.data());
    });
}
BENCHMARK_CAPTURE(TypeAt, TheEnd, -1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TypeAt, TheMiddle, 2048)->UseManualTime()->Unit(benchmark::kMillisecond);

void Backspace(benchmark::State& state) {
    Field f;
    // Room for every step, each taking one character away, without going below 4096.
    const std::u16string path = LongPath() + LongPath().substr(0, 2000);
    f.Paste(path);
    (void)f.window.Frame();
    Timed(state, [&] {
        f.Host().PressKey({toolkit::Key::Backspace});
        benchmark::DoNotOptimize(f.window.Frame().pixels.data());
    });
}
BENCHMARK(Backspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

void CaretBlink(benchmark::State& state) {
    Field f;
    f.Paste(LongPath());
    (void)f.window.Frame();
    Timed(state, [&] {
        // One blink period: the caret timer fires and the field is drawn again.
        f.ui.Backend().AdvanceTime(530);
        benchmark::DoNotOptimize(f.window.Frame().pixels.data());
    });
}
BENCHMARK(CaretBlink)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
