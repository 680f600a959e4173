#include "app/core/frmXNHry.h"

#include "ListWindowRows.h"
#include "ListWindows.h"
#include "SkippedMidnights.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmAEDry.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "tests/common/QtPrinters.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using listtest::box;
using listtest::column;
using listtest::grid;
using listtest::kPersons;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

// Column list for storedRow, in the order the tests index: 1 is the name, 3 the age, 4 the birth
// date, 9 the contact.
const QString kColumns = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s;
class frmXNHryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        // A fixed clock makes the editor's default birth date, the day set here, predictable.
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, 0)));
        modMain::gClinicName = u"村卫生室"_s;
        listtest::storeRegister();
    }
    // Puts the clock back so that later tests see the real time.
    void TearDown() override { ui::Clock::reset(); }

    // Column 1 of the grid holds the names.
    static QStringList names(const QWidget& w) { return column(grid(w), 1); }
    static int count() { return listtest::rowCount(u"PJ_Chry"_s); }
    static QStringList stored(qint32 id) { return listtest::storedRow(u"PJ_Chry"_s, kColumns, id); }

    // A member, so each test gets a fresh installation, built before SetUp runs; storeRegister
    // then fills that installation.
    TempInstall inst;
};

// Stands in for the visit window that opens the register as a picker, by the real one's name: it
// takes the patient of mode 1, and its box txtHz takes the text of mode 2.
struct VisitWindow : kit::Window, kit::PatientPickTarget {
    VisitWindow()
    {
        // The register decides by this object name where a pick goes.
        setObjectName(u"frmKfhj"_s);
        txtHz = new QLineEdit(this);
        txtHz->setObjectName(u"txtHz"_s);
    }
    // Records the picked number. The default of -1 remains when no patient is handed over.
    void takePatient(qint32 number) override { id = number; }
    qint32 id = -1;
    QLineEdit* txtHz;
};

}

TEST_F(frmXNHryTest, TheListShowsABirthDateAsTheProgramWritesDates)
{
    frmXNHry w;
    w.load();
    // Row 1, column 4 is the first person's birth date, shown as year/month/day without leading
    // zeros.
    EXPECT_EQ(grid(w)->textMatrix(1, 4), u"1979/3/2"_s);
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
    // Mode 1 hands over the picked row's number. Mode 2 hands over the text of the column that
    // PJ_Lxt chooses: 0 for the name, 1 for the card number.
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
        // A pick closes the register and resets both modes to 0, so a later opening starts as a
        // plain list.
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
    // kit::openWindow shows the register modally, so the checks run in this callback. The edit
    // button opens the editor modally as well. Closing the editor leaves the register open for the
    // double click that picks row 6.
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
    // The property map sets PJ_Lx to 1, which makes the register pick a patient for opener.
    kit::openWindow(u"frmXNHry"_s, &opener, { { u"PJ_Lx"_s, 1 } });
    EXPECT_EQ(opener.id, 6);
}

