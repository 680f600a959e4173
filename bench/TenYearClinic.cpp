/*
 * Fills an existing keyed SQLite file with a clinic's history: dictionary items, a drug catalogue,
 * a register of persons and the visits with their lines, all between one BEGIN and one COMMIT.
 * Database owns the connection and turns any failing engine call into std::runtime_error carrying
 * the engine's message. Insert holds one prepared statement; chained calls bind its columns in
 * order and run() steps it, then resets it for the next row. A fixed-seed generator drives every
 * choice, so each run writes the same rows. The drugs are also kept in memory so that visit lines
 * can copy their texts, prices and reimbursement.
 */
#include "TenYearClinic.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

    class Database {
    public:
        Database(const QString& file, const QString& keyHex)
        {
            // Opened read-write without SQLITE_OPEN_CREATE, so the file must already exist with
            // its tables.
            if (sqlite3_open_v2(
                    QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
                != SQLITE_OK)
                fail("open");
            // The x'…' form hands the hex digits over as the raw key; it runs right after opening,
            // before any table is read.
            const QByteArray key = "PRAGMA key = \"x'" + keyHex.toLatin1() + "'\";";
            exec(key.constData());
        }
        ~Database() { sqlite3_close_v2(m_db); }

        void exec(const char* sql)
        {
            if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(sql);
        }
        sqlite3* handle() const { return m_db; }
        // The message comes from the connection's last error, so this must follow the failing call
        // with no other engine call in between.
        [[noreturn]] void fail(const char* what) const
        {
            throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
        }

    private:
        sqlite3* m_db = nullptr;
    };

    // One prepared insert, bound column by column and run once per row.
    class Insert {
    public:
        Insert(Database& db, const char* sql)
            : m_db(db)
        {
            if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_st, nullptr) != SQLITE_OK)
                db.fail(sql);
        }
        ~Insert() { sqlite3_finalize(m_st); }

        Insert& text(const QString& v)
        {
            const QByteArray u = v.toUtf8();
            // Bind indexes start at 1, so pre-incrementing from 0 makes the first call column 1;
            // calls must follow the order of the ?s. SQLITE_TRANSIENT makes the engine copy the
            // bytes, since u is gone on return.
            sqlite3_bind_text(m_st, ++m_col, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Insert& integer(qint64 v)
        {
            sqlite3_bind_int64(m_st, ++m_col, v);
            return *this;
        }
        // Money and 32-bit floats are stored as REAL, money at four decimals.
        Insert& real(double v)
        {
            sqlite3_bind_double(m_st, ++m_col, v);
            return *this;
        }
        // True is stored as -1, false as 0.
        Insert& truth(bool v) { return integer(v ? -1 : 0); }
        void run()
        {
            if (sqlite3_step(m_st) != SQLITE_DONE)
                m_db.fail("insert");
            // Resetting and zeroing m_col lets the next row bind from column 1 again on the same
            // prepared statement.
            sqlite3_reset(m_st);
            m_col = 0;
        }

    private:
        Database& m_db;
        sqlite3_stmt* m_st = nullptr;
        int m_col = 0;
    };

    // Rounds to four decimals: 12.34567 becomes 123456.7, then 123457, then 12.3457.
    double money(double x) { return double(qRound64(x * 10000)) / 10000; }

    // A catalogue row kept so that visit lines repeat the same name, spec, unit, price, pack and
    // reimbursement.
    struct Drug {
        QString name;
        QString category;
        QString spec;
        QString unit;
        double price;
        double pack;
        bool reimbursed;
    };

} // namespace

