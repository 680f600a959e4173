#include "app/core/frmXNHry.h"

#include "ListWindows.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmAEDry.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using listtest::box;
using listtest::column;
using listtest::grid;
using listtest::totals;
using platform::ado::Statement;
using platform::ado::Value;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

const QString kColumns = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s;
constexpr int kPersons = 105;

struct Person {
    QString name, sex;
    int age;
    QString born, card, id, initials, village, phone;
};

// Numbered 1 to 6; 村民7 to 村民105 follow, all of 红旗村.
const Person kNamed[] = {
    { u"张三"_s, u"男"_s, 45, u"1979-03-02"_s, u"610101001"_s, u"610102197903021234"_s, u"ZS"_s,
        u"东风村一组"_s, u"13800000001"_s },
    { u"李四"_s, u"女"_s, 38, u"1986-07-15"_s, u"610101002"_s, u"610102198607152345"_s, u"LS"_s,
        u"东风村二组"_s, u"13800000002"_s },
    { u"王五"_s, u"男"_s, 60, u"1964-01-20"_s, u"610101003"_s, u"610102196401203456"_s, u"WW"_s,
        u"红旗村"_s, QString() },
    { u"张小花"_s, u"女"_s, 12, u"2012-05-01"_s, u"610101004"_s, u"610102201205014567"_s, u"ZXH"_s,
        u"东风村一组"_s, QString() },
    { u"赵六"_s, u"男"_s, 70, u"1954-11-11"_s, u"610101005"_s, u"610102195411115678"_s, u"ZL"_s,
        u"红旗村"_s, QString() },
    { u"孙七"_s, u"女"_s, 25, u"1999-09-09"_s, u"610101006"_s, u"610102199909096789"_s, u"SQ"_s,
        u"东风村二组"_s, QString() },
};

class frmXNHryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        ui::Clock::setFixedNow(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        modMain::gClinicName = u"村卫生室"_s;
        int code = 0;
        for (const QString& v : { u"东风村一组"_s, u"东风村二组"_s, u"红旗村"_s })
            testkit::exec(
                Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,4,?)"_s,
                    { code + 1, v, ++code }));
        testkit::exec(u"select 编号 from PJ_Sys"_s);
        modMain::gConn->BeginTrans();
        for (int n = 1; n <= kPersons; ++n) {
            const Person p = n <= 6 ? kNamed[n - 1]
                                    : Person { u"村民%1"_s.arg(n), u"男"_s, 30, u"1994-01-01"_s,
                                          u"6101%1"_s.arg(n, 5, 10, QChar(u'0')),
                                          u"6101021994%1"_s.arg(n, 8, 10, QChar(u'0')), u"CM"_s,
                                          u"红旗村"_s, QString() };
            modMain::gConn->Execute(Statement(
                u"insert into PJ_Chry (姓名,性别,年龄,出生日期,医疗证号,"
                "身份证号,助记符,村组,联系方式) values (?,?,?,?,?,?,?,?,?)"_s,
                { p.name, p.sex, p.age, QDate::fromString(p.born, Qt::ISODate), p.card, p.id,
                    p.initials, p.village, p.phone.isEmpty() ? Value::null() : Value(p.phone) }));
        }
        modMain::gConn->CommitTrans();
    }
    void TearDown() override { ui::Clock::reset(); }

    static QStringList names(const QWidget& w) { return column(grid(w), 1); }
    static int count() { return listtest::rowCount(u"PJ_Chry"_s); }
    static QStringList stored(qint32 id) { return listtest::storedRow(u"PJ_Chry"_s, kColumns, id); }

    TempInstall inst;
};

// Stands in for the visit window that opens the register as a picker, by the real one's name: it
// takes the patient of mode 1, and its box txtHz takes the text of mode 2.
struct VisitWindow : kit::Window, kit::PatientPickTarget {
    VisitWindow()
    {
        setObjectName(u"frmKfhj"_s);
        txtHz = new QLineEdit(this);
        txtHz->setObjectName(u"txtHz"_s);
    }
    void takePatient(qint32 number) override { id = number; }
    qint32 id = -1;
    QLineEdit* txtHz;
};

}