TEST_F(frmXNHryTest, AddAndEditAPersonThroughTheEditor)
{
    frmXNHry w;
    w.load();
    w.show();
    TestScript script;
    // Answers are queued before the click; the editor's message when it adds takes this one.
    script.answer(ui::vbOK, u"数据添加成功!"_s);
    testkit::onNextModal([&](QWidget* editor) {
        EXPECT_EQ(editor->objectName(), u"frmAEDry"_s);
        EXPECT_EQ(editor->windowTitle(), u"增加合疗人员信息"_s);
        EXPECT_EQ(child<QComboBox>(editor, "Combo1")->currentText(), u"男"_s);
        EXPECT_EQ(child<QDateEdit>(editor, "DTPicker1")->date(), QDate(2024, 3, 5));
        // Boxes 3 and 5 are hidden in a new editor.
        EXPECT_FALSE(box(editor, 3)->isVisibleTo(editor));
        EXPECT_FALSE(box(editor, 5)->isVisibleTo(editor));
        box(editor, 0)->setText(u"红旗村"_s);
        // Typing the name into box 1 fills box 2 with its mnemonic.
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
    // The added person takes the highest number, one past the stored persons.
    const int added = testkit::scalar(u"select max(编号) from PJ_Chry"_s).toInt();
    EXPECT_EQ(added, kPersons + 1);
    // The birth date is stored as year/month/day, and the contact is empty because box 8 was left
    // empty.
    EXPECT_EQ(stored(added),
        (QStringList { QString::number(added), u"刘备"_s, u"女"_s, u"33"_s, u"1991/2/3"_s,
            u"610101200"_s, u"610102199102031111"_s, u"LB"_s, u"红旗村"_s, QString() }));
    EXPECT_EQ(names(w).last(), u"刘备"_s);

    // Grid row 2 holds person number 2, which the edit button then opens.
    grid(w)->setRow(2);
    script.answer(ui::vbOK, u"数据修改成功!"_s);
    testkit::onNextModal([&](QWidget* editor) {
        EXPECT_EQ(editor->windowTitle(), u"修改合疗人员信息"_s);
        const QStringList loaded { u"东风村二组"_s, u"李四"_s, u"LS"_s, u"女"_s, u"38"_s,
            u"1986/7/15"_s, u"610102198607152345"_s, u"610101002"_s, u"13800000002"_s };
        // Boxes in index order: village, name, mnemonic, sex, age, birth text, identity card, card
        // number, contact.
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
    // left is what remains in the box after a refusal: an age that is no number is replaced by 0.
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
        // Only box c.box gets the case's text; every other box gets a valid value, so only that
        // box is at fault.
        for (int i = 0; i < 9; ++i)
            box(&editor, i)->setText(i == c.box ? c.text : texts[i]);
        TestScript script;
        script.answer(ui::vbOK, c.message);
        testkit::click(child<QPushButton>(&editor, "eButOK"));
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(editor.isVisible(), !c.saved);
        EXPECT_EQ(count(), c.saved ? kPersons + 1 : kPersons);
        // A saved editor closes and adds one row. The checks below apply only to refused saves.
        if (c.saved)
            continue;
        EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical);
        EXPECT_EQ(box(&editor, c.box)->text(), c.left);
        EXPECT_EQ(editor.focusWidget(), box(&editor, c.box));
        // The box at fault is marked with the cyan base colour and holds the focus.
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
    // frmUp 1 with Upmod 2 opens the editor on stored person number 2, as the edit button does.
    editor.frmUp = 1;
    editor.Upmod = 2;
    // Set to run after a successful save; if it stays false, the list was not refreshed.
    editor.refreshList = [&] { refreshed = true; };
    editor.load();
    editor.show();
    box(&editor, 1)->setText(u"李四改"_s);
    // The row goes away after the editor loaded it, so the save finds nothing to update.
    testkit::exec(u"delete from PJ_Chry where 编号=2"_s);
    TestScript script;
    script.answer(ui::vbOK, u"函数AandEdata程序出现异常！"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(box(&editor, 1)->text(), u"李四改"_s);
    EXPECT_FALSE(refreshed);
    // Only the deletion changed the count; the editor added nothing.
    EXPECT_EQ(count(), kPersons - 1);
}

// Two stations edit the same person. The other renames the person while this editor is open; this
// editor's save, of another field, is refused through the failure report, and the other's name
// stays with nothing of this editor's written.
TEST_F(frmXNHryTest, TheEditorDoesNotOverwriteAPersonAnotherStationChangedMeanwhile)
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
    const QStringList before = stored(2);

    // A second connection stands for another station. Resetting it closes it before this editor
    // saves.
    auto station = platform::ado::Connection::create();
    station->Open(modMain::ConnStr(0));
    station->Execute(Statement(u"update PJ_Chry set 姓名='李四（二站）' where 编号=2"_s));
    station.reset();

    box(&editor, 8)->setText(u"13900000000"_s);
    TestScript script;
    // The failure report carries the database's error number and text. pending being 0 below shows
    // that this exact text was shown.
    script.answer(ui::vbOK,
        u"函数AandEdata程序出现异常！\r\n-2147217864\r\n"
        u"无法为更新定位行。一些值可能已在最后一次读取后已更改。"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical | ui::vbOKOnly);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(refreshed);
    // The expected row is the old row with only the other station's name, so the contact typed
    // here was not written.
    QStringList expected = before;
    expected[1] = u"李四（二站）"_s;
    EXPECT_EQ(stored(2), expected);
    editor.close();
}

// The person could not be read when the editor opened (the table was away for a moment): the
// failure is reported and the editor shows empty boxes. Meanwhile another station renames the
// person. The user fills the boxes and saves: nothing is written, and the other's name stays.
TEST_F(frmXNHryTest, AnEditorWhoseLoadFailedNeverWritesOverAnotherStationsChange)
{
    frmXNHry w;
    w.load();
    w.show();
    grid(w)->setRow(2);
    ASSERT_EQ(grid(w)->textMatrix(2, 0), u"2"_s);
    const auto station = [](const QString& sql) {
        auto other = platform::ado::Connection::create();
        other->Open(modMain::ConnStr(0));
        other->Execute(Statement(sql));
    };
    // Renaming the table away makes the editor's load fail, which gives the two queued boxes: the
    // connection error, answered No, then the failure report.
    station(u"alter table PJ_Chry rename to PJ_Chry_away"_s);
    TestScript script;
    script.answer(ui::vbNo, u"连接数据库出现错误！"_s);
    script.answer(ui::vbOK, u"函数AandEdata程序出现异常！"_s);
    QStringList other;
    testkit::onNextModal([&](QWidget* editor) {
        // Both load failures were shown before the editor appeared.
        EXPECT_EQ(script.boxes().size(), 2);
        // The table comes back, and the other station renames the person while the editor is open.
        station(u"alter table PJ_Chry_away rename to PJ_Chry"_s);
        station(u"update PJ_Chry set 姓名='李四（二站）' where 编号=2"_s);
        other = stored(2);

        const QString texts[] = { u"东风村二组"_s, u"李四"_s, u"LS"_s, QString(), u"38"_s,
            QString(), u"610102198607152345"_s, u"610101002"_s, u"13900000000"_s };
        for (int i = 0; i < 9; ++i)
            box(editor, i)->setText(texts[i]);
        child<QComboBox>(editor, "Combo1")->setCurrentText(u"女"_s);
        child<QDateEdit>(editor, "DTPicker1")->setDate(QDate(1986, 7, 15));
        // An editor whose load failed must refuse the save with this message and stay open.
        script.answer(ui::vbOK, u"数据载入失败，程序拒绝保存！"_s);
        testkit::click(child<QPushButton>(editor, "eButOK"));
        EXPECT_TRUE(editor->isVisible());
        child<QPushButton>(editor, "eButExit")->click();
    });
    listtest::clickButton(&w, 1);
    EXPECT_EQ(script.pending(), 0);
    // Three boxes in all; the third, the refusal, is critical.
    ASSERT_EQ(script.boxes().size(), 3);
    EXPECT_EQ(script.boxes()[2].flags, ui::vbCritical);
    EXPECT_EQ(other.value(1), u"李四（二站）"_s);
    EXPECT_EQ(stored(2), other);
}

TEST_F(frmXNHryTest, TheEditorShowsEmptyFieldsEmptyAndABirthDateThatIsNoDateAsToday)
{
    // A row with only a number, a name and a birth text that is no date.
    testkit::exec(u"insert into PJ_Chry (编号,姓名,出生日期) values (500,'无名','不详')"_s);
    frmAEDry editor;
    editor.frmUp = 1;
    editor.Upmod = 500;
    editor.load();
    EXPECT_EQ(box(&editor, 1)->text(), u"无名"_s);
    for (int i : { 0, 2, 3, 4, 6, 7, 8 })
        EXPECT_EQ(box(&editor, i)->text(), QString()) << i;
    EXPECT_EQ(box(&editor, 5)->text(), u"不详"_s);
    // The picker falls back to the fixed clock's day, while box 5 keeps the stored text.
    EXPECT_EQ(child<QDateEdit>(&editor, "DTPicker1")->date(), QDate(2024, 3, 5));
}

// Birth dates on the midnights the clinics' zone skipped, and on the days after: a person added
// with one is stored with it; a person stored with one, by the editor or by another program
// without the time, opens with it in the picker and saves unchanged.
TEST_F(frmXNHryTest, TheEditorKeepsBirthDatesOnSkippedMidnights)
{
    // Concatenating an empty string reads the stored birth date as text, so the time part is seen
    // too.
    auto birth = [](qint32 id) {
        return testkit::scalar(
            Statement(u"select 出生日期||'' from PJ_Chry where 编号=?"_s, { id }))
            .str();
    };
    const QString texts[] = { u"红旗村"_s, u"关羽"_s, u"GY"_s, QString(), u"77"_s, QString(),
        u"610102194805011111"_s, u"610101300"_s, QString() };
    // Each day runs three saves, one add and two edits, which makes the three boxes counted at the
    // end.
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // The form every save must leave: the day at midnight.
        const QString stored = day.toString(u"yyyy-MM-dd 00:00:00"_s);
        TestScript script;
        {
            frmAEDry editor;
            editor.load();
            for (int i = 0; i < 9; ++i)
                box(&editor, i)->setText(texts[i]);
            child<QDateEdit>(&editor, "DTPicker1")->setDate(day);
            script.answer(ui::vbOK, u"数据添加成功!"_s);
            testkit::click(child<QPushButton>(&editor, "eButOK"));
        }
        const qint32 added = testkit::scalar(u"select max(编号) from PJ_Chry"_s).toLong();
        EXPECT_EQ(birth(added), stored);

        // Inserted with the date only, as another program would write it.
        testkit::exec(
            Statement(u"insert into PJ_Chry (村组,姓名,助记符,性别,年龄,出生日期,身份证号,"
                      u"医疗证号) values ('红旗村','张飞','ZF','男',77,?,"
                      u"'610102194805012222','610101301')"_s,
                { day.toString(u"yyyy-MM-dd"_s) }));
        const qint32 other = testkit::scalar(u"select max(编号) from PJ_Chry"_s).toLong();
        for (const qint32 id : { added, other }) {
            SCOPED_TRACE(id);
            frmAEDry editor;
            editor.frmUp = 1;
            editor.Upmod = id;
            editor.load();
            EXPECT_EQ(child<QDateEdit>(&editor, "DTPicker1")->date(), day);
            script.answer(ui::vbOK, u"数据修改成功!"_s);
            testkit::click(child<QPushButton>(&editor, "eButOK"));
            EXPECT_EQ(birth(id), stored);
        }
        EXPECT_EQ(script.pending(), 0);
        // One success box for the add and one for each edit.
        EXPECT_EQ(script.boxes().size(), 3u);
    }
}

// A birth date stored as no date (left empty by an earlier version on the midnights the clinics'
// zone skipped, or written by another program) showed today in the picker, and a save that only
// changed the telephone number stored today as the person's birth date. The save keeps what is
// stored unless the user picks a date.
TEST_F(frmXNHryTest, AStoredBirthDateThatIsNoDateIsKeptUnlessADateIsPicked)
{
    struct Case {
        const char* name;
        Value stored;
        QString kept;
    };
    // Null reads back as the placeholder from ifnull, which tells it apart from empty text.
    const Case cases[] = {
        { "empty text", Value(QString()), QString() },
        { "a word", Value(u"不详"_s), u"不详"_s },
        { "null", Value::null(), u"<null>"_s },
    };
    const auto birth = [](qint32 id) {
        return testkit::scalar(
            Statement(u"select ifnull(出生日期,'<null>') from PJ_Chry where 编号=?"_s, { id }))
            .str();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(
            Statement(u"insert into PJ_Chry (村组,姓名,助记符,性别,年龄,出生日期,身份证号,"
                      u"医疗证号) values ('红旗村','张飞','ZF','男',77,?,"
                      u"'610102194805012222','610101301')"_s,
                { c.stored }));
        const qint32 id = testkit::scalar(u"select max(编号) from PJ_Chry"_s).toLong();
        TestScript script;
        {
            frmAEDry editor;
            editor.frmUp = 1;
            editor.Upmod = id;
            editor.load();
            // Only the contact changes, so the birth value must come back exactly as stored.
            box(&editor, 8)->setText(u"13800000000"_s);
            script.answer(ui::vbOK, u"数据修改成功!"_s);
            testkit::click(child<QPushButton>(&editor, "eButOK"));
        }
        EXPECT_EQ(birth(id), c.kept);
        EXPECT_EQ(testkit::scalar(Statement(u"select 联系方式 from PJ_Chry where 编号=?"_s, { id }))
                      .str(),
            u"13800000000"_s);
        {
            frmAEDry editor;
            editor.frmUp = 1;
            editor.Upmod = id;
            editor.load();
            // Picking a date replaces whatever was stored with that date at midnight.
            child<QDateEdit>(&editor, "DTPicker1")->setDate(QDate(1948, 5, 1));
            script.answer(ui::vbOK, u"数据修改成功!"_s);
            testkit::click(child<QPushButton>(&editor, "eButOK"));
        }
        EXPECT_EQ(birth(id), u"1948-05-01 00:00:00"_s);
        EXPECT_EQ(script.pending(), 0);
    }
}

TEST_F(frmXNHryTest, TheVillageBoxPicksFromTheVillagesAndEnteringSelects)
{
    frmXNHry w;
    w.load();
    frmAEDry editor(&w);
    editor.load();
    editor.show();
    // Once a village is picked, and once the picker is closed without a choice. The old text is
    // replaced by the choice, or emptied.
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
        // Clicking the village box opens the picker modally.
        testkit::click(box(&editor, 0));
        EXPECT_EQ(caption, u"村组管理"_s);
        EXPECT_EQ(box(&editor, 0)->text(), item);
    }
    box(&editor, 7)->setText(u"610101"_s);
    box(&editor, 8)->setText(u"139"_s);
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // With the editor active, the click on box 4 must end with box 7's whole text selected and
    // nothing selected in box 8. qWaitFor polls because the selection can come after the click
    // returns.
    testkit::click(box(&editor, 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box(&editor, 7)->selectedText() == u"610101"_s; }));
    EXPECT_EQ(box(&editor, 8)->selectedText(), QString());
}

TEST_F(frmXNHryTest, PicturesOfTheRegisterAndItsEditor)
{
    frmXNHry w;
    w.load();
    w.show();
    // A current row is set so that the picture shows one selected.
    grid(w)->setRow(1);
    EXPECT_TRUE(w.grab().save(listtest::pictures() + u"/frmXNHry.png"_s));
    frmAEDry editor(&w);
    editor.frmUp = 1;
    // The editor opens on person number 1, so its picture shows loaded boxes.
    editor.Upmod = 1;
    editor.load();
    editor.show();
    EXPECT_TRUE(editor.grab().save(listtest::pictures() + u"/frmAEDry.png"_s));
}
