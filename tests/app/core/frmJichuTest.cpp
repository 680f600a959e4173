/*
 * Tests the base-settings dialog frmJichu against row 1 (编号=1) of PJ_Conn. SetUp writes a known
 * row before each test, and storedSettings reads the whole row back as text, so each test compares
 * it to `installed` or to a copy with a few entries changed. The tests reach the dialog's widgets
 * by their object names. They queue message-box answers in a TestScript before each save, then
 * check which boxes appeared, the state of the widgets and the stored row. Some tests open the
 * dialog as a modal from the main window's menu. The last tests check the visit totals worked out
 * from the saved settings, and take a picture of the window.
 */
#include "app/core/frmJichu.h"

#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/WindowKit.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "app/prescribing/ReimbursementTotals.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Money.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbInformation;
using platform::ui::vbOK;
using testkit::child;

namespace {

// marked() compares a box's Base palette colour with this one to tell whether the dialog flagged
// the box as invalid.
const QColor kCyan(0, 255, 255);

// Row 1 of PJ_Conn, fields 0 to 13 and 建账日期, each as the text of its stored value.
QStringList storedSettings()
{
    // The columns are read in a fixed order, and the tests index the result by position: 5 is the
    // drug percentage, 7 the fee, 8 to 11 the four switches, 12 the rounding digits, 13 the
    // consumables percentage and 14 the account date.
    modMain::gSql
        = Statement(u"select 门诊名称,医师,药师,处方笺抬头,电话,药品报销,诊疗报销,诊疗费,"
                    u"显示打印对话框,同时打印,套打处方,打印预览,四舍五入位数,耗材报销比例,"
                    u"建账日期 from PJ_Conn where 编号=1"_s);
    modMain::OpenSqlRs();
    QStringList fields;
    for (int i = 0; i < modMain::gRs->fieldCount(); ++i)
        fields << modMain::gRs->Fields(i).value().str();
    // Closes the shared recordset before returning, so the next call opens gRs afresh from the new
    // gSql.
    modMain::CloseRs(modMain::gRs);
    return fields;
}

// Each test gets its own TempInstall member and a row rewritten by SetUp. Tests that change the
// row inside a loop call SetUp again to put it back.
class frmJichuTest : public ::testing::Test {
protected:
    // Registers the windows first, so the main window's menu can open frmJichu. It then rewrites
    // every column the tests read: the five texts as bound parameters and the rest as literals,
    // matching `installed` exactly.
    void SetUp() override
    {
        pellora::registerWindows();
        testkit::exec(Statement(u"update PJ_Conn set 门诊名称=?,医师=?,药师=?,处方笺抬头=?,电话=?,"
                                u"药品报销=80,诊疗报销=100,诊疗费=5,显示打印对话框=-1,同时打印=0,"
                                u"套打处方=0,打印预览=-1,四舍五入位数=2,耗材报销比例=50,"
                                u"建账日期='2024-01-05 00:00:00' where 编号=1"_s,
            { u"东风村卫生室"_s, u"王医生"_s, u"李药师"_s, u"新型农村合作医疗门诊处方笺"_s,
                u"0371-5551234"_s }));
    }

    // Boxes 0 to 8 are the clinic name, doctor, pharmacist, prescription title, phone, drug
    // percentage, fee percentage, fee and consumables percentage, as the load test shows.
    static QLineEdit* txtMz(QWidget& w, int i)
    {
        return child<QLineEdit>(&w, u"txtMz_"_s + QString::number(i));
    }
    // Switches 0 to 3 map in order to stored fields 8 to 11.
    static QCheckBox* chkMz(QWidget& w, int i)
    {
        return child<QCheckBox>(&w, u"chkMz_"_s + QString::number(i));
    }
    // The rounding entries are 元, 角 and 分 at positions 0, 1 and 2. The stored digit count is the
    // entry's position.
    static QComboBox* rounding(QWidget& w) { return child<QComboBox>(&w, "Combo1"); }
    static void save(QWidget& w) { child<QPushButton>(&w, "eButOK")->click(); }
    static bool marked(QWidget* w) { return w->palette().color(QPalette::Base) == kCyan; }

    // Loaded, shown and active, so that focus can be seen.
    static void open(frmJichu& dlg)
    {
        // Loads before showing, then waits until the window is active, because hasFocus() only
        // reports true inside the active window.
        dlg.load();
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }

