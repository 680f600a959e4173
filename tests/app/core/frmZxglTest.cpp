/*
 * Tests for the dictionary manager, which keeps named item lists in PJ_Zaxiang rows holding an
 * order, a name, a kind and a code. Its state lives in three statics: `Lbmc` picks the dictionary,
 * a non-zero `frmUp` selects picker mode, and `Upmod` goes with `frmUp` to choose the target box.
 * SetUp resets all three, because each test sets them before building a dialog. Rows are seeded
 * straight into storage and read back in storage order through modMain's shared query globals.
 * Tests then check adding, renaming and deleting, drag reordering, how a picker hands its choice
 * back to its opener, and how the main menu opens each dictionary.
 */
#include "app/core/frmZxgl.h"

#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using modMain::gSql;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbOK;

namespace {

// One PJ_Zaxiang row. The defaulted comparison lets whole row lists be compared in one EXPECT.
struct Item {
    int order;
    QString name;
    int kind;
    int code;
    bool operator==(const Item&) const = default;
};

// gtest finds this through argument lookup and uses it to print Items in failure messages.
void PrintTo(const Item& i, std::ostream* os)
{
    *os << "{" << i.order << ", " << i.name.toStdString() << ", " << i.kind << ", " << i.code
        << "}";
}

// Kind numbers of the installation's dictionary names.
constexpr int kCategory = 1; // 药品类别
constexpr int kSpecification = 2; // 药品规格
constexpr int kVillage = 4; // 村组

class frmZxglTest : public ::testing::Test {
protected:
    // The statics keep their values across dialogs and tests, so they are reset here to the
    // category dictionary in menu mode.
    void SetUp() override
    {
        pellora::registerWindows();
        frmZxgl::Lbmc = u"药品类别"_s;
        frmZxgl::frmUp = 0;
        frmZxgl::Upmod = 0;
    }

    static void exec(const Statement& sql) { testkit::exec(sql); }

    // Rows appended in this order, which is the order NextCode and the unsorted lists see.
    static void seed(const std::vector<Item>& items)
    {
        for (const Item& i : items) {
            exec(Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,?,?)"_s,
                { i.order, i.name, i.kind, i.code }));
        }
    }

    // The stored items of a kind, in storage order.
    static std::vector<Item> stored(int kind)
    {
        // There is no ORDER BY, so rows come back in the order they were stored. The code below
        // checks that order.
        gSql = Statement(u"select 排序,名称,类别,代码 from PJ_Zaxiang where 类别=?"_s, { kind });
        // OpenSqlRs runs whatever `gSql` holds into the shared `gRs`, so the statement must be
        // assigned first.
        modMain::OpenSqlRs();
        std::vector<Item> rows;
        for (; !modMain::gRs->eof(); modMain::gRs->MoveNext()) {
            rows.push_back({ modMain::gRs->Fields(0).value().toInt(),
                modMain::gRs->Fields(1).value().str(), modMain::gRs->Fields(2).value().toInt(),
                modMain::gRs->Fields(3).value().toInt() });
        }
        // The shared recordset is closed before returning, so the next OpenSqlRs starts fresh.
        modMain::CloseRs(modMain::gRs);
        return rows;
    }

    static QStringList shown(frmZxgl& dlg)
    {
        auto* list = dlg.findChild<QListWidget*>(u"ListM"_s);
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    static void select(frmZxgl& dlg, const QString& text)
    {
        auto* list = dlg.findChild<QListWidget*>(u"ListM"_s);
        const auto found = list->findItems(text, Qt::MatchExactly);
        // An ASSERT here only returns from this helper. The test goes on, but the failure is still
        // recorded.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.first());
    }

    static void click(frmZxgl& dlg, int button)
    {
        // Buttons 0 to 3 are add, rename, delete, and close or hand back.
        dlg.findChild<QPushButton*>(u"eCmdzx_"_s + QString::number(button))->click();
    }

    // Drags the item at `from` and drops it on the item at `onto`, as the list reports them.
    static void drag(frmZxgl& dlg, int from, int onto)
    {
        auto* list = dlg.findChild<QListWidget*>(u"ListM"_s);
        list->setCurrentRow(from);
        // The drag start records the current row. The drop then uses the point to choose the
        // target.
        dlg.ListM_OLEStartDrag();
        dlg.ListM_OLEDragDrop(list->visualItemRect(list->item(onto)).center());
    }

    TempInstall inst;
};

}

