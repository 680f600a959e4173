#include "app/prescribing/frmKfhj.h"

#include "TempInstall.h"
#include "VisitData.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/BoundList.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "app/prescribing/frmMenu.h"
#include "platform/grid/FlexGrid.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/Regional.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace visitdata;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbExclamation;
using platform::ui::vbNo;
using platform::ui::vbOK;
using testkit::child;
using testkit::exec;
using testkit::scalar;

namespace {

const QString kGuard = u"请选择报表中的数据再进行操作！"_s;

struct Visit {
    QString 门诊编号;
    QString 患者姓名;
    QString 合疗帐号;
    platform::vb::DateTime 就诊日期;
    bool 输液观察 = false;
    QString 一般诊疗费 = u"5"_s;
    QString 诊疗费报销 = u"4.5"_s;
    QString 药品费用 = u"14.5"_s;
    QString 药品报销 = u"13.51"_s;
    QString 合规费用 = u"11"_s;
    QString 个人自付总额 = u"1.49"_s;
};

void addVisit(const Visit& v)
{
    exec(Statement(u"insert into PJ_mzjl (门诊编号,患者姓名,性别,年龄,合疗帐号,村组,疾病名称,"
                   u"就诊日期,输液观察,复诊,一般诊疗费,诊疗费报销,药品费用,药品报销,合规费用,"
                   u"个人自付总额) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
        { v.门诊编号, v.患者姓名, u"男"_s, 40, v.合疗帐号, u"东村一组"_s, u"感冒"_s, v.就诊日期,
            v.输液观察, false, Money::parse(v.一般诊疗费), Money::parse(v.诊疗费报销),
            Money::parse(v.药品费用), Money::parse(v.药品报销), Money::parse(v.合规费用),
            Money::parse(v.个人自付总额) }));
}

void addSale(const QString& mzbh, const QString& drug, const QString& 小计)
{
    exec(Statement(u"insert into PJ_Sfjl (门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,"
                   u"药品编号,报销,类别) values (?,?,?,?,?,?,?,?,?,?,?,?)"_s,
        { mzbh, drug, u"0.25g*24"_s, u"盒"_s, 1, false, QString(), Money::parse(小计),
            Money::parse(小计), 1, true, u"西药"_s }));
}

platform::vb::DateTime at(int month, int day, int hour = 9, int minute = 0)
{
    return platform::vb::DateTime(QDate(2026, month, day), QTime(hour, minute));
}

// Column 15 of every data row, top to bottom.
QStringList numbers(const FlexGrid* g, int col = 15)
{
    QStringList list;
    for (int r = 1; r < g->rows() - 1; ++r)
        list << g->textMatrix(r, col);
    return list;
}

class VisitList : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(10, 0)));
        pellora::registerWindows();
        StandInPickers::install();
        setSettings({});
        // The books were opened before the years the tests look at.
        modMain::gAccountDate = u"2024/1/5"_s;
        // Newest first means by 编号: the rows go in in this order.
        addVisit({ u"202601020001"_s, u"张三"_s, u"HL0001"_s, at(1, 2), true });
        addVisit({ u"202601030001"_s, u"李四"_s, u"HL0002"_s, at(1, 3), false });
        addVisit({ u"202601040001"_s, u"张三"_s, u"HL0001"_s, at(1, 4), false });
        addVisit({ u"202601050001"_s, u"王五"_s, u"HL0003"_s, at(1, 5), true });
    }
    void TearDown() override { platform::ui::Clock::reset(); }

    static std::unique_ptr<frmKfhj> open()
    {
        auto w = std::make_unique<frmKfhj>();
        w->load();
        w->show();
        return w;
    }
    static FlexGrid* list(frmKfhj& w) { return child<FlexGrid>(&w, "Fg"); }
    static void period(frmKfhj& w, QDate from, QDate to)
    {
        child<QDateEdit>(&w, "DTPstr")->setDate(from);
        child<QDateEdit>(&w, "DTPovr")->setDate(to);
    }
    static void press(QWidget& w, const char* button) { child<QPushButton>(&w, button)->click(); }

    TempInstall inst {};

public:
    VisitList() = default;
};

}

