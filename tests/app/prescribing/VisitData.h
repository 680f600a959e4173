#pragma once

#include "WindowTest.h"
#include "app/core/WindowKit.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Statement.h"
#include "platform/grid/FlexGrid.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

// What the visit window's tests share: the clinic's catalogue, register and templates in the
// temporary installation, and stand-ins for the pickers other windows provide, which hand back
// the way those windows do.
namespace visitdata {

using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;

// The day every visit test runs on.
inline QDate today() { return QDate(2026, 1, 5); }
inline QString day() { return QStringLiteral("20260105"); }

inline qint32 lastId(const QString& table)
{
    return testkit::scalar(Statement(QStringLiteral("select max(编号) from ") + table)).toLong();
}

struct Drug {
    QString 学名;
    QString 售价;
    double 拆包量 = 1;
    bool 报销 = true;
    QString 类别 = QStringLiteral("西药");
    QString 规格 = QStringLiteral("0.25g*24");
    QString 单位 = QStringLiteral("盒");
};

inline qint32 addDrug(const Drug& d)
{
    testkit::exec(
        Statement(QStringLiteral("insert into PJ_Spxx (学名,类别,规格,单位,售价,拆包量,报销) "
                                 "values (?,?,?,?,?,?,?)"),
            { d.学名, d.类别, d.规格, d.单位, Money::parse(d.售价), d.拆包量, d.报销 }));
    return lastId(QStringLiteral("PJ_Spxx"));
}

struct Person {
    QString 姓名;
    QString 性别;
    Value 出生日期;
    QString 医疗证号;
    QString 村组;
    QString 身份证号;
    Value 联系方式;
};

inline qint32 addPerson(const Person& p)
{
    testkit::exec(
        Statement(QStringLiteral("insert into PJ_Chry (姓名,性别,出生日期,医疗证号,村组,身份证号,"
                                 "联系方式) values (?,?,?,?,?,?,?)"),
            { p.姓名, p.性别, p.出生日期, p.医疗证号, p.村组, p.身份证号, p.联系方式 }));
    return lastId(QStringLiteral("PJ_Chry"));
}

// A template line as the templates editor stored it, with the price of its day.
struct TemplateLine {
    QString 药品名称;
    qint32 药品编号;
    float 剂量 = 1;
    bool 拆包 = false;
    QString 医嘱 = {};
    QString 单价 = QStringLiteral("1");
    QString 类别 = QStringLiteral("西药");
};

inline void addTemplate(qint16 处方编号, const std::vector<TemplateLine>& lines)
{
    testkit::exec(Statement(QStringLiteral("insert into PJ_Cf (处方编号,处方名称) values (?,?)"),
        { 处方编号, QStringLiteral("感冒方") }));
    for (const TemplateLine& l : lines) {
        testkit::exec(Statement(
            QStringLiteral("insert into PJ_Cfmx (处方编号,药品名称,规格,单位,剂量,拆包,医嘱,"
                           "单价,小计,药品编号,报销,类别) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
            { 处方编号, l.药品名称, QStringLiteral("旧规格"), QStringLiteral("旧单位"), l.剂量,
                l.拆包, l.医嘱, Money::parse(l.单价), Money::parse(l.单价), l.药品编号, true,
                l.类别 }));
    }
}

struct Settings {
    double 药品报销 = 80;
    double 耗材报销比例 = 50;
    double 诊疗报销 = 90;
    QString 诊疗费 = QStringLiteral("5");
    int 四舍五入位数 = 2;
    bool 同时打印 = false;
    bool 打印预览 = true;
    bool 显示打印对话框 = false;
    bool 套打处方 = false;
};

inline void setSettings(const Settings& s)
{
    testkit::exec(
        Statement(QStringLiteral("update PJ_Conn set 药品报销=?,耗材报销比例=?,诊疗报销=?,诊疗费=?,"
                                 "四舍五入位数=?,同时打印=?,打印预览=?,显示打印对话框=?,套打处方=?,"
                                 "门诊名称=?,医师=?,药师=?,处方笺抬头=? where 编号=1"),
            { s.药品报销, s.耗材报销比例, s.诊疗报销, Money::parse(s.诊疗费), s.四舍五入位数,
                s.同时打印, s.打印预览, s.显示打印对话框, s.套打处方,
                QStringLiteral("东风村卫生室"), QStringLiteral("王医生"), QStringLiteral("李药师"),
                QStringLiteral("新型农村合作医疗门诊处方笺") }));
}

// The header of a visit that can be saved, typed into the visit window's boxes.
inline void fillHeader(QWidget& visit)
{
    const struct {
        const char* box;
        const char16_t* text;
    } typed[] = { { "txtMz_0", u"张三" }, { "txtMz_2", u"35" }, { "txtMz_3", u"HL0001" },
        { "txtMz_7", u"上呼吸道感染" } };
    for (const auto& t : typed)
        visit.findChild<QLineEdit*>(QString::fromLatin1(t.box))
            ->setText(QString::fromUtf16(t.text));
}

// The middle of a data row of a list grid (row 1 is the first below the header).
inline QPoint cellCentre(platform::grid::FlexGrid* g, int row)
{
    return g->visualRect(g->model()->index(row - 1, 2)).center();
}

// A right button released over the grid at that point; the popup item of that name is chosen
// when a popup opens. Whether one opened.
inline bool rightClick(QWidget* surface, QPoint where, const QString& item = {})
{
    bool opened = false;
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&opened, poll, item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll->stop();
        opened = true;
        QAction* chosen = item.isEmpty() ? nullptr : menu->findChild<QAction*>(item);
        if (!chosen)
            for (QAction* a : menu->actions())
                if (a->objectName() == item)
                    chosen = a;
        if (chosen)
            chosen->trigger();
        menu->close();
    });
    poll->start();
    QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, where);
    QTest::qWait(30);
    delete poll;
    return opened;
}

