#include "app/core/frmYpgl.h"

#include "ListWindows.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmAEDyp.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/report/render/Output.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using listtest::box;
using listtest::column;
using listtest::grid;
using listtest::totals;
using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

struct Drug {
    QString name, initials, category, spec, unit;
    double price, cost;
    QString origin;
    double pack;
    bool reimbursable;
};

// Numbered 1 to 13 in this order. Drugs 11 and 12 lie beyond the pickers' first 10.
const Drug kDrugs[] = {
    { u"阿莫西林胶囊"_s, u"AMXLJN"_s, u"西药"_s, u"0.25g*24"_s, u"盒"_s, 12.5, 8, u"哈药"_s, 24,
        true },
    { u"阿司匹林肠溶片"_s, u"ASPLCRP"_s, u"西药"_s, u"100mg*30"_s, u"盒"_s, 9.8, 6.2, u"拜耳"_s, 30,
        true },
    { u"布洛芬缓释胶囊"_s, u"BLFHSJN"_s, u"西药"_s, u"0.3g*20"_s, u"盒"_s, 15, 10, u"中美史克"_s,
        20, true },
    { u"板蓝根颗粒"_s, u"BLGKL"_s, u"中成药"_s, u"10g*20"_s, u"袋"_s, 11, 7.5, u"白云山"_s, 20,
        true },
    { u"感冒清热颗粒"_s, u"GMQRKL"_s, u"中成药"_s, u"12g*10"_s, u"袋"_s, 13.2, 9, u"同仁堂"_s, 10,
        true },
    { u"葡萄糖注射液5%"_s, u"PTTZSY5"_s, u"西药"_s, u"250ml"_s, u"瓶"_s, 3.5, 2, u"科伦"_s, 1,
        true },
    { u"一次性注射器"_s, u"YCXZSQ"_s, u"耗材"_s, u"5ml"_s, u"支"_s, 0.5, 0.2, u"威高"_s, 1, false },
    { u"医用棉签"_s, u"YYMQ"_s, u"耗材"_s, u"100支"_s, u"包"_s, 2, 1, u"稳健"_s, 1, false },
    { u"维生素C片"_s, u"WSSCP"_s, u"中成药"_s, u"0.1g*100"_s, u"瓶"_s, 4.5, 2.5, u"华中"_s, 100,
        true },
    { u"甲硝唑片"_s, u"JXZP"_s, u"中成药"_s, u"0.2g*100"_s, u"瓶"_s, 6, 3.8, u"华北"_s, 100, true },
    { u"头孢拉定胶囊"_s, u"TBLDJN"_s, u"西药"_s, u"0.25g*24"_s, u"盒"_s, 16.8, 11, u"石药"_s, 24,
        true },
    { u"复方甘草片"_s, u"FFGCP"_s, u"西药"_s, u"100片"_s, u"瓶"_s, 5.5, 3, u"太极"_s, 100, true },
    { u"阿奇霉素片"_s, u"AQMSP"_s, u"中成药"_s, u"0.25g*6"_s, u"盒"_s, 18, 12, u"辉瑞"_s, 6, true },
};

const QString kColumns = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s;

class frmYpglTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        ui::Clock::setFixedNow(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        modMain::gClinicName = u"村卫生室"_s;
        int code = 0;
        for (const QString& c : { u"西药"_s, u"中成药"_s, u"耗材"_s })
            testkit::exec(
                Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,1,?)"_s,
                    { code + 1, c, ++code }));
        for (const QString& u : { u"盒"_s, u"瓶"_s })
            testkit::exec(Statement(
                u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,?,3,?)"_s, { u, ++code }));
        for (const Drug& d : kDrugs)
            add(d);
    }
    void TearDown() override { ui::Clock::reset(); }

    static void add(const Drug& d)
    {
        testkit::exec(Statement(
            u"insert into PJ_Spxx (学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销) "
            "values (?,?,?,?,?,?,?,?,?,?)"_s,
            { d.name, d.initials, d.category, d.spec, d.unit, Money::fromDouble(d.price),
                Money::fromDouble(d.cost), d.origin, d.pack, d.reimbursable }));
    }

    static QStringList names(const frmYpgl& w) { return column(grid(w), 1); }
    static int drugCount() { return listtest::rowCount(u"PJ_Spxx"_s); }
    static QStringList stored(qint32 id) { return listtest::storedRow(u"PJ_Spxx"_s, kColumns, id); }

    // Runs `edit` on the editor that the action opens, as the user would fill it.
    static void inEditor(const std::function<void()>& action, std::function<void(QWidget*)> edit)
    {
        bool opened = false;
        testkit::onNextModal([&](QWidget* editor) {
            opened = true;
            EXPECT_EQ(editor->objectName(), u"frmAEDyp"_s);
            edit(editor);
            if (editor->isVisible())
                editor->close();
        });
        action();
        EXPECT_TRUE(opened);
    }

    TempInstall inst;
};