TEST_F(VisitList, ListsThePeriodsVisitsNewestFirstBySearchColumnAndInfusion)
{
    struct Case {
        const char* what;
        QDate from, to;
        int combo3;
        QString search;
        bool infusion;
        QStringList expected;
    };
    const QDate d1(2026, 1, 1), d5(2026, 1, 5);
    const Case cases[] = {
        { "all of the period", d1, d5, 0, {}, false,
            { u"202601050001"_s, u"202601040001"_s, u"202601030001"_s, u"202601020001"_s } },
        { "both days included", QDate(2026, 1, 3), QDate(2026, 1, 4), 0, {}, false,
            { u"202601040001"_s, u"202601030001"_s } },
        { "a period without visits", QDate(2025, 12, 1), QDate(2025, 12, 31), 0, {}, false, {} },
        { "name on 患者姓名", d1, d5, 0, u"张三"_s, false,
            { u"202601040001"_s, u"202601020001"_s } },
        { "name on 合疗帐号 finds nothing", d1, d5, 1, u"张三"_s, false, {} },
        { "card number on 合疗帐号", d1, d5, 1, u"HL0001"_s, false,
            { u"202601040001"_s, u"202601020001"_s } },
        { "a name part is no match", d1, d5, 0, u"张"_s, false, {} },
        { "a quote in the text is only text", d1, d5, 0, u"张三' or '1'='1"_s, false, {} },
        { "infusion with an empty search", d1, d5, 0, {}, true,
            { u"202601050001"_s, u"202601020001"_s } },
        { "infusion ignored with a search text", d1, d5, 0, u"张三"_s, true,
            { u"202601040001"_s, u"202601020001"_s } },
    };
    auto w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestScript script; // any box is a failure
        period(*w, c.from, c.to);
        child<QComboBox>(w.get(), "Combo3")->setCurrentIndex(c.combo3);
        child<QLineEdit>(w.get(), "txtHz")->setText(c.search);
        child<QCheckBox>(w.get(), "Check4")->setChecked(c.infusion);
        press(*w, "eBJL_0");
        FlexGrid* g = list(*w);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(g->rows(), 1) << "header only, no totals row";
            continue;
        }
        EXPECT_EQ(numbers(g), c.expected);
        EXPECT_EQ(g->rows(), c.expected.size() + 2) << "with the totals row";
        EXPECT_EQ(g->row(), 1);
    }
}

TEST_F(VisitList, ShowsTheSixteenColumnsWithDerivedAmountsAndTotals)
{
    addVisit({ u"202601050002"_s, u"赵六"_s, u"HL0009"_s, at(1, 5), false, u"5"_s, u"4.5"_s,
        u"1234.5"_s, u"1000"_s, u"1200"_s, u"235"_s });
    auto w = open();
    period(*w, QDate(2026, 1, 5), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);
    const QStringList headers
        = { u"合疗帐号"_s, u"村组"_s, u"患者姓名"_s, u"性别"_s, u"年龄"_s, u"疾病名称"_s,
              u"就诊日期"_s, u"输液观察"_s, u"诊疗费自付"_s, u"诊疗费补偿"_s, u"门诊总费用"_s,
              u"合规药费"_s, u"药费总额"_s, u"药费报销"_s, u"统筹补偿小计"_s, u"门诊编号"_s };
    ASSERT_EQ(g->cols(), 16);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(g->textMatrix(0, c), headers[c]);
    ASSERT_EQ(g->rows(), 4);
    // 8 自付 = fee − its reimbursement; 10 = fee + 合规; 14 = both reimbursements. The picture
    // "#,###.###" shows no digit before the point of an amount under 1, as the format function
    // does.
    const QStringList row1
        = { u".5"_s, u"4.5"_s, u"1,205"_s, u"1,200"_s, u"1,234.5"_s, u"1,000"_s, u"1,004.5"_s };
    for (int c = 8; c <= 14; ++c)
        EXPECT_EQ(g->displayText(1, c), row1[c - 8]) << c;
    const QStringList totals
        = { u"1"_s, u"9"_s, u"1,221"_s, u"1,211"_s, u"1,249"_s, u"1,013.51"_s, u"1,022.51"_s };
    for (int c = 8; c <= 14; ++c)
        EXPECT_EQ(g->displayText(3, c), totals[c - 8]) << c;
}

