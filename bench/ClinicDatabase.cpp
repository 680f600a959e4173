/*
 * Builds, once per schema and size, an encrypted SQLite database filled with synthetic clinic
 * data, and hands out its installation folder. clinicFolder names the folder by a tag over the
 * schema SQL, the generator version and the sizes, and calls generate when the database is absent.
 * generate fills everything inside one transaction: dictionaries, drugs, persons, then visits with
 * their lines and the templates. Drug and person rows are kept in memory so that later rows copy
 * their names and prices. A fixed-seed generator makes each run yield the same data, but only
 * while the sequence of pick calls stays the same: adding, removing or reordering one changes
 * every row after it.
 */
#include "ClinicDatabase.h"

#include "Installation.h"
#include "app/core/EDclass.h"
#include "app/core/Gtpinyin.h"
#include "app/core/modMain.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <random>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

namespace benchdata {

namespace {

    // Raised whenever the generated data change, so that an older cache is not taken for them.
    constexpr int kGeneratorVersion = 1;

    // Word lists that entries are drawn from by index through at(); kCategories also fixes drug
    // categories, since drug i gets entry i modulo its length.
    const char16_t* const kCategories[]
        = { u"西药", u"中成药", u"中草药", u"注射剂", u"外用药", u"耗材", u"检查治疗", u"保健品" };
    const char16_t* const kSpecs[]
        = { u"0.25g*24", u"100mg*30", u"10g*20", u"250ml", u"5ml", u"0.1g*100", u"10支", u"500g" };
    const char16_t* const kUnits[] = { u"盒", u"瓶", u"袋", u"支", u"包", u"克", u"次", u"片" };
    const char16_t* const kAdvices[]
        = { u"口服 一日三次", u"口服 一日两次", u"静脉滴注", u"肌肉注射", u"外用", u"饭后服用" };
    const char16_t* const kDiseases[] = { u"上呼吸道感染", u"急性胃肠炎", u"高血压", u"糖尿病",
        u"支气管炎", u"腰肌劳损", u"皮炎", u"头痛" };
    const char16_t* const kDrugHeads[] = { u"阿莫", u"头孢", u"布洛", u"甲硝", u"复方", u"维生素",
        u"板蓝", u"感冒", u"氨苄", u"罗红", u"阿奇", u"左氧", u"硝苯", u"卡托", u"二甲", u"格列",
        u"双黄", u"银翘", u"藿香", u"葡萄糖", u"氯化钠", u"碳酸", u"盐酸", u"小儿", u"清开", u"六味" };
    const char16_t* const kDrugMiddles[] = { u"西林", u"拉定", u"芬", u"唑", u"甘草", u"根", u"清热",
        u"霉素", u"氟沙星", u"地平", u"普利", u"双胍", u"连", u"解毒", u"正气", u"地黄", u"钙",
        u"氨溴索" };
    const char16_t* const kDrugForms[] = { u"片", u"胶囊", u"颗粒", u"注射液", u"口服液", u"丸",
        u"软膏", u"滴眼液", u"缓释片", u"分散片" };
    const char16_t* const kOrigins[]
        = { u"哈药", u"华北制药", u"石药", u"白云山", u"同仁堂", u"科伦", u"太极", u"修正" };
    const char16_t* const kSurnames[] = { u"王", u"李", u"张", u"刘", u"陈", u"杨", u"黄", u"赵",
        u"吴", u"周", u"徐", u"孙", u"马", u"朱", u"胡", u"郭", u"何", u"高", u"林", u"罗" };
    const char16_t* const kGiven[] = { u"建国", u"秀英", u"桂兰", u"志强", u"红梅", u"小龙", u"玉兰",
        u"文", u"军", u"芳", u"海燕", u"明", u"丽", u"德华", u"淑珍", u"小花", u"春生", u"金凤",
        u"国庆", u"卫东", u"永", u"静", u"磊", u"娟" };

    // Array length as an int, e.g. 8 for kCategories, for use with pick and modulo.
    template <typename T, std::size_t N> constexpr int countOf(const T (&)[N]) { return int(N); }

    QString at(const char16_t* const* list, int index) { return QString::fromUtf16(list[index]); }

