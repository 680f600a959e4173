#include "ClinicCache.h"
#include "Installation.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "bench/RatioRun.h"
#include "bench/UserSystemTime.h"

#include "app/core/modMain.h"
#include "app/prescribing/frmKfhj.h"
#include "platform/ui/Clock.h"
#include "platform/ui/TestScript.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Statement;

// The visit window's three everyday actions, on a new installation and on the ten years of a busy
// clinic (150,000 visits, 600,000 lines): adding a line, saving a visit and proposing the next
// number. Each is also run as the bare engine would run the same statements on an open connection:
// the floor. The ratios printed at the end are the figures that matter: ten years against empty
// (the cost must not grow with the years), and the window against the floor.
namespace {

const QDate kToday(2026, 1, 5);

enum Db { Empty, TenYears };

struct Clinic {
    TempInstall inst;
    QString key;
    qint32 ordinary = 0;
    qint32 consumable = 0;
    qint32 own = 0;
};

// Points the program at the clinic's installation.
void use(const Clinic& c)
{
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    modMain::SetProgramFolder(c.inst.path());
    modMain::gDbPassword = c.key;
}

// Made on first use; let go before the application is, at the end of main.
std::unique_ptr<Clinic> g_clinics[2];

Clinic& clinic(Db which)
{
    std::unique_ptr<Clinic>& c = g_clinics[which];
    if (!c) {
        c = std::make_unique<Clinic>();
        c->key = modMain::gDbPassword;
        if (which == TenYears) {
            // The ten years generated once into the build folder, copied: these runs write.
            const QString years = bench::tenYearInstallation();
            QFile::remove(c->inst.databaseFile());
            QFile::remove(c->inst.path() + u'/' + QString::fromLatin1(install::kKeyFile));
            bench::copyInstallation(years, c->inst.path());
            c->key = bench::installationKey(c->inst.path());
        }
        // The drugs go into this clinic's file, under its key: the program still points at the
        // file the installation was made with, or at the other clinic.
        use(*c);
        auto add = [](const char* values) {
            testkit::exec(
                Statement(u"insert into PJ_Spxx (学名,类别,规格,单位,售价,拆包量,报销) values "_s
                    + QString::fromUtf8(values)));
            return testkit::scalar(Statement(u"select max(编号) from PJ_Spxx"_s)).toLong();
        };
        c->ordinary = add("('阿莫西林胶囊','西药','0.25g*24','盒',18.6,24,-1)");
        c->consumable = add("('一次性输液器','耗材','带针','套',1.2,1,-1)");
        c->own = add("('进口维生素','保健品','20片','支',35,1,0)");
    }
    use(*c);
    return *c;
}

QString day() { return kToday.toString(u"yyyyMMdd"_s); }

// The raw engine on one open connection: every statement prepared once and kept, bound, stepped
// to its end with every column read by its stored type, and reset.
class Raw {
public:
    explicit Raw(const Clinic& c)
    {
        sqlite3_open_v2(QFile::encodeName(c.inst.databaseFile()).constData(), &m_db,
            SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray pragma = "PRAGMA key = \"x'" + c.key.toLatin1() + "'\";";
        sqlite3_exec(m_db, pragma.constData(), nullptr, nullptr, nullptr);
    }
    ~Raw()
    {
        for (const auto& [sql, st] : m_kept)
            sqlite3_finalize(st);
        sqlite3_close_v2(m_db);
    }

    struct Param {
        enum { Int, Real, Text } kind;
        qint64 i = 0;
        double r = 0;
        QByteArray t;
    };
    static Param i(qint64 v) { return { Param::Int, v, 0, {} }; }
    static Param r(double v) { return { Param::Real, 0, v, {} }; }
    static Param t(const QString& v) { return { Param::Text, 0, 0, v.toUtf8() }; }

    // The number of rows.
    int run(const char* sql, const std::vector<Param>& params = {})
    {
        sqlite3_stmt*& st = m_kept[sql];
        if (!st && sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(m_db));
            return -1;
        }
        int n = 0;
        for (const Param& p : params) {
            ++n;
            if (p.kind == Param::Int)
                sqlite3_bind_int64(st, n, p.i);
            else if (p.kind == Param::Real)
                sqlite3_bind_double(st, n, p.r);
            else
                sqlite3_bind_text(st, n, p.t.constData(), int(p.t.size()), SQLITE_STATIC);
        }
        int rows = 0;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(st, c));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(st, c));
                }
            }
        }
        sqlite3_reset(st);
        return rows;
    }

    // The visit rule's queries, as the rule runs them for a visit with consumables.
    void totals(const QString& number)
    {
        const std::vector<Param> n = { t(number) };
        run("select coalesce(round(sum(小计),2),0) from PJ_Sfjl where 门诊编号=? and 报销<>0 and "
            "(类别<>'耗材' or 类别 is null)",
            n);
        if (run("select * from PJ_Sfjl where 门诊编号=? and 报销<>0 and 类别='耗材'", n) > 0)
            run("select coalesce(round(sum(小计),2),0) from PJ_Sfjl where 门诊编号=? and 报销<>0 "
                "and 类别='耗材'",
                n);
        run("select coalesce(round(sum(小计),2),0) from PJ_Sfjl where 门诊编号=? and (报销=0 or "
            "报销 is null)",
            n);
    }

    void insertLine(
        const QString& number, qint32 drug, double total, bool reimbursed, const QString& category)
    {
        run("insert into PJ_Sfjl "
            "(门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销,类别) "
            "values (?,?,?,?,?,?,?,?,?,?,?,?)",
            { t(number), t(u"药"_s), t(u"规格"_s), t(u"盒"_s), r(1), i(0), t(QString()), r(total),
                r(total), i(drug), i(reimbursed ? -1 : 0), t(category) });
    }

    // The highest number over the day's range of the index.
    void nextNumber()
    {
        run("select max(门诊编号) from PJ_mzjl where 门诊编号 >= ? and 门诊编号 <= ?",
            { t(day() + u"0000"_s), t(day() + u"9999"_s) });
    }

    // What a run leaves: the visit and its lines.
    void removeVisit(const QString& number)
    {
        run("delete from PJ_Sfjl where 门诊编号=?", { t(number) });
        run("delete from PJ_mzjl where 门诊编号=?", { t(number) });
    }

    void lines(const QString& number)
    {
        run("select 编号,药品名称,规格,单位,剂量,拆包,报销,医嘱,单价,小计,类别 from PJ_Sfjl where "
            "门诊编号=?",
            { t(number) });
    }