TEST_F(VisitList, ButtonsGuardTheTotalsRowAndDeleteIsAlwaysRefused)
{
    struct Case {
        const char* button;
        bool onTotals;
        QString message;
        int flags;
    };
    const Case cases[] = {
        { "eBJL_1", false, u"权限不足!"_s, vbExclamation },
        { "eBJL_1", true, kGuard, vbCritical },
        { "eBJL_2", true, kGuard, vbCritical },
        { "eBJL_3", true, kGuard, vbCritical },
        { "eBJL_4", true, kGuard, vbCritical },
    };
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.onTotals ? " on totals" : " on a row"));
        g->setRow(c.onTotals ? g->rows() - 1 : 2);
        TestScript script;
        script.answer(vbOK, c.message);
        press(*w, c.button);
        ASSERT_EQ(script.boxes().size(), 1u);
        EXPECT_EQ(script.boxes()[0].flags, c.flags);
    }
    EXPECT_EQ(scalar(Statement(u"select count(*) from PJ_mzjl"_s)).toLong(), 4);
}

TEST_F(VisitList, ExportWritesTheListUnderMzjl)
{
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    TestScript script;
    script.answer(vbNo, u"数据导出成功"_s);
    press(*w, "eBJL_2");
    EXPECT_EQ(QDir(modMain::ProgramFolder() + u"/报表"_s)
                  .entryList({ u"mzjl*.xls"_s }, QDir::Files)
                  .size(),
        1);
}

// The name's parts have no leading zeros: 01:11:23 and 11:01:23 of 5 March give one name, as do
// two exports within one second. Each export keeps the files before it.
TEST_F(VisitList, ExportsThatMeetOnOneNameKeepTheEarlierFiles)
{
    struct Case {
        QTime at;
        QString search;
        QString file;
    };
    const Case cases[] = {
        { QTime(1, 11, 23), {}, u"mzjl20263511123.xls"_s },
        { QTime(11, 1, 23), u"张三"_s, u"mzjl20263511123-2.xls"_s },
        { QTime(11, 1, 23), u"李四"_s, u"mzjl20263511123-3.xls"_s },
        { QTime(11, 1, 24), {}, u"mzjl20263511124.xls"_s },
    };
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    const QDir reports(modMain::ProgramFolder() + u"/报表"_s);
    QMap<QString, QByteArray> written;
    auto bytes = [&reports](const QString& file) {
        QFile f(reports.filePath(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2026, 3, 5), c.at));
        child<QLineEdit>(w.get(), "txtHz")->setText(c.search);
        press(*w, "eBJL_0");
        TestScript script;
        script.answer(vbNo, u"数据导出成功"_s);
        press(*w, "eBJL_2");
        ASSERT_EQ(script.boxes().size(), 1u);
        EXPECT_TRUE(script.boxes()[0].text.contains(reports.filePath(c.file)))
            << script.boxes()[0].text.toStdString();
        written.insert(c.file, bytes(c.file));
        EXPECT_FALSE(written.value(c.file).isEmpty());
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            EXPECT_EQ(bytes(it.key()), it.value()) << it.key().toStdString() << " was replaced";
    }
    EXPECT_EQ(reports.entryList({ u"mzjl*.xls"_s }, QDir::Files).size(), 4);
}

