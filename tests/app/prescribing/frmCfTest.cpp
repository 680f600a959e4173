/*
 * Drives the 常用处方编辑 window (frmCf) through its boxes, buttons and grids against a temporary
 * install, and checks what it shows and what it writes to PJ_Cf (one header per template, holding
 * its totals) and PJ_Cfmx (its lines). SetUp pins the clock, seeds four drugs and registers a
 * frmYpgl opener that, when opened with PJ_Lx 1, hands the drug held in NextDrug to the editor;
 * pickDrug sets NextDrug and then clicks the drug box so that opener runs. Every message box is
 * answered by a TestScript created before the press, and the tests count and inspect the boxes it
 * records. Lines added before a template is saved sit in PJ_Cfmx under the pending number with no
 * PJ_Cf row.
 */
#include "app/prescribing/frmCf.h"

#include "TempInstall.h"
#include "VisitData.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmMain.h"
#include "app/core/frmZxgl.h"
#include "app/core/modMain.h"
#include "app/prescribing/frmKfhj.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace visitdata;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbInformation;
using platform::ui::vbNo;
using platform::ui::vbOK;
using platform::ui::vbOKOnly;
using platform::ui::vbQuestion;
using platform::ui::vbYes;
using platform::ui::vbYesNo;
using testkit::child;
using testkit::click;
using testkit::exec;
using testkit::scalar;

