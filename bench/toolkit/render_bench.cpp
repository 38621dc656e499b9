// bench_toolkit_render: what the window costs per frame, at display scales of 100, 125, 150
// and 200 % (the argument: 864x540 logical pixels drawn into a frame that much denser).
//   FullFrame        every pixel of the page drawn again (first show, page switch)
//   ProgressTick     one poll tick of the progress page: texts, bar and re-layout, then the
//                    cached frame brought up to date (only the changed areas are drawn)
//   LoadMainWindow   layout parsed, tree built and placed, pictures decoded, first frame drawn
#include <benchmark/benchmark.h>

#include <string>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"

namespace {

void FullFrame(benchmark::State& state) {
    kelvane_test::HeadlessUi ui;
    ui.Backend().SetScale(state.range(0) / 100.0);
    toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
    w.Create();
    auto* tab = w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    int page = 0;
    for (auto _ : state) {
        // A page switch invalidates the whole window.
        tab->SetCurSel(page = (page + 1) % 3);
        benchmark::DoNotOptimize(w.Frame().pixels.data());
    }
}
BENCHMARK(FullFrame)->Unit(benchmark::kMillisecond)->Arg(100)->Arg(125)->Arg(150)->Arg(200);

void ProgressTick(benchmark::State& state) {
    kelvane_test::HeadlessUi ui;
    ui.Backend().SetScale(state.range(0) / 100.0);
    toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
    w.Create();
    w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->SetCurSel(1);
    (void)w.Frame();
    auto* bar = w.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install");
    auto* text = w.FindChildByName("text_download_progress");
    auto* done = w.FindChildByName("text_size_downloaded");
    auto* total = w.FindChildByName("text_size_total");
    total->SetText(u"2.6GB");
    int pct = 0;
    for (auto _ : state) {
        pct = (pct + 1) % 100;
        bar->SetValue(pct);
        std::u16string n(1, static_cast<char16_t>(u'0' + pct % 10));
        text->SetText(u"正在下载" + n + u"%");
        done->SetText(u"1." + n + u"GB");
        benchmark::DoNotOptimize(w.Frame().pixels.data());
    }
}
BENCHMARK(ProgressTick)->Unit(benchmark::kMicrosecond)->Arg(100)->Arg(200);

void LoadMainWindow(benchmark::State& state) {
    kelvane_test::HeadlessUi ui;
    ui.Backend().SetScale(state.range(0) / 100.0);
    for (auto _ : state) {
        toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
        w.Create();
        benchmark::DoNotOptimize(w.Frame().pixels.data());
    }
}
BENCHMARK(LoadMainWindow)->Unit(benchmark::kMillisecond)->Arg(100)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
