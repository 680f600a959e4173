/*
 * Checks the input checks, error marking and list fillers of modChangyong against real Qt widgets.
 * Each test builds its widget, queues the expected message-box answers on a TestScript and reads
 * back the boxes it recorded. Jctxt is driven in numeric mode 1, in its not-empty modes and
 * through JctxtMoney for amounts. markErr and markLine are checked by focus, background colour and
 * selection. The fill tests use a TempInstall database, seed PJ_Zaxiang through addItem, set
 * modMain::gSql and let addSqltoCbm or addSqltoList read the rows, closing gRs themselves
 * afterwards.
 */
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Value.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include "TempInstall.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbOK;

namespace {

// The background a refused box is left with; the tests compare it against the Base palette role.
const QColor kCyan(0, 255, 255);

QColor background(QWidget* w) { return w->palette().color(QPalette::Base); }

// Runs a statement through the shared gSql/gRs path, then closes gRs so no record set stays open
// from seeding.
void run(const Statement& sql)
{
    modMain::gSql = sql;
    modMain::OpenSqlRs();
    modMain::CloseRs(modMain::gRs);
}

void addItem(int code, const QVariant& name)
{
    // 排序 and 代码 both take code and 类别 is fixed at 1, so addItem(2, "片剂") gives a row sorted and
    // coded 2; a null QVariant becomes a database null, which the failing-row test needs.
    run(Statement(u"insert into PJ_Zaxiang (排序, 名称, 类别, 代码) values (?, ?, 1, ?)"_s,
        { code,
            name.isNull() ? platform::ado::Value::null() : platform::ado::Value(name.toString()),
            code }));
}

}