namespace {

// Background colour a refused box is expected to take when the window marks it for correction.
const QColor kCyan(0, 255, 255);

// Runs a one-value query through scalar and reads the result as a long; the tests use it for row
// counts before and after a press.
long count(const QString& sql, const std::vector<Value>& params = {})
{
    return scalar(Statement(sql, params)).toLong();
}

// The totals of a template's PJ_Cf row: 药品费用 合规费用 药品报销 个人自付总额.
QString storedTotals(qint32 number)
{
    // Goes through modMain's global gSql/gRs pair, so the record set is closed before returning.
    modMain::gSql
        = Statement(u"select 药品费用,合规费用,药品报销,个人自付总额 from PJ_Cf where 处方编号=?"_s,
            { number });
    modMain::OpenSqlRs();
    QStringList amounts;
    // With no header row, as for pending lines, the list stays empty and the result is the empty
    // string; a null field reads as null.
    if (!modMain::gRs->eof())
        for (int i = 0; i < 4; ++i) {
            const Value v = modMain::gRs->Fields(i).value();
            // Amounts print without trailing zeros, so 14.50 reads 14.5 and 11.00 reads 11.
            amounts << (v.isNull() ? u"null"_s : v.toMoney().toPlainString());
        }
    modMain::CloseRs(modMain::gRs);
    return amounts.join(u' ');
}

// Pending lines as another opening of the window left them.
void addPendingLine(qint32 number, qint32 drug)
{
    // A PJ_Cfmx row with no PJ_Cf header: dose 1, price and subtotal 1, reimbursable, and named
    // 留存药 so the tests can recognise it on screen.
    exec(
        Statement(u"insert into PJ_Cfmx (处方编号,药品名称,剂量,拆包,单价,小计,药品编号,报销,类别) "
                  u"values (?,'留存药',1,0,1,1,?,1,'西药')"_s,
            { number, drug }));
}

// Shared with the frmYpgl opener from SetUp: id and name are what the next pick hands over, and
// opened records every opening together with its PJ_Lx.
struct NextDrug {
    static inline qint32 id = 0;
    static inline QString name;
    static inline QStringList opened;
};

class TemplatesEditor : public ::testing::Test {
public:
    void SetUp() override
    {
        // Pins now to 10:00 today so time-reading code sees one value throughout a test; TearDown
        // releases it.
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(10, 0)));
        pellora::registerWindows();
        // opened is static, so without this it would carry openings over from earlier tests.
        NextDrug::opened.clear();
        // The catalogue in picker mode 1: the drug goes to the templates editor.
        kit::registerWindow(
            u"frmYpgl"_s, { u"PJ_Lx"_s }, [](QWidget* owner, const kit::OpenArgs& args) {
                NextDrug::opened << u"frmYpgl PJ_Lx="_s + args.value(u"PJ_Lx"_s).toString();
                QDialog picker(owner);
                // Only mode 1 hands a drug over; any other mode just records the opening.
                if (args.value(u"PJ_Lx"_s).toInt() == 1)
                    if (auto* target = kit::pickTarget<kit::DrugPickTarget>(&picker))
                        target->takeDrug(NextDrug::id, NextDrug::name);
                modMain::CloseDb();
            });
        setSettings({});
        // Drug ids depend on the install, so the tests refer to them through these fields; own is
        // added with its reimbursable flag false and consumable in the 耗材 category.
        ordinary = addDrug({ u"阿莫西林胶囊"_s, u"10.01"_s });
        consumable = addDrug({ u"一次性输液器"_s, u"0.99"_s, 1, true, u"耗材"_s });
        own = addDrug({ u"进口维生素"_s, u"3.5"_s, 1, false });
        cheap = addDrug({ u"维生素B1片"_s, u"1"_s });
    }
    void TearDown() override { platform::ui::Clock::reset(); }

    static std::unique_ptr<frmCf> open()
    {
        // A fresh window per call, so each case sees only the state that load() reads from the
        // database.
        auto w = std::make_unique<frmCf>();
        w->load();
        w->show();
        return w;
    }

    static QLineEdit* box(frmCf& w, const char* name) { return child<QLineEdit>(&w, name); }
    static QString text(frmCf& w, const char* name) { return box(w, name)->text(); }
    static FlexGrid* grid(frmCf& w, const char* name) { return child<FlexGrid>(&w, name); }
    static int dataRows(frmCf& w, const char* name)
    {
        const int rows = grid(w, name)->rows();
        // Each grid counts one header row and one trailing row (the 常用处方记录数 count row in Fg), so 3
        // rows mean one data row and 0 or 1 rows mean none.
        return rows > 1 ? rows - 2 : 0;
    }
    static void press(frmCf& w, const char* button) { child<QPushButton>(&w, button)->click(); }

    // The name handed over is always 药; the stored line takes the catalogue name instead, as
    // DrugNumberAfterAddAndAfterChange shows.
    static void pickDrug(frmCf& w, qint32 id)
    {
        NextDrug::id = id;
        NextDrug::name = u"药"_s;
        // Clicking the drug box opens frmYpgl with PJ_Lx 1, which runs the opener registered in
        // SetUp.
        click(box(w, "txtZX_2"));
    }

    static void addLine(frmCf& w, qint32 drug, const QString& dose = u"1"_s,
        const QString& advice = QString(), bool split = false)
    {
        pickDrug(w, drug);
        box(w, "txtZX_3")->setText(dose);
        if (!advice.isEmpty())
            box(w, "txtZX_4")->setText(advice);
        // Set on every call, so a line added without split clears a tick left by the previous
        // line.
        child<QCheckBox>(&w, "Check1")->setChecked(split);
        // cmdMLr_3 is 新增明细.
        press(w, "cmdMLr_3");
    }

    static void clickRow(FlexGrid* g, int row, bool twice = false)
    {
        // Grid rows count the header while model indexes do not, hence row - 1; unlike setRow, a
        // mouse click runs the window's click handling.
        const QRect cell = g->visualRect(g->model()->index(row - 1, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        if (twice)
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    static void saveAs(frmCf& w, const QString& name)
    {
        box(w, "txtZX_0")->setText(name);
        // The script must exist before the press to answer the modal success box; exactly one
        // information box means no refusal came first.
        TestScript script;
        script.answer(vbOK, u"处方添加成功！"_s);
        press(w, "cmdMLr_0");
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbInformation);
    }

    // The worked lines: ordinary 10.01, consumable 0.99, non-reimbursable 3.50.
    void addWorkedLines(frmCf& w)
    {
        addLine(w, ordinary);
        addLine(w, consumable);
        addLine(w, own);
    }

    TempInstall inst;
    // Drug ids returned by addDrug in SetUp.
    qint32 ordinary = 0, consumable = 0, own = 0, cheap = 0;
};

}