const QStringList kAll = [] {
    QStringList n;
    for (const Drug& d : kDrugs)
        n << d.name;
    return n;
}();

}

TEST_F(frmYpglTest, LoadsEveryDrugWithTheTotalsRowTheCategoriesAndItsOwnNames)
{
    frmYpgl w;
    w.load();
    EXPECT_EQ(w.objectName(), u"frmYpgl"_s);
    EXPECT_EQ(w.windowTitle(), u"药品管理"_s);
    FlexGrid* g = grid(w);
    EXPECT_EQ(g->rows(), 15);
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(g->textMatrix(0, c), kColumns.split(u',')[c]);
    EXPECT_EQ(names(w), kAll);
    EXPECT_EQ(totals(g), u"药品记录数：13"_s);
    EXPECT_EQ(g->cellForeColor(14, 5), QColor(255, 0, 0));
    EXPECT_EQ(g->colFormat(6), u"#,###.###"_s);
    EXPECT_EQ(g->colFormat(7), u"#,###.###"_s);
    EXPECT_EQ(listtest::items(child<QListWidget>(&w, "lstLb")),
        (QStringList { u"西药"_s, u"中成药"_s, u"耗材"_s }));

    EXPECT_EQ(child<QGroupBox>(&w, "framLeft")->title(), u"类别"_s);
    EXPECT_EQ(child<QGroupBox>(&w, "framRight")->title(), u"药品"_s);
    EXPECT_EQ(child<QPushButton>(&w, "cmdLb")->text(), u"药品类别"_s);
    EXPECT_EQ(child<QLabel>(&w, "labSpxx")->text(), u"快速查找："_s);
    auto* search = child<QLineEdit>(&w, "txtCzxx");
    EXPECT_EQ(search->text(), u"输入2位助记符快速查找"_s);
    EXPECT_EQ(search->toolTip(), u"在这里输入姓名或者简码可快速查找到药品，支持模糊搜索。"_s);
    ASSERT_TRUE(child<QWidget>(&w, "framML"));
    // On screen from the left: 0, 1, 2, 4, 3, 5, 6.
    const struct {
        int index;
        QString caption;
    } buttons[] = { { 0, u"增加(&A)"_s }, { 1, u"修改(&E)"_s }, { 2, u"删除(&D)"_s },
        { 4, u"导出(&S)"_s }, { 3, u"导入(&V)"_s }, { 5, u"打印(&P)"_s }, { 6, u"退出(&C)"_s } };
    int x = -1;
    for (const auto& b : buttons) {
        auto* button = child<QPushButton>(&w, u"cmdMLr_"_s + QString::number(b.index));
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_GT(button->x(), x);
        x = button->x();
    }
}

TEST_F(frmYpglTest, TheRightFrameAndTheGridFollowTheWindowsSize)
{
    frmYpgl w;
    w.load();
    w.show();
    w.resize(1000, 600);
    auto* left = child<QWidget>(&w, "framLeft");
    auto* right = child<QWidget>(&w, "framRight");
    auto* ml = child<QWidget>(&w, "framML");
    const QSize size = w.frameGeometry().size();
    EXPECT_EQ(right->geometry(),
        QRect(left->width() + 8, 8, size.width() - left->width() - 8, size.height() - 53));
    EXPECT_EQ(grid(w)->geometry(),
        QRect(3, ml->geometry().bottom() + 4, right->width() - 16,
            right->height() - ml->height() - ml->y() - 7));
    EXPECT_EQ(left->geometry(), QRect(8, 8, 201, 457));
    w.resize(100, 40);
    EXPECT_EQ(right->height(), 0);
    EXPECT_EQ(grid(w)->height(), 0);
}