private:
    sqlite3* m_db = nullptr;
    std::map<const char*, sqlite3_stmt*> m_kept;
};

// The visits saved on the day the runs work on; the same at the end of every run.
double visitsToday()
{
    return testkit::scalar(
        Statement(u"select count(*) from PJ_mzjl where 门诊编号 like ?"_s, { day() + u'%' }))
        .toDouble();
}

// The lines a visit carries in these runs: two ordinary drugs, a consumable, one of the patient's
// own.
void pendingLines(const Clinic& c, const QString& number)
{
    for (qint32 drug : { c.ordinary, c.consumable, c.own, c.ordinary }) {
        testkit::exec(Statement(
            u"insert into PJ_Sfjl (门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,"
            u"报销,类别) select ?,学名,规格,单位,1,0,'',售价,售价,编号,报销,类别 from PJ_Spxx "
            u"where 编号=?"_s,
            { number, drug }));
    }
}

struct Window {
    frmKfhj w;
    platform::ui::TestScript script;
    Window()
    {
        script.setLenient(true);
        w.load();
    }
    QPushButton* button(const char* name)
    {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLineEdit* box(const char* name) { return w.findChild<QLineEdit*>(QString::fromLatin1(name)); }
};

void addLine(benchmark::State& state, Db db)
{
    const Clinic& c = clinic(db);
    Window win;
    for (int n = 0; n < 3; ++n)
        pendingLines(c, win.w.mzbh());
    QPushButton* add = win.button("cmdMLr_3");
    bench::UserSystemTime split;
    for (auto _ : state) {
        split.begin();
        win.w.takeDrug(c.ordinary, u"阿莫西林胶囊"_s);
        add->click();
        split.end();
        state.PauseTiming();
        testkit::exec(
            Statement(u"delete from PJ_Sfjl where 编号=(select max(编号) from PJ_Sfjl)"_s));
        state.ResumeTiming();
    }
    testkit::exec(Statement(u"delete from PJ_Sfjl where 门诊编号=?"_s, { win.w.mzbh() }));
    split.report(state);
}

void addLineRaw(benchmark::State& state, Db db)
{
    const Clinic& c = clinic(db);
    Raw raw(c);
    const QString number = day() + u"7001"_s;
    for (int n = 0; n < 3; ++n)
        pendingLines(c, number);
    modMain::gConn.reset();
    bench::UserSystemTime split;
    for (auto _ : state) {
        split.begin();
        // The number is still open: no other window or station has saved it meanwhile.
        raw.run("select 编号 from PJ_mzjl where 门诊编号=?", { Raw::t(number) });
        raw.run("select * from PJ_Spxx where 编号=?", { Raw::i(c.ordinary) });
        raw.run("select * from PJ_Sfjl where 1=0");
        raw.insertLine(number, c.ordinary, 18.6, true, u"西药"_s);
        raw.totals(number);
        raw.lines(number);
        split.end();
        state.PauseTiming();
        raw.run("delete from PJ_Sfjl where 编号=(select max(编号) from PJ_Sfjl)");
        state.ResumeTiming();
    }
    raw.run("delete from PJ_Sfjl where 门诊编号=?", { Raw::t(number) });
    split.report(state);
}

void saveVisit(benchmark::State& state, Db db)
{
    const Clinic& c = clinic(db);
    Window win;
    QPushButton* save = win.button("eBKF_0");
    bench::UserSystemTime split;
    for (auto _ : state) {
        state.PauseTiming();
        const QString number = win.w.mzbh();
        pendingLines(c, number);
        win.box("txtMz_0")->setText(u"李秀兰"_s);
        win.box("txtMz_2")->setText(u"68"_s);
        win.box("txtMz_3")->setText(u"610425000123"_s);
        win.box("txtMz_7")->setText(u"急性上呼吸道感染"_s);
        state.ResumeTiming();
        split.begin();
        save->click();
        split.end();
        state.PauseTiming();
        // The day stays as it was: every run saves into the same day.
        testkit::exec(Statement(u"delete from PJ_Sfjl where 门诊编号=?"_s, { number }));
        testkit::exec(Statement(u"delete from PJ_mzjl where 门诊编号=?"_s, { number }));
        state.ResumeTiming();
    }
    state.counters["visits_today"] = visitsToday();
    split.report(state);
}

void saveVisitRaw(benchmark::State& state, Db db)
{
    const Clinic& c = clinic(db);
    Raw raw(c);
    bench::UserSystemTime split;
    int sequence = 8000;
    for (auto _ : state) {
        const QString number = day() + QString::number(++sequence);
        state.PauseTiming();
        pendingLines(c, number);
        modMain::gConn.reset();
        state.ResumeTiming();
        split.begin();
        raw.run("select 编号 from PJ_mzjl where 门诊编号=?", { Raw::t(number) });
        raw.run("select 编号 from PJ_Sfjl where 门诊编号=?", { Raw::t(number) });
        raw.totals(number);
        raw.run("select * from PJ_mzjl where 1=0");
        raw.run(
            "insert into PJ_mzjl "
            "(患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,疾病名称,一般诊疗费,诊疗费报销,"
            "药品费用,药品报销,个人自付总额,就诊日期,复诊,输液观察,门诊编号,合规费用,患者编号) "
            "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            { Raw::t(u"李秀兰"_s), Raw::t(u"男"_s), Raw::r(68), Raw::t(u"610425000123"_s),
                Raw::t(QString()), Raw::t(QString()), Raw::t(QString()),
                Raw::t(u"急性上呼吸道感染"_s), Raw::r(5), Raw::r(4.5), Raw::r(73.8), Raw::r(30.36),
                Raw::r(43.94), Raw::t(u"2026-01-05 00:00:00"_s), Raw::i(0), Raw::i(0),
                Raw::t(number), Raw::r(38.4), Raw::i(0) });
        raw.nextNumber();
        raw.lines(number + u'9');
        raw.run("select 药品报销,诊疗报销,诊疗费,同时打印,耗材报销比例 from PJ_Conn where 编号=1");
        split.end();
        state.PauseTiming();
        raw.removeVisit(number);
        state.ResumeTiming();
    }
    state.counters["visits_today"] = visitsToday();
    split.report(state);
}