    // For the default size the hashed text after the schema is "1/5000/30000/150000/600000/200";
    // 12 hex digits of the SHA-1 are kept.
    QString schemaTag(const ClinicSize& size)
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(install::schemaSql().toUtf8());
        hash.addData(QStringLiteral("%1/%2/%3/%4/%5/%6")
                         .arg(kGeneratorVersion)
                         .arg(size.drugs)
                         .arg(size.persons)
                         .arg(size.visits)
                         .arg(size.lines)
                         .arg(size.templates)
                         .toUtf8());
        return QString::fromLatin1(hash.result().toHex().left(12));
    }

    // The raw engine, as little as generating needs: one connection, prepared statements.
    class Db {
    public:
        Db(const QString& file, const QString& key)
        {
            if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE,
                    nullptr)
                != SQLITE_OK)
                throw std::runtime_error("cannot open the benchmark database");
            exec("PRAGMA key = \"x'" + key.toLatin1() + "'\"");
        }
        ~Db() { sqlite3_close_v2(m_db); }
        Db(const Db&) = delete;
        Db& operator=(const Db&) = delete;

        void exec(const QByteArray& sql)
        {
            char* message = nullptr;
            // The engine's message is copied before it is freed, so the exception never points at
            // released memory.
            if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
                const std::string text = message ? message : "failed";
                sqlite3_free(message);
                throw std::runtime_error(text);
            }
        }
        sqlite3* handle() const { return m_db; }

    private:
        sqlite3* m_db = nullptr;
    };

    // One insert statement, its values bound in order and run by done().
    class Insert {
    public:
        // Prepared once and reused for every row; each binding call advances the parameter index
        // from 1, so chained calls must follow the order of the placeholders.
        Insert(Db& db, const QString& sql)
            : m_db(db)
        {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_st, nullptr)
                != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db.handle()));
        }
        ~Insert() { sqlite3_finalize(m_st); }
        Insert(const Insert&) = delete;
        Insert& operator=(const Insert&) = delete;

        Insert& text(const QString& v)
        {
            const QByteArray utf8 = v.toUtf8();
            // SQLITE_TRANSIENT makes the engine copy the bytes, since the local UTF-8 buffer is
            // gone once this returns.
            sqlite3_bind_text(m_st, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Insert& textOrNull(const QString& v)
        {
            // An empty string is stored as NULL rather than as empty text.
            if (!v.isEmpty())
                return text(v);
            sqlite3_bind_null(m_st, ++m_index);
            return *this;
        }
        Insert& integer(qint64 v)
        {
            sqlite3_bind_int64(m_st, ++m_index, v);
            return *this;
        }
        // Money and numbers are stored as the engine stores them: a double of the value.
        Insert& number(double v)
        {
            sqlite3_bind_double(m_st, ++m_index, v);
            return *this;
        }
        // True is stored as -1 and false as 0.
        Insert& truth(bool v) { return integer(v ? -1 : 0); }
        // Stored as text, e.g. "2014-03-05 08:30:00".
        Insert& date(const QDateTime& v) { return text(v.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))); }
        void done()
        {
            // Anything but SQLITE_DONE throws with the engine's message; after success the
            // statement is reset and the index rewound for the next row, while the values left
            // bound are overwritten by the next row's calls.
            if (sqlite3_step(m_st) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(m_db.handle()));
            sqlite3_reset(m_st);
            m_index = 0;
        }

    private:
        Db& m_db;
        sqlite3_stmt* m_st = nullptr;
        int m_index = 0;
    };

    // A uniform value rounded to cents: 12.3456 becomes 1234.56, then 1235, then 12.35.
    double cents(std::mt19937& rng, double from, double to)
    {
        return std::round(std::uniform_real_distribution<double>(from, to)(rng) * 100) / 100;
    }

    // Kept in memory so that visit and template lines repeat the drug's own name, spec, unit,
    // price and flag.
    struct DrugRow {
        QString name, spec, unit, category;
        double price;
        double pack;
        bool reimbursable;
    };

    struct PersonRow {
        QString name, sex, card, id, village, phone;
        int age;
    };

    void generate(const QString& folder, const ClinicSize& size)
    {
        install::createDataFiles(folder, {});
        // The key comes from the key file that createDataFiles has just written.
        Db db(folder + QStringLiteral("/") + QLatin1String(install::kDatabaseFile), clinicKey(folder));
        // The letter tables are set up before any GetInitials call below.
        Gtpinyin::InitLetterTables();
        std::mt19937 rng(20240305);
        // A uniform index from 0 to n - 1; n must be at least 1.
        auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

        // One transaction for all rows; if anything throws before COMMIT, the connection is closed
        // with the transaction open and the engine rolls it back.
        db.exec("BEGIN");
        {
            Insert item(db, QStringLiteral("insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,?,?)"));
            int code = 0;
            // Items are numbered 1..n within their kind, while code runs on across all kinds: the
            // 8 categories get codes 1 to 8, the 8 specs 9 to 16, and so on.
            auto kind = [&](int k, const QStringList& names) {
                for (int i = 0; i < names.size(); ++i)
                    item.integer(i + 1).text(names[i]).integer(k).integer(++code).done();
            };
            auto list = [](const char16_t* const* items, int n) {
                QStringList out;
                for (int i = 0; i < n; ++i)
                    out << at(items, i);
                return out;
            };
            QStringList villages;
            // Forty villages whose surname cycles with v modulo 20, e.g. v = 20 takes surname 0
            // with group 20.
            for (int v = 1; v <= 40; ++v)
                villages << QStringLiteral("%1村%2组").arg(at(kSurnames, v % 20)).arg(v);
            kind(1, list(kCategories, countOf(kCategories)));
            kind(2, list(kSpecs, countOf(kSpecs)));
            kind(3, list(kUnits, countOf(kUnits)));
            kind(4, villages);
            kind(5, list(kAdvices, countOf(kAdvices)));
            kind(6, list(kDiseases, countOf(kDiseases)));

            std::vector<DrugRow> drugs;
            drugs.reserve(std::size_t(size.drugs));
            Insert drug(db, QStringLiteral("insert into PJ_Spxx (学名,助记符,类别,规格,单位,售价,进价,"
                                           "产地,拆包量,报销) values (?,?,?,?,?,?,?,?,?,?)"));
            // Price between 0.5 and 80, pack size 1, 11, 21 or 31, and 8 drugs in 10 reimbursable
            // on average.
            for (int i = 0; i < size.drugs; ++i) {
                DrugRow d { at(kDrugHeads, pick(countOf(kDrugHeads)))
                        + at(kDrugMiddles, pick(countOf(kDrugMiddles)))
                        + at(kDrugForms, pick(countOf(kDrugForms))),
                    at(kSpecs, pick(countOf(kSpecs))), at(kUnits, pick(countOf(kUnits))),
                    at(kCategories, i % countOf(kCategories)), cents(rng, 0.5, 80),
                    double(1 + pick(4) * 10), pick(10) < 8 };
                // The mnemonic is the name's initials, and the purchase price is 70% of the sale
                // price rounded to cents: 12.35 × 70 = 864.5, rounded to 865, giving 8.65.
                drug.text(d.name)
                    .text(Gtpinyin::GetInitials(d.name))
                    .text(d.category)
                    .text(d.spec)
                    .text(d.unit)
                    .number(d.price)
                    .number(std::round(d.price * 70) / 100)
                    .text(at(kOrigins, pick(countOf(kOrigins))))
                    .number(d.pack)
                    .truth(d.reimbursable)
                    .done();
                drugs.push_back(std::move(d));
            }

            std::vector<PersonRow> persons;
            persons.reserve(std::size_t(size.persons));
            Insert person(db, QStringLiteral("insert into PJ_Chry (姓名,性别,年龄,出生日期,医疗证号,身份证号,"
                                             "助记符,村组,联系方式) values (?,?,?,?,?,?,?,?,?)"));
            for (int i = 0; i < size.persons; ++i) {
                // Villages are assigned in turn. The card number is 6101, the two-digit village
                // and the six-digit person number; for i = 0 that is village 1 and 610101000001.
                const int village = i % int(villages.size());
                // Births fall within 90 × 365 days from 1930-01-01; age is 2024 minus the birth
                // year.
                const QDate born = QDate(1930, 1, 1).addDays(pick(365 * 90));
                PersonRow p { at(kSurnames, pick(countOf(kSurnames))) + at(kGiven, pick(countOf(kGiven))),
                    pick(2) ? QStringLiteral("男") : QStringLiteral("女"),
                    QStringLiteral("6101%1%2").arg(village + 1, 2, 10, QChar(u'0')).arg(i + 1, 6, 10, QChar(u'0')),
                    QStringLiteral("610102%1%2").arg(born.toString(QStringLiteral("yyyyMMdd"))).arg(pick(10000), 4, 10, QChar(u'0')),
                    villages[village],
                    pick(3) ? QStringLiteral("139%1").arg(pick(100000000), 8, 10, QChar(u'0')) : QString(),
                    2024 - born.year() };
                person.text(p.name)
                    .text(p.sex)
                    .integer(p.age)
                    .date(QDateTime(born, QTime(0, 0)))
                    .text(p.card)
                    .text(p.id)
                    .text(Gtpinyin::GetInitials(p.name))
                    .text(p.village)
                    .textOrNull(p.phone)
                    .done();
                persons.push_back(std::move(p));
            }

            Insert visit(db, QStringLiteral("insert into PJ_mzjl (门诊编号,患者编号,患者姓名,性别,年龄,合疗帐号,"
                                            "村组,身份证号,患者电话,疾病名称,一般诊疗费,诊疗费报销,药品费用,"
                                            "药品报销,个人自付总额,就诊日期,复诊,输液观察,合规费用) "
                                            "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            Insert line(db, QStringLiteral("insert into PJ_Sfjl (门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,"
                                           "单价,小计,药品编号,报销,类别) values (?,?,?,?,?,?,?,?,?,?,?,?)"));
            const QDate first(2014, 3, 5);
            // From 2014-03-05 to 2024-03-05 is 3653 days, counting three leap days.
            const int days = int(first.daysTo(QDate(2024, 3, 5)));
            int lines = 0;
            int dayOfVisit = -1;
            int numberInDay = 0;
            for (int v = 0; v < size.visits; ++v) {
                // Visits are spread evenly over the days, the product taken in 64 bits: v = 100
                // with the defaults gives 365300 / 150000, which is day 2.
                const int day = int(qint64(v) * days / size.visits);
                // The counter restarts at 1 on a new day, so the number is the date plus a
                // four-digit count, e.g. 201403050001.
                numberInDay = day == dayOfVisit ? numberInDay + 1 : 1;
                dayOfVisit = day;
                const QDate date = first.addDays(day);
                const QString number = date.toString(QStringLiteral("yyyyMMdd"))
                    + QStringLiteral("%1").arg(numberInDay, 4, 10, QChar(u'0'));
                const int who = pick(size.persons);
                const PersonRow& p = persons[std::size_t(who)];
                // Each visit takes the cumulative target (v + 1) × lines / visits minus the lines
                // already written, so the total is exactly size.lines. With 10 lines over 4 visits
                // the counts are 2, 3, 2, 3.
                const int lineCount = int(qint64(v + 1) * size.lines / size.visits) - lines;
                double drugCost = 0;
                double reimbursable = 0;
                for (int l = 0; l < lineCount; ++l, ++lines) {
                    const int d = pick(size.drugs);
                    const DrugRow& dr = drugs[std::size_t(d)];
                    const double dose = 1 + pick(3);
                    // Each subtotal is rounded to cents before it is added to the visit's totals.
                    const double amount = std::round(dr.price * dose * 100) / 100;
                    drugCost += amount;
                    if (dr.reimbursable)
                        reimbursable += amount;
                    line.text(number)
                        .text(dr.name)
                        .text(dr.spec)
                        .text(dr.unit)
                        .number(dose)
                        .truth(false)
                        .text(at(kAdvices, pick(countOf(kAdvices))))
                        .number(dr.price)
                        .number(amount)
                        .integer(d + 1)
                        .truth(dr.reimbursable)
                        .text(dr.category)
                        .done();
                }
                // The refund is 80% of the reimbursable subtotal, rounded to cents. The patient's
                // share is the drug cost plus 1 less the refund; the 1 equals the 5 and 4 bound to
                // the two fee columns.
                const double refund = std::round(reimbursable * 80) / 100;
                // Written after its lines because its totals are summed from them; who + 1 gives
                // the person number counted from 1.
                visit.text(number)
                    .integer(who + 1)
                    .text(p.name)
                    .text(p.sex)
                    .integer(p.age)
                    .text(p.card)
                    .text(p.village)
                    .text(p.id)
                    .text(p.phone)
                    .text(at(kDiseases, pick(countOf(kDiseases))))
                    .number(5)
                    .number(4)
                    .number(drugCost)
                    .number(refund)
                    .number(drugCost + 1 - refund)
                    .date(QDateTime(date, QTime(8 + pick(10), pick(60))))
                    .truth(pick(5) == 0)
                    .truth(pick(8) == 0)
                    .number(reimbursable)
                    .done();
            }

            Insert header(db, QStringLiteral("insert into PJ_Cf (处方编号,处方名称,药品费用,合规费用,药品报销,"
                                             "个人自付总额) values (?,?,?,?,?,?)"));
            Insert templateLine(db, QStringLiteral("insert into PJ_Cfmx (处方编号,药品名称,规格,单位,剂量,拆包,"
                                                   "医嘱,单价,小计,药品编号,报销,类别) values (?,?,?,?,?,?,?,?,?,?,?,?)"));
            // Templates numbered from 1 with five lines each at dose 1, so each subtotal equals
            // the price. The header's reimbursement is 80% of the whole cost rounded to cents, and
            // the rest is the patient's share.
            for (int t = 1; t <= size.templates; ++t) {
                double cost = 0;
                for (int l = 0; l < 5; ++l) {
                    const int d = pick(size.drugs);
                    const DrugRow& dr = drugs[std::size_t(d)];
                    cost += dr.price;
                    templateLine.integer(t)
                        .text(dr.name)
                        .text(dr.spec)
                        .text(dr.unit)
                        .number(1)
                        .truth(false)
                        .text(at(kAdvices, pick(countOf(kAdvices))))
                        .number(dr.price)
                        .number(dr.price)
                        .integer(d + 1)
                        .truth(dr.reimbursable)
                        .text(dr.category)
                        .done();
                }
                header.integer(t)
                    .text(QStringLiteral("%1处方%2").arg(at(kDiseases, t % countOf(kDiseases))).arg(t))
                    .number(cost)
                    .number(cost)
                    .number(std::round(cost * 80) / 100)
                    .number(cost - std::round(cost * 80) / 100)
                    .done();
            }
        }
        // Reached only when every insert has succeeded.
        db.exec("COMMIT");
    }

}

