/*
 * Tests for the drug catalogue window and its add/edit editor, run against a temporary
 * installation that the fixture fills with a stored catalogue. Each test builds a window or
 * editor, drives it through its boxes, buttons and list as a user would, and checks what the
 * database and the grid then hold. TestScript queues the exact message boxes and answers a test
 * expects. testkit::onNextModal registers a handler before the action that opens a modal window,
 * so the handler runs inside that window's loop. The drug rows read back through `stored` follow
 * the fixed column order in `kColumns`.
 */
#include "app/core/frmYpgl.h"

#include "ListWindowRows.h"
#include "ListWindows.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmAEDyp.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/report/render/Output.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "tests/common/QtPrinters.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using listtest::box;
using listtest::column;
using listtest::grid;
using listtest::kDrugs;
using platform::ado::Money;
using platform::ado::Statement;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

// Column order for `stored` rows: index 6 is the sale price, 8 the origin, 9 the pack size and 10
// the reimbursement flag.
const QString kColumns = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s;

// Each test gets the windows registered, the clock pinned, a clinic name set and the catalogue
// stored in its own temporary installation.
class frmYpglTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        // The clock is process-wide state, so TearDown resets it and a pinned time does not leak
        // into later tests.
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, 0)));
        modMain::gClinicName = u"村卫生室"_s;
        listtest::storeCatalogue();
    }
    void TearDown() override { ui::Clock::reset(); }

    // Grid column 1 holds the drug name. The list index plus one is the grid row, because the data
    // rows start at row 1.
    static QStringList names(const frmYpgl& w) { return column(grid(w), 1); }
    static int drugCount() { return listtest::rowCount(u"PJ_Spxx"_s); }
    static QStringList stored(qint32 id) { return listtest::storedRow(u"PJ_Spxx"_s, kColumns, id); }

    // Runs `edit` on the editor that the action opens, as the user would fill it.
    static void inEditor(const std::function<void()>& action, std::function<void(QWidget*)> edit)
    {
        bool opened = false;
        // The handler must be in place before `action` runs, because `action` blocks in the
        // editor's modal loop until the editor closes.
        testkit::onNextModal([&](QWidget* editor) {
            opened = true;
            EXPECT_EQ(editor->objectName(), u"frmAEDyp"_s);
            edit(editor);
            // Closing a still-open editor lets `action` return. Otherwise a failed save that keeps
            // the editor up would hang the test.
            if (editor->isVisible())
                editor->close();
        });
        action();
        // This fails the test if the action never opened a modal window, since the handler would
        // then not have run.
        EXPECT_TRUE(opened);
    }

    // Built with the fixture, before SetUp runs, so the catalogue stored in SetUp goes into this
    // installation.
    TempInstall inst;
};

}

// The prices keep their grouped display through every way the list is filled again.
TEST_F(frmYpglTest, PricesKeepTheirFormatWhenTheListIsFilledAgain)
{
    // The prices are chosen so that grouping is visible: 1234.5 shows as "1,234.5", and 1001 has
    // no fraction and shows as "1,001".
    testkit::exec(Statement(u"update PJ_Spxx set 售价=?, 进价=? where 学名=?"_s,
        { Money::fromDouble(1234.5), Money::fromDouble(1001), u"阿莫西林胶囊"_s }));
    frmYpgl w;
    w.load();
    auto shows = [&](const char* how) {
        SCOPED_TRACE(how);
        FlexGrid* g = grid(w);
        // If the drug is missing, indexOf gives -1, the row becomes 0, and the ASSERT stops the
        // lambda before any cell is read.
        const int row = names(w).indexOf(u"阿莫西林胶囊"_s) + 1;
        ASSERT_GE(row, 1);
        EXPECT_EQ(g->colFormat(6), u"#,###.###"_s);
        EXPECT_EQ(g->colFormat(7), u"#,###.###"_s);
        EXPECT_EQ(g->displayText(row, 6), u"1,234.5"_s);
        EXPECT_EQ(g->displayText(row, 7), u"1,001"_s);
        // The raw cell text keeps no grouping. Only the display applies the column format.
        EXPECT_EQ(g->textMatrix(row, 6), u"1234.5"_s);
    };
    shows("load");
    listtest::search(child<QLineEdit>(&w, "txtCzxx"), u"阿莫"_s);
    shows("search");
    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"西药"_s);
    shows("category");
    w.导入刷新();
    shows("refresh");
}

