// 10,000 AddString into an owner-drawn list box of a shown skin window with a skin scroll bar
// attached (each add keeps the bar's range and position), beside QListWidget::addItem of the
// same strings into a list of the same size, both in each iteration of one run (offscreen);
// medians compared. The titles are Korean (the items pass the Korean code page). Goal: the list box within 2x of addItem. Figures only; nothing here
// asserts a time.

#include "platform/qt/tests/QtApp.h"
#include "platform/com/Variant.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/CSkinListBox.h"
#include "skin/elements/CSkinVScroll.h"

#include <QApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tn::com::ComPtr;
using tn::com::Variant;
using tn::skin::CSkinListBox;
using tn::skin::CSkinWindow;

constexpr int kItems = 10000;

const char16_t* const kSkin = uR"(<tnskin><window width="320" height="400"><frame orientation="horizontal">
<listbox name="L" ownerDraw="true" itemHeight="20"/><scroll name="V" width="12"/></frame></window></tnskin>)";

double g_ours = 0, g_qt = 0;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class T>
T* Find(CSkinWindow& window, const char16_t* name)
{
    ComPtr<tn::com::IDispatch> found;
    if (window.FindElement(std::u16string(name), Variant::missing(), found.put()) != 0 || !found)
        return nullptr;
    return dynamic_cast<T*>(static_cast<tn::com::IDispatch*>(found.get()));
}

void BM_ListFill(benchmark::State& state)
{
    ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
    const Variant none = Variant::missing();
    if (window->Create(Variant(std::u16string(kSkin)), std::u16string(u"/tmp/"), std::u16string(), 0, none,
                       Variant(true), none, none, none, none, none) != 0) {
        state.SkipWithError("Create failed");
        return;
    }
    auto* list = Find<CSkinListBox>(*window, u"L");
    auto* bar = Find<tn::skin::CSkinVScroll>(*window, u"V");
    if (!list || !bar || list->SetVScroll(static_cast<tn::skin::ISkinVScroll*>(bar)) != 0) {
        state.SkipWithError("no list box or scroll bar");
        return;
    }
    QApplication::processEvents();

    QListWidget plain;
    plain.setUniformItemSizes(true);
    plain.resize(list->Control()->size());
    plain.show();

    std::vector<tn::com::BStrArg> wide;
    QStringList texts;
    for (int i = 0; i < kItems; ++i) {
        // Korean titles, as the service's lists mostly are.
        const QString text = QStringLiteral("노래 %1 - 가수 이름이 조금 긴 곡 (live)").arg(i);
        wide.emplace_back(text.toStdU16String());
        texts << text;
    }
    std::vector<double> ours, qt;
    int32_t last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list->ResetContent();
        plain.clear();
        QApplication::processEvents();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (const tn::com::BStrArg& text : wide)
            list->AddString(text, &last);
        const auto mid = std::chrono::steady_clock::now();
        for (const QString& text : texts)
            plain.addItem(text);
        const auto end = std::chrono::steady_clock::now();
        ours.push_back(Ms(mid - start));
        qt.push_back(Ms(end - mid));

        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    int32_t min = 0, max = 0, page = 0, pos = 0;
    bar->GetSkinScrollRange(&min, &max, &page, &pos);
    state.counters["items"] = last + 1;
    state.counters["barMax"] = max;
    g_ours = Median(ours);
    g_qt = Median(qt);
    window->Close();
    QApplication::processEvents();
}
BENCHMARK(BM_ListFill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    tn::platform::testing::qtApp<QApplication>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (g_qt > 0)
        std::printf("\n%d items: list box AddString with a skin scroll bar %.2f ms, QListWidget::addItem %.2f ms "
                    "(medians): %.2fx (goal <= 2x)\n",
                    kItems, g_ours, g_qt, g_ours / g_qt);
    benchmark::Shutdown();
    return 0;
}