// The visit list prints landscape, the sales statistics portrait, both under the period as the
// pickers show it.
TEST_F(VisitList, PrintShowsTheListOnPagesUnderItsTitleAndPeriod)
{
    modMain::gClinicName = u"村卫生室"_s;
    addSale(u"202601020001"_s, u"阿莫西林胶囊"_s, u"10.01"_s);
    struct Case {
        const char* window;
        const char* button;
        QString title;
        bool landscape;
    };
    const Case cases[] = {
        { "frmKfhj", "eBJL_3", u"村卫生室门诊统筹补偿记录"_s, true },
        { "frmYpxsmx", "eBJL_2", u"村卫生室门诊药品销售明细"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QStringList texts;
        QString subtitle;
        bool landscape = false;
        auto print = [&](QWidget* w) {
            // The system's short date, whatever form the pickers display.
            subtitle = u"开始日期："_s
                + platform::vb::Regional::shortDate(child<QDateEdit>(w, "DTPstr")->date())
                + u"  结束日期："_s
                + platform::vb::Regional::shortDate(child<QDateEdit>(w, "DTPovr")->date());
            child<FlexGrid>(w, "Fg")->setRow(1);
            testkit::onNextModal([&](QWidget* preview) {
                const auto* doc
                    = child<platform::report::PreviewPane>(preview, "VSPrint")->view()->document();
                texts = doc->pages.at(0).texts();
                landscape = doc->pages.at(0).size.width() > doc->pages.at(0).size.height();
                preview->close();
            });
            press(*w, c.button);
        };
        if (QString::fromLatin1(c.window) == u"frmKfhj") {
            auto w = open();
            period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
            press(*w, "eBJL_0");
            print(w.get());
        } else {
            testkit::onNextModal([&](QWidget* dlg) {
                print(dlg);
                dlg->close();
            });
            kit::openWindow(u"frmYpxsmx"_s, nullptr, {});
        }
        EXPECT_EQ(landscape, c.landscape);
        EXPECT_TRUE(texts.contains(c.title)) << texts.join(u' ').toStdString();
        EXPECT_EQ(subtitle, u"开始日期：2026/1/1  结束日期：2026/1/5"_s);
        EXPECT_TRUE(texts.contains(subtitle)) << texts.join(u' ').toStdString();
        EXPECT_TRUE(texts.contains(u"1/1"_s));
    }
}

TEST_F(VisitList, ReprintKeepsTheVisitLastClickedAfterAKeyboardMove)
{
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);
    EXPECT_TRUE(w->selMzbh().isEmpty());
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(g, 2));
    EXPECT_EQ(g->row(), 2);
    EXPECT_EQ(w->selMzbh(), u"202601040001"_s);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(g->row(), 3);
    EXPECT_EQ(w->selMzbh(), u"202601040001"_s) << "only a click changes the visit to reprint";
    // A click on the totals row keeps it too.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(g, g->rows() - 1));
    EXPECT_EQ(w->selMzbh(), u"202601040001"_s);
}

TEST_F(VisitList, RightClickOpensThePopupOnlyOverADataRow)
{
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);
    g->resize(g->width(), 400);
    struct Case {
        const char* what;
        QWidget* surface;
        QPoint where;
        bool opens;
    };
    const QPoint header = g->horizontalHeader()->rect().center();
    const Case cases[] = {
        { "header row", g->horizontalHeader()->viewport(), header, false },
        { "totals row", g->viewport(), cellCentre(g, g->rows() - 1), false },
        { "below the rows", g->viewport(),
            cellCentre(g, g->rows() - 1) + QPoint(0, 3 * g->rowHeight(0)), false },
        { "data row", g->viewport(), cellCentre(g, 3), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rightClick(c.surface, c.where), c.opens);
    }
    EXPECT_EQ(g->row(), 3) << "the right click makes its row current";
    QMenu* menu = w->menu().mnu_tcbc();
    ASSERT_EQ(menu->actions().size(), 6);
    EXPECT_EQ(menu->title(), u"统筹补偿"_s);
    EXPECT_EQ(menu->actions()[4]->text(), u"导出该条记录到Excel(&G)"_s);
    EXPECT_FALSE(w->menu().isVisible());
}

TEST_F(VisitList, PopupItemsActOnTheRowRightClicked)
{
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);

    // 0: that patient's visits, compared with the column Combo3 shows.
    ASSERT_TRUE(rightClick(g->viewport(), cellCentre(g, 2), u"mnu_tcbcs_0"_s));
    EXPECT_EQ(child<QLineEdit>(w.get(), "txtHz")->text(), u"张三"_s);
    EXPECT_EQ(w->menu().传入a, u"张三"_s);
    EXPECT_EQ(numbers(g), (QStringList { u"202601040001"_s, u"202601020001"_s }));

    // 5: refused.
    {
        TestScript script;
        script.answer(vbOK, u"权限不足!"_s);
        ASSERT_TRUE(rightClick(g->viewport(), cellCentre(g, 1), u"mnu_tcbcs_5"_s));
        EXPECT_EQ(script.boxes().size(), 1u);
    }

    // 4: the list becomes that visit, exported; the selection colour is the designed one again.
    {
        TestScript script;
        script.answer(vbNo, u"数据导出成功"_s);
        ASSERT_TRUE(rightClick(g->viewport(), cellCentre(g, 2), u"mnu_tcbcs_4"_s));
        EXPECT_EQ(script.boxes().size(), 1u);
    }
    EXPECT_EQ(numbers(g), QStringList { u"202601020001"_s });
    EXPECT_EQ(g->rows(), 3) << "with its totals row";
    EXPECT_EQ(g->backColorSel(), FlexGrid::designedSelectionColor());
    EXPECT_EQ(QDir(modMain::ProgramFolder() + u"/报表"_s)
                  .entryList({ u"mzjl*.xls"_s }, QDir::Files)
                  .size(),
        1);
}