void nextNumber(benchmark::State& state, Db db)
{
    clinic(db);
    Window win;
    for (auto _ : state)
        benchmark::DoNotOptimize(win.w.门诊编号());
    state.counters["visits_today"] = visitsToday();
    // The size of the database the figures stand for.
    state.counters["visits"]
        = testkit::scalar(Statement(u"select count(*) from PJ_mzjl"_s)).toDouble();
    state.counters["lines"]
        = testkit::scalar(Statement(u"select count(*) from PJ_Sfjl"_s)).toDouble();
}

void nextNumberRaw(benchmark::State& state, Db db)
{
    Raw raw(clinic(db));
    for (auto _ : state)
        raw.nextNumber();
    state.counters["visits_today"] = visitsToday();
}

// Prints the ratios once every run is in, of the processor time (the work done; the writes' wall
// time is mostly the disk's flush, the same for the window and the engine) and of the wall time a
// user waits. With repetitions the medians are compared, not single repetitions or the spread.
class RatioReporter : public bench::RatioReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %27s %48s\n", "", "ten years / empty (<= 1.3)",
            "ten years: window / raw engine");
        std::printf("%-12s %13s %13s %13s %13s %13s %6s\n", "action", "cpu", "wall", "cpu", "wall",
            "user", "goal");
        const struct {
            const char* action;
            double goal;
        } actions[] = { { "AddLine", 2 }, { "SaveVisit", 2.5 }, { "NextNumber", 2 } };
        for (const auto& [action, goal] : actions) {
            const Figures years = figures(std::string(action) + "/window/tenyears");
            const Figures empty = figures(std::string(action) + "/window/empty");
            const Figures raw = figures(std::string(action) + "/raw/tenyears");
            // The program's own share of the processor time, without the kernel's flush: what
            // the ratio tends to on a machine whose disk answers at once.
            // The next number does no writing: its processor time is all the program's own.
            const double user = ratio(years.counter("user_us"), raw.counter("user_us"));
            char userText[16] = "-";
            if (user > 0)
                std::snprintf(userText, sizeof userText, "%.2fx", user);
            std::printf("%-12s %12.2fx %12.2fx %12.2fx %12.2fx %13s %5.1fx\n", action,
                ratio(years.cpu, empty.cpu), ratio(years.wall, empty.wall),
                ratio(years.cpu, raw.cpu), ratio(years.wall, raw.wall), userText, goal);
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
    struct Action {
        const char* name;
        void (*window)(benchmark::State&, Db);
        void (*raw)(benchmark::State&, Db);
    };
    // Every run removes what it adds: each action and its floor work on the same day.
    const Action actions[] = { { "AddLine", addLine, addLineRaw },
        { "SaveVisit", saveVisit, saveVisitRaw }, { "NextNumber", nextNumber, nextNumberRaw } };
    for (const Action& a : actions) {
        for (const auto& [dbName, db] :
            { std::pair { "empty", Empty }, std::pair { "tenyears", TenYears } }) {
            for (const auto& [kind, fn] :
                { std::pair { "window", a.window }, std::pair { "raw", a.raw } }) {
                const std::string name = std::string(a.name) + '/' + kind + '/' + dbName;
                benchmark::RegisterBenchmark(name.c_str(), fn, db)->Unit(benchmark::kMicrosecond);
            }
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    for (auto& c : g_clinics)
        c.reset();
    return 0;
}