QString clinicFolder(const ClinicSize& size)
{
    const QString folder = QStringLiteral(PELLORA_BENCH_DATA_DIR "/clinic-") + schemaTag(size);
    if (QFileInfo::exists(folder + QStringLiteral("/") + QLatin1String(install::kDatabaseFile)))
        return folder;
    // Made aside and moved into place, so that an interrupted run leaves no half database.
    const QString making = folder + QStringLiteral(".making-%1").arg(getpid());
    QDir(making).removeRecursively();
    QDir().mkpath(making);
    try {
        generate(making, size);
    } catch (...) {
        QDir(making).removeRecursively();
        throw;
    }
    // When another process has renamed its folder into place first, this scratch copy is dropped
    // and the existing folder is used.
    if (!QDir().rename(making, folder)) {
        QDir(making).removeRecursively();
        if (!QFileInfo::exists(folder))
            throw std::runtime_error("cannot move the benchmark database into place");
    }
    return folder;
}

void useClinic(const QString& folder)
{
    modMain::SetProgramFolder(folder);
    modMain::gDbPassword = EDclass::mySys(1);
    modMain::gDbType = 0;
}

void copyClinic(const QString& folder, const QString& into)
{
    QDir().mkpath(into + QStringLiteral("/data"));
    // Both the database and its key file are copied; an existing target file makes QFile::copy
    // fail and throw.
    for (const char* name : { install::kDatabaseFile, install::kKeyFile }) {
        const QString file = QString::fromLatin1(name);
        if (!QFile::copy(folder + u'/' + file, into + u'/' + file))
            throw std::runtime_error("cannot copy the benchmark database");
    }
    // The copied key file is left readable and writable by its owner only.
    QFile::setPermissions(into + QStringLiteral("/") + QLatin1String(install::kKeyFile),
        QFile::ReadOwner | QFile::WriteOwner);
}

QString clinicKey(const QString& folder)
{
    QFile file(folder + QStringLiteral("/") + QLatin1String(install::kKeyFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable key file gives an empty string; surrounding whitespace is trimmed.
    return QString::fromLatin1(file.readAll()).trimmed();
}

}