TEST_F(TemplatesEditor, NewTemplateStartsAtOneAndItsTotalsFollowTheTwoTemplateRules)
{
    auto w = open();
    EXPECT_EQ(w->objectName(), u"frmCf"_s);
    EXPECT_EQ(w->windowTitle(), u"常用处方编辑"_s);
    // With no template stored yet, the first number offered is 1.
    EXPECT_EQ(w->cfbh(), 1);
    addWorkedLines(*w);
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx where 处方编号=1"_s), 3);
    EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 0) << "pending lines store no totals";
    EXPECT_EQ(dataRows(*w, "Fg2"), 3);

    // 14.5 = 10.01 + 0.99 + 3.50; 11 leaves out own, which is not reimbursable; 8.8 = 11 × 0.8 and
    // 5.7 = 14.5 − 8.8.
    saveAs(*w, u"感冒方"_s);
    // The new-template rule: consumables at the drug ratio, nothing rounded to the digits.
    EXPECT_EQ(storedTotals(1), u"14.5 11 8.8 5.7"_s);
    EXPECT_EQ(w->cfbh(), 2);
    EXPECT_EQ(text(*w, "txtZX_0"), QString());
    EXPECT_EQ(dataRows(*w, "Fg2"), 0);
    FlexGrid* list = grid(*w, "Fg");
    // One template plus the header and count rows make three grid rows.
    ASSERT_EQ(list->rows(), 3);
    EXPECT_EQ(list->textMatrix(1, 1), u"感冒方"_s);
    EXPECT_EQ(list->textMatrix(2, 0), u"常用处方记录数：1"_s);

    // A further line on the saved template: the saved-template rule, whose consumables part is
    // the consumables ratio on the consumables alone (8.81 + 0.50; on R + C it would be 14.81).
    clickRow(list, 1);
    EXPECT_EQ(w->cfbh(), 1);
    EXPECT_EQ(text(*w, "txtZX_0"), u"感冒方"_s);
    addLine(*w, cheap);
    // 15.5 adds the 1.00 drug; 8.81 is 11.01 × 0.8 rounded and 0.50 is 0.99 × 0.5 rounded, giving
    // 9.31 and 15.5 − 9.31 = 6.19.
    EXPECT_EQ(storedTotals(1), u"15.5 12 9.31 6.19"_s);
    EXPECT_EQ(list->textMatrix(1, 4).toDouble(), 9.31) << "the list shows the new totals";
    EXPECT_EQ(w->cfbh(), 1);

    // A deleted line leaves the stored totals until the next add or change.
    clickRow(grid(*w, "Fg2"), 4);
    TestScript script;
    script.answer(vbOK, u"删除成功！"_s);
    // cmdMLr_5 is 删除明细; its success box is a question with only an OK button.
    press(*w, "cmdMLr_5");
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbQuestion | vbOKOnly);
    EXPECT_EQ(dataRows(*w, "Fg2"), 3);
    EXPECT_EQ(storedTotals(1), u"15.5 12 9.31 6.19"_s);
}

