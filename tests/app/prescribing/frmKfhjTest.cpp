#include "app/prescribing/frmKfhj.h"

#include "TempInstall.h"
#include "VisitData.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmMain.h"
#include "app/core/frmZxgl.h"
#include "app/core/modMain.h"
#include "app/prescribing/ReimbursementTotals.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/Regional.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace visitdata;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbInformation;
using platform::ui::vbOK;
using platform::ui::vbQuestion;
using testkit::child;
using testkit::click;
using testkit::exec;
using testkit::scalar;

namespace {

// The background the window gives a box whose content it has just refused; tests compare the box's
// Base palette colour with it.
const QColor kCyan(0, 255, 255);

// One stored line of a visit, as the tests compare it.
struct Line {
    QString 药品名称;
    QString 规格;
    QString 单位;
    double 剂量;
    bool 拆包;
    QString 医嘱;
    // Money columns are kept as plain strings so that a value such as 3.3333 against 3.33 is
    // compared exactly, with no floating-point tolerance.
    QString 单价;
    QString 小计;
    qint32 药品编号;
    bool 报销;
    QString 类别;
    // The defaulted equality compares every field, which lets EXPECT_EQ check whole vectors of
    // stored lines at once.
    bool operator==(const Line&) const = default;
};

// Lets googletest print a Line field by field when an expectation fails, instead of dumping raw
// bytes.
void PrintTo(const Line& l, std::ostream* os)
{
    *os << "{" << l.药品名称.toStdString() << ", " << l.规格.toStdString() << ", "
        << l.单位.toStdString() << ", " << l.剂量 << ", " << l.拆包 << ", " << l.医嘱.toStdString()
        << ", " << l.单价.toStdString() << ", " << l.小计.toStdString() << ", " << l.药品编号
        << ", " << l.报销 << ", " << l.类别.toStdString() << "}";
}

// Reads back every PJ_Sfjl row stored under one visit number, sorted by 编号 so that tests can index
// lines in that order. It goes through the application's shared gSql/gRs pair, the same path the
// window itself uses.
std::vector<Line> storedLines(const QString& mzbh)
{
    // The number is bound as a parameter, so a malformed number cannot change the query.
    modMain::gSql = Statement(
        u"select 药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销,类别 from PJ_Sfjl "
        u"where 门诊编号=? order by 编号"_s,
        { mzbh });
    modMain::OpenSqlRs();
    std::vector<Line> lines;
    // Steps the shared recordset until eof; an unknown number therefore yields an empty vector,
    // not an error.
    for (auto& rs = *modMain::gRs; !rs.eof(); rs.MoveNext()) {
        auto v = [&rs](int i) { return rs.Fields(i).value(); };
        // Field indexes follow the column order of the select above, so adding a column means
        // changing both places. The money fields 6 and 7 go through toMoney before being printed
        // as strings.
        lines.push_back({ v(0).str(), v(1).str(), v(2).str(), v(3).toDouble(), v(4).toBool(),
            v(5).str(), v(6).toMoney().toPlainString(), v(7).toMoney().toPlainString(),
            v(8).toLong(), v(9).toBool(), v(10).str() });
    }
    // The shared recordset is closed before returning, so the next OpenSqlRs call, from the window
    // or from a test, starts clean.
    modMain::CloseRs(modMain::gRs);
    return lines;
}

// The table name is concatenated into the SQL text; the tests pass only fixed literal names.
long count(const QString& table)
{
    return scalar(Statement(u"select count(*) from "_s + table)).toLong();
}

// gtest builds a new fixture for each test, so each test gets its own TempInstall and starts from
// the setup below.
class VisitWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed time makes the day's visit number predictable: the tests expect 202601050001 for
        // the first visit. Tests that cross midnight set the time again themselves.
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(10, 0)));
        pellora::registerWindows();
        StandInPickers::install();
        // Empty settings are the defaults, and rule() below uses the same defaults, so the window
        // and the rule compute with identical ratios.
        setSettings({});
    }
    // Clears the fixed time so that it does not carry over into other tests.
    void TearDown() override { platform::ui::Clock::reset(); }

    // Calls load before show; the tests read boxes filled during load right after open returns.
    static std::unique_ptr<frmKfhj> open()
    {
        auto w = std::make_unique<frmKfhj>();
        w->load();
        w->show();
        return w;
    }

    static QLineEdit* box(frmKfhj& w, const char* name) { return child<QLineEdit>(&w, name); }
    static QString text(frmKfhj& w, const char* name) { return box(w, name)->text(); }
    static FlexGrid* lines(frmKfhj& w) { return child<FlexGrid>(&w, "Fg2"); }
    // The grid counts one row above the lines and one row below them, so 5 grid rows mean 3 lines.
    // A grid of one row or fewer has no lines.
    static int dataRows(frmKfhj& w)
    {
        const int rows = lines(w)->rows();
        return rows > 1 ? rows - 2 : 0;
    }
    static void press(frmKfhj& w, const char* button) { child<QPushButton>(&w, button)->click(); }

    static void pickDrug(frmKfhj& w, qint32 id, const QString& name)
    {
        StandInPickers::next.drugId = id;
        StandInPickers::next.drugName = name;
        click(box(w, "txtZX_0"));
    }

    // A line as the user enters it: pick, dose, advice, split box, 新增明细.
    static void addLine(frmKfhj& w, qint32 drug, const QString& dose = u"1"_s, bool split = false,
        const QString& advice = QString())
    {
        // Always passes the name 药; the stored line takes the catalogue's name, so the name given
        // here does not matter.
        pickDrug(w, drug, u"药"_s);
        box(w, "txtZX_1")->setText(dose);
        if (!advice.isEmpty())
            box(w, "txtZX_2")->setText(advice);
        // The split box is set every time, so a tick left from an earlier line never carries over.
        child<QCheckBox>(&w, "Check1")->setChecked(split);
        press(w, "cmdMLr_3");
    }

    // Clicks the centre of column 1 of a line, the way a user selects it for change or delete.
    static void clickLine(frmKfhj& w, int row)
    {
        FlexGrid* grid = lines(w);
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // What the visit rule gives for the stored lines, with the window's fee box as it stands.
    static VisitTotals rule(frmKfhj& w, const Settings& s = {})
    {
        // Turns the settings' percentages into ratios just as the window should, then runs the
        // visit rule on what PJ_Sfjl holds for the window's current number.
        ReimbursementRatios ratios;
        ratios.drugRatio = ReimbursementTotals::ratioFromPercent(s.药品报销);
        ratios.consumableRatio = ReimbursementTotals::ratioFromPercent(s.耗材报销比例);
        ratios.feeRatio = ReimbursementTotals::ratioFromPercent(s.诊疗报销);
        ratios.roundDigits = qint16(s.四舍五入位数);
        VisitTotals t;
        // Treats a disabled fee box as a follow-up visit, since ticking Check3 disables it, and
        // passes the box's text as the fee.
        const bool followUp = !box(w, "txtMz_8")->isEnabled();
        ReimbursementTotals::visitRule(t, w.mzbh(), ratios, followUp, text(w, "txtMz_8"));
        return t;
    }

    // The trace label names the action just taken, so a failure shows which step broke the
    // agreement.
    static void expectHeaderFollowsTheRule(frmKfhj& w, const char* after)
    {
        SCOPED_TRACE(after);
        const VisitTotals t = rule(w);
        EXPECT_EQ(text(w, "txtMz_10"), t.药品费用.toPlainString());
        EXPECT_EQ(text(w, "txtMz_11"), t.药品报销.toPlainString());
        EXPECT_EQ(text(w, "txtMz_12"), t.个人自付总额.toPlainString());
        // The fee reimbursement box is compared only while it is enabled; on a follow-up it is
        // disabled but still shows text.
        if (box(w, "txtMz_9")->isEnabled()) {
            EXPECT_EQ(text(w, "txtMz_9"), t.诊疗费报销.toPlainString());
        }
        // 合规费用 is not shown in a box, so it is compared through the window's totals() instead.
        EXPECT_EQ(w.totals().合规费用, t.合规费用);
    }

    // Holds the per-test installation; the report-server test builds a path under it.
    TempInstall inst;
};

}