TEST(Jctxt, NumericMode)
{
    struct Case {
        QString text;
        // Whether numeric mode 1 accepts the text unchanged.
        bool passes;
    };
    // Accepted: an optional single sign, surrounding blanks, a leading or trailing dot. Refused:
    // letters, empty or blank text, exponents, group separators, a lone dot and a doubled sign.
    const Case cases[] = { { u"12"_s, true }, { u" -3.5 "_s, true }, { u"+.5"_s, true },
        { u"7."_s, true }, { u"8a"_s, false }, { QString(), false }, { u"   "_s, false },
        { u"1e3"_s, false }, { u"1,000"_s, false }, { u"."_s, false }, { u"--1"_s, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLineEdit box(c.text);
        box.show();
        TestScript script;
        // The refusal text is the label followed by 输入不合法！; it is queued before the call so the
        // box the check raises gets its answer.
        if (!c.passes)
            script.answer(vbOK, u"药品报销比例输入不合法！"_s);
        EXPECT_EQ(modChangyong::Jctxt(&box, u"药品报销比例"_s, 1), c.passes);
        if (c.passes) {
            EXPECT_EQ(box.text(), c.text);
            EXPECT_NE(background(&box), kCyan);
        } else {
            // A refusal shows exactly one critical box, resets the text to "0" and paints the box
            // cyan.
            ASSERT_EQ(script.boxes().size(), 1);
            EXPECT_EQ(script.boxes()[0].text, u"药品报销比例输入不合法！"_s);
            EXPECT_EQ(script.boxes()[0].flags, vbCritical);
            EXPECT_EQ(box.text(), u"0"_s);
            EXPECT_EQ(background(&box), kCyan);
        }
    }
}

// An amount box also takes the currency form the windows show, and only what a money column takes.
TEST(Jctxt, MoneyModeTakesTheCurrencyForm)
{
    struct Case {
        QString text;
        std::optional<qint64> units; // the amount the storage makes of it; none: refused
    };
    // Units are ten-thousandths: "￥5.00" gives 5 × 10000 = 50000 and " ￥1,234.50 " gives 1234.5 ×
    // 10000 = 12345000. Group separators pass only in three-digit groups after the currency sign,
    // so "￥1,23" and a bare "1,000" are refused, as are a sign with no number, a unit suffix and a
    // doubled sign.
    const Case cases[]
        = { { u"￥5.00"_s, 50000 }, { u"¥5"_s, 50000 }, { u" ￥1,234.50 "_s, 12345000 },
              { u"￥-5.00"_s, -50000 }, { u"12.5"_s, 125000 }, { u"￥1,23"_s, {} }, { u"￥"_s, {} },
              { u"5元"_s, {} }, { u"￥￥5"_s, {} }, { u"1,000"_s, {} }, { QString(), {} } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLineEdit box(c.text);
        TestScript script;
        if (!c.units)
            script.answer(vbOK, u"诊疗费金额输入不合法！"_s);
        EXPECT_EQ(modChangyong::JctxtMoney(&box, u"诊疗费金额"_s), c.units.has_value());
        if (c.units) {
            EXPECT_EQ(box.text(), c.text);
            // The accepted text must convert through the storage Value to the same amount, so the
            // check and the money column agree.
            EXPECT_EQ(platform::ado::Value(c.text).toMoney().units(), *c.units);
        } else {
            EXPECT_EQ(box.text(), u"0"_s);
            EXPECT_EQ(background(&box), kCyan);
        }
    }
}

TEST(Jctxt, NotEmptyMode)
{
    // Every mode other than 1 is a not-empty check; 0, 2 and -1 are tried.
    for (int mode : { 0, 2, -1 }) {
        SCOPED_TRACE(mode);
        QLineEdit blanks(u"  "_s);
        TestScript script;
        // Blanks count as content: the not-empty check does not trim.
        EXPECT_TRUE(modChangyong::Jctxt(&blanks, u"药品名称"_s, mode)) << "blanks are not empty";

        // A QPlainTextEdit is taken as a text box as well as a QLineEdit.
        QPlainTextEdit empty;
        script.answer(vbOK, u"药品名称不能为空！"_s);
        EXPECT_FALSE(modChangyong::Jctxt(&empty, u"药品名称"_s, mode));
        EXPECT_TRUE(empty.toPlainText().isEmpty());
        EXPECT_EQ(background(&empty), kCyan);
    }
}

// A pass does not clear an earlier cyan marking; only the caller can reset it.
TEST(Jctxt, PassingBoxKeepsItsMarking)
{
    QLineEdit box(u"5"_s);
    modChangyong::markErr(&box);
    EXPECT_TRUE(modChangyong::Jctxt(&box, u"诊疗费"_s, 1));
    EXPECT_EQ(background(&box), kCyan);
}

// A widget that is neither text box makes Jctxt report under its own name with a generic exception
// message and return false.
TEST(Jctxt, ABoxThatIsNoTextBoxIsReportedUnderItsLabel)
{
    QComboBox notATextBox;
    TestScript script;
    script.answer(vbOK, u"函数Jctxt程序出现异常！"_s);
    EXPECT_FALSE(modChangyong::Jctxt(&notATextBox, u"x"_s, 0));
}

TEST(MarkErr, FocusAndCyanWithoutMessage)
{
    QLineEdit box;
    box.show();
    // The window must be active before hasFocus can hold after markErr.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    TestScript script;
    modChangyong::markErr(&box);
    EXPECT_TRUE(box.hasFocus());
    EXPECT_EQ(background(&box), kCyan);
    EXPECT_TRUE(script.boxes().isEmpty());
}

// The selection runs from the start of the caret's line through its line feed; on the last line it
// ends at the text's end, and a caret after a final line feed selects nothing.
TEST(MarkLine, SelectsTheLineAroundTheCaret)
{
    struct Case {
        const char* name;
        QString text;
        int caret;
        QString selected;
    };
    const QString three = u"ab\ncd\nef"_s;
    const Case cases[] = {
        { "empty box", QString(), 0, QString() },
        { "one line, caret inside", u"阿司匹林"_s, 2, u"阿司匹林"_s },
        { "one line, caret at the start", u"abc"_s, 0, u"abc"_s },
        { "caret in the middle line", three, 4, u"cd\n"_s },
        { "caret right after a line feed", three, 3, u"cd\n"_s },
        { "caret right before a line feed", three, 2, u"ab\n"_s },
        { "caret at the end: up to the caret", three, 8, u"ef"_s },
        { "last line without line feed", u"ab\ncd"_s, 4, u"cd"_s },
        { "caret at the end after a line feed", u"ab\n"_s, 3, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit multi(c.text);
        QTextCursor cursor = multi.textCursor();
        cursor.setPosition(c.caret);
        multi.setTextCursor(cursor);
        modChangyong::markLine(&multi);
        // QTextCursor::selectedText returns line breaks as U+2029, so they are mapped back to '\n'
        // before comparing.
        EXPECT_EQ(multi.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'),
            c.selected);
    }

    // In a single-line box the whole text is selected wherever the caret is.
    QLineEdit one(u"阿司匹林"_s);
    one.setCursorPosition(1);
    modChangyong::markLine(&one);
    EXPECT_EQ(one.selectedText(), u"阿司匹林"_s);
}

// Codes are inserted out of order, so the box's order proves it follows the rows of the query's
// order by.
TEST(AddSqlto, ComboBoxTakesTheFirstColumnInRowOrderAndSelectsTheFirst)
{
    TempInstall inst;
    addItem(2, u"片剂"_s);
    addItem(1, u"胶囊"_s);
    QComboBox box;
    box.addItem(u"old"_s);
    modMain::gSql = Statement(u"select 名称, 代码 from PJ_Zaxiang order by 代码"_s);
    modChangyong::addSqltoCbm(&box);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), u"胶囊"_s);
    EXPECT_EQ(box.itemText(1), u"片剂"_s);
    EXPECT_EQ(box.currentIndex(), 0);
    ASSERT_TRUE(modMain::gRs);
    // addSqltoCbm leaves gRs open; the test closes it.
    EXPECT_TRUE(modMain::gRs->State() == platform::ado::adStateOpen) << "the caller closes gRs";
    modMain::CloseRs(modMain::gRs);
}

