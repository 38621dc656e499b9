// win_bench_toolkit_frame [runs]: the window's frame costs where Google Benchmark is not built
// (the Windows build, under Wine): the median of `runs` (default 50) timings of each, on the
// headless host, at display scales of 100, 125, 150 and 200 %.
//   full frame    every pixel of the page drawn again (first show, page switch)
//   load          layout parsed, tree built and placed, pictures decoded, first frame drawn
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/model/tab_control.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Step>
double MedianMs(int runs, Step step) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    for (int percent : {100, 125, 150, 200}) {
        kelvane_test::HeadlessUi ui;
        ui.Backend().SetScale(percent / 100.0);
        const double load = MedianMs(std::max(1, runs / 5), [] {
            toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
            w.Create();
            (void)w.Frame();
        });
        toolkit::SHostWnd w("LAYOUT:XML_MAINWND");
        w.Create();
        auto* tab = w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
        int page = 0;
        for (int i = 0; i < 3; ++i) tab->SetCurSel(page = (page + 1) % 3), (void)w.Frame();
        const double full = MedianMs(runs, [&] {
            tab->SetCurSel(page = (page + 1) % 3);
            (void)w.Frame();
        });
        std::printf("%d %%: full frame %.2f ms (%dx%d), load to first frame %.1f ms\n", percent,
                    full, w.Frame().width, w.Frame().height, load);
    }
    return 0;
}