TEST_F(frmYpglTest, AnEmptyCatalogueShowsTheHeaderOnly)
{
    testkit::exec(u"delete from PJ_Spxx"_s);
    frmYpgl w;
    w.load();
    EXPECT_EQ(grid(w)->rows(), 1);
    EXPECT_EQ(grid(w)->cols(), 11);
}

TEST_F(frmYpglTest, QuickSearchLooksInNameAndMnemonicFromTwoCharacters)
{
    frmYpgl w;
    w.load();
    listtest::expectSearches(w, u"耗材"_s,
        {
            { "one character changes nothing", u"阿"_s, { u"一次性注射器"_s, u"医用棉签"_s } },
            { "name", u"阿莫"_s, { u"阿莫西林胶囊"_s } },
            { "name inside", u"颗粒"_s, { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s } },
            { "mnemonic", u"AS"_s, { u"阿司匹林肠溶片"_s } },
            { "mnemonic without case", u"kl"_s, { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s } },
            { "a percent sign is a character", u"5%"_s, { u"葡萄糖注射液5%"_s } },
            { "two percent signs find none", u"%%"_s, {} },
            { "an underscore is a character", u"_片"_s, {} },
        });
}

TEST_F(frmYpglTest, AClickInTheSearchBoxEmptiesItAndLeavesTheList)
{
    frmYpgl w;
    w.load();
    auto* search = child<QLineEdit>(&w, "txtCzxx");
    listtest::search(search, u"颗粒"_s);
    testkit::click(search);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(names(w), (QStringList { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s }));
}

TEST_F(frmYpglTest, ACategoryClickListsThatCategory)
{
    frmYpgl w;
    w.load();
    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"中成药"_s);
    EXPECT_EQ(names(w),
        (QStringList {
            u"板蓝根颗粒"_s, u"感冒清热颗粒"_s, u"维生素C片"_s, u"甲硝唑片"_s, u"阿奇霉素片"_s }));
    EXPECT_EQ(totals(grid(w)), u"药品记录数：5"_s);
}

// The prices keep their grouped display through every way the list is filled again.
TEST_F(frmYpglTest, PricesKeepTheirFormatWhenTheListIsFilledAgain)
{
    testkit::exec(Statement(u"update PJ_Spxx set 售价=?, 进价=? where 学名=?"_s,
        { Money::fromDouble(1234.5), Money::fromDouble(1001), u"阿莫西林胶囊"_s }));
    frmYpgl w;
    w.load();
    auto shows = [&](const char* how) {
        SCOPED_TRACE(how);
        FlexGrid* g = grid(w);
        const int row = names(w).indexOf(u"阿莫西林胶囊"_s) + 1;
        ASSERT_GE(row, 1);
        EXPECT_EQ(g->colFormat(6), u"#,###.###"_s);
        EXPECT_EQ(g->colFormat(7), u"#,###.###"_s);
        EXPECT_EQ(g->displayText(row, 6), u"1,234.5"_s);
        EXPECT_EQ(g->displayText(row, 7), u"1,001"_s);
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

TEST_F(frmYpglTest, PickerModesListTheFirstTenButSearchAndCategoriesListAll)
{
    for (qint16 mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        frmYpgl w;
        w.PJ_Lx = mode;
        w.load();
        EXPECT_EQ(names(w), kAll.mid(0, 10));
        EXPECT_EQ(totals(grid(w)), u"药品记录数：10"_s);
        listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"西药"_s);
        EXPECT_TRUE(names(w).contains(u"复方甘草片"_s));
        listtest::search(child<QLineEdit>(&w, "txtCzxx"), u"JN"_s);
        EXPECT_EQ(
            names(w), (QStringList { u"阿莫西林胶囊"_s, u"布洛芬缓释胶囊"_s, u"头孢拉定胶囊"_s }));
    }
}

namespace {

// Stands in for the window that opens the catalogue as a picker: the templates editor (mode 1)
// or the visit window (mode 2), by the name the real one has.
struct DrugOpener : kit::Window, kit::DrugPickTarget {
    qint32 id = -1;
    QString name;
    void takeDrug(qint32 number, const QString& drug) override
    {
        id = number;
        name = drug;
    }
};

}

TEST_F(frmYpglTest, APickHandsTheDrugBackToTheOpenerAndCloses)
{
    struct Case {
        const char* name;
        QString opener;
        qint16 mode;
        bool byButton;
        int row;
    };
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
            closed = !window->isVisible();
            if (!closed)
                window->close();
        });
        kit::openWindow(u"frmYpgl"_s, &opener, { { u"PJ_Lx"_s, c.mode } });
        EXPECT_TRUE(closed);
        const int expected = c.row == 0 ? 12 : c.row;
        EXPECT_EQ(opener.id, expected);
        EXPECT_EQ(opener.name, kDrugs[expected - 1].name);
    }
}

