#include "ClinicCache.h"
#include "PackedFloor.h"

#include "app/core/frmXNHry.h"
#include "app/core/frmYpgl.h"
#include "app/core/modMain.h"
#include "platform/grid/FlexGrid.h"
#include "platform/printer/GridPrinter.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The processor time of this thread: the machine may be shared, and what a list costs is the work
// it does, not the time it waits for a processor.
struct Clock {
    static double now()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
};

QString g_folder;

// The least the engine itself does for a list: the statement on a connection kept open with its
// texts bound, every column of every row copied into one packed buffer.
std::size_t rawList(const QString& sql, const QStringList& params = {})
{
    static bench::PackedFloor kept(
        g_folder + u"/data/data.edb"_s, bench::installationKey(g_folder));
    std::vector<QByteArray> bound;
    for (const QString& p : params)
        bound.push_back(p.toUtf8());
    return kept.list(sql.toUtf8(), bound);
}

// Times the window's operation and, after each, the raw engine doing the same statements, so that
// the floor is measured in the same run under the same conditions.
template <typename Op, typename Raw> void againstRaw(benchmark::State& state, Op op, Raw raw)
{
    // Once untimed: the window's first filling lays out fonts and loads code the others find ready.
    op();
    raw();
    double opTime = 0;
    double rawTime = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        op();
        opTime += Clock::now() - start;
        state.PauseTiming();
        start = Clock::now();
        rows = raw();
        rawTime += Clock::now() - start;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["rows"] = double(rows);
    state.counters["window_ms"] = opTime / n * 1e3;
    state.counters["raw_ms"] = rawTime / n * 1e3;
    state.counters["x_raw"] = opTime / rawTime;
}

const QString kDrugColumns = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s;
const QString kPersonColumns
    = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s;

frmYpgl& catalogue()
{
    static frmYpgl* w = [] {
        auto* window = new frmYpgl;
        window->load();
        return window;
    }();
    return *w;
}

frmXNHry& register_()
{
    static frmXNHry* w = [] {
        auto* window = new frmXNHry;
        window->load();
        return window;
    }();
    return *w;
}

// Typing the second character of a mnemonic: the text changes each time, the rows do not.
template <typename W> void typeSearch(W& window, bool& upper, const QString& text)
{
    upper = !upper;
    window.template findChild<QLineEdit*>(u"txtCzxx"_s)
        ->setText(upper ? text.toUpper() : text.toLower());
}

template <typename W> void clickGroup(W& window, int row)
{
    auto* list = window.template findChild<QListWidget*>(u"lstLb"_s);
    window.lstLb_Click(list->item(row));
}

void BM_CatalogueQuickSearch(benchmark::State& state)
{
    bool upper = false;
    againstRaw(
        state, [&] { typeSearch(catalogue(), upper, u"p7"_s); },
        [] {
            return rawList(u"select "_s + kDrugColumns
                    + u" from PJ_Spxx where 学名 like ? escape '\\' or 助记符 like ? escape '\\' order by 编号"_s,
                { u"%P7%"_s, u"%P7%"_s });
        });
}
BENCHMARK(BM_CatalogueQuickSearch)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CatalogueCategoryClick(benchmark::State& state)
{
    againstRaw(
        state, [] { clickGroup(catalogue(), 0); },
        [] {
            return rawList(
                u"select "_s + kDrugColumns + u" from PJ_Spxx where 类别=? order by 编号"_s,
                { u"西药"_s });
        });
}
BENCHMARK(BM_CatalogueCategoryClick)->Unit(benchmark::kMillisecond)->Iterations(30);