// Checks the state of a window just opened: the day's first number, the configured fee of 5 with
// its reimbursement of 4.5, zeroed totals, placeholders in the boxes, today's dates and no drug or
// patient picked.
TEST_F(VisitWindow, OpensOnTheDayNumberWithTheConfiguredFeeAndEveryControlNamed)
{
    auto w = open();
    EXPECT_EQ(w->objectName(), u"frmKfhj"_s);
    EXPECT_EQ(w->windowTitle(), u"开方划价"_s);
    // The label shows the number with the prefix NO., and mzbh() returns it bare.
    EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO.202601050001"_s);
    EXPECT_EQ(w->mzbh(), u"202601050001"_s);
    struct Text {
        const char* box;
        QString text;
    };
    const Text texts[] = {
        { "txtMz_8", u"5"_s },
        { "txtMz_9", u"4.5"_s },
        { "txtMz_10", u"￥0.00"_s },
        { "txtMz_11", u"￥0.00"_s },
        { "txtMz_12", u"￥0.00"_s },
        { "txtMz_1", u"性别"_s },
        { "txtZX_0", u"药品名称"_s },
        { "txtZX_1", u"1"_s },
        { "txtZX_2", u"常用医嘱"_s },
    };
    // Streaming the box name labels each failure with the control that differs.
    for (const Text& t : texts)
        EXPECT_EQ(text(*w, t.box), t.text) << t.box;
    EXPECT_EQ(child<QComboBox>(w.get(), "Combo1")->currentText(), u"男"_s);
    EXPECT_EQ(child<QComboBox>(w.get(), "Combo3")->currentText(), u"患者姓名"_s);
    EXPECT_EQ(child<QDateEdit>(w.get(), "DTPicker1")->date(), today());
    EXPECT_EQ(child<QDateEdit>(w.get(), "DTPstr")->date(), today());
    EXPECT_EQ(child<QDateEdit>(w.get(), "DTPovr")->date(), today());
    EXPECT_EQ(w->药品编号, 0);
    EXPECT_EQ(w->患者编号, 0);
    // These two boxes exist, as the name check below shows, but they are hidden.
    EXPECT_FALSE(box(*w, "txtMz_1")->isVisible());
    EXPECT_FALSE(box(*w, "txtMz_13")->isVisible());

    // Both frames, with the list's controls in place for the list of saved visits.
    const char* names[] = { "txtMz_0", "txtMz_2", "txtMz_3", "txtMz_4", "txtMz_5", "txtMz_6",
        "txtMz_7", "txtMz_13", "Combo1", "lblMz_0", "lblMz_8", "labZX_0", "labZX_6", "Check1",
        "Check2", "Check3", "cmdMLr_3", "cmdMLr_4", "cmdMLr_5", "eButton1", "eButton2", "eBKF_0",
        "eBKF_1", "Fg2", "Fg", "lblCx_0", "lblCx_1", "DTPstr", "DTPovr", "Combo2", "Combo3",
        "txtHz", "Check4", "eBJL_0", "eBJL_1", "eBJL_2", "eBJL_3", "eBJL_4", "Label1", "Label2" };
    // Only checks that each named widget exists, of any QWidget type.
    for (const char* name : names)
        EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    const auto frames = w->findChildren<QGroupBox*>();
    QStringList titles;
    for (const QGroupBox* f : frames)
        titles << f->title();
    EXPECT_TRUE(titles.contains(u"处方编辑"_s));
    EXPECT_TRUE(titles.contains(u"门诊统筹补偿记录"_s));
    // Called with two empty strings; the test only asks that the call returns.
    w->刷新门诊记录(QString(), QString());
}

// Each case empties PJ_mzjl, stores the given numbers and opens a new window, which must propose
// the highest valid sequence of today's date plus one.
TEST_F(VisitWindow, NextNumberIsTheHighestSequenceOfTheDayPlusOne)
{
    struct Case {
        const char* name;
        QStringList saved; // in storage order
        QString expected;
    };
    // Worked numbers: 0011 and 0002 stored give 0012, since the highest wins and not the last row.
    // 9999 gives 10000, which widens the number to 13 characters. 10000 beats 9999 because
    // sequences are compared as numbers, not as text. Any sequence holding a non-digit, a trailing
    // space or a sign is skipped, so stored 0003 and 004X give 0004.
    const Case cases[] = {
        { "first visit of the day", {}, u"202601050001"_s },
        { "after the first", { u"202601050001"_s }, u"202601050002"_s },
        { "highest, not the last stored", { u"202601050011"_s, u"202601050002"_s },
            u"202601050012"_s },
        { "yesterday's numbers ignored", { u"202601040007"_s }, u"202601050001"_s },
        { "past 9999 goes on with five digits", { u"202601059999"_s }, u"2026010510000"_s },
        { "five digits compared as numbers", { u"2026010510000"_s, u"202601059999"_s },
            u"2026010510001"_s },
        { "a sequence that is not digits is skipped", { u"202601050003"_s, u"20260105ABCD"_s },
            u"202601050004"_s },
        { "digits followed by others are skipped",
            { u"202601050003"_s, u"20260105004X"_s, u"202601050005 "_s, u"20260105-9"_s },
            u"202601050004"_s },
        { "only malformed numbers", { u"20260105ABCD"_s, u"20260105"_s }, u"202601050001"_s },
        { "the highest is malformed and past 9999",
            { u"2026010510000"_s, u"202601059999"_s, u"20260105999X"_s }, u"2026010510001"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Visit numbers come from PJ_mzjl alone, so clearing it resets the sequence between cases.
        exec(Statement(u"delete from PJ_mzjl"_s));
        for (const QString& number : c.saved)
            exec(Statement(u"insert into PJ_mzjl (门诊编号) values (?)"_s, { number }));
        auto w = open();
        EXPECT_EQ(w->门诊编号(), c.expected);
        EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO."_s + c.expected);
    }
}

// Each case triggers one refusal of the add button and expects a critical box, the offending box
// marked cyan, the editor's text after the refusal, and nothing stored.
TEST_F(VisitWindow, LineEditorRefusesWhatItCannotPrice)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"12.5"_s });
    struct Case {
        const char* name;
        bool pick;
        bool removeDrug;
        std::optional<QString> drugText; // typed over whatever the pick wrote
        QString dose;
        QString message;
        const char* marked;
        QString drugAfter;
        QString doseAfter;
    };
    // An unparsable dose is reset to 0; the placeholder and the typed name stay as entered. A drug
    // that was picked and then removed from the catalogue clears the drug box.
    const Case cases[] = {
        { "drug box empty", true, false, QString(), u"1"_s, u"药品不能为空！"_s, "txtZX_0",
            QString(), u"1"_s },
        { "dose not a number", true, false, std::nullopt, u"abc"_s, u"剂量输入不合法！"_s,
            "txtZX_1", u"阿莫西林胶囊"_s, u"0"_s },
        { "drug placeholder", false, false, u"药品名称"_s, u"1"_s, u"请单击药品名称查找药品！"_s,
            "txtZX_0", u"药品名称"_s, u"1"_s },
        { "name typed, nothing picked", false, false, u"阿莫西林"_s, u"1"_s,
            u"药品输入错误，请重新输入！"_s, "txtZX_0", u"阿莫西林"_s, u"1"_s },
        { "picked, then removed from the catalogue", true, true, std::nullopt, u"1"_s,
            u"药品输入错误，请重新输入！"_s, "txtZX_0", QString(), u"1"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A throwaway drug is made for the removal case so the shared drug 阿莫西林胶囊 stays in the
        // catalogue for later cases.
        if (c.removeDrug)
            exec(Statement(u"insert into PJ_Spxx (学名,售价) values ('临时药', 1)"_s));
        // lastId fetches the id of the row just inserted, so the picker hands back the throwaway
        // drug.
        const qint32 id = c.removeDrug ? lastId(u"PJ_Spxx"_s) : drug;
        auto w = open();
        if (c.pick)
            pickDrug(*w, id, u"阿莫西林胶囊"_s);
        if (c.removeDrug)
            exec(Statement(u"delete from PJ_Spxx where 编号=?"_s, { id }));
        if (c.drugText)
            box(*w, "txtZX_0")->setText(*c.drugText);
        box(*w, "txtZX_1")->setText(c.dose);
        // The answer is registered before the press; the box shown must carry this text.
        TestScript script;
        script.answer(vbOK, c.message);
        press(*w, "cmdMLr_3");
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_EQ(box(*w, c.marked)->palette().color(QPalette::Base), kCyan);
        EXPECT_EQ(text(*w, "txtZX_0"), c.drugAfter);
        EXPECT_EQ(text(*w, "txtZX_1"), c.doseAfter);
        // A refused add writes no line, so PJ_Sfjl stays empty.
        EXPECT_EQ(count(u"PJ_Sfjl"_s), 0);
    }
}