    // Shows the window through the main window's menu, runs act on it and closes it.
    static void openFromMenu(frmMain& main, const std::function<void(QWidget*)>& act)
    {
        // The handler must be registered before the menu is triggered: the dialog runs modally, so
        // trigger() does not return until it closes. Exit is clicked only if act left the window
        // open, for example after a refused save.
        testkit::onNextModal([act](QWidget* w) {
            act(w);
            if (w->isVisible())
                child<QPushButton>(w, "eButExit")->click();
        });
        child<QAction>(&main, "mnu_jbzls_0")->trigger();
    }

    // The row written by SetUp, as storedSettings reads it: -1 and 0 switches become True and
    // False, and the timestamp becomes 2024/1/5.
    const QStringList installed = { u"东风村卫生室"_s, u"王医生"_s, u"李药师"_s,
        u"新型农村合作医疗门诊处方笺"_s, u"0371-5551234"_s, u"80"_s, u"100"_s, u"5"_s, u"True"_s,
        u"False"_s, u"False"_s, u"True"_s, u"2"_s, u"50"_s, u"2024/1/5"_s };

    TempInstall inst;
};

TEST_F(frmJichuTest, LoadsTheRowWithTheFeeInTheCurrencyForm)
{
    // Checks the precondition first, so a failure here points at SetUp and not at the dialog.
    ASSERT_EQ(storedSettings(), installed);
    frmJichu dlg;
    dlg.load();
    EXPECT_EQ(dlg.objectName(), u"frmJichu"_s);
    EXPECT_EQ(dlg.windowTitle(), u"基础设置"_s);
    // Box 7 shows the stored fee 5 in currency form with two decimals, and box 8 shows the
    // consumables percentage 50.
    const QStringList boxes
        = { u"东风村卫生室"_s, u"王医生"_s, u"李药师"_s, u"新型农村合作医疗门诊处方笺"_s,
              u"0371-5551234"_s, u"80"_s, u"100"_s, u"￥5.00"_s, u"50"_s };
    for (int i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(txtMz(dlg, i)->text(), boxes[i]) << i;
    const bool ticked[] = { true, false, false, true };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chkMz(dlg, i)->isChecked(), ticked[i]) << i;
    // The stored digits 2 select position 2, 分. The list holds exactly three fixed entries and
    // cannot be typed into.
    EXPECT_EQ(rounding(dlg)->currentText(), u"分"_s);
    EXPECT_EQ(rounding(dlg)->count(), 3);
    EXPECT_FALSE(rounding(dlg)->isEditable());

    const QString captions[] = { u"打印处方前显示打印对话框"_s, u"保存处方同时打印处方笺"_s,
        u"套打处方"_s, u"处方打印预览"_s };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chkMz(dlg, i)->text(), captions[i]);
    EXPECT_EQ(child<QPushButton>(&dlg, "eButOK")->text(), u"保存(&Z)"_s);
    EXPECT_EQ(child<QPushButton>(&dlg, "eButExit")->text(), u"取消(&Esc)"_s);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
}

// The texts are stored after trimming and parsing. " 62.5 " is stored as 62.5, and "￥1,234.50" is
// accepted with its currency sign and grouping and stored as 1234.5. The account date in field 14
// is not written.
TEST_F(frmJichuTest, SavesEveryBoxAsTypedAndLeavesTheAccountDate)
{
    frmJichu dlg;
    open(dlg);
    const QString typed[] = { u"西河村卫生室"_s, u"赵医师"_s, u"钱药师"_s, u"门诊处方笺"_s,
        u"13800000000"_s, u" 62.5 "_s, u"90"_s, u"￥1,234.50"_s, u"40"_s };
    for (int i = 0; i < 9; ++i)
        txtMz(dlg, i)->setText(typed[i]);
    // The answer must be queued before the click, because the box appears modally inside save().
    // The dialog then closes as Accepted.
    TestScript script;
    script.answer(vbOK, u"数据修改成功！"_s);
    save(dlg);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbInformation);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(storedSettings(),
        (QStringList { u"西河村卫生室"_s, u"赵医师"_s, u"钱药师"_s, u"门诊处方笺"_s,
            u"13800000000"_s, u"62.5"_s, u"90"_s, u"1234.5"_s, u"True"_s, u"False"_s, u"False"_s,
            u"True"_s, u"2"_s, u"40"_s, u"2024/1/5"_s }));
}

