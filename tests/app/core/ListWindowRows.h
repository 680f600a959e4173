/*
 * Holds the rows that the list-window tests store, and the functions that write those rows into
 * the installation's database. storeCatalogue and storeRegister first insert their PJ_Zaxiang
 * lookup rows: drug categories are kind 1, units kind 3 and villages kind 4. They then insert the
 * records in table order. drugNames and personNames give the expected column 1 in the same order
 * the rows were inserted, which is the order the tests compare against a window's grid. person(n)
 * builds every person after the sixth when it is asked for, so the register needs only six
 * written-out rows.
 */
#pragma once

#include "WindowTest.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Statement.h"
#include "platform/ado/Value.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The rows the tests of the two list windows store before they open one: the drug catalogue's
// thirteen drugs by category and the register's hundred and five persons by village.
namespace listtest {

// One PJ_Spxx row, with its fields in the order addDrug binds them. Price and cost are kept as
// doubles and turned into Money only when stored.
struct Drug {
    QString name, initials, category, spec, unit;
    double price, cost;
    QString origin;
    double pack;
    bool reimbursable;
};

// Numbered 1 to 13 in this order. Drugs 11 and 12 lie beyond the pickers' first 10.
inline const Drug kDrugs[] = {
    { QStringLiteral("阿莫西林胶囊"), QStringLiteral("AMXLJN"), QStringLiteral("西药"),
        QStringLiteral("0.25g*24"), QStringLiteral("盒"), 12.5, 8, QStringLiteral("哈药"), 24,
        true },
    { QStringLiteral("阿司匹林肠溶片"), QStringLiteral("ASPLCRP"), QStringLiteral("西药"),
        QStringLiteral("100mg*30"), QStringLiteral("盒"), 9.8, 6.2, QStringLiteral("拜耳"), 30,
        true },
    { QStringLiteral("布洛芬缓释胶囊"), QStringLiteral("BLFHSJN"), QStringLiteral("西药"),
        QStringLiteral("0.3g*20"), QStringLiteral("盒"), 15, 10, QStringLiteral("中美史克"), 20,
        true },
    { QStringLiteral("板蓝根颗粒"), QStringLiteral("BLGKL"), QStringLiteral("中成药"),
        QStringLiteral("10g*20"), QStringLiteral("袋"), 11, 7.5, QStringLiteral("白云山"), 20,
        true },
    { QStringLiteral("感冒清热颗粒"), QStringLiteral("GMQRKL"), QStringLiteral("中成药"),
        QStringLiteral("12g*10"), QStringLiteral("袋"), 13.2, 9, QStringLiteral("同仁堂"), 10,
        true },
    { QStringLiteral("葡萄糖注射液5%"), QStringLiteral("PTTZSY5"), QStringLiteral("西药"),
        QStringLiteral("250ml"), QStringLiteral("瓶"), 3.5, 2, QStringLiteral("科伦"), 1, true },
    { QStringLiteral("一次性注射器"), QStringLiteral("YCXZSQ"), QStringLiteral("耗材"),
        QStringLiteral("5ml"), QStringLiteral("支"), 0.5, 0.2, QStringLiteral("威高"), 1, false },
    { QStringLiteral("医用棉签"), QStringLiteral("YYMQ"), QStringLiteral("耗材"),
        QStringLiteral("100支"), QStringLiteral("包"), 2, 1, QStringLiteral("稳健"), 1, false },
    { QStringLiteral("维生素C片"), QStringLiteral("WSSCP"), QStringLiteral("中成药"),
        QStringLiteral("0.1g*100"), QStringLiteral("瓶"), 4.5, 2.5, QStringLiteral("华中"), 100,
        true },
    { QStringLiteral("甲硝唑片"), QStringLiteral("JXZP"), QStringLiteral("中成药"),
        QStringLiteral("0.2g*100"), QStringLiteral("瓶"), 6, 3.8, QStringLiteral("华北"), 100,
        true },
    { QStringLiteral("头孢拉定胶囊"), QStringLiteral("TBLDJN"), QStringLiteral("西药"),
        QStringLiteral("0.25g*24"), QStringLiteral("盒"), 16.8, 11, QStringLiteral("石药"), 24,
        true },
    { QStringLiteral("复方甘草片"), QStringLiteral("FFGCP"), QStringLiteral("西药"),
        QStringLiteral("100片"), QStringLiteral("瓶"), 5.5, 3, QStringLiteral("太极"), 100, true },
    { QStringLiteral("阿奇霉素片"), QStringLiteral("AQMSP"), QStringLiteral("中成药"),
        QStringLiteral("0.25g*6"), QStringLiteral("盒"), 18, 12, QStringLiteral("辉瑞"), 6, true },
};

inline void addDrug(const Drug& d)
{
    // The ten values bind by position to the ten placeholders, so the initializer list must follow
    // the column list exactly.
    testkit::exec(platform::ado::Statement(
        QStringLiteral(
            "insert into PJ_Spxx (学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销) "
            "values (?,?,?,?,?,?,?,?,?,?)"),
        { d.name, d.initials, d.category, d.spec, d.unit, platform::ado::Money::fromDouble(d.price),
            platform::ado::Money::fromDouble(d.cost), d.origin, d.pack, d.reimbursable }));
}

// The categories 西药, 中成药 and 耗材, the units 盒 and 瓶, and the drugs.
inline void storeCatalogue()
{
    // The counter runs through both loops below. A braced list evaluates left to right, so code +
    // 1 and ++code give the same number: the categories get 排序 and 代码 of 1, 2 and 3.
    int code = 0;
    for (const char* c : { "西药", "中成药", "耗材" })
        testkit::exec(platform::ado::Statement(
            QStringLiteral("insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,1,?)"),
            { code + 1, QString::fromUtf8(c), ++code }));
    // Units all sort as 1 and carry on the codes as 4 and 5, so no code repeats among the rows
    // this function stores.
    for (const char* u : { "盒", "瓶" })
        testkit::exec(platform::ado::Statement(
            QStringLiteral("insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,?,3,?)"),
            { QString::fromUtf8(u), ++code }));
    // The drugs go in after their categories and units, in kDrugs order.
    for (const Drug& d : kDrugs)
        addDrug(d);
}

// The expected names in column 1 when a window lists every drug, in stored order.
inline QStringList drugNames()
{
    QStringList names;
    for (const Drug& d : kDrugs)
        names << d.name;
    return names;
}

// There are more persons than the register picker's 100 first rows, so persons 101 to 105 show
// only through a group or a search.
constexpr int kPersons = 105;

// born is an ISO date text that is parsed when stored; an empty phone is stored as null.
struct Person {
    QString name, sex;
    int age;
    QString born, card, id, initials, village, phone;
};

// Numbered 1 to 6; 村民7 to 村民105 follow, all of 红旗村.
inline const Person kNamed[] = {
    { QStringLiteral("张三"), QStringLiteral("男"), 45, QStringLiteral("1979-03-02"),
        QStringLiteral("610101001"), QStringLiteral("610102197903021234"), QStringLiteral("ZS"),
        QStringLiteral("东风村一组"), QStringLiteral("13800000001") },
    { QStringLiteral("李四"), QStringLiteral("女"), 38, QStringLiteral("1986-07-15"),
        QStringLiteral("610101002"), QStringLiteral("610102198607152345"), QStringLiteral("LS"),
        QStringLiteral("东风村二组"), QStringLiteral("13800000002") },
    { QStringLiteral("王五"), QStringLiteral("男"), 60, QStringLiteral("1964-01-20"),
        QStringLiteral("610101003"), QStringLiteral("610102196401203456"), QStringLiteral("WW"),
        QStringLiteral("红旗村"), QString() },
    { QStringLiteral("张小花"), QStringLiteral("女"), 12, QStringLiteral("2012-05-01"),
        QStringLiteral("610101004"), QStringLiteral("610102201205014567"), QStringLiteral("ZXH"),
        QStringLiteral("东风村一组"), QString() },
    { QStringLiteral("赵六"), QStringLiteral("男"), 70, QStringLiteral("1954-11-11"),
        QStringLiteral("610101005"), QStringLiteral("610102195411115678"), QStringLiteral("ZL"),
        QStringLiteral("红旗村"), QString() },
    { QStringLiteral("孙七"), QStringLiteral("女"), 25, QStringLiteral("1999-09-09"),
        QStringLiteral("610101006"), QStringLiteral("610102199909096789"), QStringLiteral("SQ"),
        QStringLiteral("东风村二组"), QString() },
};

// The person numbered n, 1 to kPersons.
inline Person person(int n)
{
    // Numbers 1 to 6 read kNamed at n - 1.
    if (n <= 6)
        return kNamed[n - 1];
    // Every later person is male, 30, of 红旗村, with no phone. For example, n = 42 gives 村民42, card
    // 6101 + 00042 = 610100042, and id 6101021994 + 00000042.
    return { QStringLiteral("村民%1").arg(n), QStringLiteral("男"), 30,
        QStringLiteral("1994-01-01"), QStringLiteral("6101%1").arg(n, 5, 10, QChar(u'0')),
        QStringLiteral("6101021994%1").arg(n, 8, 10, QChar(u'0')), QStringLiteral("CM"),
        QStringLiteral("红旗村"), QString() };
}

// The villages 东风村一组, 东风村二组 and 红旗村, and the persons, in one transaction.
inline void storeRegister()
{
    // The counter restarts at 0, so the villages get 排序 and 代码 of 1, 2 and 3, as the categories
    // do.
    int code = 0;
    for (const char* v : { "东风村一组", "东风村二组", "红旗村" })
        testkit::exec(platform::ado::Statement(
            QStringLiteral("insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,4,?)"),
            { code + 1, QString::fromUtf8(v), ++code }));
    // The persons go through gConn directly between BeginTrans and CommitTrans, so all 105 inserts
    // are committed together.
    modMain::gConn->BeginTrans();
    for (int n = 1; n <= kPersons; ++n) {
        const Person p = person(n);
        // Only 张三 and 李四 have a phone; every other person's 联系方式 is null.
        modMain::gConn->Execute(platform::ado::Statement(
            QStringLiteral("insert into PJ_Chry (姓名,性别,年龄,出生日期,医疗证号,"
                           "身份证号,助记符,村组,联系方式) values (?,?,?,?,?,?,?,?,?)"),
            { p.name, p.sex, p.age, QDate::fromString(p.born, Qt::ISODate), p.card, p.id,
                p.initials, p.village,
                p.phone.isEmpty() ? platform::ado::Value::null()
                                  : platform::ado::Value(p.phone) }));
    }
    modMain::gConn->CommitTrans();
}

// Calls person(n) in the order storeRegister used, so the list matches the stored numbering.
inline QStringList personNames()
{
    QStringList names;
    for (int n = 1; n <= kPersons; ++n)
        names << person(n).name;
    return names;
}

}