// Each case adds one line and compares the stored row with what the catalogue and the editor give.
TEST_F(VisitWindow, LinesArePricedAndCopiedFromTheCatalogue)
{
    const qint32 split
        = addDrug({ u"复方甘草片"_s, u"10"_s, 3, true, u"西药"_s, u"100片"_s, u"瓶"_s });
    const qint32 whole
        = addDrug({ u"板蓝根颗粒"_s, u"12.5"_s, 1, false, u"中成药"_s, u"10g*20"_s, u"袋"_s });
    struct Case {
        const char* name;
        qint32 drug;
        QString dose;
        bool split;
        QString advice;
        Line stored;
    };
    // Split pack: price 10 over a pack of 3 is rounded to 3.3333 first, and times 3 gives 9.9999,
    // not 10. Whole pack: 12.5 times 1.5 gives 18.75. Dose 0 gives a subtotal of 0, and the advice
    // 常用处方 is stored as empty because it is a placeholder.
    const Case cases[] = {
        { "split pack: the unit price is rounded before the product", split, u"3"_s, true,
            QString(),
            { u"复方甘草片"_s, u"100片"_s, u"瓶"_s, 3, true, QString(), u"3.3333"_s, u"9.9999"_s,
                split, true, u"西药"_s } },
        { "whole pack", whole, u"1.5"_s, false, u"一日三次"_s,
            { u"板蓝根颗粒"_s, u"10g*20"_s, u"袋"_s, 1.5, false, u"一日三次"_s, u"12.5"_s,
                u"18.75"_s, whole, false, u"中成药"_s } },
        { "dose 0", whole, u"0"_s, false, u"常用处方"_s,
            { u"板蓝根颗粒"_s, u"10g*20"_s, u"袋"_s, 0, false, QString(), u"12.5"_s, u"0"_s, whole,
                false, u"中成药"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open();
        // The box reads what the picker wrote; the line takes the catalogue's name.
        addLine(*w, c.drug, c.dose, c.split, c.advice);
        // Only this case's line is in PJ_Sfjl, because the end of each loop deletes all lines.
        EXPECT_EQ(storedLines(w->mzbh()), std::vector<Line> { c.stored });
        EXPECT_EQ(dataRows(*w), 1);
        // The editor is ready for the next line; the drug stays picked.
        EXPECT_EQ(text(*w, "txtZX_0"), u"药品名称"_s);
        EXPECT_EQ(text(*w, "txtZX_1"), u"1"_s);
        EXPECT_EQ(text(*w, "txtZX_2"), u"常用处方"_s);
        EXPECT_FALSE(child<QCheckBox>(w.get(), "Check1")->isChecked());
        // The picked drug id stays after the editor resets, even though the box goes back to its
        // placeholder.
        EXPECT_EQ(w->药品编号, c.drug);
        // The next case opens a window on the same number, so lines left here would appear in it.
        exec(Statement(u"delete from PJ_Sfjl"_s));
    }
}

// Stores three lines of one drug under default dose: two with the editor's placeholder advice and
// one with real advice.
TEST_F(VisitWindow, AdvicePlaceholdersStoreNoAdvice)
{
    const qint32 drug = addDrug({ u"维生素C片"_s, u"2"_s });
    auto w = open();
    addLine(*w, drug); // the advice box shows 常用医嘱 when the window opens
    addLine(*w, drug); // and 常用处方 after every reset of the editor
    addLine(*w, drug, u"1"_s, false, u"饭后服"_s);
    const std::vector<Line> stored = storedLines(w->mzbh());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].医嘱, QString());
    EXPECT_EQ(stored[1].医嘱, QString());
    EXPECT_EQ(stored[2].医嘱, u"饭后服"_s);
}

// A split line needs a pack size to divide by; with pack size 0 the add shows the generic error
// box and stores nothing.
TEST_F(VisitWindow, SplitPackWithoutPackSizeIsReportedAndStoresNothing)
{
    const qint32 drug = addDrug({ u"散装药"_s, u"10"_s, 0 });
    auto w = open();
    TestScript script;
    script.answer(vbOK, u"药品编辑程序出现异常！"_s);
    addLine(*w, drug, u"1"_s, true);
    ASSERT_EQ(script.boxes().size(), 1);
    // Only checks that the report's text holds this code on a line of its own.
    EXPECT_TRUE(script.boxes()[0].text.contains(u"\r\n11\r\n"_s))
        << script.boxes()[0].text.toStdString();
    EXPECT_EQ(count(u"PJ_Sfjl"_s), 0);
}

// Walks add, change, delete, template import and ticking or unticking the follow-up box, comparing
// the header with the rule after each step.
TEST_F(VisitWindow, HeaderShowsTheRuleForTheStoredLinesAfterEachAction)
{
    const qint32 ordinary = addDrug({ u"阿莫西林胶囊"_s, u"10.01"_s });
    const qint32 consumable = addDrug({ u"一次性输液器"_s, u"0.99"_s, 1, true, u"耗材"_s });
    const qint32 own = addDrug({ u"进口维生素"_s, u"3.5"_s, 1, false });
    auto w = open();
    addLine(*w, ordinary);
    expectHeaderFollowsTheRule(*w, "first add");
    addLine(*w, consumable);
    addLine(*w, own);
    // The worked visit: the consumables ratio applies to the consumables alone.
    EXPECT_EQ(text(*w, "txtMz_8"), u"5"_s);
    EXPECT_EQ(text(*w, "txtMz_9"), u"4.5"_s);
    // 14.5 is the sum of all three lines: 10.01 + 0.99 + 3.5. The self-pay of 6.495 is 14.5 less
    // the reimbursement of 8.505.
    EXPECT_EQ(text(*w, "txtMz_10"), u"14.5"_s);
    EXPECT_EQ(text(*w, "txtMz_11"), u"8.505"_s);
    EXPECT_EQ(text(*w, "txtMz_12"), u"6.495"_s);
    // 合规费用 of 11 is 10.01 + 0.99, the two lines stored as reimbursable; the 3.5 line is not.
    EXPECT_EQ(w->totals().合规费用.toPlainString(), u"11"_s);

    clickLine(*w, 1);
    box(*w, "txtZX_1")->setText(u"2"_s);
    // cmdMLr_4 rewrites the clicked line with the dose now in the editor.
    press(*w, "cmdMLr_4");
    expectHeaderFollowsTheRule(*w, "change");
    // With dose 2 the first line costs 20.02, and 20.02 + 0.99 + 3.5 = 24.51.
    EXPECT_EQ(text(*w, "txtMz_10"), u"24.51"_s);

    // A delete leaves the header as it was until the next computation.
    const QString before = text(*w, "txtMz_10");
    clickLine(*w, 3);
    TestScript script;
    script.answer(vbOK, u"删除成功！"_s);
    press(*w, "cmdMLr_5");
    EXPECT_EQ(text(*w, "txtMz_10"), before);

    // A one-line template with id 3 is set up, and the template picker will hand back id 3.
    addTemplate(3, { { u"阿莫西林胶囊"_s, ordinary, 1 } });
    StandInPickers::next.templateId = 3;
    press(*w, "eButton2");
    expectHeaderFollowsTheRule(*w, "template import");

    child<QCheckBox>(w.get(), "Check3")->click();
    expectHeaderFollowsTheRule(*w, "复诊 ticked");
    // The fee is typed while the box is disabled and takes effect when Check3 is unticked.
    box(*w, "txtMz_8")->setText(u"8"_s);
    child<QCheckBox>(w.get(), "Check3")->click();
    expectHeaderFollowsTheRule(*w, "复诊 unticked with a typed fee");
    // 7.2 is the same share of the typed fee 8 as 4.5 is of the configured 5.
    EXPECT_EQ(text(*w, "txtMz_9"), u"7.2"_s);
}