// Saving the loaded "￥5.00" unchanged must parse back to the amount 5, so the whole row stays as
// installed.
TEST_F(frmJichuTest, TheShownFeeIsStoredBackAsItsAmount)
{
    frmJichu dlg;
    open(dlg);
    ASSERT_EQ(txtMz(dlg, 7)->text(), u"￥5.00"_s);
    TestScript script;
    script.answer(vbOK, u"数据修改成功！"_s);
    save(dlg);
    EXPECT_EQ(storedSettings(), installed);
    EXPECT_EQ(testkit::scalar(Statement(u"select 诊疗费 from PJ_Conn where 编号=1"_s)).toMoney(),
        Money::fromInteger(5));
}

// Each pattern uses a fresh dialog on the row the previous save left.
TEST_F(frmJichuTest, SwitchesAreStoredAsTrueAndFalse)
{
    const std::vector<std::vector<bool>> patterns = { { false, true, true, false },
        { true, true, true, true }, { false, false, false, false } };
    for (const std::vector<bool>& ticks : patterns) {
        frmJichu dlg;
        open(dlg);
        QStringList expected;
        for (int i = 0; i < 4; ++i) {
            chkMz(dlg, i)->setChecked(ticks[i]);
            expected << (ticks[i] ? u"True"_s : u"False"_s);
        }
        TestScript script;
        script.answer(vbOK, u"数据修改成功！"_s);
        save(dlg);
        EXPECT_EQ(storedSettings().mid(8, 4), expected);
        // The count query matches only if both switches are stored as real truth values. For
        // example, pattern {true, true, true, true} gives 1, and the other two patterns give 0.
        EXPECT_EQ(
            testkit::scalar(Statement(
                u"select count(*) from PJ_Conn where 显示打印对话框=True and 同时打印=True"_s)),
            Value(ticks[0] && ticks[1] ? 1 : 0))
            << "stored as the truth values the other windows ask for";
    }
}

// Traced: stored 0 shows 元, and choosing position 2 stores "2". Stored 1 shows 角, and choosing
// position 0 stores "0".
TEST_F(frmJichuTest, RoundingIsThePositionOfTheEntry)
{
    struct Case {
        int stored;
        QString shown;
        int chosen;
        QString storedAfter;
    };
    const Case cases[]
        = { { 2, u"分"_s, 1, u"1"_s }, { 0, u"元"_s, 2, u"2"_s }, { 1, u"角"_s, 0, u"0"_s } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testkit::exec(Statement(u"update PJ_Conn set 四舍五入位数=? where 编号=1"_s, { c.stored }));
        frmJichu dlg;
        open(dlg);
        EXPECT_EQ(rounding(dlg)->currentText(), c.shown);
        rounding(dlg)->setCurrentIndex(c.chosen);
        TestScript script;
        script.answer(vbOK, u"数据修改成功！"_s);
        save(dlg);
        EXPECT_EQ(storedSettings().value(12), c.storedAfter);
    }
}

// The empty check covers boxes 0 to 6 and runs before any number is parsed. So one critical
// "内容填写有误！" box appears, no box turns cyan, the bad fee text in box 7 is left as typed, and
// nothing is stored.
TEST_F(frmJichuTest, AnEmptyBoxAmongTheFirstSevenIsRefusedWithoutAMark)
{
    for (int empty = 0; empty < 7; ++empty) {
        SCOPED_TRACE(empty);
        frmJichu dlg;
        open(dlg);
        txtMz(dlg, empty)->clear();
        txtMz(dlg, 7)->setText(u"不是数"_s); // not reached: the empty box stops the save first
        TestScript script;
        script.answer(vbOK, u"内容填写有误！"_s);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].text, u"内容填写有误！"_s);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        for (int i = 0; i < 9; ++i)
            EXPECT_FALSE(marked(txtMz(dlg, i))) << i;
        EXPECT_EQ(txtMz(dlg, 7)->text(), u"不是数"_s);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(storedSettings(), installed);
    }
}