TEST_F(TemplatesEditor, RefusalsShowTheirMessageAndWriteNothing)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary } });
    // Each case holds what puts the window in the refused state, the button to press, the critical
    // message the script answers and the box that should turn cyan.
    struct Case {
        const char* name;
        std::function<void(TemplatesEditor&, frmCf&)> setup;
        const char* button;
        QString message;
        const char* marked; // null: no box marked
    };
    const Case cases[] = {
        { "新增处方 with the pending number and no line", {}, "cmdMLr_0", u"无可保存处方内容"_s,
            nullptr },
        { "新增处方 with a saved template current",
            [](TemplatesEditor&, frmCf& w) { clickRow(grid(w, "Fg"), 1); }, "cmdMLr_0",
            u"处方不能重复添加！"_s, nullptr },
        { "新增处方 with an empty name",
            [](TemplatesEditor& t, frmCf& w) { t.addLine(w, t.ordinary); }, "cmdMLr_0",
            u"处方名称不能为空！"_s, "txtZX_0" },
        { "删除处方 with the pending number current", {}, "cmdMLr_2", u"请选择要删除的处方！"_s,
            nullptr },
        { "保存修改 of the name without a current line",
            [](TemplatesEditor&, frmCf& w) {
                clickRow(grid(w, "Fg"), 1);
                // Row 0 is the header, so no line is current.
                grid(w, "Fg2")->setRow(0);
            },
            "cmdMLr_1", u"无可保存处方内容"_s, "txtZX_0" },
        { "保存修改 of a line without a current line", {}, "cmdMLr_4", u"没有可修改内容！"_s,
            nullptr },
        { "删除明细 without a current line", {}, "cmdMLr_5", u"没有可删除内容！"_s, nullptr },
        { "新增明细 with a typed drug name and no pick",
            [](TemplatesEditor&, frmCf& w) { box(w, "txtZX_2")->setText(u"阿莫"_s); }, "cmdMLr_3",
            u"药品输入错误，请重新输入！"_s, "txtZX_2" },
        { "新增明细 with the drug placeholder", {}, "cmdMLr_3", u"请单击药品名称查找药品！"_s,
            "txtZX_2" },
        { "新增明细 with a dose that is not a number",
            [](TemplatesEditor& t, frmCf& w) {
                t.pickDrug(w, t.ordinary);
                box(w, "txtZX_3")->setText(u"abc"_s);
            },
            "cmdMLr_3", u"剂量输入不合法！"_s, "txtZX_3" },
        { "新增明细 with no template current",
            [](TemplatesEditor& t, frmCf& w) {
                // A rename of a number whose lines went away leaves no template current.
                t.addLine(w, t.ordinary);
                clickRow(grid(w, "Fg2"), 1);
                exec(Statement(u"delete from PJ_Cfmx where 处方编号=2"_s));
                TestScript script;
                script.answer(vbOK, u"无可保存处方内容"_s);
                press(w, "cmdMLr_1");
                // The state under test: no template is current when 新增明细 is pressed.
                EXPECT_EQ(w.cfbh(), 0);
                t.pickDrug(w, t.ordinary);
            },
            "cmdMLr_3", u"无可保存处方内容"_s, nullptr },
        // Last: it takes template 1's only line away.
        { "删除明细 of a line another station removed since",
            [](TemplatesEditor&, frmCf& w) {
                clickRow(grid(w, "Fg"), 1);
                clickRow(grid(w, "Fg2"), 1);
                exec(Statement(u"delete from PJ_Cfmx where 处方编号=1"_s));
            },
            "cmdMLr_5", u"没有可删除内容！"_s, nullptr },
    };
    // Template 1 is the only header throughout; line counts and totals are read after setup, so
    // only writes made by the press itself would show as a change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open();
        if (c.setup)
            c.setup(*this, *w);
        const long lines = count(u"select count(*) from PJ_Cfmx"_s);
        const QString totals = storedTotals(1);
        TestScript script;
        script.answer(vbOK, c.message);
        press(*w, c.button);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        if (c.marked) {
            EXPECT_EQ(box(*w, c.marked)->palette().color(QPalette::Base), kCyan);
        }
        EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 1);
        EXPECT_EQ(count(u"select count(*) from PJ_Cfmx"_s), lines);
        EXPECT_EQ(storedTotals(1), totals);
        // Drops any pending lines a case added, so the next case starts with template 1 alone.
        exec(Statement(u"delete from PJ_Cfmx where 处方编号<>1"_s));
    }
}

TEST_F(TemplatesEditor, ChangeRewritesOnlyALineOfTheTemplateOnScreen)
{
    struct Case {
        const char* name;
        // After a line of template 1 was clicked: what puts other lines on screen.
        std::function<void(frmCf&)> leave;
        qint32 onScreen;
    };
    const Case cases[] = {
        { "another template clicked", [](frmCf& w) { clickRow(grid(w, "Fg"), 2); }, 2 },
        { "↑清空 made the pending number current", [](frmCf& w) { press(w, "eButton1"); }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds templates 1 and 2 and the pending lines under 3, because the previous
        // case may have left other state.
        exec(Statement(u"delete from PJ_Cf"_s));
        exec(Statement(u"delete from PJ_Cfmx"_s));
        addTemplate(1, { { u"阿莫西林"_s, ordinary } });
        addTemplate(2, { { u"维生素"_s, cheap } });
        addPendingLine(3, cheap);
        auto w = open();
        const QString totals1 = storedTotals(1), totals2 = storedTotals(2);

        clickRow(grid(*w, "Fg"), 1);
        clickRow(grid(*w, "Fg2"), 1);
        c.leave(*w);
        ASSERT_EQ(w->cfbh(), c.onScreen);
        // The cursor moved onto a line by the keyboard, not by a click.
        grid(*w, "Fg2")->setRow(1);
        // A drug and a dose that would appear in PJ_Cfmx if any line were rewritten.
        pickDrug(*w, consumable);
        box(*w, "txtZX_3")->setText(u"5"_s);
        TestScript script;
        script.answer(vbOK, u"没有可修改内容！"_s);
        press(*w, "cmdMLr_4");
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes().last().flags, vbCritical);
        EXPECT_EQ(
            count(u"select count(*) from PJ_Cfmx where 药品编号=? or 剂量=5"_s, { consumable }), 0)
            << "no line rewritten";
        EXPECT_EQ(storedTotals(1), totals1);
        EXPECT_EQ(storedTotals(2), totals2);
    }
}