// Ticks the follow-up box, then saves, and expects the visit stored with both fee columns at 0.
TEST_F(VisitWindow, FollowUpVisitIsSavedWithoutTheFee)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    child<QCheckBox>(w.get(), "Check3")->click();
    EXPECT_FALSE(box(*w, "txtMz_8")->isEnabled());
    EXPECT_FALSE(box(*w, "txtMz_9")->isEnabled());
    EXPECT_EQ(text(*w, "txtMz_8"), u"5"_s) << "the disabled box still shows the configured fee";
    // With no fee, the self-pay is the drug cost of 10 less its reimbursement.
    EXPECT_EQ(text(*w, "txtMz_12"), u"2"_s);
    fillHeader(*w);
    TestScript script;
    script.answer(vbOK, u"处方保存成功！"_s);
    // eBKF_0 saves the visit; the single answer expects one information box.
    press(*w, "eBKF_0");
    EXPECT_EQ(
        scalar(Statement(u"select 一般诊疗费 from PJ_mzjl"_s)).toMoney().toPlainString(), u"0"_s);
    EXPECT_EQ(
        scalar(Statement(u"select 诊疗费报销 from PJ_mzjl"_s)).toMoney().toPlainString(), u"0"_s);
    EXPECT_EQ(
        scalar(Statement(u"select 个人自付总额 from PJ_mzjl"_s)).toMoney().toPlainString(), u"2"_s);
    EXPECT_TRUE(scalar(Statement(u"select 复诊 from PJ_mzjl"_s)).toBool());
    // Saving resets the follow-up tick and re-enables the fee box for the next visit.
    EXPECT_FALSE(child<QCheckBox>(w.get(), "Check3")->isChecked());
    EXPECT_TRUE(box(*w, "txtMz_8")->isEnabled());
}

// Picks a patient, fills the diagnosis and the Check2 tick, sets a visit date, adds one line and
// saves; then checks the stored header row and the window's reset for the next visit.
TEST_F(VisitWindow, SavesTheVisitHeaderAndStartsTheNextVisit)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10.01"_s });
    const qint32 person = addPerson({ u"李四"_s, u"女"_s, QDate(1990, 3, 1), u"HL2046"_s,
        u"东村一组"_s, u"610000199003010022"_s, u"13800000000"_s });
    auto w = open();
    StandInPickers::next.personId = person;
    click(box(*w, "txtMz_0"));
    box(*w, "txtMz_7")->setText(u"胃炎"_s);
    child<QCheckBox>(w.get(), "Check2")->setChecked(true);
    child<QDateEdit>(w.get(), "DTPicker1")->setDate(QDate(2026, 1, 4));
    // Dose 2 at 10.01 gives the drug cost of 20.02 stored below.
    addLine(*w, drug, u"2"_s);

    // A reset without saving proposes the same number again and discards the lines.
    TestScript script;
    script.answer(vbOK, u"处方保存成功！"_s);
    press(*w, "eBKF_0");
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbInformation);

    modMain::gSql = Statement(
        u"select 患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,疾病名称,一般诊疗费,"
        u"诊疗费报销,药品费用,药品报销,个人自付总额,就诊日期,复诊,输液观察,门诊编号,合规费用,"
        u"患者编号 from PJ_mzjl"_s);
    modMain::OpenSqlRs();
    auto& rs = *modMain::gRs;
    ASSERT_EQ(rs.RecordCount(), 1);
    // Age 36 counts the started year for a birth on 1990-03-01. The self-pay of 4.5 is fee 5 plus
    // drugs 20.02, less the fee reimbursement 4.5 and the drug reimbursement 16.02. Booleans are
    // stored in the strings False and True.
    const QStringList expected = { u"李四"_s, u"女"_s, u"36"_s, u"HL2046"_s, u"东村一组"_s,
        u"610000199003010022"_s, u"13800000000"_s, u"胃炎"_s, u"5"_s, u"4.5"_s, u"20.02"_s,
        u"16.02"_s, u"4.5"_s, u"2026/1/4"_s, u"False"_s, u"True"_s, u"202601050001"_s, u"20.02"_s,
        QString::number(person) };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rs.Fields(i).value().str(), expected[i]) << rs.Fields(i).name().toStdString();
    modMain::CloseRs(modMain::gRs);

    // After the save the window moves on to the next sequence of the same day.
    EXPECT_EQ(w->mzbh(), u"202601050002"_s);
    EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO.202601050002"_s);
    for (const char* name :
        { "txtMz_0", "txtMz_2", "txtMz_3", "txtMz_4", "txtMz_5", "txtMz_6", "txtMz_7" })
        EXPECT_EQ(text(*w, name), QString()) << name;
    EXPECT_EQ(text(*w, "txtMz_8"), u"5"_s);
    EXPECT_EQ(text(*w, "txtMz_9"), u"4.5"_s);
    EXPECT_FALSE(child<QCheckBox>(w.get(), "Check2")->isChecked());
    // The sex combo and the visit date keep their last values across the reset, while the text
    // boxes are emptied.
    EXPECT_EQ(child<QComboBox>(w.get(), "Combo1")->currentText(), u"女"_s);
    EXPECT_EQ(child<QDateEdit>(w.get(), "DTPicker1")->date(), QDate(2026, 1, 4));
    EXPECT_EQ(w->患者编号, 0);
    EXPECT_EQ(dataRows(*w), 0);
    // The lines stay under the saved number; the window simply stops showing them.
    EXPECT_EQ(storedLines(u"202601050001"_s).size(), 1u) << "the saved visit keeps its lines";
}