// The whole catalogue and its categories, as after an import.
void BM_CatalogueWholeList(benchmark::State& state)
{
    againstRaw(
        state, [] { catalogue().导入刷新(); },
        [] {
            rawList(u"select 名称 from PJ_Zaxiang where 类别=?"_s, { u"1"_s });
            return rawList(u"select "_s + kDrugColumns + u" from PJ_Spxx order by 编号"_s);
        });
}
BENCHMARK(BM_CatalogueWholeList)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RegisterQuickSearch(benchmark::State& state)
{
    bool upper = false;
    againstRaw(
        state, [&] { typeSearch(register_(), upper, u"m7"_s); },
        [] {
            return rawList(u"select "_s + kPersonColumns
                    + u" from PJ_Chry where 姓名 like ? escape '\\' or 助记符 like ? escape '\\' "
                      u"or "
                      u"医疗证号 like ? escape '\\' order by 编号"_s,
                { u"%M7%"_s, u"%M7%"_s, u"%M7%"_s });
        });
}
BENCHMARK(BM_RegisterQuickSearch)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RegisterVillageClick(benchmark::State& state)
{
    const QString village = register_().findChild<QListWidget*>(u"lstLb"_s)->item(0)->text();
    againstRaw(
        state, [] { clickGroup(register_(), 0); },
        [&] {
            return rawList(
                u"select "_s + kPersonColumns + u" from PJ_Chry where 村组=? order by 编号"_s,
                { village });
        });
}
BENCHMARK(BM_RegisterVillageClick)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_RegisterWholeList(benchmark::State& state)
{
    againstRaw(
        state, [] { register_().刷新列表(); },
        [] { return rawList(u"select "_s + kPersonColumns + u" from PJ_Chry order by 编号"_s); });
}
BENCHMARK(BM_RegisterWholeList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The printed document of a list of 10,000 persons against one of 20,000: the cost should grow
// with the rows and no faster. Each size is laid out first every other time, so that neither
// always finds the memory the other left.
void printLayoutGrowth(benchmark::State& state)
{
    auto bound = [](int rows) {
        auto grid = std::make_unique<platform::grid::FlexGrid>();
        kit::BoundList list(grid.get(), { u"0"_s, u"合疗人员"_s, 0 });
        list.fill(
            u"select top %1 "_s.arg(rows) + kPersonColumns + u" from PJ_Chry order by 编号"_s);
        return grid;
    };
    const auto small = bound(10000);
    const auto large = bound(20000);
    const platform::printer::ListPage page { u"村卫生室合疗人员列表"_s, false, QString(),
        QDate(2024, 3, 5) };
    double times[2] = { 0, 0 };
    int pages[2] = { 0, 0 };
    // The laying out alone: the document is let go outside the timing, as the preview keeps it.
    auto layOut = [&](int which) {
        const auto start = Clock::now();
        platform::report::PreparedDocument doc
            = platform::printer::layOutList(which == 0 ? *small : *large, page);
        times[which] += Clock::now() - start;
        state.PauseTiming();
        pages[which] = doc.pageCount();
        doc = {};
        state.ResumeTiming();
    };
    int first = 0;
    for (auto _ : state) {
        layOut(first);
        layOut(1 - first);
        first = 1 - first;
    }
    const double n = double(state.iterations());
    state.counters["pages_10k"] = pages[0];
    state.counters["pages_20k"] = pages[1];
    state.counters["ms_10k"] = times[0] / n * 1e3;
    state.counters["ms_20k"] = times[1] / n * 1e3;
    state.counters["x_growth"] = times[1] / times[0];
}

// As the program runs: the allocator gives the tens of megabytes of a document back to the system
// when it goes, and the next one takes them afresh.
void BM_PrintLayoutGrowth(benchmark::State& state) { printLayoutGrowth(state); }
BENCHMARK(BM_PrintLayoutGrowth)->Unit(benchmark::kMillisecond)->Iterations(20);

// The laying out itself: the memory a document let go stays with the process, so that what is
// measured is the work of the layout and not the system's cost of handing out fresh pages. Runs
// last: it changes the allocator for the rest of the process.
void BM_PrintLayoutGrowthMemoryKept(benchmark::State& state)
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    printLayoutGrowth(state);
}
BENCHMARK(BM_PrintLayoutGrowthMemoryKept)->Unit(benchmark::kMillisecond)->Iterations(20);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(u"Noto Sans CJK SC"_s));
    const auto start = std::chrono::steady_clock::now();
    g_folder = bench::tenYearInstallation();
    std::printf("clinic database ready in %.1f s: %s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        qPrintable(g_folder));
    bench::useInstallation(g_folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    modMain::CloseRs(modMain::gRs);
    modMain::gConn.reset();
    return 0;
}