TEST_F(frmZxglTest, LoadsTheNamedDictionaryInItsOrder)
{
    seed({ { 2, u"胶囊"_s, kCategory, 1 }, { 1, u"片剂"_s, kCategory, 2 },
        { 1, u"10ml"_s, kSpecification, 3 }, { 3, u"针剂"_s, kCategory, 4 } });
    frmZxgl dlg;
    dlg.load();
    EXPECT_EQ(dlg.objectName(), u"frmZxgl"_s);
    EXPECT_EQ(dlg.windowTitle(), u"药品类别管理"_s);
    EXPECT_EQ(dlg.kind(), kCategory);
    // The list follows the order column, so "片剂" (1) comes before "胶囊" (2), and the other kind's
    // "10ml" is left out.
    EXPECT_EQ(shown(dlg), (QStringList { u"片剂"_s, u"胶囊"_s, u"针剂"_s }));
    EXPECT_TRUE(dlg.findChild<QListWidget*>(u"ListM"_s)->selectedItems().isEmpty());
    EXPECT_EQ(dlg.findChild<QGroupBox*>(u"Frame1"_s)->title(), u"列表"_s);
    EXPECT_EQ(dlg.findChild<QLabel*>(u"Label1"_s)->text(), u"支持拖放排序内容。"_s);
    const char* captions[] = { "增加(&A)", "修改(&E)", "删除(&D)", "退出(&E)" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dlg.findChild<QPushButton*>(u"eCmdzx_"_s + QString::number(i))->text(),
            QString::fromUtf8(captions[i]));
}

TEST_F(frmZxglTest, LoadRefusesANameWithoutKind)
{
    // This name has no kind, so `load` throws instead of opening an empty list.
    frmZxgl::Lbmc = u"剂型"_s;
    frmZxgl dlg;
    EXPECT_THROW(dlg.load(), platform::VbError);
}