// Each case breaks one required part of an otherwise complete visit and expects a critical box, no
// PJ_mzjl row and an unchanged number.
TEST_F(VisitWindow, SaveRefusesAnIncompleteVisitAndWritesNothing)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    struct Case {
        const char* name;
        bool withLine;
        const char* box;
        QString typed;
        QString message;
        QString boxAfter;
    };
    // For an age typed as words, the box is reset to 0; the boxes for the other fields stay empty.
    const Case cases[] = {
        { "no line", false, nullptr, {}, u"无可保存处方内容"_s, {} },
        { "no name", true, "txtMz_0", QString(), u"患者姓名不能为空！"_s, QString() },
        { "age as words", true, "txtMz_2", u"三十"_s, u"患者年龄输入不合法！"_s, u"0"_s },
        { "no card number", true, "txtMz_3", QString(), u"合疗证号不能为空！"_s, QString() },
        { "no diagnosis", true, "txtMz_7", QString(), u"疾病名称不能为空！"_s, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open();
        if (c.withLine)
            addLine(*w, drug);
        // fillHeader fills a valid header, and the case then overwrites one box to make it
        // invalid.
        fillHeader(*w);
        if (c.box)
            box(*w, c.box)->setText(c.typed);
        TestScript script;
        script.answer(vbOK, c.message);
        press(*w, "eBKF_0");
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        if (c.box) {
            EXPECT_EQ(box(*w, c.box)->palette().color(QPalette::Base), kCyan);
            EXPECT_EQ(text(*w, c.box), c.boxAfter);
        }
        EXPECT_EQ(count(u"PJ_mzjl"_s), 0);
        EXPECT_EQ(w->mzbh(), u"202601050001"_s);
        // Resetting deletes this case's pending line, so the next case starts with no line under
        // the same number.
        press(*w, "eBKF_1");
    }
}

// The saved 患者编号 is the picked person's id only while the picked name stands; a name typed over
// it, or typed from the start, saves 0.
TEST_F(VisitWindow, PatientIsPickedOrTyped)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    const qint32 person = addPerson({ u"王五"_s, u"男"_s, QDate(1950, 6, 1), u"HL0900"_s, u"西村"_s,
        u"610000195006010011"_s, Value::null() });
    struct Case {
        const char* name;
        bool pick;
        QString typedOver;
        qint32 saved;
    };
    const Case cases[] = {
        { "picked", true, QString(), person },
        { "picked, then the name typed over", true, u"王"_s, 0 },
        { "typed", false, u"赵六"_s, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing PJ_mzjl keeps each case on the first number, so the scalar below reads this
        // case's row.
        exec(Statement(u"delete from PJ_mzjl"_s));
        auto w = open();
        addLine(*w, drug);
        fillHeader(*w);
        if (c.pick) {
            StandInPickers::next.personId = person;
            click(box(*w, "txtMz_0"));
            // Records the picker opened with its parameter, as the log string shows.
            EXPECT_EQ(StandInPickers::opened.last(), u"frmXNHry PJ_Lx=1"_s);
            EXPECT_EQ(text(*w, "txtMz_0"), u"王五"_s);
            // A birth on 1950-06-01 is in its 76th year on the fixed date.
            EXPECT_EQ(text(*w, "txtMz_2"), u"76"_s);
            EXPECT_EQ(text(*w, "txtMz_3"), u"HL0900"_s);
            EXPECT_EQ(text(*w, "txtMz_4"), u"西村"_s);
            EXPECT_EQ(text(*w, "txtMz_5"), u"610000195006010011"_s);
            EXPECT_EQ(text(*w, "txtMz_6"), QString());
            EXPECT_EQ(child<QComboBox>(w.get(), "Combo1")->currentText(), u"男"_s);
            EXPECT_EQ(w->患者编号, person);
        }
        // Selecting all first makes the committed string replace the whole name, not add to it.
        if (!c.typedOver.isEmpty()) {
            // Typed through the input method, as Chinese is typed.
            box(*w, "txtMz_0")->selectAll();
            // A commit-only input method event inserts text the way an IME does, without key
            // events.
            QInputMethodEvent typing;
            typing.setCommitString(c.typedOver);
            QApplication::sendEvent(box(*w, "txtMz_0"), &typing);
            EXPECT_EQ(text(*w, "txtMz_0"), c.typedOver);
        }
        TestScript script;
        script.answer(vbOK, u"处方保存成功！"_s);
        press(*w, "eBKF_0");
        // The stored patient id is read back after saving.
        EXPECT_EQ(scalar(Statement(u"select 患者编号 from PJ_mzjl"_s)).toLong(), c.saved);
    }
}

// Checks CalcAge at the edges, then a person born in the future, whose visit is saved with age 0.
TEST_F(VisitWindow, AgeCountsStartedYears)
{
    struct Case {
        const char* name;
        QDate born;
        qint16 age;
    };
    // 3652 and 3653 days back sit on either side of the point where the count steps from 10 to 11.
    // A birth today counts 1, and any date in the future counts 0.
    const Case cases[] = {
        { "born today", today(), 1 },
        { "365 days ago", today().addDays(-365), 1 },
        { "3652 days ago", today().addDays(-3652), 10 },
        { "3653 days ago", today().addDays(-3653), 11 },
        { "tomorrow", today().addDays(1), 0 },
        { "366 days ahead", today().addDays(366), 0 },
        { "ten years ahead", today().addYears(10), 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(frmKfhj::CalcAge(platform::vb::Regional::shortDate(c.born)), c.age) << c.name;

    // A birth date typed wrong into the register: the visit is saved with age 0, not below.
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    // The birth date lies two years ahead, so CalcAge gives 0 and not a negative number.
    const qint32 person = addPerson({ u"孙八"_s, u"男"_s, today().addYears(2), u"HL0008"_s,
        u"北村"_s, u"610000"_s, Value::null() });
    auto w = open();
    addLine(*w, drug);
    fillHeader(*w);
    StandInPickers::next.personId = person;
    click(box(*w, "txtMz_0"));
    // The age box shows 0, and 0 is what the save stores.
    EXPECT_EQ(text(*w, "txtMz_2"), u"0"_s);
    TestScript script;
    script.answer(vbOK, u"处方保存成功！"_s);
    press(*w, "eBKF_0");
    EXPECT_EQ(scalar(Statement(u"select 年龄 from PJ_mzjl"_s)).toInt(), 0);
}

// Picking a person with a null birth date shows one error box, yet the name, phone and id are
// still filled and the age box stays empty.
TEST_F(VisitWindow, PersonWithoutBirthDateKeepsTheRestAndIsReported)
{
    const qint32 person = addPerson(
        { u"钱七"_s, u"女"_s, Value::null(), u"HL0007"_s, u"南村"_s, u"610000"_s, u"139"_s });
    auto w = open();
    StandInPickers::next.personId = person;
    TestScript script;
    script.answer(vbOK, u"获取患者详细信息程序出现异常！"_s);
    click(box(*w, "txtMz_0"));
    // A single box is expected for the whole pick, even though the birth date fails.
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(text(*w, "txtMz_0"), u"钱七"_s);
    EXPECT_EQ(text(*w, "txtMz_2"), QString());
    EXPECT_EQ(text(*w, "txtMz_6"), u"139"_s);
    EXPECT_EQ(w->患者编号, person);
}

TEST_F(VisitWindow, PendingLinesSurviveClosingAndResetDiscardsThem)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    {
        auto w = open();
        addLine(*w, drug);
        addLine(*w, drug, u"2"_s);
        // The inner block destroys the first window, so the second one opens with no state carried
        // in memory.
        w->close();
    }
    auto w = open();
    EXPECT_EQ(w->mzbh(), u"202601050001"_s);
    EXPECT_EQ(dataRows(*w), 2);
    // 30 is the two lines read back from storage: 10 × 1 plus 10 × 2.
    EXPECT_EQ(text(*w, "txtMz_10"), u"30"_s) << "the totals of the lines left behind";
    // eBKF_1 discards the pending lines but keeps the number, since nothing was saved.
    press(*w, "eBKF_1");
    EXPECT_EQ(w->mzbh(), u"202601050001"_s);
    EXPECT_EQ(dataRows(*w), 0);
    // The discarded lines are deleted from storage, not only hidden from the grid.
    EXPECT_EQ(count(u"PJ_Sfjl"_s), 0);
}

// Clicking a line loads its drug, dose, advice and split tick into the editor, and change then
// rewrites only that line.
TEST_F(VisitWindow, LineClickLoadsTheEditorAndChangeRewritesThatLine)
{
    const qint32 first = addDrug({ u"复方甘草片"_s, u"10"_s, 3 });
    const qint32 second = addDrug({ u"板蓝根颗粒"_s, u"12.5"_s });
    auto w = open();
    addLine(*w, first, u"3"_s, true, u"含服"_s);
    addLine(*w, second);
    clickLine(*w, 1);
    EXPECT_EQ(text(*w, "txtZX_0"), u"复方甘草片"_s);
    EXPECT_EQ(text(*w, "txtZX_1"), u"3"_s);
    EXPECT_EQ(text(*w, "txtZX_2"), u"含服"_s);
    EXPECT_TRUE(child<QCheckBox>(w.get(), "Check1")->isChecked());
    EXPECT_EQ(w->药品编号, first);

    // The price comes from the catalogue as it is now.
    exec(Statement(u"update PJ_Spxx set 售价=12 where 编号=?"_s, { first }));
    box(*w, "txtZX_1")->setText(u"6"_s);
    press(*w, "cmdMLr_4");
    const std::vector<Line> stored = storedLines(w->mzbh());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].剂量, 6);
    // The new catalogue price 12 over a pack of 3 gives 4, and 4 × 6 gives 24.
    EXPECT_EQ(stored[0].单价, u"4"_s);
    EXPECT_EQ(stored[0].小计, u"24"_s);
    EXPECT_EQ(stored[1].药品名称, u"板蓝根颗粒"_s);
    // After a change the editor goes back to its placeholder, as it does after an add.
    EXPECT_EQ(text(*w, "txtZX_0"), u"药品名称"_s);
}