TEST_F(TemplatesEditor, PendingLinesSurviveClosingAndClearDropsThem)
{
    {
        auto w = open();
        box(*w, "txtZX_0")->setText(u"未存方"_s);
        addLine(*w, ordinary);
        w->close();
    }
    auto w = open();
    EXPECT_EQ(w->cfbh(), 1);
    EXPECT_EQ(dataRows(*w, "Fg2"), 1);
    // The typed name is not kept with pending lines, so the reopened name box is empty.
    EXPECT_EQ(text(*w, "txtZX_0"), QString());

    // Without a current line ↑清空 does nothing.
    grid(*w, "Fg2")->setRow(0);
    press(*w, "eButton1");
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx"_s), 1);

    clickRow(grid(*w, "Fg2"), 1);
    press(*w, "eButton1");
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx"_s), 0);
    // Clearing keeps the pending number, so the next line reuses 1.
    EXPECT_EQ(w->cfbh(), 1);
    EXPECT_EQ(dataRows(*w, "Fg2"), 0);
}

TEST_F(TemplatesEditor, ClearOnASavedTemplateLeavesItAndMakesThePendingNumberCurrent)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary }, { u"维生素"_s, cheap } });
    addPendingLine(2, cheap);
    auto w = open();
    clickRow(grid(*w, "Fg"), 1);
    clickRow(grid(*w, "Fg2"), 1);
    box(*w, "txtZX_3")->setText(u"5"_s);
    // ↑清空 on a saved template's line keeps its lines stored and switches to the pending number,
    // whose line the grid then shows; the dose goes back to 1 and the advice to its 常用医嘱
    // placeholder, while the name box keeps the template name.
    press(*w, "eButton1");
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx where 处方编号=1"_s), 2);
    EXPECT_EQ(w->cfbh(), 2);
    EXPECT_EQ(dataRows(*w, "Fg2"), 1);
    EXPECT_EQ(grid(*w, "Fg2")->textMatrix(1, 1), u"留存药"_s);
    EXPECT_EQ(text(*w, "txtZX_0"), u"感冒方"_s);
    EXPECT_EQ(text(*w, "txtZX_3"), u"1"_s);
    EXPECT_EQ(text(*w, "txtZX_4"), u"常用医嘱"_s);
}

TEST_F(TemplatesEditor, DeletingTheLastTemplateFreesItsNumber)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary } });
    addTemplate(2, { { u"维生素"_s, cheap }, { u"阿莫西林"_s, ordinary } });
    addPendingLine(3, cheap);
    auto w = open();
    // With pending lines under 3, the editor offers 3 as the current number.
    EXPECT_EQ(w->cfbh(), 3);
    clickRow(grid(*w, "Fg"), 2);
    {
        TestScript script;
        script.answer(vbNo, u"您确认要删除选择的信息吗？"_s);
        press(*w, "cmdMLr_2");
        EXPECT_EQ(script.boxes()[0].flags, vbYesNo | vbQuestion);
        // gMsgRet holds the answer given to the last question box.
        EXPECT_EQ(modMain::gMsgRet, vbNo);
        EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 2);
    }
    // A line is current here, yet the delete still removes all of template 2, header and lines.
    clickRow(grid(*w, "Fg2"), 1);
    TestScript script;
    script.answer(vbYes, u"您确认要删除选择的信息吗？"_s).answer(vbOK, u"处方删除成功！"_s);
    press(*w, "cmdMLr_2");
    EXPECT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 1);
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx where 处方编号=2"_s), 0);
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx where 处方编号=3"_s), 1)
        << "the former pending lines stay stored";
    // With template 2 gone the number offered is 2, although lines under 3 remain stored; those
    // lines are not shown.
    EXPECT_EQ(w->cfbh(), 2);
    EXPECT_EQ(dataRows(*w, "Fg"), 1);
    EXPECT_EQ(dataRows(*w, "Fg2"), 0);
}