TEST_F(frmZxglTest, AddNumbersByCountAndTakesTheCodeOfTheLastStoredRow)
{
    // The last stored row belongs to another kind and holds a smaller code than the largest.
    seed({ { 1, u"片剂"_s, kCategory, 7 }, { 1, u"10ml"_s, kSpecification, 3 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    script.input(u"胶囊"_s, u"请输入药品类别名称"_s, u"添加药品类别"_s);
    click(dlg, 0);
    EXPECT_EQ(script.boxes().size(), 1);
    // A new name starts from an empty input box.
    EXPECT_EQ(script.boxes().value(0).defaultText, QString());
    EXPECT_EQ(stored(kCategory),
        (std::vector<Item> { { 1, u"片剂"_s, kCategory, 7 }, { 2, u"胶囊"_s, kCategory, 4 } }));
    EXPECT_EQ(shown(dlg), (QStringList { u"片剂"_s, u"胶囊"_s }));
}

TEST_F(frmZxglTest, AddRefusesWhatTheKindHoldsButNotWhatAnotherKindHolds)
{
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    // The boxes are the two inputs and then the duplicate message, so the message is box index 2.
    script.input(u"片剂"_s).input(u"片剂"_s).answer(vbOK, u"药品类别不能重复！"_s);
    click(dlg, 0);
    click(dlg, 0);
    EXPECT_EQ(script.boxes().value(2).flags & vbCritical, vbCritical);
    // The first add into an empty table gets order 1 and code 1.
    EXPECT_EQ(stored(kCategory), (std::vector<Item> { { 1, u"片剂"_s, kCategory, 1 } }));

    frmZxgl::Lbmc = u"药品规格"_s;
    frmZxgl other;
    other.load();
    script.input(u"片剂"_s, u"请输入药品规格名称"_s, u"添加药品规格"_s);
    click(other, 0);
    // The same name is accepted under another kind. Its code is 2, one more than the category row
    // stored just before.
    EXPECT_EQ(stored(kSpecification), (std::vector<Item> { { 1, u"片剂"_s, kSpecification, 2 } }));
}

TEST_F(frmZxglTest, CancelChangesNothingAndAnEmptyNameIsRefused)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    script.inputCancel(u"请输入药品类别名称"_s, u"添加药品类别"_s);
    click(dlg, 0);
    select(dlg, u"片剂"_s);
    script.inputCancel(u"请输入药品类别名称"_s, u"修改药品类别"_s);
    click(dlg, 1);
    // Only the two input boxes appeared: a cancel writes nothing and shows no message.
    EXPECT_EQ(script.boxes().size(), 2);

    script.input(QString()).answer(vbOK, u"药品类别不能为空"_s);
    click(dlg, 0);
    select(dlg, u"片剂"_s);
    script.input(QString()).answer(vbOK, u"药品类别不能为空"_s);
    click(dlg, 1);
    EXPECT_EQ(stored(kCategory), (std::vector<Item> { { 1, u"片剂"_s, kCategory, 1 } }));
}

TEST_F(frmZxglTest, RenameChangesOnlyTheDictionary)
{
    // Each dictionary item is stored as plain text where it was chosen.
    struct Case {
        QString dictionary;
        int kind;
        QString table;
        QString column;
    };
    const Case cases[] = {
        { u"药品类别"_s, kCategory, u"PJ_Spxx"_s, u"类别"_s },
        { u"村组"_s, kVillage, u"PJ_Chry"_s, u"村组"_s },
        { u"疾病名称"_s, 6, u"PJ_mzjl"_s, u"疾病名称"_s },
        { u"常用医嘱"_s, 5, u"PJ_Sfjl"_s, u"医嘱"_s },
        { u"常用医嘱"_s, 5, u"PJ_Cfmx"_s, u"医嘱"_s },
    };
    // `code` increases per case, so each case's names and code stay distinct even though other
    // tables keep their rows.
    int code = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const QString old = u"旧"_s + QString::number(++code);
        const QString renamed = u"新"_s + QString::number(code);
        seed({ { 1, old, c.kind, code } });
        exec(Statement(
            u"insert into "_s + c.table + u" ("_s + c.column + u") values (?)"_s, { old }));

        frmZxgl::Lbmc = c.dictionary;
        frmZxgl dlg;
        dlg.load();
        select(dlg, old);
        TestScript script;
        // The prompt and title are built from the dictionary name, so the rename runs in that
        // case's dictionary.
        script.input(renamed, u"请输入"_s + c.dictionary + u"名称"_s, u"修改"_s + c.dictionary);
        click(dlg, 1);
        // The rename input opens with the selected item's current name.
        EXPECT_EQ(script.boxes().value(0).defaultText, old);
        EXPECT_EQ(stored(c.kind), (std::vector<Item> { { 1, renamed, c.kind, code } }));
        EXPECT_TRUE(dlg.findChild<QListWidget*>(u"ListM"_s)->selectedItems().isEmpty());

        gSql = Statement(u"select "_s + c.column + u" from "_s + c.table);
        modMain::OpenSqlRs();
        EXPECT_EQ(modMain::gRs->Fields(0).value().str(), old);
        modMain::CloseRs(modMain::gRs);
        // Emptying the dictionary lets the next case seed its one row as the only row of its kind.
        exec(Statement(u"delete from PJ_Zaxiang"_s));
    }
}

TEST_F(frmZxglTest, RenameToAnyNameTheKindHoldsIsADuplicate)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 }, { 2, u"胶囊"_s, kCategory, 2 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    // Renaming "片剂" to its own name counts as a duplicate too, the same as renaming it to "胶囊".
    for (const QString& name : { u"片剂"_s, u"胶囊"_s }) {
        select(dlg, u"片剂"_s);
        script.input(name).answer(vbOK, u"药品类别不能重复！"_s);
        click(dlg, 1);
    }
    EXPECT_EQ(stored(kCategory),
        (std::vector<Item> { { 1, u"片剂"_s, kCategory, 1 }, { 2, u"胶囊"_s, kCategory, 2 } }));
}

TEST_F(frmZxglTest, RenameAndDeleteNeedASelection)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    // Rename and delete both show the same message when nothing is selected.
    script.answer(vbOK, u"请点击选取要修改的内容！"_s).answer(vbOK, u"请点击选取要修改的内容！"_s);
    click(dlg, 1);
    click(dlg, 2);
    EXPECT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(stored(kCategory).size(), 1u);
}