// Delete and clear need a shown line; with three lines, deleting the selected one removes only
// that line, and clear removes the rest and resets the advice box.
TEST_F(VisitWindow, DeleteAndClearWorkOnTheShownLines)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    TestScript script;
    // Nothing to delete or clear while no line is shown.
    script.answer(vbOK, u"没有可删除内容！"_s);
    press(*w, "cmdMLr_5");
    press(*w, "eButton1");
    // Of the two presses on an empty grid only one shows a box, the critical message registered
    // above.
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbCritical);

    addLine(*w, drug);
    addLine(*w, drug, u"2"_s);
    addLine(*w, drug, u"3"_s);
    clickLine(*w, 2);
    script.answer(vbOK, u"删除成功！"_s);
    press(*w, "cmdMLr_5");
    // The last box from the delete is a question.
    EXPECT_EQ(script.boxes().last().flags, vbQuestion);
    std::vector<double> doses;
    for (const Line& l : storedLines(w->mzbh()))
        doses.push_back(l.剂量);
    // Lines of dose 1 and 3 remain, and dose 2 was the clicked one.
    EXPECT_EQ(doses, (std::vector<double> { 1, 3 }));
    EXPECT_EQ(dataRows(*w), 2);

    // Clear asks nothing here; it empties storage and grid and puts the advice placeholder back.
    press(*w, "eButton1");
    EXPECT_EQ(count(u"PJ_Sfjl"_s), 0);
    EXPECT_EQ(dataRows(*w), 0);
    EXPECT_EQ(text(*w, "txtZX_2"), u"常用处方"_s);
}

// After the clicked line's visit is saved, or after that line is deleted, a change must refuse
// instead of rewriting some other line.
TEST_F(VisitWindow, ChangeRewritesOnlyALineOfTheVisitBeingWritten)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    struct Case {
        const char* name;
        bool saveVisit;
    };
    const Case cases[] = {
        { "the clicked line's visit was saved since", true },
        { "the clicked line was deleted since", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(Statement(u"delete from PJ_Sfjl"_s));
        exec(Statement(u"delete from PJ_mzjl"_s));
        auto w = open();
        TestScript script;
        addLine(*w, drug);
        clickLine(*w, 1);
        if (c.saveVisit) {
            fillHeader(*w);
            script.answer(vbOK, u"处方保存成功！"_s);
            press(*w, "eBKF_0");
        } else {
            script.answer(vbOK, u"删除成功！"_s);
            press(*w, "cmdMLr_5");
        }
        // Adds a line so there is something shown; it goes under the number now current, 0002
        // after a save.
        addLine(*w, drug, u"2"_s);
        // Picks a drug without clicking a line, so no line is selected for the change.
        pickDrug(*w, drug, u"阿莫西林胶囊"_s);
        box(*w, "txtZX_1")->setText(u"9"_s);
        script.answer(vbOK, u"没有可修改内容！"_s);
        press(*w, "cmdMLr_4");
        EXPECT_EQ(script.boxes().last().flags, vbCritical);
        std::vector<double> doses;
        for (const Line& l : storedLines(u"202601050001"_s))
            doses.push_back(l.剂量);
        for (const Line& l : storedLines(u"202601050002"_s))
            doses.push_back(l.剂量);
        // After a save, the saved line keeps dose 1 and the new line keeps dose 2; after a delete,
        // only the new line of dose 2 is left. Dose 9 appears in neither.
        EXPECT_EQ(
            doses, c.saveVisit ? (std::vector<double> { 1, 2 }) : (std::vector<double> { 2 }));
    }
}

TEST_F(VisitWindow, DeleteOfALineAlreadyGoneSaysSo)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    clickLine(*w, 1);
    // The line vanishes behind the window's back; delete reports it, and the grid empties to match
    // storage.
    exec(Statement(u"delete from PJ_Sfjl"_s)); // by another station
    TestScript script;
    script.answer(vbOK, u"没有可删除内容！"_s);
    press(*w, "cmdMLr_5");
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(dataRows(*w), 0);
}

// A save under a number that is already in PJ_mzjl is refused; the window moves on to the next
// number, shows that number's pending line and keeps the header.
TEST_F(VisitWindow, SaveRefusesANumberAnotherWindowSavedAndProposesTheNext)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    fillHeader(*w);
    // Another station saved the same number meanwhile, and has a line pending under the next.
    exec(Statement(u"insert into PJ_mzjl (门诊编号,患者姓名) values ('202601050001','他人')"_s));
    // 报销 is written as -1, a true value in this storage, and 小计 4 becomes the header's drug cost.
    exec(Statement(
        u"insert into PJ_Sfjl (门诊编号,药品名称,小计,报销,类别) values ('202601050002','待开',4,-1,'西药')"_s));
    TestScript script;
    script.answer(vbOK, u"该门诊编号已保存，请重新开方！"_s);
    press(*w, "eBKF_0");
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbCritical);
    EXPECT_EQ(count(u"PJ_mzjl"_s), 1);
    EXPECT_EQ(w->mzbh(), u"202601050002"_s);
    EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO.202601050002"_s);
    EXPECT_EQ(dataRows(*w), 1);
    EXPECT_EQ(lines(*w)->textMatrix(1, 1), u"待开"_s);
    // The shown total 4 comes from the line found under 0002, not from this window's own line.
    EXPECT_EQ(text(*w, "txtMz_10"), u"4"_s);
    // fillHeader puts 张三 in the name box; it survives the refusal.
    EXPECT_EQ(text(*w, "txtMz_0"), u"张三"_s) << "the header stays for the new attempt";
}