TEST_F(VisitList, PopupOpensTheDetailAndTheYearlyConsumption)
{
    addSale(u"202601040001"_s, u"阿莫西林胶囊"_s, u"10.01"_s);
    addSale(u"202601040001"_s, u"棉签"_s, u"0.99"_s);
    addSale(u"202601030001"_s, u"维C银翘片"_s, u"3.5"_s);
    auto w = open();
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    FlexGrid* g = list(*w);

    QStringList values;
    int lines = -1;
    QString total;
    testkit::onNextModal([&](QWidget* dlg) {
        EXPECT_EQ(dlg->objectName(), u"frmMzmx"_s);
        for (int i = 0; i <= 5; ++i)
            values << dlg->findChild<QLabel*>(u"lblmxB_"_s + QString::number(i))->text();
        auto* fg2 = dlg->findChild<FlexGrid*>(u"Fg2"_s);
        lines = fg2->rows() - 2;
        total = fg2->textMatrix(fg2->rows() - 1, 9);
        dlg->close();
    });
    ASSERT_TRUE(rightClick(g->viewport(), cellCentre(g, 2), u"mnu_tcbcs_3"_s));
    // 费用总额 is the fee and all drug cost; 统筹补偿 both reimbursements.
    EXPECT_EQ(values,
        (QStringList {
            u"202601040001"_s, u"张三"_s, u"2026/1/4"_s, u"19.5"_s, u"18.01"_s, u"1.49"_s }));
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(Money::parse(total), Money::parse(u"11"_s));

    QString shown, from, search;
    int rows = -1;
    testkit::onNextModal([&](QWidget* dlg) {
        EXPECT_EQ(dlg->objectName(), u"frmYpxsmx"_s);
        shown = dlg->findChild<QComboBox*>(u"Combo1"_s)->currentText();
        from = dlg->findChild<QDateEdit*>(u"DTPstr"_s)->date().toString(Qt::ISODate);
        search = dlg->findChild<QLineEdit*>(u"txtHz"_s)->text();
        rows = dlg->findChild<FlexGrid*>(u"Fg"_s)->rows();
        dlg->close();
    });
    ASSERT_TRUE(rightClick(g->viewport(), cellCentre(g, 2), u"mnu_tcbcs_2"_s));
    EXPECT_EQ(shown, u"本年"_s);
    EXPECT_EQ(from, u"2026-01-01"_s);
    EXPECT_EQ(search, u"张三"_s);
    EXPECT_EQ(rows, 4) << "张三's two lines and the totals row";
}

TEST_F(VisitList, DetailOfAMissingVisitIsRefusedAndOneWithoutLinesShowsItsHeader)
{
    {
        TestScript script;
        script.answer(vbOK, u"错误选项！"_s);
        bool shown = false;
        QTimer::singleShot(50, [&shown] {
            if (QWidget* dlg = QApplication::activeModalWidget()) {
                shown = true;
                dlg->close();
            }
        });
        kit::openWindow(u"frmMzmx"_s, nullptr, { { u"PJ_Lx"_s, u"209901010001"_s } });
        QTest::qWait(60);
        EXPECT_EQ(script.boxes().size(), 1u);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_FALSE(shown);
    }
    QString number;
    int rows = -1;
    testkit::onNextModal([&](QWidget* dlg) {
        number = dlg->findChild<QLabel*>(u"lblmxB_0"_s)->text();
        rows = dlg->findChild<FlexGrid*>(u"Fg2"_s)->rows();
        dlg->close();
    });
    kit::openWindow(u"frmMzmx"_s, nullptr, { { u"PJ_Lx"_s, u"202601030001"_s } });
    EXPECT_EQ(number, u"202601030001"_s);
    EXPECT_EQ(rows, 1);
}