TEST_F(frmZxglTest, DeleteAsksNothingAndLeavesAGapThatTheNextAddRepeats)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 }, { 2, u"胶囊"_s, kCategory, 2 },
        { 3, u"针剂"_s, kCategory, 3 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script; // any box would fail the test
    select(dlg, u"胶囊"_s);
    click(dlg, 2);
    EXPECT_TRUE(script.boxes().isEmpty());
    EXPECT_EQ(shown(dlg), (QStringList { u"片剂"_s, u"针剂"_s }));

    // The deleted row was not the last one, so the code goes on from the last stored row.
    script.input(u"颗粒"_s);
    click(dlg, 0);
    EXPECT_EQ(stored(kCategory),
        (std::vector<Item> { { 1, u"片剂"_s, kCategory, 1 }, { 3, u"针剂"_s, kCategory, 3 },
            { 3, u"颗粒"_s, kCategory, 4 } }));

    // One drag renumbers the whole kind.
    drag(dlg, 0, 1);
    std::vector<int> orders;
    for (const Item& i : stored(kCategory))
        orders.push_back(i.order);
    // Storage order is not the display order, so the orders are sorted before they are compared
    // with 1..3.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(frmZxglTest, DeletingTheLastStoredRowGivesItsCodeAgain)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 }, { 2, u"胶囊"_s, kCategory, 2 } });
    frmZxgl dlg;
    dlg.load();
    TestScript script;
    select(dlg, u"胶囊"_s);
    click(dlg, 2);
    script.input(u"针剂"_s);
    // With "胶囊" gone, the last stored row is "片剂" with code 1, so the new item takes code 2 again,
    // with order 1 + 1 = 2.
    click(dlg, 0);
    EXPECT_EQ(stored(kCategory),
        (std::vector<Item> { { 1, u"片剂"_s, kCategory, 1 }, { 2, u"针剂"_s, kCategory, 2 } }));
}

