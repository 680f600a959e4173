#include "RatioRun.h"
#include "TempInstall.h"

#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using platform::ado::Money;

namespace {

// One drug whose price is changed back and forth, so every write changes the row.
TempInstall& installation()
{
    static TempInstall inst;
    static const bool filled = [] {
        auto c = platform::ado::Connection::create();
        c->Open(modMain::ConnStr(0));
        c->Execute(u"insert into PJ_Spxx (编号, 学名, 售价) values (1, '阿司匹林', 10)"_s);
        return true;
    }();
    Q_UNUSED(filled);
    return inst;
}

const Money kPrices[2] = { Money::fromInteger(10), Money::fromInteger(11) };

// What a window does to change one field of a stored row: open it on the connection, set the
// field, write the row back (its key and the price as read in the condition), close.
void writeBackThroughRecordset(benchmark::State& state)
{
    installation();
    auto connection = platform::ado::Connection::create();
    connection->Open(modMain::ConnStr(0));
    const platform::ado::Statement select(u"select 售价 from PJ_Spxx where 编号=?"_s, { 1 });
    int i = 0;
    for (auto _ : state) {
        auto rs = platform::ado::Recordset::create();
        rs->setCursorLocation(platform::ado::adUseClient);
        rs->Open(select, connection, platform::ado::adOpenDynamic, platform::ado::adLockOptimistic);
        rs->Fields(0) = kPrices[++i % 2];
        rs->Update();
        rs->Close();
    }
}
BENCHMARK(writeBackThroughRecordset)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The floor: the raw engine on a kept connection running the same update, prepared once, with
// the same optimistic condition in the engine's own comparison (the row's key and the price as
// it was), one row changed each time.
void preparedUpdateFloor(benchmark::State& state)
{
    const QByteArray file = QFile::encodeName(installation().databaseFile());
    const QByteArray pragma = "PRAGMA key = \"x'" + modMain::gDbPassword.toLatin1() + "'\";";
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db, "UPDATE \"PJ_Spxx\" SET \"售价\"=? WHERE rowid=? AND \"售价\" IS ?", -1, &st, nullptr);
    sqlite3_stmt* current = nullptr;
    sqlite3_prepare_v2(db, "select 售价 from PJ_Spxx where 编号=1", -1, &current, nullptr);
    sqlite3_step(current);
    double was = sqlite3_column_double(current, 0);
    sqlite3_finalize(current);
    int i = 0;
    for (auto _ : state) {
        const double price = kPrices[++i % 2].toDouble();
        sqlite3_bind_double(st, 1, price);
        sqlite3_bind_int64(st, 2, 1);
        sqlite3_bind_double(st, 3, was);
        if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(db) != 1)
            state.SkipWithError("no row written");
        sqlite3_reset(st);
        was = price;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(preparedUpdateFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public bench::RatioReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const Figures recordset = figures("writeBackThroughRecordset");
        const Figures floor = figures("preparedUpdateFloor");
        std::printf("\n%-24s %10s %10s %8s\n", "one-row change", "cpu", "wall", "goal");
        std::printf("%-24s %9.2fx %9.2fx %7.1fx\n", "record set / floor",
            ratio(recordset.cpu, floor.cpu), ratio(recordset.wall, floor.wall), 1.3);
    }
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