// A name column too narrow for one long name cuts it, keeps the whole name as the cell's tooltip,
// and the amounts after it stay where the user sees them.
TEST_F(VisitList, OneLongNameIsCutWithItsTooltipAndKeepsTheAmountsInView)
{
    const QString longName = QString(u"欧阳"_s).repeated(20);
    const QString longDrug = u"复方"_s + QString(u"氨酚烷胺"_s).repeated(10) + u"胶囊"_s;
    addVisit({ u"202601050002"_s, longName, u"HL0009"_s, at(1, 5, 11) });
    addSale(u"202601050002"_s, longDrug, u"12.5"_s);
    const QString longVillage = u"东风镇红旗村第十二村民小组"_s;
    const QString longDisease = u"急性上呼吸道感染伴发热、咳嗽及慢性支气管炎急性发作"_s;
    exec(Statement(u"update PJ_mzjl set 村组=?,疾病名称=? where 门诊编号='202601050002'"_s,
        { longVillage, longDisease }));

    auto inView = [](FlexGrid* g, int col) {
        return g->columnViewportPosition(col) + g->columnWidth(col) <= g->viewport()->width();
    };
    auto w = open();
    w->resize(1024, 740);
    period(*w, QDate(2026, 1, 1), today());
    press(*w, "eBJL_0");
    FlexGrid* visits = list(*w);
    ASSERT_EQ(visits->textMatrix(1, 2), longName);
    EXPECT_LE(visits->colWidth(2), FlexGrid::maxTextTwips);
    EXPECT_EQ(visits->cellToolTip(1, 2), longName);
    EXPECT_EQ(visits->cellToolTip(2, 2), QString()) << "a name that fits has no tooltip";
    EXPECT_TRUE(inView(visits, 8)) << "诊疗费自付 pushed out of view";
    // Every amount, up to 统筹补偿小计, with the village and the disease as long as the name.
    EXPECT_EQ(visits->cellToolTip(1, 1), longVillage);
    EXPECT_EQ(visits->cellToolTip(1, 5), longDisease);
    for (int c = 0; c < visits->cols(); ++c)
        EXPECT_LE(visits->colWidth(c), FlexGrid::maxTextTwips) << c;
    for (int c = 9; c <= 14; ++c)
        EXPECT_TRUE(inView(visits, c))
            << visits->textMatrix(0, c).toStdString() << " pushed out of view";

    bool salesChecked = false;
    testkit::onNextModal([&](QWidget* dlg) {
        auto* fg = dlg->findChild<FlexGrid*>(u"Fg"_s);
        int row = 1;
        while (row < fg->rows() && fg->textMatrix(row, 3) != longDrug)
            ++row;
        ASSERT_LT(row, fg->rows());
        EXPECT_LE(fg->colWidth(3), FlexGrid::maxTextTwips);
        EXPECT_EQ(fg->cellToolTip(row, 3), longDrug);
        EXPECT_EQ(fg->cellToolTip(row, 1), longName);
        EXPECT_TRUE(inView(fg, 10)) << "小计 pushed out of view";
        salesChecked = true;
        dlg->close();
    });
    kit::openWindow(
        u"frmYpxsmx"_s, w.get(), { { u"参数"_s, QString() }, { u"模式"_s, qint16(1) } });
    EXPECT_TRUE(salesChecked);

    // The detail's patient label keeps the whole name as its text and its tooltip.
    for (const QString& number : { u"202601050002"_s, u"202601030001"_s }) {
        SCOPED_TRACE(number.toStdString());
        QString text;
        QString tip;
        testkit::onNextModal([&](QWidget* dlg) {
            auto* label = dlg->findChild<QLabel*>(u"lblmxB_1"_s);
            label->grab();
            text = label->text();
            tip = label->toolTip();
            dlg->close();
        });
        kit::openWindow(u"frmMzmx"_s, w.get(), { { u"PJ_Lx"_s, number } });
        if (number == u"202601050002"_s) {
            EXPECT_EQ(text, longName);
            EXPECT_EQ(tip, longName);
        } else {
            EXPECT_EQ(text, u"李四"_s);
            EXPECT_EQ(tip, QString());
        }
    }
}

