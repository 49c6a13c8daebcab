// Library page benchmarks over a 65,536-record library, offscreen:
//  - a keystroke in the search box (filter, refill of the song list, one paint), next to the
//    bare filter pass (folder prefix + CMP3Data::Matches, no view) run after it in each
//    iteration; medians (goal <= 1.2x), with the paint's share shown apart;
//  - the whole library shown (all files selected, one paint), next to a QStandardItemModel
//    given the same texts and shown in a tree view (goal <= 0.2x).
// Figures only; nothing here asserts a time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/sharing/PlausibleRecord.h"
#include "gui/library/TFormLibrary.h"
#include "sharing/LibraryPage.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/Text.h"

namespace {

using tn::forms::TFormLibrary;

// The searches typed: a word of every song, and one that keeps 1,111 songs.
const char* const kKeystrokes[] = {"song", "number 12"};

struct Page {
    TFormLibrary* page = new TFormLibrary();
    Page() {
        for (int i = 0; i < CMP3Database::kMaxRecords; ++i) page->Library.Add(tn::bench::PlausibleRecord(i));
        page->resize(1000, 700);
        page->show();
        page->BuildFolderTree({});
        page->cxTreeList_Folder->selectRow(page->FolderModel->childAt(0, 0));
        QApplication::processEvents();
    }
};

Page& ThePage() {
    static Page* p = new Page;
    return *p;
}

std::map<std::string, double> g_ms;

void Note(benchmark::State& state, const std::string& name, std::chrono::steady_clock::duration total) {
    g_ms[name] = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Each iteration refills the list for the keystroke and then runs the bare filter pass, so that
// both see the same machine; the medians are compared.
void BM_KeystrokeRefill(benchmark::State& state) {
    TFormLibrary* page = ThePage().page;
    const CMP3Database& library = page->Library;
    const QString text = QString::fromLatin1(kKeystrokes[state.range(0)]);
    const std::string term = tn::sharing::TrimBlanks(kKeystrokes[state.range(0)]);
    std::vector<double> refills, paints, filters;
    int passed = 0;
    for (auto _ : state) {
        page->EditSearch->blockSignals(true);
        page->EditSearch->setText(text);
        page->EditSearch->blockSignals(false);
        const auto start = std::chrono::steady_clock::now();
        page->EditSearchChange();
        const auto filled = std::chrono::steady_clock::now();
        page->cxTreeList_Library->viewport()->repaint();
        const auto painted = std::chrono::steady_clock::now();
        page->EditSearch->blockSignals(true);
        page->EditSearch->clear();
        page->EditSearch->blockSignals(false);

        const auto bare = std::chrono::steady_clock::now();
        passed = 0;
        for (int i = 0; i < library.GetCount(); ++i) passed += tn::sharing::LibraryRowPasses(*library.GetRecord(i), "*", term);
        benchmark::DoNotOptimize(passed);
        filters.push_back(Ms(std::chrono::steady_clock::now() - bare));
        refills.push_back(Ms(painted - start));
        paints.push_back(Ms(painted - filled));
    }
    state.counters["rows"] = page->LibraryModel->childCount();
    state.counters["passed"] = passed;
    g_ms[std::string("refill ") + kKeystrokes[state.range(0)]] = Median(refills);
    g_ms[std::string("paint ") + kKeystrokes[state.range(0)]] = Median(paints);
    g_ms[std::string("filter ") + kKeystrokes[state.range(0)]] = Median(filters);
}
BENCHMARK(BM_KeystrokeRefill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WholeLibraryFill(benchmark::State& state) {
    TFormLibrary* page = ThePage().page;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page->cxTreeList_FolderSelectionChanged(true);
        page->cxTreeList_Library->viewport()->repaint();
        total += std::chrono::steady_clock::now() - start;
    }
    state.counters["rows"] = page->LibraryModel->childCount();
    Note(state, "fill", total);
}
BENCHMARK(BM_WholeLibraryFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StandardItemModelFill(benchmark::State& state) {
    const CMP3Database& library = ThePage().page->Library;
    std::vector<QStringList> texts;
    texts.reserve(size_t(library.GetCount()));
    for (int i = 0; i < library.GetCount(); ++i) {
        QStringList row;
        for (int c = 0; c < tn::sharing::kLibColumnCount; ++c)
            row << tn::ui::FromAnsi(tn::sharing::LibraryCellText(*library.GetRecord(i), c));
        texts.push_back(row);
    }
    QTreeView view;
    view.setUniformRowHeights(true);
    view.resize(1000, 600);
    view.show();
    QStandardItemModel model(0, tn::sharing::kLibColumnCount);
    view.setModel(&model);
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        model.removeRows(0, model.rowCount());
        for (const QStringList& row : texts) {
            QList<QStandardItem*> items;
            items.reserve(row.size());
            for (const QString& t : row) items.push_back(new QStandardItem(t));
            model.appendRow(items);
        }
        view.viewport()->repaint();
        total += std::chrono::steady_clock::now() - start;
    }
    state.counters["rows"] = model.rowCount();
    Note(state, "standard", total);
}
BENCHMARK(BM_StandardItemModelFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    tn::ui::InstallFontMap();
    tn::ui::SetUpPainting();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (const char* k : kKeystrokes) {
        const std::string refill = std::string("refill ") + k, filter = std::string("filter ") + k;
        if (g_ms.count(refill) && g_ms.count(filter))
            std::printf("keystroke \"%s\": refill %.1f ms (its paint %.1f ms), bare filter %.1f ms (medians): %.2fx (goal <= 1.2x)\n",
                        k, g_ms[refill], g_ms[std::string("paint ") + k], g_ms[filter], g_ms[refill] / g_ms[filter]);
    }
    if (g_ms.count("fill") && g_ms.count("standard"))
        std::printf("whole library: %.1f ms, QStandardItemModel %.1f ms: %.2fx (goal <= 0.2x)\n", g_ms["fill"],
                    g_ms["standard"], g_ms["fill"] / g_ms["standard"]);
    benchmark::Shutdown();
    return 0;
}