TEST_F(frmXNHryTest, LoadsTheRegisterWithItsVillagesAndItsOwnNames)
{
    frmXNHry w;
    w.load();
    EXPECT_EQ(w.objectName(), u"frmXNHry"_s);
    EXPECT_EQ(w.windowTitle(), u"合疗人员信息"_s);
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(grid(w)->textMatrix(0, c), kColumns.split(u',')[c]);
    EXPECT_EQ(names(w).size(), kPersons);
    EXPECT_EQ(names(w).first(), u"张三"_s);
    EXPECT_EQ(grid(w)->textMatrix(1, 4), u"1979/3/2"_s);
    EXPECT_EQ(totals(grid(w)), u"合疗人员记录数：105"_s);
    EXPECT_EQ(listtest::items(child<QListWidget>(&w, "lstLb")),
        (QStringList { u"东风村一组"_s, u"东风村二组"_s, u"红旗村"_s }));
    EXPECT_EQ(child<QGroupBox>(&w, "framLeft")->title(), u"村组"_s);
    EXPECT_EQ(child<QGroupBox>(&w, "framRight")->title(), u"合疗人员信息"_s);
    EXPECT_EQ(child<QPushButton>(&w, "cmdLb")->text(), u"村组管理"_s);
    EXPECT_EQ(child<QLineEdit>(&w, "txtCzxx")->toolTip(),
        u"在这里输入姓名或者简码可快速查找到人员，支持模糊搜索。"_s);
}

TEST_F(frmXNHryTest, QuickSearchLooksInNameMnemonicAndCardNumber)
{
    frmXNHry w;
    w.load();
    listtest::expectSearches(w, u"东风村一组"_s,
        {
            { "one character changes nothing", u"张"_s, { u"张三"_s, u"张小花"_s } },
            { "name", u"小花"_s, { u"张小花"_s } },
            { "mnemonic", u"ZS"_s, { u"张三"_s } },
            { "mnemonic without case", u"sq"_s, { u"孙七"_s } },
            { "card number", u"01002"_s, { u"李四"_s } },
            { "two percent signs find none", u"%%"_s, {} },
        });
}

TEST_F(frmXNHryTest, PickerModesListTheFirstHundredButSearchAndVillagesListAll)
{
    for (qint16 mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        frmXNHry w;
        w.PJ_Lx = mode;
        w.load();
        EXPECT_EQ(names(w).size(), 100);
        EXPECT_EQ(names(w).last(), u"村民100"_s);
        EXPECT_EQ(totals(grid(w)), u"合疗人员记录数：100"_s);
        listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"红旗村"_s);
        EXPECT_EQ(names(w).size(), 101);
        listtest::search(child<QLineEdit>(&w, "txtCzxx"), u"村民10"_s);
        EXPECT_EQ(names(w),
            (QStringList { u"村民10"_s, u"村民100"_s, u"村民101"_s, u"村民102"_s, u"村民103"_s,
                u"村民104"_s, u"村民105"_s }));
    }
}

TEST_F(frmXNHryTest, APickHandsThePatientOrTheSearchTextToTheVisitWindow)
{
    struct Case {
        const char* name;
        qint16 mode;
        qint16 column; // PJ_Lxt
        int row;
        qint32 id;
        QString text;
    };
    const Case cases[] = {
        { "patient for the visit header", 1, 0, 4, 4, QString() },
        { "name for the visit list", 2, 0, 2, -1, u"李四"_s },
        { "card number for the visit list", 2, 1, 3, -1, u"610101003"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisitWindow opener;
        frmXNHry w(&opener);
        w.PJ_Lx = c.mode;
        w.PJ_Lxt = c.column;
        w.load();
        w.show();
        listtest::doubleClickRow(grid(w), c.row);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(opener.id, c.id);
        EXPECT_EQ(opener.txtHz->text(), c.text);
        EXPECT_EQ(w.PJ_Lxt, 0);
        EXPECT_EQ(w.PJ_Lx, 0);
    }
}

TEST_F(frmXNHryTest, OpenedByNameAPickerHandsBackAndTheEditButtonStillEdits)
{
    VisitWindow opener;
    testkit::onNextModal([&](QWidget* window) {
        EXPECT_EQ(names(*window).size(), 100);
        grid(*window)->setRow(5);
        testkit::onNextModal([](QWidget* editor) {
            EXPECT_EQ(editor->windowTitle(), u"修改合疗人员信息"_s);
            editor->close();
        });
        listtest::clickButton(window, 1);
        EXPECT_TRUE(window->isVisible());
        listtest::doubleClickRow(grid(*window), 6);
    });
    kit::openWindow(u"frmXNHry"_s, &opener, { { u"PJ_Lx"_s, 1 } });
    EXPECT_EQ(opener.id, 6);
}

TEST_F(frmXNHryTest, HeaderTotalsAndEmptyRowsAreNoPerson)
{
    testkit::exec(u"delete from PJ_Chry where 编号>3"_s);
    struct Case {
        const char* name;
        std::function<void(frmXNHry&)> act;
    };
    const Case cases[] = {
        { "double-click on the header", [](frmXNHry& w) { listtest::doubleClickHeader(grid(w)); } },
        { "double-click on the totals row",
            [](frmXNHry& w) { listtest::doubleClickRow(grid(w), 4); } },
        { "double-click on a row without a number",
            [](frmXNHry& w) {
                grid(w)->setTextMatrix(2, 0, QString());
                listtest::doubleClickRow(grid(w), 2);
            } },
        { "删除 on the totals row",
            [](frmXNHry& w) {
                grid(w)->setRow(4);
                listtest::clickButton(&w, 2);
            } },
        { "修改 on the totals row",
            [](frmXNHry& w) {
                grid(w)->setRow(4);
                listtest::clickButton(&w, 1);
            } },
    };
    for (const Case& c : cases) {
        for (qint16 mode : { 0, 1, 2 }) {
            SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(mode));
            TestScript script; // any box fails the test
            VisitWindow opener;
            frmXNHry w(&opener);
            w.PJ_Lx = mode;
            w.load();
            w.show();
            c.act(w);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(opener.id, -1);
            EXPECT_EQ(opener.txtHz->text(), QString());
            EXPECT_EQ(count(), 3);
        }
    }
}