// Boxes 5, 6 and 7 are parsed in order, and each has its own message. The first bad box is reset
// to "0", coloured cyan and given focus, and the save stops there. An empty fee counts as no
// number, because box 7 is outside the empty check. A second currency sign, or a currency sign on
// a percentage, is also refused.
TEST_F(frmJichuTest, ABoxThatIsNoNumberIsNamedMarkedAndSetToZero)
{
    struct Case {
        const char* name;
        int box;
        QString text;
        QString message;
    };
    const Case cases[] = {
        { "drug percentage", 5, u"8a"_s, u"药品报销比例输入不合法！"_s },
        { "fee percentage", 6, u"九十"_s, u"诊疗费报销比例输入不合法！"_s },
        { "fee", 7, u"五元"_s, u"诊疗费金额输入不合法！"_s },
        { "empty fee", 7, QString(), u"诊疗费金额输入不合法！"_s },
        { "fee with two currency signs", 7, u"￥￥5"_s, u"诊疗费金额输入不合法！"_s },
        { "percentage in the currency form", 5, u"￥80"_s, u"药品报销比例输入不合法！"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmJichu dlg;
        open(dlg);
        txtMz(dlg, c.box)->setText(c.text);
        if (c.box < 7)
            txtMz(dlg, 7)->setText(u"不是数"_s); // a later box is not looked at
        TestScript script;
        script.answer(vbOK, c.message);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].text, c.message);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_EQ(txtMz(dlg, c.box)->text(), u"0"_s);
        EXPECT_TRUE(marked(txtMz(dlg, c.box)));
        EXPECT_TRUE(txtMz(dlg, c.box)->hasFocus());
        if (c.box < 7) {
            // The fee box holds "不是数" but was never checked, so it carries no mark.
            EXPECT_FALSE(marked(txtMz(dlg, 7)));
        }
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(storedSettings(), installed);
    }
}

// Box 8 is not checked before the write. An empty or non-numeric consumables percentage makes the
// write itself fail with "关闭基础保存程序出现异常！". That happens without a mark and with none of the other
// changes stored, even though box 0 and switch 1 were also changed.
TEST_F(frmJichuTest, AConsumablesBoxThatIsNoNumberFailsTheSaveAndStoresNothing)
{
    for (const QString& text : { QString(), u"五十"_s }) {
        SCOPED_TRACE(text.toStdString());
        frmJichu dlg;
        open(dlg);
        txtMz(dlg, 0)->setText(u"改了的名称"_s);
        chkMz(dlg, 1)->setChecked(true);
        txtMz(dlg, 8)->setText(text);
        TestScript script;
        script.answer(vbOK, u"关闭基础保存程序出现异常！"_s);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_FALSE(marked(txtMz(dlg, 8)));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(storedSettings(), installed);

        // The window stays for another try, and the half-changed row of the failed one is gone.
        txtMz(dlg, 8)->setText(u"45"_s);
        script.answer(vbOK, u"数据修改成功！"_s);
        save(dlg);
        // After the retry, the changed name, switch 1 (field 9) and the new percentage 45 (field
        // 13) are stored.
        QStringList changed = installed;
        changed[0] = u"改了的名称"_s;
        changed[9] = u"True"_s;
        changed[13] = u"45"_s;
        EXPECT_EQ(storedSettings(), changed);
        // Puts the installed row back before the next text is tried.
        SetUp();
    }
}

// Two stations change the settings. The other stores its drug reimbursement while this window is
// open; this window's save, of other boxes, is refused through the failure report, and the other's
// percentage stays with nothing of this window's written.
TEST_F(frmJichuTest, ASaveDoesNotOverwriteASettingAnotherStationStoredMeanwhile)
{
    frmJichu dlg;
    open(dlg);

    // A second connection changes the drug percentage after the dialog has loaded and before it
    // saves.
    auto station = platform::ado::Connection::create();
    station->Open(modMain::ConnStr(0));
    station->Execute(Statement(u"update PJ_Conn set 药品报销=70 where 编号=1"_s));
    // Drops the second connection before the dialog's save runs.
    station.reset();

    txtMz(dlg, 0)->setText(u"西河村卫生室"_s);
    chkMz(dlg, 1)->setChecked(true);
    TestScript script;
    script.answer(vbOK,
        u"关闭基础保存程序出现异常！\r\n-2147217864\r\n"
        u"无法为更新定位行。一些值可能已在最后一次读取后已更改。"_s);
    save(dlg);
    // pending() of 0 shows the queued answer, with its error number and text, was used by the one
    // box shown.
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbCritical | platform::ui::vbOKOnly);
    EXPECT_TRUE(dlg.isVisible());
    // Only the other station's 70 in field 5 differs from the installed row. The changed name and
    // switch 1 were not written.
    QStringList expected = installed;
    expected[5] = u"70"_s;
    EXPECT_EQ(storedSettings(), expected);
}