TEST_F(VisitList, SalesStatisticsByPeriodPatientAndDrug)
{
    // The last visit of the month at 23:30 on its last day, and one of the next month.
    addVisit({ u"202601310001"_s, u"李四"_s, u"HL0002"_s, at(1, 31, 23, 30) });
    addVisit({ u"202602010001"_s, u"李四"_s, u"HL0002"_s, at(2, 1) });
    addSale(u"202601020001"_s, u"阿莫西林胶囊"_s, u"10.01"_s);
    addSale(u"202601030001"_s, u"阿莫西林胶囊"_s, u"20.02"_s);
    addSale(u"202601310001"_s, u"维C银翘片"_s, u"3.5"_s);
    addSale(u"202602010001"_s, u"阿莫西林胶囊"_s, u"99"_s);

    struct Case {
        const char* what;
        QString 参数;
        qint16 模式;
        // Then a search typed in: Combo2's index and the text; -2 for none.
        int combo2;
        QString typed;
        QString period;
        QStringList visits;
        QString total;
        // Typed into Combo2 over its choice rather than chosen from its list.
        QString kindTyped = {};
    };
    const Case cases[] = {
        { "menu: this month, everyone, the 23:30 visit of the last day included", {}, 0, -2, {},
            u"本月"_s, { u"202601020001"_s, u"202601030001"_s, u"202601310001"_s }, u"33.53"_s },
        { "one patient's year", u"李四"_s, 1, -2, {}, u"本年"_s,
            { u"202601030001"_s, u"202601310001"_s, u"202602010001"_s }, u"122.52"_s },
        { "a drug, exact", {}, 0, 1, u"阿莫西林胶囊"_s, u"本月"_s,
            { u"202601020001"_s, u"202601030001"_s }, u"30.03"_s },
        { "a drug name part is no match", {}, 0, 1, u"阿莫西林"_s, u"本月"_s, {}, {} },
        { "a kind typed, not chosen, searches the drug", {}, 0, 0, u"阿莫西林胶囊"_s, u"本月"_s,
            { u"202601020001"_s, u"202601030001"_s }, u"30.03"_s, u"药"_s },
        { "no such patient", u"无名"_s, 1, -2, {}, u"本年"_s, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2026, 1, 31), QTime(10, 0)));
        if (c.模式 == 1)
            platform::ui::Clock::setFixedNow(
                platform::vb::DateTime(QDate(2026, 2, 3), QTime(10, 0)));
        QString shown;
        QStringList visits;
        QString total;
        int rows = -1;
        testkit::onNextModal([&](QWidget* dlg) {
            shown = dlg->findChild<QComboBox*>(u"Combo1"_s)->currentText();
            EXPECT_EQ(dlg->findChild<QComboBox*>(u"Combo2"_s)->currentIndex(), 0);
            if (c.combo2 != -2) {
                dlg->findChild<QComboBox*>(u"Combo2"_s)->setCurrentIndex(c.combo2);
                if (!c.kindTyped.isEmpty())
                    dlg->findChild<QComboBox*>(u"Combo2"_s)->setEditText(c.kindTyped);
                dlg->findChild<QLineEdit*>(u"txtHz"_s)->setText(c.typed);
                dlg->findChild<QPushButton*>(u"eBJL_0"_s)->click();
            }
            auto* fg = dlg->findChild<FlexGrid*>(u"Fg"_s);
            rows = fg->rows();
            visits = numbers(fg, 0);
            if (rows > 1)
                total = fg->textMatrix(rows - 1, 10);
            dlg->close();
        });
        if (c.参数.isEmpty() && c.模式 == 0) {
            frmMain main;
            QAction* item = child<QAction>(&main, "mnu_mzypxs");
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->isEnabled());
            item->trigger();
        } else {
            kit::openWindow(
                u"frmYpxsmx"_s, nullptr, { { u"参数"_s, c.参数 }, { u"模式"_s, c.模式 } });
        }
        EXPECT_EQ(shown, c.period);
        EXPECT_EQ(visits, c.visits);
        if (c.visits.isEmpty())
            EXPECT_EQ(rows, 1) << "header only";
        else
            EXPECT_EQ(Money::parse(total), Money::parse(c.total)) << "the totals row sums 小计";
    }
}

TEST_F(VisitList, SalesExportAllowsTheTotalsRowAndRefusesTheHeader)
{
    addSale(u"202601020001"_s, u"阿莫西林胶囊"_s, u"10.01"_s);
    struct Case {
        const char* what;
        int row; // -1: the totals row
        const char* button;
        QString message;
    };
    const Case cases[] = {
        { "export on the totals row", -1, "eBJL_1", u"数据导出成功"_s },
        { "export on the header row", 0, "eBJL_1", kGuard },
        { "print on the header row", 0, "eBJL_2", kGuard },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestScript script;
        script.answer(c.message == kGuard ? vbOK : vbNo, c.message);
        testkit::onNextModal([&](QWidget* dlg) {
            auto* fg = dlg->findChild<FlexGrid*>(u"Fg"_s);
            fg->setRow(c.row < 0 ? fg->rows() - 1 : c.row);
            dlg->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
            dlg->close();
        });
        kit::openWindow(u"frmYpxsmx"_s, nullptr, {});
        EXPECT_EQ(script.boxes().size(), 1u);
    }
}