TEST_F(TemplatesEditor, DeleteTakesHeaderAndLinesTogetherOrNeither)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary }, { u"维生素"_s, cheap } });
    // The trigger makes every delete on PJ_Cfmx fail, so the test sees whether the header delete
    // is undone along with it.
    exec(Statement(u"create trigger keep_lines before delete on PJ_Cfmx "
                   u"begin select raise(abort, '明细被锁定'); end"_s));
    auto w = open();
    clickRow(grid(*w, "Fg"), 1);
    TestScript script;
    // After the confirmation the failure shows the generic error box.
    script.answer(vbYes, u"您确认要删除选择的信息吗？"_s).answer(vbOK, u"错误！程序出现异常！"_s);
    press(*w, "cmdMLr_2");
    EXPECT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 1) << "the header stays with its lines";
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx"_s), 2);
}

TEST_F(TemplatesEditor, RenameTakesTheNewNameAndPendingLinesHaveNoneToRename)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary } });
    auto w = open();
    clickRow(grid(*w, "Fg"), 1);
    clickRow(grid(*w, "Fg2"), 1);
    box(*w, "txtZX_0")->setText(u"小儿感冒方"_s);
    {
        TestScript script;
        script.answer(vbOK, u"处方修改成功！"_s);
        press(*w, "cmdMLr_1");
        EXPECT_EQ(script.boxes()[0].flags, vbInformation);
    }
    EXPECT_EQ(
        scalar(Statement(u"select 处方名称 from PJ_Cf where 处方编号=1"_s)).str(), u"小儿感冒方"_s);
    EXPECT_EQ(w->cfbh(), 2);
    EXPECT_EQ(text(*w, "txtZX_0"), QString());

    // The second half renames a pending number, which has no PJ_Cf row: the error box appears and
    // no header is created.
    addLine(*w, cheap);
    clickRow(grid(*w, "Fg2"), 1);
    box(*w, "txtZX_0")->setText(u"未存方"_s);
    TestScript script;
    script.answer(vbOK, u"错误！程序出现异常！"_s);
    press(*w, "cmdMLr_1");
    EXPECT_EQ(count(u"select count(*) from PJ_Cf"_s), 1);
}

TEST_F(TemplatesEditor, DrugNumberAfterAddAndAfterChange)
{
    auto w = open();
    addLine(*w, ordinary, u"2"_s);
    // B10 holds the drug of the current line; an add resets it to 0.
    EXPECT_EQ(w->B10, 0);
    EXPECT_EQ(NextDrug::opened.last(), u"frmYpgl PJ_Lx=1"_s);

    clickRow(grid(*w, "Fg2"), 1);
    EXPECT_EQ(w->B10, ordinary);
    EXPECT_EQ(text(*w, "txtZX_3"), u"2"_s);
    pickDrug(*w, cheap);
    child<QCheckBox>(w.get(), "Check1")->setChecked(true);
    press(*w, "cmdMLr_4");
    EXPECT_EQ(w->B10, cheap) << "a change keeps the drug";
    // The picker passed 药, but the changed line holds cheap's catalogue name.
    EXPECT_EQ(scalar(Statement(u"select 药品名称 from PJ_Cfmx"_s)).str(), u"维生素B1片"_s);
    EXPECT_TRUE(scalar(Statement(u"select 拆包 from PJ_Cfmx"_s)).toBool());

    // Any text but the placeholder adds the kept drug again, under its catalogue name.
    box(*w, "txtZX_2")->setText(u"随便"_s);
    press(*w, "cmdMLr_3");
    EXPECT_EQ(count(u"select count(*) from PJ_Cfmx where 药品编号=?"_s, { cheap }), 2);
    EXPECT_EQ(w->B10, 0);
}