TEST_F(frmYpglTest, HeaderAndTotalsRowsAreNoRecordToPickEditOrDelete)
{
    struct Case {
        const char* name;
        qint16 mode;
        std::function<void(QWidget*)> act;
    };
    const Case cases[] = {
        { "double-click on the header", 2,
            [](QWidget* w) { listtest::doubleClickHeader(grid(*w)); } },
        { "double-click on the totals row", 2,
            [](QWidget* w) { listtest::doubleClickRow(grid(*w), grid(*w)->rows() - 1); } },
        { "修改 on the totals row", 2,
            [](QWidget* w) {
                grid(*w)->setRow(grid(*w)->rows() - 1);
                listtest::clickButton(w, 1);
            } },
        { "修改 on the header", 0,
            [](QWidget* w) {
                grid(*w)->setRow(0);
                listtest::clickButton(w, 1);
            } },
        { "删除 on the totals row", 0,
            [](QWidget* w) {
                grid(*w)->setRow(grid(*w)->rows() - 1);
                listtest::clickButton(w, 2);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScript script; // any box fails the test
        DrugOpener opener;
        opener.setObjectName(u"frmKfhj"_s);
        bool stayed = false;
        testkit::onNextModal([&](QWidget* window) {
            c.act(window);
            stayed = window->isVisible() && QApplication::activeModalWidget() == window;
            window->close();
        });
        kit::openWindow(u"frmYpgl"_s, &opener, { { u"PJ_Lx"_s, c.mode } });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(opener.id, -1);
        EXPECT_EQ(drugCount(), 13);
    }
}

TEST_F(frmYpglTest, AddEditAndDeleteThroughTheButtons)
{
    frmYpgl w;
    w.load();
    w.show();
    TestScript script;

    script.answer(ui::vbOK, u"药品增加成功！"_s);
    inEditor([&] { listtest::clickButton(&w, 0); },
        [&](QWidget* editor) {
            EXPECT_EQ(editor->windowTitle(), u"增加药品"_s);
            EXPECT_EQ(box(editor, 5)->text(), u"0.00"_s);
            EXPECT_EQ(box(editor, 6)->text(), u"0.00"_s);
            EXPECT_EQ(box(editor, 7)->text(), u"1"_s);
            EXPECT_TRUE(child<QCheckBox>(editor, "Check1")->isChecked());
            const QString texts[] = { u"西药"_s, u"氯雷他定片"_s, u"LLTDP"_s, u"10mg*6"_s, u"盒"_s,
                u"18.5"_s, u"12"_s, u"0"_s, QString() };
            for (int i = 0; i < 9; ++i)
                box(editor, i)->setText(texts[i]);
            child<QCheckBox>(editor, "Check1")->setChecked(false);
            testkit::click(child<QPushButton>(editor, "eButOK"));
            EXPECT_FALSE(editor->isVisible());
        });
    const int added = testkit::scalar(u"select max(编号) from PJ_Spxx"_s).toInt();
    EXPECT_EQ(added, 14);
    EXPECT_EQ(stored(added),
        (QStringList { u"14"_s, u"氯雷他定片"_s, u"LLTDP"_s, u"西药"_s, u"10mg*6"_s, u"盒"_s,
            u"18.5"_s, u"12"_s, QString(), u"0"_s, u"False"_s }));
    EXPECT_EQ(names(w).last(), u"氯雷他定片"_s);

    // Edit writes back to the same row; the list shows every drug again.
    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"西药"_s);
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

TEST_F(frmYpglTest, DeleteAsksAndRefusesADrugThatVisitLinesUse)
{
    struct Case {
        const char* name;
        int answer;
        QString use; // table that refers to drug 3
        QString then; // the second box; empty for none
        bool deleted;
    };
    const Case cases[] = {
        { "No leaves everything", ui::vbNo, QString(), QString(), false },
        { "an unused drug goes", ui::vbYes, QString(), u"删除成功！"_s, true },
        { "a drug of a visit line stays", ui::vbYes, u"PJ_Sfjl"_s,
            u"该商品已发生业务，程序拒绝删除！"_s, false },
        { "a drug of a template line only goes", ui::vbYes, u"PJ_Cfmx"_s, u"删除成功！"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(u"delete from PJ_Sfjl"_s);
        testkit::exec(u"delete from PJ_Cfmx"_s);
        if (stored(3).isEmpty())
            testkit::exec(
                Statement(u"insert into PJ_Spxx (编号,学名) values (3,?)"_s, { kDrugs[2].name }));
        if (!c.use.isEmpty())
            testkit::exec(
                Statement(u"insert into "_s + c.use + u" (药品名称,药品编号) values (?,3)"_s,
                    { kDrugs[2].name }));
        frmYpgl w;
        w.load();
        grid(w)->setRow(3);
        TestScript script;
        script.answer(c.answer, u"该项操作可能引发软件运行错误，您确认要删除选择的信息吗？"_s);
        if (!c.then.isEmpty())
            script.answer(ui::vbOK, c.then);
        listtest::clickButton(&w, 2);
        ASSERT_GE(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, ui::vbQuestion | ui::vbYesNo);
        if (script.boxes().size() > 1) {
            EXPECT_EQ(script.boxes()[1].flags,
                c.deleted ? ui::vbQuestion | ui::vbOKOnly : int(ui::vbCritical));
        }
        EXPECT_EQ(stored(3).isEmpty(), c.deleted);
        EXPECT_EQ(drugCount(), c.deleted ? 12 : 13);
        EXPECT_EQ(names(w).contains(kDrugs[2].name), !c.deleted);
    }
}

TEST_F(frmYpglTest, TheEditorsChecksComeInOrder)
{
    struct Case {
        const char* name;
        int box;
        QString text;
        QString message;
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
        EXPECT_EQ(box(&editor, c.box)->palette().color(QPalette::Base), QColor(0, 255, 255));
        EXPECT_EQ(drugCount(), 13);
    }
}

TEST_F(frmYpglTest, TheEditorTakesAPackSizeOfZeroAndNullFieldsShowEmpty)
{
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
    for (int i = 0; i < 8; ++i)
        box(&editor, i)->setText(texts[i]);
    editor.show();
    TestScript script;
    script.answer(ui::vbOK, u"药品修改成功！"_s);
    testkit::click(child<QPushButton>(&editor, "eButOK"));
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(stored(40)[9], u"0"_s);
    EXPECT_EQ(stored(40)[8], QString());
    EXPECT_EQ(drugCount(), 14);
}

TEST_F(frmYpglTest, TheMnemonicFollowsTheNameFromItsSecondCharacter)
{
    frmAEDyp editor;
    editor.Lbmc = u"增加"_s;
    editor.load();
    editor.show();
    box(&editor, 2)->setText(u"旧"_s);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return box(&editor, 5)->selectedText() == u"0.00"_s; }));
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
    const Case cases[] = {
        { 0, u"药品类别管理"_s, u"中成药"_s },
        { 4, u"单位管理"_s, u"瓶"_s },
        { 3, u"药品规格管理"_s, QString() },
        { 0, u"药品类别管理"_s, QString() },
    };
    frmYpgl w;
    w.load();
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
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(frmYpglTest, TheCategoryButtonReloadsTheCategoriesAfterTheDictionaryCloses)
{
    frmYpgl w;
    w.load();
    QString caption, button;
    testkit::onNextModal([&](QWidget* dictionary) {
        caption = dictionary->windowTitle();
        button = child<QPushButton>(dictionary, "eCmdzx_3")->text();
        testkit::exec(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (4,'针剂',1,99)"_s);
        dictionary->close();
    });
    testkit::click(child<QPushButton>(&w, "cmdLb"));
    EXPECT_EQ(caption, u"药品类别管理"_s);
    EXPECT_EQ(button, u"引用(&E)"_s);
    EXPECT_EQ(listtest::items(child<QListWidget>(&w, "lstLb")),
        (QStringList { u"西药"_s, u"中成药"_s, u"耗材"_s, u"针剂"_s }));
}

TEST_F(frmYpglTest, TheImportButtonOpensTheImportWhichRefreshesTheWholeCatalogue)
{
    frmYpgl w;
    w.PJ_Lx = 2;
    w.load();
    QString opened;
    testkit::onNextModal([&](QWidget* import) {
        opened = import->objectName();
        import->close();
    });
    listtest::clickButton(&w, 3);
    EXPECT_EQ(opened, u"frmDrExcel"_s);
    EXPECT_EQ(names(w).size(), 10);

    // What the import does once it has imported drugs, by a stand-in that does it at once.
    kit::registerWindow(u"frmDrExcel"_s, {}, [](QWidget* owner, const kit::OpenArgs&) {
        add({ u"氯化钠注射液"_s, u"LHNZSY"_s, u"针剂"_s, u"100ml"_s, u"瓶"_s, 2.5, 1, u"科伦"_s, 1,
            true });
        testkit::exec(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (4,'针剂',1,99)"_s);
        dynamic_cast<kit::ImportRefreshTarget*>(owner)->导入刷新();
    });
    listtest::clickButton(&w, 3);
    EXPECT_EQ(names(w).size(), 14);
    EXPECT_EQ(names(w).last(), u"氯化钠注射液"_s);
    EXPECT_TRUE(listtest::items(child<QListWidget>(&w, "lstLb")).contains(u"针剂"_s));

    // A failure to open it is the button's.
    kit::registerWindow(u"frmDrExcel"_s, {}, [](QWidget*, const kit::OpenArgs&) {
        throw platform::VbError(platform::vberr::InvalidProcedureCall, u"窗体frmDrExcel不可用"_s);
    });
    TestScript script;
    script.answer(ui::vbOK, u"关闭基础输出程序出现异常！"_s);
    listtest::clickButton(&w, 3);
    EXPECT_EQ(script.boxes().size(), 1);
    pellora::registerWindows();
}

TEST_F(frmYpglTest, ExportAndPrintTheListAsShown)
{
    frmYpgl w;
    w.load();
    listtest::clickItem(child<QListWidget>(&w, "lstLb"), u"耗材"_s);
    TestScript script;
    script.answer(ui::vbNo, u"数据导出成功"_s, u"导出数据生成EXCEL"_s);
    listtest::clickButton(&w, 4);
    const QStringList files = QDir(inst.path() + u"/报表"_s).entryList({ u"yplb*.xls"_s });
    EXPECT_EQ(files, QStringList { u"yplb202435900.xls"_s });

    QStringList texts;
    testkit::onNextModal([&](QWidget* preview) {
        EXPECT_EQ(preview->objectName(), u"frmPrint"_s);
        const auto* doc
            = child<platform::report::PreviewPane>(preview, "VSPrint")->view()->document();
        texts = doc->pages.at(0).texts();
        EXPECT_LT(doc->pages.at(0).size.width(), doc->pages.at(0).size.height());
        preview->close();
    });
    listtest::clickButton(&w, 5);
    EXPECT_TRUE(texts.contains(u"村卫生室药品列表"_s));
    EXPECT_TRUE(texts.contains(u"药品记录数：2"_s));
    EXPECT_TRUE(texts.contains(u"医用棉签"_s));
    EXPECT_FALSE(texts.contains(u"阿莫西林胶囊"_s));
}

TEST_F(frmYpglTest, TheMainMenuOpensTheCatalogueForManagement)
{
    frmMain main;
    auto* item = child<QAction>(&main, "mnu_jbzls_1");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    QString caption;
    int rows = 0;
    testkit::onNextModal([&](QWidget* window) {
        caption = window->windowTitle();
        rows = grid(*window)->rows();
        listtest::clickButton(window, 6);
    });
    item->trigger();
    EXPECT_EQ(caption, u"药品管理"_s);
    EXPECT_EQ(rows, 15);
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