// Stand-ins for the drug catalogue (frmYpgl), the register (frmXNHry) and the templates editor
// (frmCf) in their picker modes. Each hands back what the test put into `next` through the pick
// interface its window uses, then closes the shared connection as those windows do on unloading.
struct NextPick {
    qint32 drugId = 0;
    QString drugName;
    qint32 personId = 0;
    QString personText;
    qint32 templateId = 0;
};

struct StandInPickers {
    static inline NextPick next;
    // "frmYpgl PJ_Lx=2", one entry per opening, in order.
    static inline QStringList opened;

    static QString describe(const QString& form, const kit::OpenArgs& args)
    {
        QStringList keys = args.keys();
        keys.sort();
        QString text = form;
        for (const QString& k : keys)
            text += u' ' + k + u'=' + args.value(k).toString();
        return text;
    }

    static void install()
    {
        next = NextPick();
        opened.clear();
        kit::registerWindow(QStringLiteral("frmYpgl"), { QStringLiteral("PJ_Lx") },
            [](QWidget* owner, const kit::OpenArgs& args) {
                opened << describe(QStringLiteral("frmYpgl"), args);
                QDialog picker(owner);
                if (args.value(QStringLiteral("PJ_Lx")).toInt() == 2)
                    if (auto* target = kit::pickTarget<kit::DrugPickTarget>(&picker))
                        target->takeDrug(next.drugId, next.drugName);
                modMain::CloseDb();
            });
        kit::registerWindow(QStringLiteral("frmXNHry"),
            { QStringLiteral("PJ_Lx"), QStringLiteral("PJ_Lxt") },
            [](QWidget* owner, const kit::OpenArgs& args) {
                opened << describe(QStringLiteral("frmXNHry"), args);
                QDialog picker(owner);
                const int mode = args.value(QStringLiteral("PJ_Lx")).toInt();
                if (mode == 1) {
                    if (auto* target = kit::pickTarget<kit::PatientPickTarget>(&picker))
                        target->takePatient(next.personId);
                } else if (mode == 2) {
                    if (auto* target = kit::pickTarget<kit::TextPickTarget>(&picker))
                        target->takeText(QStringLiteral("txtHz"), next.personText);
                }
                modMain::CloseDb();
            });
        kit::registerWindow(QStringLiteral("frmCf"), { QStringLiteral("PJ_Lx") },
            [](QWidget* owner, const kit::OpenArgs& args) {
                opened << describe(QStringLiteral("frmCf"), args);
                QDialog picker(owner);
                if (args.value(QStringLiteral("PJ_Lx")).toInt() == 1)
                    if (auto* target = kit::pickTarget<kit::TemplatePickTarget>(&picker))
                        target->takeTemplate(next.templateId);
            });
    }
};

}