TEST_F(VisitList, SavedVisitOfTheWorkedExampleAgreesWithItsStoredHeader)
{
    exec(u"delete from PJ_mzjl"_s);
    const qint32 ordinary = addDrug({ u"阿莫西林胶囊"_s, u"10.01"_s });
    const qint32 consumable = addDrug({ u"棉签"_s, u"0.99"_s, 1, true, u"耗材"_s });
    const qint32 other = addDrug({ u"维C银翘片"_s, u"3.5"_s, 1, false });
    auto w = open();
    fillHeader(*w);
    for (qint32 drug : { ordinary, consumable, other }) {
        StandInPickers::next.drugId = drug;
        StandInPickers::next.drugName = u"药"_s;
        testkit::click(child<QLineEdit>(w.get(), "txtZX_0"));
        child<QLineEdit>(w.get(), "txtZX_1")->setText(u"1"_s);
        press(*w, "cmdMLr_3");
    }
    {
        TestScript script;
        script.answer(vbOK, u"处方保存成功！"_s);
        press(*w, "eBKF_0");
    }
    FlexGrid* g = list(*w);
    ASSERT_EQ(g->rows(), 3);
    modMain::gSql = u"select 一般诊疗费,诊疗费报销,药品费用,药品报销,合规费用 from PJ_mzjl"_s;
    modMain::OpenSqlRs();
    auto f = [](int i) { return modMain::gRs->Fields(i).value().toMoney(); };
    const Money fee = f(0), feeBack = f(1), drugs = f(2), drugsBack = f(3), compliant = f(4);
    modMain::CloseRs(modMain::gRs);
    const Money expected[] = { fee - feeBack, feeBack, fee + compliant, compliant, drugs, drugsBack,
        feeBack + drugsBack };
    for (int c = 8; c <= 14; ++c)
        EXPECT_EQ(Money::parse(g->textMatrix(1, c)), expected[c - 8]) << c;

    QString 费用总额, 统筹补偿;
    testkit::onNextModal([&](QWidget* dlg) {
        费用总额 = dlg->findChild<QLabel*>(u"lblmxB_3"_s)->text();
        统筹补偿 = dlg->findChild<QLabel*>(u"lblmxB_4"_s)->text();
        dlg->close();
    });
    g->setRow(1);
    w->药方明细();
    EXPECT_EQ(Money::parse(费用总额), fee + drugs);
    EXPECT_EQ(Money::parse(统筹补偿), feeBack + drugsBack);
    EXPECT_EQ(费用总额, u"19.5"_s) << "the fee and all drug cost";
}

TEST_F(VisitList, PictureOfTheListPopupDetailAndStatistics)
{
    addSale(u"202601040001"_s, u"阿莫西林胶囊"_s, u"10.01"_s);
    addSale(u"202601040001"_s, u"一次性输液器"_s, u"0.99"_s);
    addSale(u"202601050001"_s, u"复方甘草片"_s, u"3.5"_s);
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    auto w = open();
    w->move(0, 0);
    period(*w, QDate(2026, 1, 1), QDate(2026, 1, 5));
    press(*w, "eBJL_0");
    EXPECT_TRUE(w->grab().save(folder + u"/frmKfhj-list.png"_s));

    QMenu* menu = w->menu().mnu_tcbc();
    menu->popup(w->mapToGlobal(QPoint(300, 480)));
    QTest::qWait(50);
    EXPECT_TRUE(menu->grab().save(folder + u"/frmMenu.png"_s));
    menu->close();

    testkit::onNextModal([&](QWidget* dlg) {
        EXPECT_TRUE(dlg->grab().save(folder + u"/frmMzmx.png"_s));
        dlg->close();
    });
    kit::openWindow(u"frmMzmx"_s, w.get(), { { u"PJ_Lx"_s, u"202601040001"_s } });
    testkit::onNextModal([&](QWidget* dlg) {
        EXPECT_TRUE(dlg->grab().save(folder + u"/frmYpxsmx.png"_s));
        dlg->close();
    });
    kit::openWindow(u"frmYpxsmx"_s, w.get(), {});
}