TEST_F(frmXNHryTest, DeleteRefusesAPersonWithVisits)
{
    struct Case {
        const char* name;
        int answer;
        int visitOf; // 患者编号 of a stored visit; 0 none
        QString then;
        bool deleted;
    };
    const Case cases[] = {
        { "No leaves everything", ui::vbNo, 0, QString(), false },
        { "a person without visits goes", ui::vbYes, 0, u"删除成功！"_s, true },
        { "a person with a visit stays", ui::vbYes, 3, u"该人员已有门诊记录，程序拒绝删除！"_s,
            false },
        { "another person's visit does not hold", ui::vbYes, 2, u"删除成功！"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(u"delete from PJ_mzjl"_s);
        if (stored(3).isEmpty())
            testkit::exec(
                Statement(u"insert into PJ_Chry (编号,姓名) values (3,?)"_s, { kNamed[2].name }));
        if (c.visitOf)
            testkit::exec(Statement(
                u"insert into PJ_mzjl (门诊编号,患者编号,患者姓名) values ('202403050001',?,'某人')"_s,
                { c.visitOf }));
        frmXNHry w;
        w.load();
        grid(w)->setRow(3);
        TestScript script;
        script.answer(c.answer, u"该项操作可能引发软件运行错误，您确认要删除选择的信息吗？"_s);
        if (!c.then.isEmpty())
            script.answer(ui::vbOK, c.then);
        listtest::clickButton(&w, 2);
        if (script.boxes().size() > 1 && !c.deleted) {
            EXPECT_EQ(script.boxes()[1].flags, ui::vbCritical);
        }
        EXPECT_EQ(stored(3).isEmpty(), c.deleted);
        EXPECT_EQ(names(w).contains(kNamed[2].name), !c.deleted);
        EXPECT_EQ(count(), c.deleted ? kPersons - 1 : kPersons);
    }
}

TEST_F(frmXNHryTest, AddAndEditAPersonThroughTheEditor)
{
    frmXNHry w;
    w.load();
    w.show();
    TestScript script;
    script.answer(ui::vbOK, u"数据添加成功!"_s);
    testkit::onNextModal([&](QWidget* editor) {
        EXPECT_EQ(editor->objectName(), u"frmAEDry"_s);
        EXPECT_EQ(editor->windowTitle(), u"增加合疗人员信息"_s);
        EXPECT_EQ(child<QComboBox>(editor, "Combo1")->currentText(), u"男"_s);
        EXPECT_EQ(child<QDateEdit>(editor, "DTPicker1")->date(), QDate(2024, 3, 5));
        EXPECT_FALSE(box(editor, 3)->isVisibleTo(editor));
        EXPECT_FALSE(box(editor, 5)->isVisibleTo(editor));
        box(editor, 0)->setText(u"红旗村"_s);
        testkit::click(box(editor, 1));
        listtest::type(box(editor, 1), u"刘备"_s);
        EXPECT_EQ(box(editor, 2)->text(), u"LB"_s);
        child<QComboBox>(editor, "Combo1")->setCurrentText(u"女"_s);
        box(editor, 4)->setText(u"33"_s);
        child<QDateEdit>(editor, "DTPicker1")->setDate(QDate(1991, 2, 3));
        box(editor, 6)->setText(u"610102199102031111"_s);
        box(editor, 7)->setText(u"610101200"_s);
        testkit::click(child<QPushButton>(editor, "eButOK"));
        EXPECT_FALSE(editor->isVisible());
    });
    listtest::clickButton(&w, 0);
    const int added = testkit::scalar(u"select max(编号) from PJ_Chry"_s).toInt();
    EXPECT_EQ(added, kPersons + 1);
    EXPECT_EQ(stored(added),
        (QStringList { QString::number(added), u"刘备"_s, u"女"_s, u"33"_s, u"1991/2/3"_s,
            u"610101200"_s, u"610102199102031111"_s, u"LB"_s, u"红旗村"_s, QString() }));
    EXPECT_EQ(names(w).last(), u"刘备"_s);

    grid(w)->setRow(2);
    script.answer(ui::vbOK, u"数据修改成功!"_s);
    testkit::onNextModal([&](QWidget* editor) {
        EXPECT_EQ(editor->windowTitle(), u"修改合疗人员信息"_s);
        const QStringList loaded { u"东风村二组"_s, u"李四"_s, u"LS"_s, u"女"_s, u"38"_s,
            u"1986/7/15"_s, u"610102198607152345"_s, u"610101002"_s, u"13800000002"_s };
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(box(editor, i)->text(), loaded[i]) << i;
        EXPECT_EQ(child<QComboBox>(editor, "Combo1")->currentText(), u"女"_s);
        EXPECT_EQ(child<QDateEdit>(editor, "DTPicker1")->date(), QDate(1986, 7, 15));
        box(editor, 4)->setText(u"39"_s);
        testkit::click(child<QPushButton>(editor, "eButOK"));
    });
    listtest::clickButton(&w, 1);
    EXPECT_EQ(stored(2)[3], u"39"_s);
    EXPECT_EQ(count(), kPersons + 1);
}

TEST_F(frmXNHryTest, TheEditorsChecks)
{
    struct Case {
        const char* name;
        int box;
        QString text;
        QString message;
        QString left;
        bool saved;
    };
    const Case cases[] = {
        { "an age that is no number", 4, u"abc"_s, u"年龄输入不合法！"_s, u"0"_s, false },
        { "an empty identity card number", 6, QString(), u"内容填写有误！"_s, QString(), false },
        { "an empty village", 0, QString(), u"内容填写有误！"_s, QString(), false },
        { "an empty contact is accepted", 8, QString(), u"数据添加成功!"_s, QString(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmAEDry editor;
        editor.load();
        editor.show();
        const QString texts[] = { u"红旗村"_s, u"关羽"_s, u"GY"_s, QString(), u"40"_s, QString(),
            u"610102198401011111"_s, u"610101300"_s, u"13900000000"_s };
        for (int i = 0; i < 9; ++i)
            box(&editor, i)->setText(i == c.box ? c.text : texts[i]);
        TestScript script;
        script.answer(ui::vbOK, c.message);
        testkit::click(child<QPushButton>(&editor, "eButOK"));
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(editor.isVisible(), !c.saved);
        EXPECT_EQ(count(), c.saved ? kPersons + 1 : kPersons);
        if (c.saved)
            continue;
        EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical);
        EXPECT_EQ(box(&editor, c.box)->text(), c.left);
        EXPECT_EQ(editor.focusWidget(), box(&editor, c.box));
        EXPECT_EQ(box(&editor, c.box)->palette().color(QPalette::Base), QColor(0, 255, 255));
    }
}

// A save that the database refuses keeps the editor open with what was typed (the person was
// deleted by another window meanwhile).
TEST_F(frmXNHryTest, AFailedSaveKeepsTheEditorOpenWithTheTypedPerson)
{
    frmXNHry w;
    w.load();
    bool refreshed = false;
    frmAEDry editor(&w);
    editor.frmUp = 1;
    editor.Upmod = 2;
    editor.refreshList = [&] { refreshed = true; };
    editor.load();
    editor.show();
    box(&editor, 1)->setText(u"李四改"_s);
    testkit::exec(u"delete from PJ_Chry where 编号=2"_s);
    TestScript script;
    script.answer(ui::vbOK, u"函数AandEdata程序出现异常！"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(box(&editor, 1)->text(), u"李四改"_s);
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(count(), kPersons - 1);
}

TEST_F(frmXNHryTest, TheEditorShowsEmptyFieldsEmptyAndABirthDateThatIsNoDateAsToday)
{
    testkit::exec(u"insert into PJ_Chry (编号,姓名,出生日期) values (500,'无名','不详')"_s);
    frmAEDry editor;
    editor.frmUp = 1;
    editor.Upmod = 500;
    editor.load();
    EXPECT_EQ(box(&editor, 1)->text(), u"无名"_s);
    for (int i : { 0, 2, 3, 4, 6, 7, 8 })
        EXPECT_EQ(box(&editor, i)->text(), QString()) << i;
    EXPECT_EQ(box(&editor, 5)->text(), u"不详"_s);
    EXPECT_EQ(child<QDateEdit>(&editor, "DTPicker1")->date(), QDate(2024, 3, 5));
}

TEST_F(frmXNHryTest, TheVillageBoxPicksFromTheVillagesAndEnteringSelects)
{
    frmXNHry w;
    w.load();
    frmAEDry editor(&w);
    editor.load();
    editor.show();
    for (const QString& item : { u"红旗村"_s, QString() }) {
        SCOPED_TRACE(item.toStdString());
        box(&editor, 0)->setText(u"旧内容"_s);
        QString caption;
        testkit::onNextModal([&](QWidget* picker) {
            caption = picker->windowTitle();
            if (!item.isEmpty()) {
                auto* list = child<QListWidget>(picker, "ListM");
                list->setCurrentItem(list->findItems(item, Qt::MatchExactly).value(0));
            }
            picker->close();
        });
        testkit::click(box(&editor, 0));
        EXPECT_EQ(caption, u"村组管理"_s);
        EXPECT_EQ(box(&editor, 0)->text(), item);
    }
    box(&editor, 7)->setText(u"610101"_s);
    box(&editor, 8)->setText(u"139"_s);
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    testkit::click(box(&editor, 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box(&editor, 7)->selectedText() == u"610101"_s; }));
    EXPECT_EQ(box(&editor, 8)->selectedText(), QString());
}

TEST_F(frmXNHryTest, TheVillageButtonAndTheImportRefillTheLists)
{
    frmXNHry w;
    w.PJ_Lx = 1;
    w.load();
    testkit::onNextModal([](QWidget* dictionary) {
        EXPECT_EQ(dictionary->windowTitle(), u"村组管理"_s);
        testkit::exec(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (4,'新村',4,99)"_s);
        dictionary->close();
    });
    testkit::click(child<QPushButton>(&w, "cmdLb"));
    EXPECT_EQ(listtest::items(child<QListWidget>(&w, "lstLb")).last(), u"新村"_s);

    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"东风村一组"_s);
    kit::registerWindow(u"frmDrExcel"_s, {}, [](QWidget* owner, const kit::OpenArgs&) {
        testkit::exec(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (5,'后村',4,100)"_s);
        dynamic_cast<kit::ImportRefreshTarget*>(owner)->导入刷新();
    });
    listtest::clickButton(&w, 3);
    pellora::registerWindows();
    // In a picker mode the refreshed list is again the first 100.
    EXPECT_EQ(names(w).size(), 100);
    EXPECT_EQ(listtest::items(child<QListWidget>(&w, "lstLb")).last(), u"后村"_s);
}

TEST_F(frmXNHryTest, ExportPrintAndTheMainMenu)
{
    frmMain main;
    auto* item = child<QAction>(&main, "mnu_jbzls_2");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    QStringList printed;
    testkit::onNextModal([&](QWidget* window) {
        EXPECT_EQ(window->windowTitle(), u"合疗人员信息"_s);
        EXPECT_EQ(names(*window).size(), kPersons);
        listtest::clickItem(child<QListWidget>(window, "lstLb"), u"东风村二组"_s);
        TestScript script;
        script.answer(ui::vbNo, u"数据导出成功"_s);
        listtest::clickButton(window, 4);
        testkit::onNextModal([&](QWidget* preview) {
            printed = child<platform::report::PreviewPane>(preview, "VSPrint")
                          ->view()
                          ->document()
                          ->pages.at(0)
                          .texts();
            preview->close();
        });
        listtest::clickButton(window, 5);
        listtest::clickButton(window, 6);
    });
    item->trigger();
    EXPECT_EQ(QDir(inst.path() + u"/报表"_s).entryList({ u"XNHry*.xls"_s }).size(), 1);
    EXPECT_TRUE(printed.contains(u"村卫生室合疗人员列表"_s));
    EXPECT_TRUE(printed.contains(u"合疗人员记录数：2"_s));
}

TEST_F(frmXNHryTest, PicturesOfTheRegisterAndItsEditor)
{
    frmXNHry w;
    w.load();
    w.show();
    grid(w)->setRow(1);
    EXPECT_TRUE(w.grab().save(listtest::pictures() + u"/frmXNHry.png"_s));
    frmAEDry editor(&w);
    editor.frmUp = 1;
    editor.Upmod = 1;
    editor.load();
    editor.show();
    EXPECT_TRUE(editor.grab().save(listtest::pictures() + u"/frmAEDry.png"_s));
}