// Each of the five editing actions must refuse once the window's number has been saved by another
// station, and must move the window on to an empty next number.
TEST_F(VisitWindow, LinesAreRefusedUnderANumberAnotherStationSaved)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    addTemplate(7, { { u"阿莫西林"_s, drug, 2 } });
    struct Case {
        const char* name;
        std::function<void(frmKfhj&)> act;
    };
    const Case cases[] = {
        { "新增明细", [drug](frmKfhj& w) { addLine(w, drug, u"2"_s); } },
        { "保存修改",
            [drug](frmKfhj& w) {
                pickDrug(w, drug, u"阿莫西林胶囊"_s);
                box(w, "txtZX_1")->setText(u"9"_s);
                press(w, "cmdMLr_4");
            } },
        { "删除明细", [](frmKfhj& w) { press(w, "cmdMLr_5"); } },
        { "↑清空", [](frmKfhj& w) { press(w, "eButton1"); } },
        { "引用处方",
            [](frmKfhj& w) {
                StandInPickers::next.templateId = 7;
                press(w, "eButton2");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(Statement(u"delete from PJ_Sfjl"_s));
        exec(Statement(u"delete from PJ_mzjl"_s));
        auto w = open();
        addLine(*w, drug);
        clickLine(*w, 1);
        // Another station saves a visit under the number this window writes under.
        exec(
            Statement(u"insert into PJ_mzjl (门诊编号,患者姓名) values ('202601050001','他人')"_s));
        TestScript script;
        script.answer(vbOK, u"该门诊编号已保存，请重新开方！"_s);
        c.act(*w);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        std::vector<double> doses;
        for (const Line& l : storedLines(u"202601050001"_s))
            doses.push_back(l.剂量);
        // The saved visit's line, dose 1, stays as it was whichever action was refused.
        EXPECT_EQ(doses, (std::vector<double> { 1 })) << "the saved visit keeps its lines";
        EXPECT_EQ(count(u"PJ_Sfjl"_s), 1);
        EXPECT_EQ(w->mzbh(), u"202601050002"_s);
        EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO.202601050002"_s);
        EXPECT_EQ(dataRows(*w), 0);
    }
}

// A clear after midnight must recompute the number for the new day, and later lines must go under
// it.
TEST_F(VisitWindow, ClearAfterMidnightShowsTheNewDaysNumber)
{
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(23, 50)));
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    clickLine(*w, 1);
    // Moves the fixed clock 20 minutes forward, past midnight.
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(today().addDays(1), QTime(0, 10)));
    press(*w, "eButton1");
    // The new day's first number, since no visit of that day is stored yet.
    EXPECT_EQ(w->mzbh(), u"202601060001"_s);
    EXPECT_EQ(child<QLabel>(w.get(), "lblBH")->text(), u"NO.202601060001"_s);
    addLine(*w, drug);
    EXPECT_EQ(storedLines(u"202601060001"_s).size(), 1u) << "the lines go under the number shown";
}

// Cleared after midnight, the lines shown go: they were stored under yesterday's number, which
// nothing shows again. Lines already waiting under the new day's number are another visit's and
// stay, shown under it.
TEST_F(VisitWindow, ClearAfterMidnightDeletesTheLinesItShowed)
{
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(23, 50)));
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    addLine(*w, drug, u"2"_s);
    clickLine(*w, 1);
    // A pending line already under the new day's number, dose 3, inserted as another station
    // would.
    exec(Statement(u"insert into PJ_Sfjl (门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,"
                   u"药品编号,报销,类别) values "
                   u"('202601060001','待开','1','支',3,0,'',4,12,?,-1,'西药')"_s,
        { drug }));
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(today().addDays(1), QTime(0, 10)));
    // No answer is registered, so any box shown would fail the test.
    TestScript script; // no box
    press(*w, "eButton1");
    EXPECT_TRUE(storedLines(u"202601050001"_s).empty()) << "the cleared lines stayed stored";
    std::vector<double> doses;
    for (const Line& l : storedLines(u"202601060001"_s))
        doses.push_back(l.剂量);
    // Only the other station's line of dose 3 remains under the new number.
    EXPECT_EQ(doses, std::vector<double> { 3 });
    EXPECT_EQ(w->mzbh(), u"202601060001"_s);
    EXPECT_EQ(dataRows(*w), 1);
    EXPECT_EQ(lines(*w)->textMatrix(1, 1), u"待开"_s);
}

// Importing a template appends its lines after the existing ones, with price, name, spec and unit
// from the catalogue but the category from the template.
TEST_F(VisitWindow, TemplateImportPricesFromTheCatalogueAndAppends)
{
    const qint32 split = addDrug({ u"复方甘草片"_s, u"10"_s, 3 });
    const qint32 repriced
        = addDrug({ u"板蓝根颗粒"_s, u"15"_s, 1, false, u"中成药"_s, u"10g*20"_s, u"袋"_s });
    // The prices written in the template, 3 and 12, are ignored by the import.
    addTemplate(7,
        { { u"甘草片"_s, split, 3, true, u"含服"_s, u"3"_s },
            { u"板蓝根"_s, repriced, 2, false, QString(), u"12"_s, u"模板类别"_s } });
    auto w = open();
    addLine(*w, repriced);
    StandInPickers::next.templateId = 7;
    press(*w, "eButton2");
    EXPECT_EQ(StandInPickers::opened.last(), u"frmCf PJ_Lx=1"_s);
    // The split line shows 3.3333 from 10 over a pack of 3 and a subtotal of 10. The second
    // template line costs 15 × 2 = 30 at the catalogue price, yet keeps the template's category.
    const std::vector<Line> expected = {
        { u"板蓝根颗粒"_s, u"10g*20"_s, u"袋"_s, 1, false, QString(), u"15"_s, u"15"_s, repriced,
            false, u"中成药"_s },
        { u"复方甘草片"_s, u"0.25g*24"_s, u"盒"_s, 3, true, u"含服"_s, u"3.3333"_s, u"10"_s, split,
            true, u"西药"_s },
        { u"板蓝根颗粒"_s, u"10g*20"_s, u"袋"_s, 2, false, QString(), u"15"_s, u"30"_s, repriced,
            false, u"模板类别"_s },
    };
    EXPECT_EQ(storedLines(w->mzbh()), expected);
    EXPECT_EQ(dataRows(*w), 3);
    expectHeaderFollowsTheRule(*w, "import");
}

TEST_F(VisitWindow, TemplateImportStopsAtAMissingDrugAndShowsWhatItStored)
{
    const qint32 drug = addDrug({ u"复方甘草片"_s, u"10"_s });
    const qint32 zeroPack = addDrug({ u"散装药"_s, u"10"_s, 0 });
    struct Case {
        const char* name;
        qint32 secondDrug;
        bool split;
        QString message;
    };
    const Case cases[] = {
        { "drug no longer in the catalogue", 999, false,
            u"导入处方时出现错误，未在药品库中找到药品“已停用药”，请确认该药品是否在药品库中存在！"_s },
        { "split pack whose pack size is now 0", zeroPack, true, u"引用处方程序出现异常！"_s },
    };
    // Each case gets a new template id, since templates from earlier cases stay stored.
    qint16 number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(Statement(u"delete from PJ_Sfjl"_s));
        // The bad line is the second of three, so the import stores the first line and stops
        // before the third.
        addTemplate(number,
            { { u"甘草片"_s, drug, 2 }, { u"已停用药"_s, c.secondDrug, 1, c.split },
                { u"甘草片"_s, drug, 5 } });
        auto w = open();
        StandInPickers::next.templateId = number++;
        TestScript script;
        script.answer(vbOK, c.message);
        press(*w, "eButton2");
        EXPECT_EQ(script.boxes().size(), 1);
        // Only the first line, dose 2 at 10, is stored; hence a total of 20.
        ASSERT_EQ(storedLines(w->mzbh()).size(), 1u);
        EXPECT_EQ(dataRows(*w), 1) << "the stored line is shown";
        EXPECT_EQ(text(*w, "txtMz_10"), u"20"_s);
    }
}