TEST_F(frmJichuTest, CancelAndEscapeStoreNothing)
{
    // Both ways close the dialog as Rejected, leaving the edited boxes unsaved.
    for (bool escape : { false, true }) {
        SCOPED_TRACE(escape);
        frmJichu dlg;
        open(dlg);
        txtMz(dlg, 0)->setText(u"改了的名称"_s);
        txtMz(dlg, 5)->setText(u"10"_s);
        if (escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            child<QPushButton>(&dlg, "eButExit")->click();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(storedSettings(), installed);
    }
}

// Return in boxes 0 to 6 moves focus to the next box. In boxes 7 and 8 focus stays put. Enter in
// box 8 shows no box and does not save or close.
TEST_F(frmJichuTest, EnterMovesToTheNextBoxUpToTheFeeAndSavesNothing)
{
    frmJichu dlg;
    open(dlg);
    TestScript script;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        txtMz(dlg, i)->setFocus();
        ASSERT_TRUE(txtMz(dlg, i)->hasFocus());
        QTest::keyClick(txtMz(dlg, i), Qt::Key_Return);
        const int next = i < 7 ? i + 1 : i;
        EXPECT_TRUE(txtMz(dlg, next)->hasFocus());
        // Entering a box selects the text of boxes 0 to 7, so typing there replaces it.
        if (next <= 7) {
            EXPECT_EQ(txtMz(dlg, next)->selectedText(), txtMz(dlg, next)->text());
        }
    }
    // Key_Enter here, where the loop used Key_Return, so both keys are covered.
    QTest::keyClick(txtMz(dlg, 8), Qt::Key_Enter);
    EXPECT_TRUE(script.boxes().isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

// Box 8 and the rounding list come before the fee box 7, because the walk follows the layout and
// not the box numbers.
TEST_F(frmJichuTest, TabFollowsTheLayoutRowByRow)
{
    frmJichu dlg;
    open(dlg);
    const QStringList expected { u"txtMz_0"_s, u"txtMz_1"_s, u"txtMz_2"_s, u"txtMz_3"_s,
        u"txtMz_4"_s, u"txtMz_5"_s, u"txtMz_6"_s, u"txtMz_8"_s, u"Combo1"_s, u"txtMz_7"_s,
        u"chkMz_0"_s, u"chkMz_1"_s, u"chkMz_2"_s, u"chkMz_3"_s, u"eButOK"_s, u"eButExit"_s };
    QStringList walked;
    QList<QRect> places;
    QWidget* at = txtMz(dlg, 0);
    for (int i = 0; i < expected.size(); ++i) {
        walked << at->objectName();
        places << QRect(at->mapTo(&dlg, QPoint(0, 0)), at->size());
        at = at->nextInFocusChain();
        // Skips widgets that take no Tab focus or are hidden, and stops on returning to txtMz_0,
        // so a short chain cannot loop forever.
        while (at != txtMz(dlg, 0) && !(at->focusPolicy() & Qt::TabFocus && at->isVisibleTo(&dlg)))
            at = at->nextInFocusChain();
    }
    EXPECT_EQ(walked, expected);
    // Each stop lies to the right of the one before on the same row, or on a row below it.
    for (qsizetype i = 1; i < places.size(); ++i) {
        SCOPED_TRACE(walked[i].toStdString());
        const QRect& before = places[i - 1];
        const QRect& now = places[i];
        // Two stops count as one row when their centres lie less than half a height apart
        // vertically.
        const bool sameRow = std::abs(now.center().y() - before.center().y()) < now.height() / 2;
        EXPECT_TRUE(sameRow ? now.left() > before.left() : now.top() > before.center().y());
    }
}

// Each change stops the load at a different point, and the report "关闭基础输出程序出现异常！" is shown once.
// With no pharmacist, boxes 2 and 7 stay empty and switch 0 is unticked. With rounding 3, every
// box and switch is filled, but the fee shows the plain "5" instead of "￥5.00". With no row, every
// box stays empty.
TEST_F(frmJichuTest, ALoadFailureIsReportedAndTheWindowShowsWhatWasRead)
{
    struct Case {
        const char* name;
        Statement change;
        QStringList boxes; // 0 to 2 and 7
        bool firstTicked;
    };
    const Case cases[] = {
        { "an empty pharmacist", Statement(u"update PJ_Conn set 药师=null"_s),
            { u"东风村卫生室"_s, u"王医生"_s, QString(), QString() }, false },
        { "a rounding the list does not hold", Statement(u"update PJ_Conn set 四舍五入位数=3"_s),
            { u"东风村卫生室"_s, u"王医生"_s, u"李药师"_s, u"5"_s }, true },
        { "no settings row", Statement(u"delete from PJ_Conn"_s),
            { QString(), QString(), QString(), QString() }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(c.change);
        frmMain main;
        TestScript script;
        script.answer(vbOK, u"关闭基础输出程序出现异常！"_s);
        QStringList shown;
        bool ticked = false;
        openFromMenu(main, [&](QWidget* w) {
            for (int i : { 0, 1, 2, 7 })
                shown << txtMz(*w, i)->text();
            ticked = chkMz(*w, 0)->isChecked();
        });
        EXPECT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(shown, c.boxes);
        EXPECT_EQ(ticked, c.firstTicked);
        // SetUp runs again here because TearDown does not restore the row between loop iterations.
        SetUp(); // the row as installed again, for the next case
    }
}

// A load stopped part way leaves boxes, switches or the rounding as the window was built, not as
// stored: a save would write them over the settings. It is refused, whatever the user filled in,
// and the stored settings stay as they were.
TEST_F(frmJichuTest, AWindowWhoseLoadFailedNeverSaves)
{
    // Only boxes the failed load left empty are filled, and box 0 is changed, so the save has
    // complete-looking input. It is still refused with a second critical box, and the row stays as
    // it was before, including the changed pharmacist or rounding.
    struct Case {
        const char* name;
        Statement change;
    };
    const Case cases[] = {
        { "an empty pharmacist", Statement(u"update PJ_Conn set 药师=null"_s) },
        { "a rounding the list does not hold", Statement(u"update PJ_Conn set 四舍五入位数=3"_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(c.change);
        const QStringList before = storedSettings();
        frmMain main;
        TestScript script;
        script.answer(vbOK, u"关闭基础输出程序出现异常！"_s);
        openFromMenu(main, [&](QWidget* w) {
            const QString filled[] = { u"西河村卫生室"_s, u"赵医生"_s, u"钱药师"_s, u"处方笺"_s,
                u"0371-5550000"_s, u"70"_s, u"90"_s, u"6"_s, u"40"_s };
            for (int i = 0; i < 9; ++i) {
                if (txtMz(*w, i)->text().isEmpty())
                    txtMz(*w, i)->setText(filled[i]);
            }
            txtMz(*w, 0)->setText(filled[0]);
            // Queued inside the handler, after the load's report has used the first answer.
            script.answer(vbOK, u"数据载入失败，程序拒绝保存！"_s);
            save(*w);
            EXPECT_TRUE(w->isVisible());
        });
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.boxes().size(), 2);
        EXPECT_EQ(script.boxes()[1].flags, vbCritical);
        EXPECT_EQ(storedSettings(), before);
        SetUp(); // the row as installed again, for the next case
    }
}

// The dialog's frame centre must lie within 2 pixels of the main window's. Once it is closed, no
// modal widget may remain.
TEST_F(frmJichuTest, TheMenuItemOpensItCentredOnTheMainWindow)
{
    frmMain main;
    main.setGeometry(20, 20, 760, 560); // within the screen, which a dialog never leaves
    main.show();
    EXPECT_TRUE(child<QAction>(&main, "mnu_jbzls_0")->isEnabled());
    QString name, fee;
    QPoint offset;
    openFromMenu(main, [&](QWidget* w) {
        name = w->objectName();
        fee = txtMz(*w, 7)->text();
        offset = w->frameGeometry().center() - main.frameGeometry().center();
    });
    EXPECT_EQ(name, u"frmJichu"_s);
    EXPECT_EQ(fee, u"￥5.00"_s);
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// What the visit window takes from the settings when it loads: the three ratios and the digits,
// and the fee that its fee box shows; the totals rule then reads the visit's stored lines.
QStringList visitTotals(const QString& visit)
{
    namespace rt = ReimbursementTotals;
    // Fields are read by position in this select order: drug, consumables and fee percentages,
    // digits, then fee. The percentages become ratios, and the fee becomes plain text, such as "5"
    // for 5.
    modMain::gSql = Statement(u"select 药品报销,耗材报销比例,诊疗报销,四舍五入位数,诊疗费 "
                              u"from PJ_Conn where 编号=1"_s);
    modMain::OpenSqlRs();
    platform::ado::Recordset& row = *modMain::gRs;
    ReimbursementRatios ratios;
    ratios.drugRatio = rt::ratioFromPercent(row.Fields(0).value().toDouble());
    ratios.consumableRatio = rt::ratioFromPercent(row.Fields(1).value().toDouble());
    ratios.feeRatio = rt::ratioFromPercent(row.Fields(2).value().toDouble());
    ratios.roundDigits = row.Fields(3).value().toInt();
    const QString feeBox = row.Fields(4).value().toMoney().toPlainString();
    modMain::CloseRs(modMain::gRs);

    VisitTotals t;
    rt::visitRule(t, visit, ratios, false, feeBox);
    // Returns the six totals in the order named in the comment in the test below.
    return { t.一般诊疗费.toPlainString(), t.诊疗费报销.toPlainString(), t.药品费用.toPlainString(),
        t.药品报销.toPlainString(), t.合规费用.toPlainString(), t.个人自付总额.toPlainString() };
}

// Traced with the installed settings: drug cost 14.5 is 10.01 + 0.99 + 3.50. Covered cost 11 is
// the two reimbursed lines. Drug reimbursement is 10.01 × 80 % rounded to 分 (8.01) plus 0.99 × 50
// % unrounded (0.495), giving 8.505. Self-pay is 14.5 + 5 − 8.505 − 5, giving 5.995.
TEST_F(frmJichuTest, TheVisitTotalsFollowWhatIsSavedHere)
{
    const QString visit = u"202403080001"_s;
    struct Line {
        const char* 小计;
        bool 报销;
        const char* 类别;
    };
    for (const Line& l : { Line { "10.01", true, "西药" }, Line { "0.99", true, "耗材" },
             Line { "3.50", false, "西药" } }) {
        testkit::exec(Statement(
            u"insert into PJ_Sfjl (门诊编号,药品名称,小计,报销,类别) values (?,'药',?,?,?)"_s,
            { visit, Money::parse(QString::fromUtf8(l.小计)), l.报销, QString::fromUtf8(l.类别) }));
    }
    // 一般诊疗费 诊疗费报销 药品费用 药品报销 合规费用 个人自付总额
    EXPECT_EQ(visitTotals(visit),
        (QStringList { u"5"_s, u"5"_s, u"14.5"_s, u"8.505"_s, u"11"_s, u"5.995"_s }));

    frmJichu dlg;
    open(dlg);
    txtMz(dlg, 5)->setText(u"60"_s);
    txtMz(dlg, 6)->setText(u"90"_s);
    txtMz(dlg, 7)->setText(u"￥8.00"_s);
    txtMz(dlg, 8)->setText(u"40"_s);
    rounding(dlg)->setCurrentIndex(1);
    TestScript script;
    script.answer(vbOK, u"数据修改成功！"_s);
    save(dlg);

    // 10.01 × 60 % to 角 is 6, the consumable 0.99 × 40 % adds 0.396; 8 × 90 % through the
    // 32-bit ratio is just below 7.2 and comes back as 7.2.
    EXPECT_EQ(visitTotals(visit),
        (QStringList { u"8"_s, u"7.2"_s, u"14.5"_s, u"6.396"_s, u"11"_s, u"8.904"_s }));
}

// Saves the window's picture under PELLORA_BINARY_DIR, or the temp folder, and checks that each
// label is at least as wide as its size hint, so no text is cut off.
TEST_F(frmJichuTest, Picture)
{
    frmJichu dlg;
    open(dlg);
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(dlg.grab().save(folder + u"/frmJichu.png"_s));
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width()) << "the whole text shows";
    }
}

}
