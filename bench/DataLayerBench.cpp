#include "TempInstall.h"

#include "app/core/EDclass.h"
#include "app/core/modMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

const char kQuery[] = "select 门诊名称 from PJ_Conn where 编号=1";

TempInstall& installation()
{
    static TempInstall inst;
    return inst;
}

// What the program does for every query: a fresh shared connection, the rows, then CloseRs.
void BM_OpenSqlRsOneRow(benchmark::State& state)
{
    installation();
    for (auto _ : state) {
        modMain::gSql = QString::fromUtf8(kQuery);
        modMain::OpenSqlRs();
        benchmark::DoNotOptimize(modMain::gRs->Fields(0).value().toString());
        modMain::CloseRs(modMain::gRs);
    }
    modMain::gConn.reset();
}
BENCHMARK(BM_OpenSqlRsOneRow)->Unit(benchmark::kMicrosecond);

// The same query on the shared connection that is already open: the goal for a whole OpenSqlRs.
void BM_QueryOnOpenConnection(benchmark::State& state)
{
    installation();
    modMain::gSql = QString::fromUtf8(kQuery);
    modMain::OpenSqlRs();
    for (auto _ : state) {
        modMain::OpenRs(modMain::gRs2, QString::fromUtf8(kQuery));
        benchmark::DoNotOptimize(modMain::gRs2->Fields(0).value().toString());
        modMain::CloseRs(modMain::gRs2);
    }
    modMain::CloseRs(modMain::gRs);
    modMain::gConn.reset();
}
BENCHMARK(BM_QueryOnOpenConnection)->Unit(benchmark::kMicrosecond);

// The two above in alternating blocks, so that x_open compares them under the same load.
void BM_OpenSqlRsAgainstOpenConnection(benchmark::State& state)
{
    installation();
    constexpr int kBlock = 200;
    double openNs = 0;
    double onOpenNs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kBlock; ++i) {
            modMain::gSql = QString::fromUtf8(kQuery);
            modMain::OpenSqlRs();
            benchmark::DoNotOptimize(modMain::gRs->Fields(0).value().toString());
            modMain::CloseRs(modMain::gRs);
        }
        const double open = double(t.nsecsElapsed());
        t.restart();
        for (int i = 0; i < kBlock; ++i) {
            modMain::OpenRs(modMain::gRs2, QString::fromUtf8(kQuery));
            benchmark::DoNotOptimize(modMain::gRs2->Fields(0).value().toString());
            modMain::CloseRs(modMain::gRs2);
        }
        onOpenNs += double(t.nsecsElapsed());
        openNs += open;
        state.SetIterationTime(open / 1e9 / kBlock);
    }
    modMain::gConn.reset();
    const double n = double(state.iterations()) * kBlock;
    state.counters["open_us"] = openNs / n / 1000.0;
    state.counters["on_open_us"] = onOpenNs / n / 1000.0;
    state.counters["x_open"] = openNs / onOpenNs;
}
BENCHMARK(BM_OpenSqlRsAgainstOpenConnection)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->UseManualTime();

// The least the engine needs for the same work: open, raw key, prepare, step, finalize, close.
void BM_RawSqlcipherOneRow(benchmark::State& state)
{
    const QByteArray file = QFile::encodeName(installation().databaseFile());
    const QByteArray pragma = "PRAGMA key = \"x'" + modMain::gDbPassword.toLatin1() + "'\";";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW)
            state.SkipWithError("no row");
        benchmark::DoNotOptimize(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_RawSqlcipherOneRow)->Unit(benchmark::kMicrosecond);

double processorNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A whole one-row OpenSqlRs (its pooled connection taken back, the rows, CloseRs) against the same
// query on a connection the raw engine keeps open, its statement prepared once: the strictest
// floor. Processor time, in alternating blocks under the same load; x_raw is the ratio.
void BM_OpenSqlRsAgainstRawPreparedStatement(benchmark::State& state)
{
    installation();
    const QByteArray file = QFile::encodeName(installation().databaseFile());
    const QByteArray pragma = "PRAGMA key = \"x'" + modMain::gDbPassword.toLatin1() + "'\";";
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
    constexpr int kBlock = 500;
    double openNs = 0;
    double rawNs = 0;
    for (auto _ : state) {
        double t = processorNs();
        for (int i = 0; i < kBlock; ++i) {
            modMain::gSql = QString::fromUtf8(kQuery);
            modMain::OpenSqlRs();
            benchmark::DoNotOptimize(modMain::gRs->Fields(0).value().toString());
            modMain::CloseRs(modMain::gRs);
        }
        const double open = processorNs() - t;
        t = processorNs();
        for (int i = 0; i < kBlock; ++i) {
            sqlite3_reset(st);
            if (sqlite3_step(st) != SQLITE_ROW)
                state.SkipWithError("no row");
            benchmark::DoNotOptimize(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        rawNs += processorNs() - t;
        openNs += open;
        state.SetIterationTime(open / 1e9 / kBlock);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    modMain::gConn.reset();
    const double n = double(state.iterations()) * kBlock;
    state.counters["open_us"] = openNs / n / 1000.0;
    state.counters["raw_us"] = rawNs / n / 1000.0;
    state.counters["x_raw"] = openNs / rawNs;
}
BENCHMARK(BM_OpenSqlRsAgainstRawPreparedStatement)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->UseManualTime();

// One login check of the hashed form; it should cost a user between 50 ms and 1 s.
void BM_CheckPasswordHashed(benchmark::State& state)
{
    const QString stored = TempInstall::hashed(u"诊所Pass;1"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(EDclass::CheckPassword(u"诊所Pass;1"_s, stored));
}
BENCHMARK(BM_CheckPasswordHashed)->Unit(benchmark::kMillisecond)->Iterations(5);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