TEST_F(frmZxglTest, DragReordersAndRenumbers)
{
    struct Case {
        const char* name;
        int from;
        int onto;
        QStringList order;
    };
    // Worked case: dragging A (0) onto C (2) in A B C D takes A out and puts it after C, giving B
    // C A D.
    const Case cases[] = {
        { "downwards lands after the target", 0, 2, { u"B"_s, u"C"_s, u"A"_s, u"D"_s } },
        { "upwards lands before the target", 3, 1, { u"A"_s, u"D"_s, u"B"_s, u"C"_s } },
        { "onto the last appends", 1, 3, { u"A"_s, u"C"_s, u"D"_s, u"B"_s } },
        { "onto itself stays", 2, 2, { u"A"_s, u"B"_s, u"C"_s, u"D"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(Statement(u"delete from PJ_Zaxiang"_s));
        seed({ { 1, u"A"_s, kCategory, 1 }, { 2, u"B"_s, kCategory, 2 },
            { 3, u"C"_s, kCategory, 3 }, { 4, u"D"_s, kCategory, 4 } });
        frmZxgl dlg;
        dlg.load();
        const QString dragged = shown(dlg).value(c.from);
        drag(dlg, c.from, c.onto);
        EXPECT_EQ(shown(dlg), c.order);
        // The moved item stays selected: 修改 and 删除 act on it, not on its old row's new
        // occupant.
        const QList<QListWidgetItem*> selected
            = dlg.findChild<QListWidget*>(u"ListM"_s)->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first()->text(), dragged);
        frmZxgl reopened;
        reopened.load();
        // A new dialog loading from storage shows the same order, so the move was stored and did
        // not just change the list.
        EXPECT_EQ(shown(reopened), c.order);
        for (const Item& i : stored(kCategory))
            EXPECT_EQ(i.order, c.order.indexOf(i.name) + 1) << i.name.toStdString();
    }
}

TEST_F(frmZxglTest, DeleteAfterADragRemovesTheDraggedItem)
{
    seed({ { 1, u"A"_s, kCategory, 1 }, { 2, u"B"_s, kCategory, 2 }, { 3, u"C"_s, kCategory, 3 } });
    frmZxgl dlg;
    dlg.load();
    drag(dlg, 0, 2);
    // After the drag, A is still selected in its new place, so the delete removes A and not B,
    // which now sits in row 0.
    click(dlg, 2);
    EXPECT_EQ(shown(dlg), (QStringList { u"B"_s, u"C"_s }));
}

TEST_F(frmZxglTest, DropBelowTheItemsAndOutsideTheListAppends)
{
    seed({ { 1, u"A"_s, kCategory, 1 }, { 2, u"B"_s, kCategory, 2 }, { 3, u"C"_s, kCategory, 3 } });
    frmZxgl dlg;
    dlg.load();
    dlg.show();
    auto* list = dlg.findChild<QListWidget*>(u"ListM"_s);
    list->setCurrentRow(0);
    dlg.ListM_OLEStartDrag();
    // A point below the last item hits no item. A moves to the end: B C A.
    dlg.ListM_OLEDragDrop(QPoint(5, list->viewport()->height() - 2));
    EXPECT_EQ(shown(dlg), (QStringList { u"B"_s, u"C"_s, u"A"_s }));
    list->setCurrentRow(0);
    dlg.ListM_OLEStartDrag();
    // A point outside the list also appends, moving B (now row 0) to the end: C A B.
    dlg.ListM_OLEDragDrop(QPoint(-10, -10));
    EXPECT_EQ(shown(dlg), (QStringList { u"C"_s, u"A"_s, u"B"_s }));
}

TEST_F(frmZxglTest, DropsOfDataFromOutsideTheListAreRefused)
{
    seed({ { 1, u"A"_s, kCategory, 1 }, { 2, u"B"_s, kCategory, 2 } });
    frmZxgl dlg;
    dlg.load();
    dlg.show();
    auto* list = dlg.findChild<QListWidget*>(u"ListM"_s);
    list->setCurrentRow(1);
    // A drag is started, so the refusal shows that foreign text data is rejected even while an own
    // drag is active.
    dlg.ListM_OLEStartDrag();
    QMimeData mime;
    mime.setText(u"外来文字"_s);
    const QPointF onto = list->visualItemRect(list->item(0)).center();
    QDragEnterEvent enter(onto.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    // Both the enter and the drop events must be refused, and the list must stay as it was.
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(onto, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(shown(dlg), (QStringList { u"A"_s, u"B"_s }));
}

namespace {

// Stands in for a window that opens the picker: its objectName and the box's name are the ones
// the hand-back looks for.
struct StandIn : kit::Window { };

// The box is a Qt child of `window`, so it is deleted together with the opener.
struct Opener {
    StandIn window;
    QLineEdit* box;
    Opener(const QString& name, const QString& boxName)
    {
        window.setObjectName(name);
        box = new QLineEdit(u"旧内容"_s, &window);
        box->setObjectName(boxName);
    }
};

}

TEST_F(frmZxglTest, PickerHandsBackTheSelectionOnClosingByButtonOrCloseBox)
{
    struct Case {
        const char* name;
        qint16 code;
        qint16 mod;
        QString dictionary;
        QString window;
        QString box;
    };
    // `code` goes into `frmUp`, and `mod` goes into `Upmod` where the same opener has several
    // boxes.
    const Case cases[] = {
        { "drug editor category", 2, 1, u"药品类别"_s, u"frmAEDyp"_s, u"txtZX_0"_s },
        { "drug editor specification", 2, 2, u"药品规格"_s, u"frmAEDyp"_s, u"txtZX_3"_s },
        { "drug editor unit", 2, 3, u"单位"_s, u"frmAEDyp"_s, u"txtZX_4"_s },
        { "templates editor advice", 5, 0, u"常用医嘱"_s, u"frmCf"_s, u"txtZX_4"_s },
        { "visit line advice", 6, 0, u"常用医嘱"_s, u"frmKfhj"_s, u"txtZX_2"_s },
        { "visit disease", 7, 0, u"疾病名称"_s, u"frmKfhj"_s, u"txtMz_7"_s },
        { "person editor village", 8, 0, u"村组"_s, u"frmAEDry"_s, u"txtZX_0"_s },
    };
    // Each of kinds 1 to 6 holds one "甲", so every dictionary has the item to select.
    seed({ { 1, u"甲"_s, 1, 1 }, { 1, u"甲"_s, 2, 2 }, { 1, u"甲"_s, 3, 3 }, { 1, u"甲"_s, 4, 4 },
        { 1, u"甲"_s, 5, 5 }, { 1, u"甲"_s, 6, 6 } });
    for (const Case& c : cases) {
        for (bool byButton : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (byButton ? " by button" : " by close box"));
            Opener opener(c.window, c.box);
            frmZxgl::Lbmc = c.dictionary;
            frmZxgl::frmUp = c.code;
            frmZxgl::Upmod = c.mod;
            frmZxgl dlg(&opener.window);
            dlg.load();
            EXPECT_EQ(dlg.findChild<QPushButton*>(u"eCmdzx_3"_s)->text(), u"引用(&E)"_s);
            dlg.show();
            select(dlg, u"甲"_s);
            if (byButton)
                click(dlg, 3);
            else
                dlg.close();
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(opener.box->text(), u"甲"_s);
            // The hand-back clears `frmUp`, but `Upmod` and `Lbmc` keep the values the opener set.
            EXPECT_EQ(frmZxgl::frmUp, 0);
            EXPECT_EQ(frmZxgl::Upmod, c.mod);
            EXPECT_EQ(frmZxgl::Lbmc, c.dictionary);
        }
    }
}

TEST_F(frmZxglTest, ItemJustAddedIsSelectedAndHandedBackByTheNextClose)
{
    seed({ { 1, u"感冒"_s, 6, 1 }, { 2, u"咳嗽"_s, 6, 2 } });
    Opener opener(u"frmKfhj"_s, u"txtMz_7"_s);
    frmZxgl::Lbmc = u"疾病名称"_s;
    frmZxgl::frmUp = 7;
    frmZxgl dlg(&opener.window);
    dlg.load();
    dlg.show();
    select(dlg, u"咳嗽"_s);
    TestScript script;
    // The prompt repeats "名称" because it is built as the dictionary name plus "名称", and this
    // dictionary's name already ends in "名称".
    script.input(u"发热"_s, u"请输入疾病名称名称"_s, u"添加疾病名称"_s);
    click(dlg, 0);
    const QList<QListWidgetItem*> selected
        = dlg.findChild<QListWidget*>(u"ListM"_s)->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    // The new item replaces the earlier selection, so the close hands back "发热" and not "咳嗽".
    EXPECT_EQ(selected.first()->text(), u"发热"_s);
    click(dlg, 3);
    EXPECT_EQ(opener.box->text(), u"发热"_s);
}

TEST_F(frmZxglTest, ClosingHandsBackOnlyInPickerMode)
{
    struct Case {
        const char* name;
        qint16 code;
        bool selected;
        QString button;
        QString box;
    };
    // In picker mode a close with no selection empties the opener's box. In menu mode the box is
    // not touched.
    const Case cases[] = {
        { "picker without a selection empties the box", 7, false, u"引用(&E)"_s, QString() },
        { "menu leaves the box alone", 0, true, u"退出(&E)"_s, u"旧内容"_s },
    };
    seed({ { 1, u"发热"_s, 6, 1 } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opener opener(u"frmKfhj"_s, u"txtMz_7"_s);
        frmZxgl::Lbmc = u"疾病名称"_s;
        frmZxgl::frmUp = c.code;
        frmZxgl dlg(&opener.window);
        dlg.load();
        EXPECT_EQ(dlg.findChild<QPushButton*>(u"eCmdzx_3"_s)->text(), c.button);
        // Closed by button 3 from inside its modal loop, as the user would.
        QTimer::singleShot(0, &dlg, [&dlg, &c] {
            if (c.selected)
                select(dlg, u"发热"_s);
            click(dlg, 3);
        });
        dlg.exec();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(opener.box->text(), c.box);
        EXPECT_EQ(frmZxgl::frmUp, 0);
    }
}

TEST_F(frmZxglTest, CatalogueAndRegisterGetTheirListReloaded)
{
    struct Case {
        qint16 code;
        QString dictionary;
        QString window;
        QStringList expected;
    };
    seed({ { 2, u"胶囊"_s, kCategory, 1 }, { 1, u"片剂"_s, kCategory, 2 },
        { 1, u"东村"_s, kVillage, 3 } });
    // The opener's list is refilled in storage order, so "胶囊", stored first, comes before "片剂"
    // even though its order is 2.
    const Case cases[] = {
        { 1, u"药品类别"_s, u"frmYpgl"_s, { u"胶囊"_s, u"片剂"_s } }, // storage order, not 排序
        { 3, u"村组"_s, u"frmXNHry"_s, { u"东村"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.toStdString());
        StandIn window;
        window.setObjectName(c.window);
        auto* lstLb = new QListWidget(&window);
        lstLb->setObjectName(u"lstLb"_s);
        lstLb->addItem(u"旧"_s);
        frmZxgl::Lbmc = c.dictionary;
        frmZxgl::frmUp = c.code;
        frmZxgl dlg(&window);
        dlg.load();
        EXPECT_EQ(dlg.findChild<QPushButton*>(u"eCmdzx_3"_s)->text(), u"引用(&E)"_s);
        dlg.show();
        click(dlg, 3);
        QStringList texts;
        for (int i = 0; i < lstLb->count(); ++i)
            texts << lstLb->item(i)->text();
        EXPECT_EQ(texts, c.expected);
    }
}

TEST_F(frmZxglTest, RendersWithChineseItems)
{
    seed({ { 1, u"片剂"_s, kCategory, 1 }, { 2, u"胶囊"_s, kCategory, 2 },
        { 3, u"注射剂"_s, kCategory, 3 }, { 4, u"颗粒剂"_s, kCategory, 4 },
        { 5, u"口服溶液"_s, kCategory, 5 }, { 6, u"耗材"_s, kCategory, 6 } });
    // These values put the dialog in picker mode for the picture. The reset afterwards keeps them
    // from reaching later code in this test.
    frmZxgl::frmUp = 2;
    frmZxgl::Upmod = 1;
    frmZxgl dlg;
    dlg.load();
    dlg.show();
    select(dlg, u"胶囊"_s);
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    const QString file = folder + u"/frmZxgl.png"_s;
    EXPECT_TRUE(dlg.grab().save(file));
    frmZxgl::frmUp = 0;
}

TEST_F(frmZxglTest, MainMenuOpensEachDictionaryForManagement)
{
    frmMain main;
    struct Case {
        const char* item;
        QString caption;
    };
    const Case cases[] = {
        { "mnu_qt_0", u"药品规格管理"_s },
        { "mnu_qt_1", u"药品类别管理"_s },
        { "mnu_qt_2", u"村组管理"_s },
        { "mnu_qt_3", u"单位管理"_s },
        { "mnu_qt_4", u"常用医嘱管理"_s },
        { "mnu_qt_5", u"疾病名称管理"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Any leftover non-zero value would put the dialog in picker mode. The menu must clear it
        // before opening.
        frmZxgl::frmUp = 9; // left over from a picker; the menu resets it
        auto* item = main.findChild<QAction*>(QString::fromLatin1(c.item));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isEnabled());
        QString caption, button;
        // The timer is queued before `trigger`, whose modal loop then runs it. If nothing modal is
        // open it returns, and the empty caption fails the test.
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            if (!dlg)
                return;
            caption = dlg->windowTitle();
            button = dlg->findChild<QPushButton*>(u"eCmdzx_3"_s)->text();
            dlg->close();
        });
        item->trigger();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(button, u"退出(&E)"_s);
        EXPECT_EQ(frmZxgl::frmUp, 0);
    }
}

TEST_F(frmZxglTest, MainMenuReportsADictionaryWithoutKind)
{
    // With the dictionary's name row gone from PJ_Zxlb, its kind cannot be found, so the dialog's
    // load fails.
    exec(Statement(u"delete from PJ_Zxlb where 名称=?"_s, { u"疾病名称"_s }));
    frmMain main;
    TestScript script;
    script.answer(vbOK, u"程序出现异常！"_s);
    main.findChild<QAction*>(u"mnu_qt_5"_s)->trigger();
    ASSERT_EQ(script.boxes().size(), 1);
    // The menu catches the failure and shows an exception box whose text starts with the exception
    // heading.
    EXPECT_TRUE(script.boxes().value(0).text.startsWith(u"程序出现异常！"_s));
}
