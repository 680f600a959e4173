// The visit records list on 100,000 visits: CallAdo + VSGridCount against the raw engine running
// the same statement on a connection kept open, copying every row into one packed buffer: the
// floor of every list benchmark. Ratios are taken within one run, of processor time: each timed
// list is paired with a floor run of its own. The fresh processes' floor opens the file, as a
// fresh process must.
//
//     bench/bench_grid_list                       warm figures, memory, fresh processes
#include "PackedFloor.h"
#include "TempInstall.h"

#include "app/core/EDclass.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;

namespace {

constexpr int kVisits = 100000;

// The sixteen columns of the visit records list; columns 8 to 14 are summed.
const QString kList
    = u"select 门诊编号, 患者姓名, 性别, 年龄, 合疗帐号, 村组, 疾病名称, 就诊日期, 一般诊疗费, "
      u"诊疗费报销, "
      "药品费用, 药品报销, 个人自付总额, 合规费用, 患者编号, 编号 from PJ_mzjl order by 编号 desc"_s;

void fillVisits()
{
    modMain::gSql = u"select 编号 from PJ_Sys"_s;
    modMain::OpenSqlRs();
    modMain::gConn->BeginTrans();
    for (int n = 1; n <= kVisits; ++n) {
        const platform::vb::DateTime when(
            QDate(2024, 1, 1).addDays(n % 365), QTime(8 + n % 10, n % 60));
        modMain::gConn->Execute(Statement(
            u"insert into PJ_mzjl (门诊编号, 患者编号, 患者姓名, 性别, 年龄, 合疗帐号, 村组, "
            u"疾病名称, 一般诊疗费, 诊疗费报销, "
            "药品费用, 药品报销, 个人自付总额, 就诊日期, 复诊, 输液观察, 合规费用) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
            { when.toString(u"yyyyMMdd"_s) + u"%1"_s.arg(n % 10000, 4, 10, QChar(u'0')), n % 3000,
                u"患者%1"_s.arg(n % 3000), n % 2 ? u"男"_s : u"女"_s, 20 + n % 60,
                u"6101%1"_s.arg(n, 8, 10, QChar(u'0')), u"东风村%1组"_s.arg(n % 9),
                u"上呼吸道感染"_s, Money::fromDouble(5), Money::fromDouble(4),
                Money::fromDouble(10 + n % 97 * 0.37), Money::fromDouble(8 + n % 97 * 0.29),
                Money::fromDouble(3.21 + n % 13), when, n % 5 == 0, false,
                Money::fromDouble(10 + n % 97 * 0.37) }));
    }
    modMain::gConn->CommitTrans();
    modMain::CloseRs(modMain::gRs);
    modMain::gConn.reset();
}

TempInstall& installation()
{
    static TempInstall inst;
    static const bool filled = (fillVisits(), true);
    Q_UNUSED(filled);
    return inst;
}

// The floor in a fresh process: open and key the file, then the packed copy of every row.
std::size_t rawFill(const QString& file, const QString& keyHex)
{
    bench::PackedFloor fresh(file, keyHex);
    return fresh.list(kList.toUtf8());
}

// The warm floor: the connection stays open between runs.
std::size_t keptFill()
{
    static bench::PackedFloor kept(installation().databaseFile(), modMain::gDbPassword);
    return kept.list(kList.toUtf8());
}

double cpuNow()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the visit records list does: the query bound to the grid, the totals row over the seven
// summed columns, their display format, and the record set closed while the grid keeps the rows.
void showList(platform::grid::FlexGrid& grid)
{
    modMain::gSql = kList;
    modChangyong::CallAdo(&grid);
    modChangyong::VSGridCount(&grid, u"8,9,10,11,12,13,14"_s, u"共计"_s, 0);
    for (int c = 8; c <= 14; ++c)
        grid.setColFormat(c, u"#,###.###"_s);
    modMain::CloseRs(modMain::gRs);
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Resident and peak resident sizes from /proc; the peak can be reset (Linux 4.0 and later).
double statusMb(const char* field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void resetPeak()
{
    malloc_trim(0);
    QFile f(u"/proc/self/clear_refs"_s);
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void BM_RawEngineFloor(benchmark::State& state)
{
    installation();
    keptFill();
    for (auto _ : state) {
        if (keptFill() != size_t(kVisits))
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_RawEngineFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bare fill: the list query opened into the shared record set, every row fetched, then closed.
void BM_BareRecordsetFill(benchmark::State& state)
{
    installation();
    for (auto _ : state) {
        modMain::gSql = kList;
        modMain::OpenSqlRs();
        if (modMain::gRs->RecordCount() != kVisits)
            state.SkipWithError("rows missing");
        modMain::CloseRs(modMain::gRs);
    }
}
BENCHMARK(BM_BareRecordsetFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// The list, warm; every iteration also runs the floor (untimed) so that x_floor compares runs made
// under the same load.
void BM_CallAdoAndVSGridCount(benchmark::State& state)
{
    installation();
    platform::grid::FlexGrid grid;
    grid.resize(1200, 600);
    showList(grid); // warm
    keptFill();
    double floorMs = 0;
    double listMs = 0;
    double floorWallMs = 0;
    double listWallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer floorWall;
        floorWall.start();
        double start = cpuNow();
        benchmark::DoNotOptimize(keptFill());
        floorMs += cpuNow() - start;
        floorWallMs += msSince(floorWall);
        state.ResumeTiming();
        QElapsedTimer listWall;
        listWall.start();
        start = cpuNow();
        showList(grid);
        listMs += cpuNow() - start;
        listWallMs += msSince(listWall);
        if (grid.rows() != kVisits + 2)
            state.SkipWithError("rows missing");
    }
    state.counters["floor_cpu_ms"] = floorMs / double(state.iterations());
    state.counters["x_floor_cpu"] = listMs / floorMs;
    state.counters["x_floor_wall"] = listWallMs / floorWallMs;
}
BENCHMARK(BM_CallAdoAndVSGridCount)->Unit(benchmark::kMillisecond)->Iterations(5);

// Memory of the list: what a bound row costs while the grid shows it, and the peak of the first
// query in a new grid against the peaks of re-queries made while the grid still shows the rows.
// An earlier list has warmed the process (the pooled connection and its page cache, fonts).
void BM_ListMemory(benchmark::State& state)
{
    installation();
    {
        platform::grid::FlexGrid warm;
        showList(warm);
    }
    for (auto _ : state) {
        auto grid = std::make_unique<platform::grid::FlexGrid>();
        grid->resize(1200, 600);
        resetPeak();
        const double before = statusMb("VmRSS:");
        showList(*grid);
        const double firstPeak = statusMb("VmHWM:") - before;
        malloc_trim(0);
        const double held = statusMb("VmRSS:") - before;
        double requeryPeak = 0;
        for (int i = 0; i < 3; ++i) {
            resetPeak();
            showList(*grid);
            requeryPeak = std::max(requeryPeak, statusMb("VmHWM:") - before);
        }
        state.counters["bytes_per_row"] = held * 1024.0 * 1024.0 / kVisits;
        state.counters["first_peak_MB"] = firstPeak;
        state.counters["requery_peak_MB"] = requeryPeak;
        grid.reset();
    }
}
BENCHMARK(BM_ListMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Fresh processes: this binary run again for one floor and for one list, each timing its own work
// after start-up (the grid is made before the clock starts, as a window makes it).
double runChild(const char* what)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(what), installation().path() });
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

void BM_FreshProcess(benchmark::State& state)
{
    double floorMs = 0;
    double listMs = 0;
    for (auto _ : state) {
        const double floor = runChild("--fresh-floor");
        const double list = runChild("--fresh-list");
        if (floor <= 0 || list <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        floorMs += floor;
        listMs += list;
        state.SetIterationTime(list / 1000.0);
    }
    state.counters["floor_ms"] = floorMs / double(state.iterations());
    state.counters["x_floor"] = listMs / floorMs;
}
BENCHMARK(BM_FreshProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int freshChild(const QString& what, const QString& folder)
{
    modMain::SetProgramFolder(folder);
    modMain::gDbPassword = EDclass::mySys(1);
    const QString file = folder + u"/data/data.edb"_s;
    double ms = 0;
    if (what == u"--fresh-floor") {
        QElapsedTimer t;
        t.start();
        if (rawFill(file, modMain::gDbPassword) != size_t(kVisits))
            return 1;
        ms = msSince(t);
    } else {
        platform::grid::FlexGrid grid;
        grid.resize(1200, 600);
        QElapsedTimer t;
        t.start();
        showList(grid);
        ms = msSince(t);
        if (grid.rows() != kVisits + 2)
            return 1;
    }
    std::printf("%.3f\n", ms);
    std::fflush(stdout);
    modMain::gRs.reset();
    modMain::gConn.reset();
    return 0;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]).startsWith("--fresh-"))
        return freshChild(QString::fromLatin1(argv[1]), QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared connection goes before the data layer's own statics do.
    modMain::gRs.reset();
    modMain::gConn.reset();
    return 0;
}
