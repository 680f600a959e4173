#include "TempInstall.h"
#include "TenYearClinic.h"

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

// One year of the ten years of a busy clinic (150,000 visits, 600,000 lines): the visit window's
// list of saved visits and the drug sales statistics, each with its grid bound, against the bare
// engine stepping the same statement over every row and column on the same keyed file: the floor.
namespace {

const QDate kToday(2026, 1, 5);
const QDate kFrom(2025, 1, 1), kTo(2025, 12, 31);

std::unique_ptr<TempInstall> g_inst;
QString g_key;

void use()
{
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    modMain::SetProgramFolder(g_inst->path());
    modMain::gDbPassword = g_key;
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

int rawRun(const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(
        QFile::encodeName(g_inst->databaseFile()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray pragma = "PRAGMA key = \"x'" + g_key.toLatin1() + "'\";";
    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return -1;
    }
    sqlite3_bind_text(st, 1, "2025-01-01 00:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "2026-01-01 00:00:00", -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return rows;
}

void visitList(benchmark::State& state)
{
    use();
    platform::ui::TestScript script;
    script.setLenient(true);
    frmKfhj w;
    w.load();
    w.findChild<QDateEdit*>(u"DTPstr"_s)->setDate(kFrom);
    w.findChild<QDateEdit*>(u"DTPovr"_s)->setDate(kTo);
    QPushButton* query = w.findChild<QPushButton*>(u"eBJL_0"_s);
    for (auto _ : state)
        query->click();
    state.counters["rows"] = w.findChild<platform::grid::FlexGrid*>(u"Fg"_s)->rows() - 2;
}

void visitListRaw(benchmark::State& state)
{
    use();
    int rows = 0;
    for (auto _ : state)
        rows = rawRun(kListSql);
    state.counters["rows"] = rows;
}

void sales(benchmark::State& state)
{
    use();
    platform::ui::TestScript script;
    script.setLenient(true);
    frmYpxsmx w;
    w.findChild<QDateEdit*>(u"DTPstr"_s)->setDate(kFrom);
    w.findChild<QDateEdit*>(u"DTPovr"_s)->setDate(kTo);
    for (auto _ : state)
        w.刷新销售明细(QString());
    state.counters["rows"] = w.findChild<platform::grid::FlexGrid*>(u"Fg"_s)->rows() - 2;
}

void salesRaw(benchmark::State& state)
{
    use();
    int rows = 0;
    for (auto _ : state)
        rows = rawRun(kSalesSql);
    state.counters["rows"] = rows;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_wall[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %26s\n", "one year", "window / raw engine (<= 2)");
        for (const char* action : { "VisitList", "Sales" }) {
            const double window = m_wall[std::string(action) + "/window"];
            const double raw = m_wall[std::string(action) + "/raw"];
            std::printf("%-12s %25.2fx\n", action, raw > 0 ? window / raw : 0.0);
        }
    }

private:
    std::map<std::string, double> m_wall;
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::Clock::setFixedNow(QDateTime(kToday, QTime(10, 0)));
    benchmark::Initialize(&argc, argv);
    g_inst = std::make_unique<TempInstall>();
    g_key = modMain::gDbPassword;
    modMain::gConn.reset();
    bench::generateTenYearClinic(g_inst->databaseFile(), g_key);
    struct Run {
        const char* name;
        void (*fn)(benchmark::State&);
    };
    const Run runs[] = { { "VisitList/window", visitList }, { "VisitList/raw", visitListRaw },
        { "Sales/window", sales }, { "Sales/raw", salesRaw } };
    for (const Run& r : runs)
        benchmark::RegisterBenchmark(r.name, r.fn)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    g_inst.reset();
    return 0;
}