namespace {

// Stands in for the window that opens the catalogue as a picker: the templates editor (mode 1)
// or the visit window (mode 2), by the name the real one has.
struct DrugOpener : kit::Window, kit::DrugPickTarget {
    // Starts at -1, so a pick that never calls takeDrug cannot match any 1-based drug number.
    qint32 id = -1;
    QString name;
    void takeDrug(qint32 number, const QString& drug) override
    {
        id = number;
        name = drug;
    }
};

}

// The opener's object name and the PJ_Lx mode together decide which opener the catalogue hands the
// drug to.
TEST_F(frmYpglTest, APickHandsTheDrugBackToTheOpenerAndCloses)
{
    struct Case {
        const char* name;
        QString opener;
        qint16 mode;
        bool byButton;
        int row;
    };
    // A row of 0 means the drug is picked from the search result instead. The expectation below
    // maps it to drug 12, the one the search for "FFGCP" finds.
    const Case cases[] = {
        { "templates editor, double-click", u"frmCf"_s, 1, false, 3 },
        { "visit window, double-click", u"frmKfhj"_s, 2, false, 10 },
        { "visit window, 修改 button", u"frmKfhj"_s, 2, true, 2 },
        { "templates editor, after a search", u"frmCf"_s, 1, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrugOpener opener;
        opener.setObjectName(c.opener);
        bool closed = false;
        testkit::onNextModal([&](QWidget* window) {
            auto* g = grid(*window);
            int row = c.row;
            // After the search, the single match sits in grid row 1.
            if (row == 0) {
                listtest::search(child<QLineEdit>(window, "txtCzxx"), u"FFGCP"_s);
                row = 1;
            }
            if (c.byButton) {
                g->setRow(row);
                listtest::clickButton(window, 1);
            } else {
                listtest::doubleClickRow(g, row);
            }
            // Visibility is read before the forced close, so it shows whether the pick itself
            // closed the catalogue.
            closed = !window->isVisible();
            if (!closed)
                window->close();
        });
        kit::openWindow(u"frmYpgl"_s, &opener, { { u"PJ_Lx"_s, c.mode } });
        EXPECT_TRUE(closed);
        const int expected = c.row == 0 ? 12 : c.row;
        EXPECT_EQ(opener.id, expected);
        // Drug numbers are 1-based and `kDrugs` is 0-based, so drug 12 is `kDrugs[11]`.
        EXPECT_EQ(opener.name, kDrugs[expected - 1].name);
    }
}

// One window goes through add, edit and cancel in turn, so each step sees the rows the previous
// step stored.
TEST_F(frmYpglTest, AddEditAndDeleteThroughTheButtons)
{
    frmYpgl w;
    w.load();
    w.show();
    TestScript script;

    script.answer(ui::vbOK, u"药品增加成功！"_s);
    inEditor([&] { listtest::clickButton(&w, 0); },
        [&](QWidget* editor) {
            // A new drug opens with prices "0.00", pack size "1" and the reimbursement box ticked.
            EXPECT_EQ(editor->windowTitle(), u"增加药品"_s);
            EXPECT_EQ(box(editor, 5)->text(), u"0.00"_s);
            EXPECT_EQ(box(editor, 6)->text(), u"0.00"_s);
            EXPECT_EQ(box(editor, 7)->text(), u"1"_s);
            EXPECT_TRUE(child<QCheckBox>(editor, "Check1")->isChecked());
            // The texts go into boxes 0 to 8 in this order: category, name, mnemonic,
            // specification, unit, sale price, purchase price, pack size and origin. The stored
            // column order differs from this.
            const QString texts[] = { u"西药"_s, u"氯雷他定片"_s, u"LLTDP"_s, u"10mg*6"_s, u"盒"_s,
                u"18.5"_s, u"12"_s, u"0"_s, QString() };
            for (int i = 0; i < 9; ++i)
                box(editor, i)->setText(texts[i]);
            child<QCheckBox>(editor, "Check1")->setChecked(false);
            testkit::click(child<QPushButton>(editor, "eButOK"));
            EXPECT_FALSE(editor->isVisible());
        });
    const int added = testkit::scalar(u"select max(编号) from PJ_Spxx"_s).toInt();
    // The stored catalogue holds 13 drugs, so the new one gets number 14.
    EXPECT_EQ(added, 14);
    // The unticked box is stored as "False", and the empty origin reads back as a null string.
    EXPECT_EQ(stored(added),
        (QStringList { u"14"_s, u"氯雷他定片"_s, u"LLTDP"_s, u"西药"_s, u"10mg*6"_s, u"盒"_s,
            u"18.5"_s, u"12"_s, QString(), u"0"_s, u"False"_s }));
    EXPECT_EQ(names(w).last(), u"氯雷他定片"_s);

    // Edit writes back to the same row; the list shows every drug again.
    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"西药"_s);
    // The list was filtered to one category just before. Row 2 must still be drug 2 for the edit
    // to target it, and the ASSERT checks this.
    grid(w)->setRow(2);
    ASSERT_EQ(grid(w)->textMatrix(2, 0), u"2"_s);
    script.answer(ui::vbOK, u"药品修改成功！"_s);
    inEditor([&] { listtest::clickButton(&w, 1); },
        [&](QWidget* editor) {
            EXPECT_EQ(editor->windowTitle(), u"修改药品"_s);
            const QStringList loaded { u"西药"_s, u"阿司匹林肠溶片"_s, u"ASPLCRP"_s, u"100mg*30"_s,
                u"盒"_s, u"9.8"_s, u"6.2"_s, u"30"_s, u"拜耳"_s };
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(box(editor, i)->text(), loaded[i]) << i;
            EXPECT_TRUE(child<QCheckBox>(editor, "Check1")->isChecked());
            box(editor, 5)->setText(u"10.25"_s);
            testkit::click(child<QPushButton>(editor, "eButOK"));
        });
    // Index 6 is the sale price, which changed from 9.8 to 10.25. The count staying at 14 shows
    // that the edit updated a row and did not add one.
    EXPECT_EQ(stored(2)[6], u"10.25"_s);
    EXPECT_EQ(drugCount(), 14);
    EXPECT_EQ(names(w).size(), 14);

    // Cancel leaves the row as it was.
    grid(w)->setRow(2);
    inEditor([&] { listtest::clickButton(&w, 1); },
        [&](QWidget* editor) {
            box(editor, 1)->setText(u"改掉"_s);
            testkit::click(child<QPushButton>(editor, "eButExit"));
        });
    EXPECT_EQ(stored(2)[1], u"阿司匹林肠溶片"_s);
}