// Both fillers clear their old items even when the query yields nothing, and the combo box is left
// with no current index.
TEST(AddSqlto, NoRowsLeaveTheBoxesEmpty)
{
    TempInstall inst;
    QComboBox combo;
    combo.addItem(u"old"_s);
    modMain::gSql = Statement(u"select 名称 from PJ_Zaxiang"_s);
    modChangyong::addSqltoCbm(&combo);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.currentIndex(), -1);

    QListWidget list;
    list.addItem(u"old"_s);
    // addSqltoList runs the gSql set above again; it is not reset in between.
    modChangyong::addSqltoList(&list);
    EXPECT_EQ(list.count(), 0);
    modMain::CloseRs(modMain::gRs);
}

// Unlike the combo box, the list gets its rows with no current row and no selection.
TEST(AddSqlto, ListBoxTakesTheRowsWithNothingSelected)
{
    TempInstall inst;
    addItem(1, u"头痛"_s);
    addItem(2, u"发热"_s);
    QListWidget list;
    modMain::gSql = Statement(u"select 名称 from PJ_Zaxiang order by 代码"_s);
    modChangyong::addSqltoList(&list);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), u"头痛"_s);
    EXPECT_EQ(list.item(1)->text(), u"发热"_s);
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    modMain::CloseRs(modMain::gRs);
}

// The null 名称 in the middle row stops each filler at that row with its own exception report.
TEST(AddSqlto, ARowWithoutValueStopsTheFillingWithTheReport)
{
    TempInstall inst;
    addItem(1, u"片剂"_s);
    addItem(2, QVariant());
    addItem(3, u"胶囊"_s);
    modMain::gSql = Statement(u"select 名称 from PJ_Zaxiang order by 代码"_s);

    TestScript script;
    // Answers are queued in call order: the combo box fill first, then the list fill.
    script.answer(vbOK, u"过程addSqltoCbm程序出现异常！"_s)
        .answer(vbOK, u"过程addSqltoList程序出现异常！"_s);
    QComboBox combo;
    modChangyong::addSqltoCbm(&combo);
    EXPECT_EQ(combo.count(), 1) << "the items before the failing row stay";
    // The failure comes before the first item would be selected, so no current index is set.
    EXPECT_EQ(combo.currentIndex(), -1);

    QListWidget list;
    modChangyong::addSqltoList(&list);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(script.boxes().size(), 2);
    modMain::CloseRs(modMain::gRs);
}