void generateTenYearClinic(
    const QString& databaseFile, const QString& keyHex, const ClinicSize& size)
{
    Database db(databaseFile, keyHex);
    std::mt19937 random(20260105);
    // Returns 0 to n-1 by remainder; n must be positive.
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // A throw before COMMIT leaves the transaction open, and closing the connection rolls it back,
    // so a failed run writes nothing.
    db.exec("BEGIN");

    const QStringList categories = { QStringLiteral("西药"), QStringLiteral("中成药"),
        QStringLiteral("中药饮片"), QStringLiteral("耗材") };
    const QStringList units = { QStringLiteral("盒"), QStringLiteral("瓶"), QStringLiteral("支"),
        QStringLiteral("袋"), QStringLiteral("套") };
    // The dictionaries the catalogue, the register and the visits take their texts from.
    QStringList villages;
    for (int v = 1; v <= 12; ++v)
        villages << QStringLiteral("东风村%1组").arg(v);
    Insert item(db, "insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,?,?)");
    int code = 0;
    // Sort order restarts at 1 within each kind, while codes run on across kinds: 4 categories, 5
    // units, 12 villages and two single items take codes 1 to 23.
    const std::pair<int, QStringList> kinds[] = { { 1, categories }, { 3, units }, { 4, villages },
        { 5, { QStringLiteral("一日三次") } }, { 6, { QStringLiteral("上呼吸道感染") } } };
    for (const auto& [kind, names] : kinds) {
        for (int i = 0; i < names.size(); ++i)
            item.integer(i + 1).text(names[i]).integer(kind).integer(++code).run();
    }

    std::vector<Drug> drugs;
    Insert drug(db,
        "insert into PJ_Spxx (学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销) values "
        "(?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= size.drugs; ++i) {
        // Every tenth drug gets category index 3; the others get one of the first three at random.
        // Prices run from 0.50 to 200.49, packs from 1 to 24, and about eight drugs in ten are
        // reimbursed.
        Drug d { QStringLiteral("药品%1号").arg(i, 4, 10, QLatin1Char('0')),
            categories[i % 10 == 0 ? 3 : pick(3)],
            QStringLiteral("%1mg*%2").arg(5 * (1 + pick(50))).arg(6 * (1 + pick(8))),
            units[pick(units.size())], money(0.5 + pick(20000) / 100.0), double(1 + pick(24)),
            pick(10) < 8 };
        drug.text(d.name)
            .text(QStringLiteral("YP%1").arg(i))
            .text(d.category)
            .text(d.spec)
            .text(d.unit)
            .real(d.price)
            .real(money(d.price * 0.7))
            .text(QStringLiteral("本省"))
            .real(d.pack)
            .truth(d.reimbursed)
            .run();
        drugs.push_back(d);
    }

    Insert person(db,
        "insert into PJ_Chry (姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式) "
        "values (?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= size.persons; ++i) {
        // Birth falls between 365 and 32,849 days before the last day; the age stored next is
        // those days over 365.25.
        const QDate born = size.lastDay.addDays(-365 * (1 + pick(90)) - pick(365));
        person.text(QStringLiteral("村民%1").arg(i))
            .text(i % 2 ? QStringLiteral("男") : QStringLiteral("女"))
            .real(born.daysTo(size.lastDay) / 365.25)
            .text(born.toString(QStringLiteral("yyyy-MM-dd 00:00:00")))
            .text(QStringLiteral("6104%1").arg(i, 8, 10, QLatin1Char('0')))
            .text(QStringLiteral("610425%1").arg(i, 12, 10, QLatin1Char('0')))
            .text(QStringLiteral("CM%1").arg(i))
            .text(QStringLiteral("东风村%1组").arg(1 + i % 12))
            .text(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')))
            .run();
    }

    Insert visit(db,
        "insert into PJ_mzjl "
        "(门诊编号,患者编号,患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,疾病名称,"
        "一般诊疗费,诊疗费报销,药品费用,药品报销,个人自付总额,就诊日期,复诊,输液观察,合规费用) "
        "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    Insert line(db,
        "insert into PJ_Sfjl "
        "(门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销,类别) "
        "values (?,?,?,?,?,?,?,?,?,?,?,?)");
    const QDate firstDay = size.lastDay.addYears(-10).addDays(1);
    // Both ends count: the first day is the day after the last day minus ten years.
    const qint64 days = firstDay.daysTo(size.lastDay) + 1;
    int sequence = 0;
    QDate current;
    for (int v = 0; v < size.visits; ++v) {
        // Integer division spreads the visits evenly: v = 0 lands on the first day and v = visits
        // - 1 stays below days, so the last day still gets visits. The product is computed in 64
        // bits.
        const QDate day = firstDay.addDays(qint64(v) * days / size.visits);
        // Days only grow with v, so the sequence restarts at 1 on each new day; the third visit of
        // a day ends in 0003.
        sequence = day == current ? sequence + 1 : 1;
        current = day;
        const QString number = day.toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral("%1").arg(sequence, 4, 10, QLatin1Char('0'));
        double cost = 0;
        double reimbursable = 0;
        for (int l = 0; l < size.linesPerVisit; ++l) {
            const int id = pick(size.drugs);
            const Drug& d = drugs[std::size_t(id)];
            const double dose = 1 + pick(6);
            // Only drugs whose pack holds more than one unit are split, half the time, and then
            // sell at the price per unit.
            const bool split = d.pack > 1 && pick(2) == 0;
            const double unit = split ? money(d.price / d.pack) : d.price;
            const double total = money(unit * dose);
            cost += total;
            if (d.reimbursed)
                reimbursable += total;
            line.text(number)
                .text(d.name)
                .text(d.spec)
                .text(d.unit)
                .real(dose)
                .truth(split)
                .text(l == 0 ? QStringLiteral("一日三次") : QString())
                .real(unit)
                .real(total)
                .integer(id + 1)
                .truth(d.reimbursed)
                .text(d.category)
                .run();
        }
        // The patient is chosen apart from the lines; names, ids and village come from the same
        // formulas as the register, so they match its row.
        const int who = 1 + pick(size.persons);
        // The patient pays cost plus 0.5 (the fee of 5 less its 4.5 refund) minus 80 % of the
        // reimbursable part: cost 100 with 80 reimbursable gives a refund of 64 and a payment of
        // 36.5.
        const double drugBack = money(reimbursable * 0.8);
        visit.text(number)
            .integer(who)
            .text(QStringLiteral("村民%1").arg(who))
            .text(who % 2 ? QStringLiteral("男") : QStringLiteral("女"))
            .real(1 + pick(90))
            .text(QStringLiteral("6104%1").arg(who, 8, 10, QLatin1Char('0')))
            .text(QStringLiteral("东风村%1组").arg(1 + who % 12))
            .text(QStringLiteral("610425%1").arg(who, 12, 10, QLatin1Char('0')))
            .text(QString())
            .text(QStringLiteral("上呼吸道感染"))
            .real(5)
            .real(4.5)
            .real(money(cost))
            .real(drugBack)
            .real(money(cost + 0.5 - drugBack))
            .text(day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")))
            .truth(pick(5) == 0)
            .truth(pick(8) == 0)
            .real(money(reimbursable))
            .run();
    }
    db.exec("COMMIT");
}

}