TEST_F(TemplatesEditor, AdvicePlaceholdersAndThePickers)
{
    // With change false a line is added with the advice; with change true a line is added with 饭后服
    // and its advice is then changed to the given text.
    struct Case {
        const char* name;
        bool change;
        QString advice;
        QString stored;
    };
    const Case cases[] = {
        { "add, 常用处方", false, u"常用处方"_s, QString() },
        { "add, 常用医嘱", false, u"常用医嘱"_s, QString() },
        { "change, 常用处方", true, u"常用处方"_s, u"常用处方"_s },
        { "change, 常用医嘱", true, u"常用医嘱"_s, QString() },
    };
    // One window serves all cases, and each case starts by deleting every line.
    auto w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(Statement(u"delete from PJ_Cfmx"_s));
        if (c.change) {
            addLine(*w, ordinary, u"1"_s, u"饭后服"_s);
            clickRow(grid(*w, "Fg2"), 1);
            box(*w, "txtZX_4")->setText(c.advice);
            press(*w, "cmdMLr_4");
        } else {
            addLine(*w, ordinary, u"1"_s, c.advice);
        }
        // On add both placeholders store nothing; on change only 常用医嘱 is dropped, while 常用处方 is
        // stored as typed.
        EXPECT_EQ(scalar(Statement(u"select 医嘱 from PJ_Cfmx"_s)).str(), c.stored);
    }

    // The advice box empties on the placeholder even when a later check stops the click.
    box(*w, "txtZX_2")->setText(u"阿莫"_s);
    box(*w, "txtZX_4")->setText(u"常用医嘱"_s);
    // No kept drug, so the typed 阿莫 is refused.
    w->B10 = 0;
    {
        TestScript script;
        script.answer(vbOK, u"药品输入错误，请重新输入！"_s);
        press(*w, "cmdMLr_3");
    }
    EXPECT_EQ(text(*w, "txtZX_4"), QString());

    // The dictionary window hands the advice back on closing (code 5).
    exec(Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'一日三次',5,1)"_s));
    // Runs when the dictionary window opens modally: it selects the single entry and clicks
    // eCmdzx_3 to close the window.
    testkit::onNextModal([](QWidget* dlg) {
        dlg->findChild<QListWidget*>(u"ListM"_s)->setCurrentRow(0);
        dlg->findChild<QPushButton*>(u"eCmdzx_3"_s)->click();
    });
    click(box(*w, "txtZX_4"));
    EXPECT_EQ(text(*w, "txtZX_4"), u"一日三次"_s);
}

TEST_F(TemplatesEditor, DoubleClickEditsInEditingModeAndPicksInPickerMode)
{
    addTemplate(1, { { u"阿莫西林"_s, ordinary } });
    // The owner passed to frmCf implements TemplatePickTarget and records the template number it
    // is handed.
    struct Picked : QWidget, kit::TemplatePickTarget {
        qint32 got = 0;
        void takeTemplate(qint32 id) override { got = id; }
    } visit;
    for (qint16 mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        auto w = std::make_unique<frmCf>(&visit);
        w->PJ_Lx = mode;
        w->load();
        w->show();
        FlexGrid* list = grid(*w, "Fg");
        // The count row is not a template.
        clickRow(list, 2, true);
        EXPECT_EQ(visit.got, 0);
        EXPECT_TRUE(w->isVisible());
        clickRow(list, 1, true);
        EXPECT_EQ(w->cfbh(), 1);
        // Only picker mode hands the template to the owner, hides the window and resets PJ_Lx to
        // 0; editing mode loads the template and stays open.
        EXPECT_EQ(visit.got, mode == 1 ? 1 : 0);
        EXPECT_EQ(w->isVisible(), mode == 0);
        EXPECT_EQ(w->PJ_Lx, mode == 1 ? 0 : mode);
    }
}

