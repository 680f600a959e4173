#include "ClinicCache.h"
#include "PackedFloor.h"
#include "bench/RatioRun.h"

#include "app/core/modMain.h"
#include "app/prescribing/frmKfhj.h"
#include "app/prescribing/frmYpxsmx.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/TestScript.h"

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QPushButton>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using bench::PackedFloor;

// The ten years of a busy clinic (150,000 visits, 600,000 lines), generated once into the build
// folder: the visit window's list of one year's and of all saved visits, and one year's drug sales
// statistics, each with its grid bound, against the floor: the bare engine on a connection kept
// open running the same statement, every row copied into one packed buffer. The ratios printed at
// the end are of processor time (and wall time beside it), window against floor in the same run.
namespace {

const QDate kToday(2026, 1, 5);
const QDate kFrom(2025, 1, 1), kTo(2025, 12, 31);
// The first day of the ten years.
const QDate kFirst(2016, 1, 6);

QString g_folder;

void use()
{
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    bench::useInstallation(g_folder);
}

PackedFloor& floorConnection()
{
    static PackedFloor kept(g_folder + u"/data/data.edb"_s, bench::installationKey(g_folder));
    return kept;
}

// The statements the windows run for 2025, with their dates as the data layer binds them.
const char* const kListSql
    = "select 合疗帐号,村组,患者姓名,性别,年龄,疾病名称,就诊日期,输液观察,"
      "(一般诊疗费-诊疗费报销) as 诊疗费自付,(诊疗费报销) as 诊疗费补偿,"
      "(一般诊疗费+合规费用) as 门诊总费用,(合规费用) as 合规药费,(药品费用) as 药费总额,"
      "(药品报销) as 药费报销,(诊疗费报销+药品报销) as 统筹补偿小计,门诊编号 from PJ_mzjl where "
      "就诊日期 >= ? and  就诊日期  < ?  order by 编号 desc";
const char* const kSalesSql
    = "select a.门诊编号,b.患者姓名,b.就诊日期,a.药品名称,a.报销,a.规格,a.单位,a.剂量,a.拆包,"
      "a.单价,a.小计 from PJ_Sfjl a inner join PJ_mzjl b on a.门诊编号=b.门诊编号 where "
      "b.就诊日期 >= ? and  b.就诊日期  < ?  order by a.编号";

QByteArray bound(const QDate& day) { return day.toString(u"yyyy-MM-dd 00:00:00"_s).toUtf8(); }

std::size_t rawRun(const char* sql, const QDate& from, const QDate& to)
{
    return floorConnection().list(sql, { bound(from), bound(to.addDays(1)) });
}

void visitList(benchmark::State& state, QDate from)
{
    use();
    platform::ui::TestScript script;
    script.setLenient(true);
    frmKfhj w;
    w.load();
    w.findChild<QDateEdit*>(u"DTPstr"_s)->setDate(from);
    w.findChild<QDateEdit*>(u"DTPovr"_s)->setDate(from == kFirst ? kToday : kTo);
    QPushButton* query = w.findChild<QPushButton*>(u"eBJL_0"_s);
    query->click();
    for (auto _ : state)
        query->click();
    state.counters["rows"] = w.findChild<platform::grid::FlexGrid*>(u"Fg"_s)->rows() - 2;
}

void visitListRaw(benchmark::State& state, QDate from)
{
    use();
    std::size_t rows = rawRun(kListSql, from, from == kFirst ? kToday : kTo);
    for (auto _ : state)
        rows = rawRun(kListSql, from, from == kFirst ? kToday : kTo);
    state.counters["rows"] = double(rows);
}

void sales(benchmark::State& state)
{
    use();
    platform::ui::TestScript script;
    script.setLenient(true);
    frmYpxsmx w;
    w.findChild<QDateEdit*>(u"DTPstr"_s)->setDate(kFrom);
    w.findChild<QDateEdit*>(u"DTPovr"_s)->setDate(kTo);
    w.刷新销售明细(QString());
    for (auto _ : state)
        w.刷新销售明细(QString());
    state.counters["rows"] = w.findChild<platform::grid::FlexGrid*>(u"Fg"_s)->rows() - 2;
}

void salesRaw(benchmark::State& state)
{
    use();
    std::size_t rows = rawRun(kSalesSql, kFrom, kTo);
    for (auto _ : state)
        rows = rawRun(kSalesSql, kFrom, kTo);
    state.counters["rows"] = double(rows);
}

class RatioReporter : public bench::RatioReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %27s %6s\n", "", "window / packed floor", "");
        std::printf("%-12s %13s %13s %6s\n", "list", "cpu", "wall", "goal");
        const struct {
            const char* action;
            double goal;
        } lists[] = { { "VisitList", 1.5 }, { "AllVisits", 1.5 }, { "Sales", 1.5 } };
        for (const auto& [action, goal] : lists) {
            const Figures window = figures(std::string(action) + "/window");
            const Figures raw = figures(std::string(action) + "/raw");
            std::printf("%-12s %12.2fx %12.2fx %5.1fx\n", action, ratio(window.cpu, raw.cpu),
                ratio(window.wall, raw.wall), goal);
        }
    }
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(kToday, QTime(10, 0)));
    benchmark::Initialize(&argc, argv);
    g_folder = bench::tenYearInstallation();
    benchmark::RegisterBenchmark("VisitList/window", visitList, kFrom)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VisitList/raw", visitListRaw, kFrom)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AllVisits/window", visitList, kFirst)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AllVisits/raw", visitListRaw, kFirst)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Sales/window", sales)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Sales/raw", salesRaw)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    return 0;
}