// A drug is in use by the visits' lines only: a template line that names it does not keep it.
TEST_F(frmYpglTest, ADrugThatOnlyATemplateLineNamesIsDeleted)
{
    // Drug 3 is kDrugs[2]. The template line names it by both name and number, and the delete
    // still goes through.
    testkit::exec(
        Statement(u"insert into PJ_Cfmx (药品名称,药品编号) values (?,3)"_s, { kDrugs[2].name }));
    frmYpgl w;
    w.load();
    grid(w)->setRow(3);
    TestScript script;
    script.answer(ui::vbYes, u"该项操作可能引发软件运行错误，您确认要删除选择的信息吗？"_s);
    script.answer(ui::vbOK, u"删除成功！"_s);
    listtest::clickButton(&w, 2);
    // Two boxes are expected: the confirmation answered Yes, then the success note.
    ASSERT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(script.boxes()[1].flags, ui::vbQuestion | ui::vbOKOnly);
    EXPECT_TRUE(stored(3).isEmpty());
    // 13 stored drugs minus the deleted one leaves 12.
    EXPECT_EQ(drugCount(), 12);
    EXPECT_FALSE(names(w).contains(kDrugs[2].name));
}

TEST_F(frmYpglTest, TheEditorsChecksComeInOrder)
{
    struct Case {
        const char* name;
        int box;
        QString text;
        QString message;
        // Boxes with a rejected number are reset to "0", and empty boxes stay empty.
        QString left; // what the box holds afterwards
    };
    const Case cases[] = {
        { "an empty specification", 3, QString(), u"内容填写有误！"_s, QString() },
        { "an empty category", 0, QString(), u"内容填写有误！"_s, QString() },
        { "a sale price that is no number", 5, u"abc"_s, u"药品售价输入不合法！"_s, u"0"_s },
        { "a purchase price that is no number", 6, u"abc"_s, u"药品进价输入不合法！"_s, u"0"_s },
        { "a pack size that is no number", 7, u"1x"_s, u"拆包量输入不合法！"_s, u"0"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmAEDyp editor;
        editor.Lbmc = u"增加"_s;
        editor.load();
        editor.show();
        const QString texts[] = { u"西药"_s, u"新药"_s, u"XY"_s, u"1g"_s, u"盒"_s, u"2"_s, u"1"_s,
            u"1"_s, QString() };
        // Every box except the case's box gets a valid value, so only that one check can fail.
        for (int i = 0; i < 9; ++i)
            box(&editor, i)->setText(i == c.box ? c.text : texts[i]);
        TestScript script;
        script.answer(ui::vbOK, c.message);
        testkit::click(child<QPushButton>(&editor, "eButOK"));
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(box(&editor, c.box)->text(), c.left);
        EXPECT_EQ(editor.focusWidget(), box(&editor, c.box));
        // The rejected box keeps focus and is tinted cyan (0,255,255) as the marker.
        EXPECT_EQ(box(&editor, c.box)->palette().color(QPalette::Base), QColor(0, 255, 255));
        // The catalogue still holds its 13 drugs: the save was refused before anything was
        // written.
        EXPECT_EQ(drugCount(), 13);
    }
}

TEST_F(frmYpglTest, TheEditorTakesAPackSizeOfZeroAndNullFieldsShowEmpty)
{
    // Only the number and name are set, so every other field of drug 40 is null.
    testkit::exec(u"insert into PJ_Spxx (编号,学名) values (40,'空白药')"_s);
    frmAEDyp editor;
    editor.Lbmc = u"修改"_s;
    editor.Upmod = 40;
    editor.load();
    EXPECT_EQ(editor.windowTitle(), u"修改药品"_s);
    EXPECT_EQ(box(&editor, 1)->text(), u"空白药"_s);
    for (int i : { 0, 2, 3, 4, 5, 6, 7, 8 })
        EXPECT_EQ(box(&editor, i)->text(), QString()) << i;
    EXPECT_FALSE(child<QCheckBox>(&editor, "Check1")->isChecked());

    const QString texts[]
        = { u"西药"_s, u"空白药"_s, u"KBY"_s, u"1g"_s, u"盒"_s, u"2"_s, u"1"_s, u"0"_s };
    // Only boxes 0 to 7 are filled, so the origin (box 8) stays empty and is stored as null.
    for (int i = 0; i < 8; ++i)
        box(&editor, i)->setText(texts[i]);
    editor.show();
    TestScript script;
    script.answer(ui::vbOK, u"药品修改成功！"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    EXPECT_FALSE(editor.isVisible());
    // A pack size of 0 is accepted and stored as "0", unlike the non-numeric cases that are reset.
    EXPECT_EQ(stored(40)[9], u"0"_s);
    EXPECT_EQ(stored(40)[8], QString());
    // 13 stored drugs plus drug 40 makes 14.
    EXPECT_EQ(drugCount(), 14);
}

// Two stations edit the same drug. The other stores its price while this editor is open; this
// editor's save is refused through the window's failure report, and the other's price stays.
TEST_F(frmYpglTest, TheEditorDoesNotOverwriteAPriceAnotherStationStoredMeanwhile)
{
    frmAEDyp editor;
    editor.Lbmc = u"修改"_s;
    editor.Upmod = 1;
    editor.load();
    editor.show();
    const QStringList before = stored(1);

    // A second connection stands for the other station. It is released before the save, so its
    // change is committed and visible.
    auto station = platform::ado::Connection::create();
    station->Open(modMain::ConnStr(0));
    station->Execute(Statement(u"update PJ_Spxx set 售价=12 where 编号=1"_s));
    station.reset();

    box(&editor, 5)->setText(u"11"_s);
    TestScript script;
    script.answer(ui::vbOK,
        u"程序出现异常！\r\n-2147217864\r\n无法为更新定位行。一些值可能已在最后一次读取后已更改。"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    // No queued answer is left, so the exception box with that exact text was shown.
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical | ui::vbOKOnly);
    EXPECT_TRUE(editor.isVisible());
    QStringList expected = before;
    // Only the sale price differs from the snapshot, and it holds the other station's 12, not this
    // editor's 11.
    expected[6] = u"12"_s;
    EXPECT_EQ(stored(1), expected);
    editor.close();
}

// Another program wrote '是' into 报销, which no truth value reads: the editor's load fails and is
// reported, and the editor still shows. Another station then stores its price and origin. A save
// in this editor writes nothing, and the other station's values stay.
TEST_F(frmYpglTest, AnEditorWhoseLoadFailedNeverWritesOverAnotherStationsChange)
{
    testkit::exec(u"update PJ_Spxx set 报销='是' where 编号=2"_s);
    frmYpgl w;
    w.load();
    w.show();
    grid(w)->setRow(2);
    ASSERT_EQ(grid(w)->textMatrix(2, 0), u"2"_s);
    TestScript script;
    // This answer is for the box that reports the failed editor load. It is shown while the edit
    // button's action runs, before the handler starts.
    script.answer(ui::vbOK, u"关闭窗体载入程序出现异常！\r\n13\r\n"_s);
    QStringList other;
    inEditor([&] { listtest::clickButton(&w, 1); },
        [&](QWidget* editor) {
            // By the time the handler runs, the load failure has already been reported.
            EXPECT_EQ(script.boxes().size(), 1);
            auto station = platform::ado::Connection::create();
            station->Open(modMain::ConnStr(0));
            station->Execute(
                Statement(u"update PJ_Spxx set 售价=99, 产地='同仁堂' where 编号=2"_s));
            station.reset();
            other = stored(2);

            box(editor, 5)->setText(u"12.5"_s);
            box(editor, 8)->setText(u"哈药"_s);
            script.answer(ui::vbOK, u"数据载入失败，程序拒绝保存！"_s);
            testkit::click(child<QPushButton>(editor, "eButOK"));
            EXPECT_TRUE(editor->isVisible());
        });
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(script.boxes()[1].flags, ui::vbCritical);
    EXPECT_EQ(other[6], u"99"_s);
    EXPECT_EQ(other[10], u"是"_s);
    // Every column, including the origin and the unreadable flag, is exactly what the other
    // station left.
    EXPECT_EQ(stored(2), other);
}

TEST_F(frmYpglTest, TheMnemonicFollowsTheNameFromItsSecondCharacter)
{
    frmAEDyp editor;
    editor.Lbmc = u"增加"_s;
    editor.load();
    editor.show();
    box(&editor, 2)->setText(u"旧"_s);
    // The mnemonic keeps its old text after the first character. From the second character on it
    // follows the name: two characters give "AS", three give "ASP", four give "ASPL".
    const QStringList after { u"旧"_s, u"AS"_s, u"ASP"_s, u"ASPL"_s };
    const QString name = u"阿司匹林"_s;
    box(&editor, 1)->setFocus();
    for (int i = 0; i < name.size(); ++i) {
        listtest::type(box(&editor, 1), name.mid(i, 1));
        EXPECT_EQ(box(&editor, 2)->text(), after[i]) << i;
    }
    // A hand edit stays until the name changes again.
    box(&editor, 2)->setText(u"ASPLX"_s);
    EXPECT_EQ(box(&editor, 2)->text(), u"ASPLX"_s);

    // A stored drug keeps its stored mnemonic.
    frmAEDyp stored;
    stored.Lbmc = u"修改"_s;
    stored.Upmod = 9;
    // The update runs before `load`, so the editor reads "VC" from storage and does not derive it
    // from the name.
    testkit::exec(u"update PJ_Spxx set 助记符='VC' where 编号=9"_s);
    stored.load();
    EXPECT_EQ(box(&stored, 2)->text(), u"VC"_s);
}

TEST_F(frmYpglTest, EnteringABoxSelectsTheTextsAndEnterGoesToTheNextIndex)
{
    frmAEDyp editor;
    editor.Lbmc = u"增加"_s;
    editor.load();
    editor.show();
    box(&editor, 8)->setText(u"哈药"_s);
    testkit::click(box(&editor, 5));
    // The selection is waited for, so the test does not depend on the selection being in place
    // when the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box(&editor, 5)->selectedText() == u"0.00"_s; }));
    // Box 8 keeps its own selection after focus moved to box 5.
    EXPECT_EQ(box(&editor, 8)->selectedText(), u"哈药"_s);
    listtest::type(box(&editor, 5), u"7.5"_s);
    EXPECT_EQ(box(&editor, 5)->text(), u"7.5"_s);

    // By index, not by the screen: the sale price goes on to the purchase price at its left.
    QTest::keyClick(box(&editor, 5), Qt::Key_Return);
    EXPECT_TRUE(box(&editor, 6)->hasFocus());
    box(&editor, 8)->setFocus();
    TestScript script; // Enter in the last box saves nothing
    QTest::keyClick(box(&editor, 8), Qt::Key_Enter);
    EXPECT_TRUE(box(&editor, 8)->hasFocus());
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(frmYpglTest, TheEditorsBoxesPickFromTheirDictionaries)
{
    struct Case {
        int box;
        QString caption;
        QString item; // empty: close with nothing selected
    };
    // An empty item closes the picker with nothing selected, and this empties the box. The old
    // text does not survive.
    const Case cases[] = {
        { 0, u"药品类别管理"_s, u"中成药"_s },
        { 4, u"单位管理"_s, u"瓶"_s },
        { 3, u"药品规格管理"_s, QString() },
        { 0, u"药品类别管理"_s, QString() },
    };
    frmYpgl w;
    w.load();
    // The editor is given the catalogue window as its parent.
    frmAEDyp editor(&w);
    editor.Lbmc = u"增加"_s;
    editor.load();
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        box(&editor, c.box)->setText(u"旧内容"_s);
        QString caption;
        testkit::onNextModal([&](QWidget* picker) {
            caption = picker->windowTitle();
            if (!c.item.isEmpty()) {
                auto* list = child<QListWidget>(picker, "ListM");
                list->setCurrentItem(list->findItems(c.item, Qt::MatchExactly).value(0));
            }
            testkit::click(child<QPushButton>(picker, "eCmdzx_3"));
        });
        testkit::click(box(&editor, c.box));
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(box(&editor, c.box)->text(), c.item);
    }
    // The other boxes open nothing.
    TestScript script;
    testkit::click(box(&editor, 1));
    // No picker opened for the name box, so there is no active modal window and TestScript saw no
    // box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(frmYpglTest, PicturesOfTheCatalogueAndItsEditor)
{
    frmYpgl w;
    w.load();
    w.show();
    grid(w)->setRow(2);
    EXPECT_TRUE(w.grab().save(listtest::pictures() + u"/frmYpgl.png"_s));
    frmAEDyp editor(&w);
    editor.Lbmc = u"修改"_s;
    editor.Upmod = 2;
    editor.load();
    editor.show();
    EXPECT_TRUE(editor.grab().save(listtest::pictures() + u"/frmAEDyp.png"_s));
    editor.close();

    // Button 5 opens the print preview as a modal window. The handler saves both the preview and
    // its first rendered page.
    testkit::onNextModal([](QWidget* preview) {
        preview->resize(1000, 760);
        const auto* doc
            = child<platform::report::PreviewPane>(preview, "VSPrint")->view()->document();
        EXPECT_TRUE(preview->grab().save(listtest::pictures() + u"/frmPrint-frmYpgl.png"_s));
        EXPECT_TRUE(platform::report::renderPageImage(doc->pages.at(0), 110)
                        .save(listtest::pictures() + u"/frmYpgl-printed-page1.png"_s));
        preview->close();
    });
    listtest::clickButton(&w, 5);
}