TEST_F(TemplatesEditor, TemplateMadeHereIsImportedIntoAVisitAtTodaysPrices)
{
    frmMain main;
    // The menu item opens frmCf modally in editing mode; the handler below fills it, saves it and
    // closes it.
    auto* item = child<QAction>(&main, "mnu_jbzls_3");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    // 常用处方编辑 from the menu: a template of two lines.
    const qint32 split = addDrug({ u"复方甘草片"_s, u"10"_s, 3 });
    testkit::onNextModal([this, split](QWidget* dlg) {
        auto& w = *static_cast<frmCf*>(dlg);
        EXPECT_EQ(w.PJ_Lx, 0);
        addLine(w, split, u"3"_s, u"含服"_s, true);
        addLine(w, ordinary, u"2"_s);
        saveAs(w, u"咳嗽方"_s);
        w.close();
    });
    item->trigger();
    ASSERT_EQ(storedTotals(1).isEmpty(), false);
    // The price changes after the template was saved, so the visit lines show whether the import
    // reads today's catalogue.
    exec(Statement(u"update PJ_Spxx set 售价=12 where 编号=?"_s, { ordinary }));

    frmKfhj visit;
    visit.load();
    visit.show();
    // The visit's eButton2 opens the editor in picker mode 1, and a double-click on template 1
    // imports it.
    testkit::onNextModal([](QWidget* dlg) {
        EXPECT_EQ(dlg->objectName(), u"frmCf"_s);
        EXPECT_EQ(static_cast<frmCf*>(dlg)->PJ_Lx, 1);
        clickRow(dlg->findChild<FlexGrid*>(u"Fg"_s), 1, true);
    });
    child<QPushButton>(&visit, "eButton2")->click();
    modMain::gSql = Statement(
        u"select 药品名称,剂量,拆包,医嘱,单价,小计 from PJ_Sfjl where 门诊编号=? order by 编号"_s,
        { visit.mzbh() });
    modMain::OpenSqlRs();
    QStringList lines;
    // Each visit line reads as "name dose 拆|整 advice price subtotal"; an empty advice leaves two
    // spaces.
    for (auto& rs = *modMain::gRs; !rs.eof(); rs.MoveNext())
        lines << rs.Fields(0).value().str() + u' ' + rs.Fields(1).value().str() + u' '
                + (rs.Fields(2).value().toBool() ? u"拆"_s : u"整"_s) + u' '
                + rs.Fields(3).value().str() + u' ' + rs.Fields(4).value().toMoney().toPlainString()
                + u' ' + rs.Fields(5).value().toMoney().toPlainString();
    modMain::CloseRs(modMain::gRs);
    // The split line's price is 10 / 3 shown to four places and its subtotal 3 × 3.3333 rounded to
    // 10; the other line uses the new price, 2 × 12 = 24, so the total is 34.
    EXPECT_EQ(
        lines, QStringList({ u"复方甘草片 3 拆 含服 3.3333 10"_s, u"阿莫西林胶囊 2 整  12 24"_s }));
    EXPECT_EQ(child<QLineEdit>(&visit, "txtMz_10")->text(), u"34"_s);
}

TEST_F(TemplatesEditor, PictureWithATemplateAndItsLines)
{
    const qint32 glycyrrhiza
        = addDrug({ u"复方甘草片"_s, u"10"_s, 3, true, u"西药"_s, u"100片"_s, u"瓶"_s });
    auto w = open();
    addLine(*w, ordinary, u"2"_s, u"一次2粒，一日3次"_s);
    addLine(*w, glycyrrhiza, u"3"_s, u"含服"_s, true);
    addLine(*w, consumable);
    addLine(*w, own, u"1"_s, u"一日1片"_s);
    saveAs(*w, u"上呼吸道感染常用方"_s);
    addLine(*w, cheap, u"2"_s);
    saveAs(*w, u"维生素补充"_s);
    // Template 1 and its second line are selected, so the picture shows a current template and a
    // current line.
    clickRow(grid(*w, "Fg"), 1);
    clickRow(grid(*w, "Fg2"), 2);
    // The picture goes under PELLORA_BINARY_DIR when it is set, otherwise under the temp folder;
    // mkpath creates the folder if it is missing.
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(folder + u"/frmCf.png"_s));
}

TEST_F(TemplatesEditor, LineAndDrugNumbersPastSixteenBitsWork)
{
    // Drug id 70000 and line ids from 50001 are both beyond what a signed 16-bit field holds.
    exec(Statement(u"insert into PJ_Spxx (编号,学名,规格,单位,售价,拆包量,报销,类别) "
                   u"values (70000,'新进药','10片','盒',2,1,1,'西药')"_s));
    // Seeding sqlite_sequence makes the next autoincrement id for PJ_Cfmx 50001.
    exec(Statement(u"insert into sqlite_sequence (name,seq) values ('PJ_Cfmx',50000)"_s));
    auto w = open();
    addLine(*w, 70000);
    clickRow(grid(*w, "Fg2"), 1);
    EXPECT_EQ(w->mxbh(), 50001);
    EXPECT_EQ(w->B10, 70000);
    saveAs(*w, u"大号方"_s);
    // Price 2 at a ratio of 0.8 gives 1.6 reimbursed and 0.4 paid; at dose 2 every figure doubles.
    EXPECT_EQ(storedTotals(1), u"2 2 1.6 0.4"_s);
    clickRow(grid(*w, "Fg"), 1);
    clickRow(grid(*w, "Fg2"), 1);
    box(*w, "txtZX_3")->setText(u"2"_s);
    press(*w, "cmdMLr_4");
    EXPECT_EQ(storedTotals(1), u"4 4 3.2 0.8"_s);
}
