#include "TempInstall.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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

TempInstall& installation()
{
    static TempInstall* inst = [] {
        auto* i = new TempInstall;
        modMain::gSql = u"select 编号 from PJ_Sys"_s;
        modMain::OpenSqlRs();
        modMain::gConn->BeginTrans();
        for (int n = 1; n <= kVisits; ++n) {
            const QDateTime when(QDate(2024, 1, 1).addDays(n % 365), QTime(8 + n % 10, n % 60));
            modMain::gConn->Execute(Statement(
                u"insert into PJ_mzjl (门诊编号, 患者编号, 患者姓名, 性别, 年龄, 合疗帐号, 村组, "
                u"疾病名称, 一般诊疗费, 诊疗费报销, "
                "药品费用, 药品报销, 个人自付总额, 就诊日期, 复诊, 输液观察, 合规费用) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
                { when.toString(u"yyyyMMdd"_s) + u"%1"_s.arg(n % 10000, 4, 10, QChar(u'0')),
                    n % 3000, u"患者%1"_s.arg(n % 3000), n % 2 ? u"男"_s : u"女"_s, 20 + n % 60,
                    u"6101%1"_s.arg(n, 8, 10, QChar(u'0')), u"东风村%1组"_s.arg(n % 9),
                    u"上呼吸道感染"_s, Money::fromDouble(5), Money::fromDouble(4),
                    Money::fromDouble(10 + n % 97 * 0.37), Money::fromDouble(8 + n % 97 * 0.29),
                    Money::fromDouble(3.21 + n % 13), when, n % 5 == 0, false,
                    Money::fromDouble(10 + n % 97 * 0.37) }));
        }
        modMain::gConn->CommitTrans();
        modMain::CloseRs(modMain::gRs);
        return i;
    }();
    return *inst;
}

double residentMb()
{
    QFile f(u"/proc/self/statm"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1
        ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
        : 0;
}

double peakMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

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
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_BareRecordsetFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the visit records list does: the same query bound to the grid, the totals row over the seven
// money columns, their display format, and the record set closed while the grid keeps the rows.
void BM_CallAdoAndVSGridCount(benchmark::State& state)
{
    installation();
    platform::grid::FlexGrid grid;
    grid.resize(1200, 600);
    for (auto _ : state) {
        modMain::gSql = kList;
        modChangyong::CallAdo(&grid);
        modChangyong::VSGridCount(&grid, u"8,9,10,11,12,13,14"_s, u"共计"_s, 0);
        for (int c = 8; c <= 14; ++c)
            grid.setColFormat(c, u"#,###.###"_s);
        modMain::CloseRs(modMain::gRs);
        if (grid.rows() != kVisits + 2)
            state.SkipWithError("rows missing");
    }
    state.counters["resident_MB"] = residentMb();
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_CallAdoAndVSGridCount)->Unit(benchmark::kMillisecond)->Iterations(5);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared connection goes before the data layer's own statics do.
    modMain::gRs.reset();
    modMain::gConn.reset();
    return 0;
}