// Each picker is opened with its parameters, and what it hands back lands in the box that opened
// it.
TEST_F(VisitWindow, PickersAreOpenedByNameAndHandBackIntoTheirBoxes)
{
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    pickDrug(*w, drug, u"阿莫西林胶囊"_s);
    // The drug picker's log entry, checked against the expected picker and parameter.
    EXPECT_EQ(StandInPickers::opened.last(), u"frmYpgl PJ_Lx=2"_s);
    EXPECT_EQ(text(*w, "txtZX_0"), u"阿莫西林胶囊"_s);
    EXPECT_EQ(w->药品编号, drug);

    struct Case {
        int column;
        QString handed;
        QString opened;
    };
    // The Combo3 index is passed to the person picker as PJ_Lxt, and the picker's text comes back
    // into txtHz.
    for (const Case& c : { Case { 0, u"王五"_s, u"frmXNHry PJ_Lx=2 PJ_Lxt=0"_s },
             Case { 1, u"HL0900"_s, u"frmXNHry PJ_Lx=2 PJ_Lxt=1"_s } }) {
        child<QComboBox>(w.get(), "Combo3")->setCurrentIndex(c.column);
        StandInPickers::next.personText = c.handed;
        click(box(*w, "txtHz"));
        EXPECT_EQ(StandInPickers::opened.last(), c.opened);
        EXPECT_EQ(text(*w, "txtHz"), c.handed);
    }

    // The dictionary window hands its item back on closing: advice (6) and disease (7).
    exec(Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'饭后服',5,1)"_s));
    exec(Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'胃炎',6,2)"_s));
    struct Dictionary {
        const char* box;
        QString item;
        QString caption;
    };
    for (const Dictionary& d : { Dictionary { "txtZX_2", u"饭后服"_s, u"常用医嘱管理"_s },
             Dictionary { "txtMz_7", u"胃炎"_s, u"疾病名称管理"_s } }) {
        SCOPED_TRACE(d.box);
        QString caption;
        // Handles the modal dictionary dialog when it opens: selects row 0 and presses eCmdzx_3,
        // which hands the item back as the dialog closes.
        testkit::onNextModal([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            auto* list = dlg->findChild<QListWidget*>(u"ListM"_s);
            list->setCurrentRow(0);
            dlg->findChild<QPushButton*>(u"eCmdzx_3"_s)->click();
        });
        click(box(*w, d.box));
        EXPECT_EQ(caption, d.caption);
        EXPECT_EQ(text(*w, d.box), d.item);
        // frmZxgl::frmUp is expected to be 0 again once the dialog has closed.
        EXPECT_EQ(frmZxgl::frmUp, 0);
    }
}

// The menu action opens the window modally, with its title and the day's first number.
TEST_F(VisitWindow, MenuItemOpensTheVisitWindow)
{
    frmMain main;
    auto* item = child<QAction>(&main, "mnu_mzs_0");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    QString caption, number;
    // The dialog is closed from inside the hook, so trigger() returns.
    testkit::onNextModal([&](QWidget* dlg) {
        caption = dlg->windowTitle();
        number = dlg->findChild<QLabel*>(u"lblBH"_s)->text();
        dlg->close();
    });
    item->trigger();
    EXPECT_EQ(caption, u"开方划价"_s);
    EXPECT_EQ(number, u"NO.202601050001"_s);
}

// A null ratio in settings row 1 makes the window fail while loading; the failure is reported in
// one box and no modal window appears.
TEST_F(VisitWindow, WindowWhoseSettingsCannotBeReadIsReportedAndNotShown)
{
    exec(Statement(u"update PJ_Conn set 药品报销=null where 编号=1"_s));
    frmMain main;
    TestScript script;
    script.answer(vbOK, u"关闭基础输出程序出现异常！"_s);
    bool shown = false;
    // A zero timer runs once the event loop turns; if a modal is up by then, it is recorded and
    // closed so the test cannot hang.
    QTimer::singleShot(0, [&shown] {
        if (QWidget* dlg = QApplication::activeModalWidget()) {
            shown = true;
            dlg->close();
        }
    });
    child<QAction>(&main, "mnu_mzs_0")->trigger();
    // Gives the zero timer a chance to fire before the checks.
    QTest::qWait(20);
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_FALSE(shown);
}

// With printing on save turned on and the component registry pointing at a missing file, the save
// succeeds, printing fails with a second box, and the window still moves on.
TEST_F(VisitWindow, SavedVisitStaysSavedWhenTheReportServerIsMissing)
{
    // The path is under this test's install and is never created.
    qputenv("PELLORA_COM_REGISTRY", QFile::encodeName(inst.path() + u"/no-registry.json"_s));
    Settings s;
    s.同时打印 = true;
    setSettings(s);
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    auto w = open();
    addLine(*w, drug);
    fillHeader(*w);
    TestScript script;
    // The answers are chained in the order the boxes appear: save first, then the print error.
    script.answer(vbOK, u"处方保存成功！"_s).answer(vbOK, u"打印处方签程序出现异常！"_s);
    press(*w, "eBKF_0");
    ASSERT_EQ(script.boxes().size(), 2);
    EXPECT_TRUE(script.boxes()[1].text.contains(u"\r\n429\r\n"_s))
        << script.boxes()[1].text.toStdString();
    EXPECT_EQ(count(u"PJ_mzjl"_s), 1);
    EXPECT_EQ(w->mzbh(), u"202601050002"_s) << "the window went on to the next visit";
    // Unset so that later tests in the same process use the normal registry.
    qunsetenv("PELLORA_COM_REGISTRY");
}

// Builds a full visit of four lines and a picked patient, and saves a picture of the window for
// inspection.
TEST_F(VisitWindow, PictureWithLinesAndTotals)
{
    const qint32 amoxicillin
        = addDrug({ u"阿莫西林胶囊"_s, u"18.6"_s, 24, true, u"西药"_s, u"0.25g*24粒"_s, u"盒"_s });
    const qint32 glycyrrhiza
        = addDrug({ u"复方甘草片"_s, u"10"_s, 3, true, u"西药"_s, u"100片"_s, u"瓶"_s });
    const qint32 infusion
        = addDrug({ u"一次性输液器"_s, u"1.2"_s, 1, true, u"耗材"_s, u"带针"_s, u"套"_s });
    const qint32 vitamin
        = addDrug({ u"进口维生素C泡腾片"_s, u"35"_s, 1, false, u"保健品"_s, u"20片"_s, u"支"_s });
    const qint32 person = addPerson({ u"李秀兰"_s, u"女"_s, QDate(1958, 4, 12), u"610425000123"_s,
        u"东风村三组"_s, u"610425195804120023"_s, u"13909120000"_s });
    auto w = open();
    StandInPickers::next.personId = person;
    click(box(*w, "txtMz_0"));
    box(*w, "txtMz_7")->setText(u"急性上呼吸道感染"_s);
    addLine(*w, amoxicillin, u"12"_s, true, u"一次2粒，一日3次"_s);
    addLine(*w, glycyrrhiza, u"3"_s, true, u"含服"_s);
    addLine(*w, infusion);
    addLine(*w, vitamin, u"1"_s, false, u"一日1片"_s);
    w->move(0, 0);
    // Pictures go under PELLORA_BINARY_DIR when it is set, otherwise under the system temp folder.
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(folder + u"/frmKfhj.png"_s));
    // On a real screen of 1024 x 768, the window as it stands on it.
    if (QGuiApplication::platformName() == u"xcb"_s) {
        // Waits so the window is mapped and drawn before its frame is measured and the screen
        // grabbed.
        QTest::qWait(300);
        QScreen* screen = w->screen();
        // The framed window must fit within the screen in both width and height.
        EXPECT_LE(w->frameGeometry().width(), screen->geometry().width());
        EXPECT_LE(w->frameGeometry().height(), screen->geometry().height());
        EXPECT_TRUE(screen->grabWindow(0).save(folder + u"/frmKfhj-1024x768.png"_s));
    }
}
