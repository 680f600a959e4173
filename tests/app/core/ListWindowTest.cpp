/*
 * Runs one parameterised GoogleTest suite against two list windows, the drug catalogue frmYpgl and
 * the register frmXNHry. listCases gives one ListCase per window, holding its factory, its store
 * function and every caption, search, group and message that the checks expect. SetUp registers
 * the windows, fixes the clock, sets the clinic name and stores the case's rows into the
 * TempInstall database. Each test then opens a window through open(), which sets PJ_Lx before
 * load(). Message boxes are driven by TestScript and other modal windows by testkit::onNextModal,
 * while Opener stands in for a picker's owner and NoModal fails a test that opens any modal
 * window.
 */
#include "app/core/ListWindow.h"

#include "ListWindowRows.h"
#include "ListWindows.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmMain.h"
#include "app/core/frmXNHry.h"
#include "app/core/frmYpgl.h"
#include "app/core/modMain.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using listtest::column;
using listtest::grid;
using listtest::SearchCase;
using listtest::totals;
using platform::ado::Statement;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

// A group item's name and the names that clicking it should leave in column 1, in row-number
// order.
struct Group {
    QString name;
    QStringList members; // column 1 of its rows by number
};

// One list window as the tests of what both share see it: how to make it and store its rows, and
// what it is to show.
struct ListCase {
    const char* name; // its form name
    // The window's ListSpec; the tests read its table, columns, groupColumn and groupKind.
    const kit::ListSpec& (*spec)();
    // Builds the window without loading it, so that open() can set the mode first.
    std::unique_ptr<kit::ListWindow> (*make)(QWidget* owner);
    // The groups and the rows into the installation's database.
    void (*store)();
    // Column 1 of every stored row by number.
    QStringList (*all)();

    QString caption, groupFrame, listFrame, groupButton, searchTip;
    // Row 0 of the grid, one text per column; its size is also the expected column count.
    QStringList header;
    QStringList groups;
    // The totals row before its count.
    QString records;

    // Each typed after a click on searchGroup.
    QString searchGroup;
    // Each search is run by listtest::expectSearches after the group searchGroup is clicked.
    std::vector<SearchCase> searches;
    // A search whose list stays when a click empties the box.
    SearchCase kept;
    Group group;

    // How many rows modes 1 and 2 list on opening: 10 drugs or 100 persons.
    int pickerRows = 0;
    // A group and a search that list rows beyond the picker's first ones.
    Group pickerGroup;
    SearchCase pickerSearch;

    // A record in use is not deleted: the table of the rows that use one, storing a use of the
    // record numbered id, and the refusal.
    QString usageTable;
    // Inserts into usageTable a row that refers to record id, which makes that record count as in
    // use.
    void (*use)(qint32 id);
    QString refusal;

    QString dictionary; // the group button's dictionary's caption
    // Whether a picker lists every row again after an import, not only its first ones.
    bool refreshListsAllInPicker = false;
    // The only .xls file expected under 报表 after an export.
    QString exportFile;
    QString printTitle;
    // The object name of the frmMain action that opens this window.
    const char* menuItem;
    // Stores one more row of long texts; the columns that cut them and the texts.
    std::vector<std::pair<int, QString>> (*storeLong)();
};

// Lets GoogleTest print a parameter by its form name.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Walks the persons in number order. For 红旗村 this gives 王五, 赵六 and 村民7 to 村民105: 101 names, one
// more than the picker lists.
QStringList personsIn(const QString& village)
{
    QStringList names;
    for (int n = 1; n <= listtest::kPersons; ++n) {
        if (listtest::person(n).village == village)
            names << listtest::person(n).name;
    }
    return names;
}

std::vector<ListCase> listCases()
{
    // Typing one character keeps the list. For example, 阿 leaves 耗材's two rows, although three
    // drug names start with 阿. Searches also take % and _ literally: as a wildcard, _片 would match
    // 维生素C片. The picker group and search for drugs reach past the first 10 rows, to 头孢拉定胶囊 (11)
    // and 复方甘草片 (12). For persons, 村民10 lists 村民100 to 村民105.
    return {
        {
            .name = "frmYpgl",
            .spec = &frmYpgl::spec,
            .make = [](QWidget* owner) -> std::unique_ptr<kit::ListWindow> {
                // Returned unloaded; open() loads it.
                return std::make_unique<frmYpgl>(owner);
            },
            .store = &listtest::storeCatalogue,
            .all = &listtest::drugNames,
            .caption = u"药品管理"_s,
            .groupFrame = u"类别"_s,
            .listFrame = u"药品"_s,
            .groupButton = u"药品类别"_s,
            .searchTip = u"在这里输入姓名或者简码可快速查找到药品，支持模糊搜索。"_s,
            .header = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s.split(u','),
            .groups = { u"西药"_s, u"中成药"_s, u"耗材"_s },
            .records = u"药品记录数："_s,
            .searchGroup = u"耗材"_s,
            .searches = {
                { "one character changes nothing", u"阿"_s, { u"一次性注射器"_s, u"医用棉签"_s } },
                { "name", u"阿莫"_s, { u"阿莫西林胶囊"_s } },
                { "name inside", u"颗粒"_s, { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s } },
                { "mnemonic", u"AS"_s, { u"阿司匹林肠溶片"_s } },
                { "mnemonic without case", u"kl"_s, { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s } },
                { "a percent sign is a character", u"5%"_s, { u"葡萄糖注射液5%"_s } },
                { "two percent signs find none", u"%%"_s, {} },
                { "an underscore is a character", u"_片"_s, {} },
            },
            .kept = { "name inside", u"颗粒"_s, { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s } },
            .group = { u"中成药"_s,
                { u"板蓝根颗粒"_s, u"感冒清热颗粒"_s, u"维生素C片"_s, u"甲硝唑片"_s,
                    u"阿奇霉素片"_s } },
            .pickerRows = 10,
            .pickerGroup = { u"西药"_s,
                { u"阿莫西林胶囊"_s, u"阿司匹林肠溶片"_s, u"布洛芬缓释胶囊"_s, u"葡萄糖注射液5%"_s,
                    u"头孢拉定胶囊"_s, u"复方甘草片"_s } },
            .pickerSearch = { "mnemonic", u"JN"_s,
                { u"阿莫西林胶囊"_s, u"布洛芬缓释胶囊"_s, u"头孢拉定胶囊"_s } },
            .usageTable = u"PJ_Sfjl"_s,
            .use =
                [](qint32 id) {
                    // A PJ_Sfjl charge row whose 药品编号 is the drug's number.
                    testkit::exec(Statement(
                        u"insert into PJ_Sfjl (药品名称,药品编号) values ('某药',?)"_s, { id }));
                },
            .refusal = u"该商品已发生业务，程序拒绝删除！"_s,
            .dictionary = u"药品类别管理"_s,
            .refreshListsAllInPicker = true,
            .exportFile = u"yplb202435900.xls"_s,
            .printTitle = u"药品列表"_s,
            .menuItem = "mnu_jbzls_1",
            .storeLong = []() -> std::vector<std::pair<int, QString>> {
                // The name is 2 + 24 + 2 = 28 characters and the mnemonic 32, long enough to be
                // cut.
                const listtest::Drug d { u"复方"_s + QString(u"氨酚烷胺"_s).repeated(6) + u"胶囊"_s,
                    QString(u"FFAFWAJN"_s).repeated(4), u"西药"_s,
                    u"0.25g*12粒/板*2板/盒*40盒/件"_s, u"盒"_s, 1234.5, 987.25,
                    u"国药集团某某省医药有限责任公司第二制药厂"_s, 24, true };
                // Stored after the thirteen drugs, so the test finds its row by the text in column
                // 1 rather than by position.
                listtest::addDrug(d);
                // The header indices are 1 学名, 2 助记符, 4 规格 and 8 产地.
                return { { 1, d.name }, { 2, d.initials }, { 4, d.spec }, { 8, d.origin } };
            },
        },
        {
            .name = "frmXNHry",
            .spec = &frmXNHry::spec,
            .make = [](QWidget* owner) -> std::unique_ptr<kit::ListWindow> {
                // Returned unloaded; open() loads it.
                return std::make_unique<frmXNHry>(owner);
            },
            .store = &listtest::storeRegister,
            .all = &listtest::personNames,
            .caption = u"合疗人员信息"_s,
            .groupFrame = u"村组"_s,
            .listFrame = u"合疗人员信息"_s,
            .groupButton = u"村组管理"_s,
            .searchTip = u"在这里输入姓名或者简码可快速查找到人员，支持模糊搜索。"_s,
            .header
            = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s.split(u','),
            .groups = { u"东风村一组"_s, u"东风村二组"_s, u"红旗村"_s },
            .records = u"合疗人员记录数："_s,
            .searchGroup = u"东风村一组"_s,
            .searches = {
                { "one character changes nothing", u"张"_s, { u"张三"_s, u"张小花"_s } },
                { "name", u"小花"_s, { u"张小花"_s } },
                { "mnemonic", u"ZS"_s, { u"张三"_s } },
                { "mnemonic without case", u"sq"_s, { u"孙七"_s } },
                { "card number", u"01002"_s, { u"李四"_s } },
                { "two percent signs find none", u"%%"_s, {} },
                { "an underscore is a character", u"_三"_s, {} },
            },
            .kept = { "name", u"小花"_s, { u"张小花"_s } },
            .group = { u"东风村二组"_s, { u"李四"_s, u"孙七"_s } },
            .pickerRows = 100,
            .pickerGroup = { u"红旗村"_s, personsIn(u"红旗村"_s) },
            .pickerSearch = { "name", u"村民10"_s,
                { u"村民10"_s, u"村民100"_s, u"村民101"_s, u"村民102"_s, u"村民103"_s,
                    u"村民104"_s, u"村民105"_s } },
            .usageTable = u"PJ_mzjl"_s,
            .use =
                [](qint32 id) {
                    // A PJ_mzjl visit row whose 患者编号 is the person's number.
                    testkit::exec(Statement(u"insert into PJ_mzjl (门诊编号,患者编号,患者姓名) "
                                            "values ('202403050001',?,'某人')"_s,
                        { id }));
                },
            .refusal = u"该人员已有门诊记录，程序拒绝删除！"_s,
            .dictionary = u"村组管理"_s,
            .refreshListsAllInPicker = false,
            .exportFile = u"XNHry202435900.xls"_s,
            .printTitle = u"合疗人员列表"_s,
            .menuItem = "mnu_jbzls_2",
            .storeLong = []() -> std::vector<std::pair<int, QString>> {
                // 欧阳 repeated 12 times, which is 24 characters.
                const QString name = QString(u"欧阳"_s).repeated(12);
                const QString phone = u"029-88886666转1234或13800000000"_s;
                // Stored as a 106th person of 红旗村, after the register's 105.
                testkit::exec(Statement(u"insert into PJ_Chry (姓名,性别,年龄,出生日期,医疗证号,"
                                        u"身份证号,助记符,村组,联系方式) "
                                        u"values (?,'男',40,?,'610101999',"
                                        u"'610102198401011234','OY',?,?)"_s,
                    { name, QDate(1984, 1, 1), u"红旗村"_s, phone }));
                // The header indices are 1 姓名 and 9 联系方式.
                return { { 1, name }, { 9, phone } };
            },
        },
    };
}

// Stands in for every opener of the two pickers, by the name of the visit window: it takes a
// drug, a patient, and texts into its box txtHz.
struct Opener : kit::Window, kit::DrugPickTarget, kit::PatientPickTarget {
    Opener()
    {
        setObjectName(u"frmKfhj"_s);
        txtHz = new QLineEdit(this);
        txtHz->setObjectName(u"txtHz"_s);
    }
    // Both picks write taken; -1 means that nothing was picked.
    void takeDrug(qint32 number, const QString&) override { taken = number; }
    void takePatient(qint32 number) override { taken = number; }
    qint32 taken = -1;
    QLineEdit* txtHz;
};

// While it lives, a modal window that opens fails the test and is closed: an editor opened by a
// fault cannot hang the test.
class NoModal {
public:
    // The timer fires only while an event loop runs; a modal window's own exec loop is one such
    // loop, so the check reaches a window that blocks the test.
    NoModal()
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // ADD_FAILURE does not stop the test, and close() ends the modal loop so that the
                // test can go on.
                ADD_FAILURE() << "a modal window opened: " << modal->objectName().toStdString();
                modal->close();
            }
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

class ListWindowTest : public ::testing::TestWithParam<ListCase> {
protected:
    // inst is a member, built before SetUp runs, so store() writes into its database. The clinic
    // name is the one the print title begins with.
    void SetUp() override
    {
        pellora::registerWindows();
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, 0)));
        modMain::gClinicName = u"村卫生室"_s;
        GetParam().store();
    }
    // Undoes the fixed clock so that later suites read real time.
    void TearDown() override { ui::Clock::reset(); }

    // Made and loaded as an opener does.
    static std::unique_ptr<kit::ListWindow> open(qint16 mode = 0, QWidget* owner = nullptr)
    {
        // PJ_Lx is set before load(), since the picker tests expect the first load itself to list
        // only pickerRows rows in modes 1 and 2.
        std::unique_ptr<kit::ListWindow> w = GetParam().make(owner);
        w->PJ_Lx = mode;
        w->load();
        return w;
    }

    static const kit::ListSpec& spec() { return GetParam().spec(); }
    static QStringList names(const QWidget& w) { return column(grid(w), 1); }
    // For example, 5 drugs give 药品记录数：5.
    static QString totalsOf(qsizetype n) { return GetParam().records + QString::number(n); }
    // Counts the rows in the spec's database table, not in the grid.
    static int count() { return listtest::rowCount(spec().table); }
    // True when a row with 编号 = id is in the spec's table.
    static bool stored(qint32 id)
    {
        return testkit::scalar(
                   Statement(
                       u"select count(*) from "_s + spec().table + u" where 编号=?"_s, { id }))
                   .toInt()
            > 0;
    }
    // Takes the field after the first comma of spec().columns, the column shown as grid column 1.
    static QString nameColumn() { return spec().columns.section(u',', 1, 1); }
    static QListWidget* groupList(const QWidget& w) { return child<QListWidget>(&w, "lstLb"); }

    // Removed after TearDown, so each test starts from a fresh installation.
    TempInstall inst;
};

}

TEST_P(ListWindowTest, LoadsEveryRowWithTheTotalsRowTheGroupsAndItsOwnCaptions)
{
    const ListCase& c = GetParam();
    const auto w = open();
    EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
    EXPECT_EQ(w->windowTitle(), c.caption);
    FlexGrid* g = grid(*w);
    EXPECT_EQ(g->cols(), c.header.size());
    for (int col = 0; col < c.header.size(); ++col)
        EXPECT_EQ(g->textMatrix(0, col), c.header[col]);
    EXPECT_EQ(names(*w), c.all());
    // One header row and one totals row around the data rows.
    EXPECT_EQ(g->rows(), c.all().size() + 2);
    EXPECT_EQ(totals(g), totalsOf(c.all().size()));
    // Column 5 of the totals row is red.
    EXPECT_EQ(g->cellForeColor(g->rows() - 1, 5), QColor(255, 0, 0));
    EXPECT_EQ(listtest::items(groupList(*w)), c.groups);

    EXPECT_EQ(child<QGroupBox>(w.get(), "framLeft")->title(), c.groupFrame);
    EXPECT_EQ(child<QGroupBox>(w.get(), "framRight")->title(), c.listFrame);
    EXPECT_EQ(child<QPushButton>(w.get(), "cmdLb")->text(), c.groupButton);
    EXPECT_EQ(child<QLabel>(w.get(), "labSpxx")->text(), u"快速查找："_s);
    auto* search = child<QLineEdit>(w.get(), "txtCzxx");
    EXPECT_EQ(search->text(), u"输入2位助记符快速查找"_s);
    EXPECT_EQ(search->toolTip(), c.searchTip);
    ASSERT_TRUE(child<QWidget>(w.get(), "framML"));
    // On screen from the left: 0, 1, 2, 4, 3, 5, 6.
    const struct {
        int index;
        QString caption;
    } buttons[] = { { 0, u"增加(&A)"_s }, { 1, u"修改(&E)"_s }, { 2, u"删除(&D)"_s },
        { 4, u"导出(&S)"_s }, { 3, u"导入(&V)"_s }, { 5, u"打印(&P)"_s }, { 6, u"退出(&C)"_s } };
    // Starts left of every button, so each button in the list must lie further right than the one
    // before it.
    int x = -1;
    for (const auto& b : buttons) {
        auto* button = child<QPushButton>(w.get(), u"cmdMLr_"_s + QString::number(b.index));
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_GT(button->x(), x);
        x = button->x();
    }
}

// One row of long texts: every column keeps within the bound of a text column, the long texts are
// cut with their whole text as the cell's tooltip, and the columns after them (the prices) all
// stay in view in the window as it opens.
TEST_P(ListWindowTest, LongTextsAreCutWithinBoundedColumnsAndEveryColumnStaysInView)
{
    // Stored before open() so that the first load lists the long row.
    const auto cut = GetParam().storeLong();
    const auto w = open();
    w->show();
    FlexGrid* g = grid(*w);
    int row = 1;
    // Looks from row 1 for the first pair's text to find the long row.
    while (row < g->rows() && g->textMatrix(row, cut.front().first) != cut.front().second)
        ++row;
    ASSERT_LT(row, g->rows());
    for (int col = 0; col < g->cols(); ++col)
        EXPECT_LE(g->colWidth(col), FlexGrid::maxTextTwips) << g->textMatrix(0, col).toStdString();
    for (const auto& [col, text] : cut) {
        EXPECT_EQ(g->textMatrix(row, col), text);
        EXPECT_EQ(g->cellToolTip(row, col), text);
    }
    EXPECT_EQ(g->cellToolTip(1, 1), QString()) << "a name that fits has no tooltip";
    const int last = g->cols() - 1;
    // The last column's right edge must lie within the viewport, with no horizontal scrolling
    // needed.
    EXPECT_LE(g->columnViewportPosition(last) + g->columnWidth(last), g->viewport()->width())
        << "the last column is out of view";
    EXPECT_LE(w->width(), 1024);
}

TEST_P(ListWindowTest, TheRightFrameAndTheGridFollowTheWindowsSize)
{
    const auto w = open();
    w->show();
    w->resize(1000, 600);
    auto* left = child<QWidget>(w.get(), "framLeft");
    auto* right = child<QWidget>(w.get(), "framRight");
    auto* ml = child<QWidget>(w.get(), "framML");
    const QSize size = w->frameGeometry().size();
    // The right frame starts 8 px right of the left frame and reaches the frame's width. With a
    // left frame 201 wide and a frame 1000 wide, it sits at x 209 and is 791 wide.
    EXPECT_EQ(right->geometry(),
        QRect(left->width() + 8, 8, size.width() - left->width() - 8, size.height() - 53));
    // The grid is inset 3 px, starts 4 px below framML and is 16 px narrower than the right frame.
    EXPECT_EQ(grid(*w)->geometry(),
        QRect(3, ml->geometry().bottom() + 4, right->width() - 16,
            right->height() - ml->height() - ml->y() - 7));
    // The left frame keeps the same place and size whatever the window's size.
    EXPECT_EQ(left->geometry(), QRect(8, 8, 201, 457));
    // Too small for the frames, so their heights stop at 0 rather than going negative.
    w->resize(100, 40);
    EXPECT_EQ(right->height(), 0);
    EXPECT_EQ(grid(*w)->height(), 0);
}

TEST_P(ListWindowTest, AnEmptyListShowsTheHeaderOnly)
{
    // Removes every row, so no totals row is drawn either.
    testkit::exec(u"delete from "_s + spec().table);
    const auto w = open();
    EXPECT_EQ(grid(*w)->rows(), 1);
    EXPECT_EQ(grid(*w)->cols(), GetParam().header.size());
}

TEST_P(ListWindowTest, QuickSearchLooksInItsColumnsFromTwoCharacters)
{
    const auto w = open();
    listtest::expectSearches(*w, GetParam().searchGroup, GetParam().searches);
}

TEST_P(ListWindowTest, AClickInTheSearchBoxEmptiesItAndLeavesTheList)
{
    const SearchCase& kept = GetParam().kept;
    const auto w = open();
    auto* search = child<QLineEdit>(w.get(), "txtCzxx");
    listtest::search(search, kept.text);
    // The click empties the box, but the list keeps the rows of the search before it.
    testkit::click(search);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(names(*w), kept.found);
}

TEST_P(ListWindowTest, AGroupClickListsThatGroup)
{
    const Group& group = GetParam().group;
    const auto w = open();
    listtest::clickItem(groupList(*w), group.name);
    EXPECT_EQ(names(*w), group.members);
    EXPECT_EQ(totals(grid(*w)), totalsOf(group.members.size()));
}

TEST_P(ListWindowTest, PickerModesListTheFirstRowsButSearchAndGroupsListAll)
{
    const ListCase& c = GetParam();
    // Only modes 1 and 2 are pickers, and each gets a fresh window.
    for (qint16 mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        const auto w = open(mode);
        // Both picker modes start with the first pickerRows names.
        EXPECT_EQ(names(*w), c.all().mid(0, c.pickerRows));
        EXPECT_EQ(totals(grid(*w)), totalsOf(c.pickerRows));
        // A group or a search lists every match, even rows past pickerRows.
        listtest::clickItem(groupList(*w), c.pickerGroup.name);
        EXPECT_EQ(names(*w), c.pickerGroup.members);
        listtest::search(child<QLineEdit>(w.get(), "txtCzxx"), c.pickerSearch.text);
        EXPECT_EQ(names(*w), c.pickerSearch.found);
    }
}

TEST_P(ListWindowTest, HeaderTotalsAndEmptyRowsAreNoRecordToPickEditOrDelete)
{
    // Three records are left, so the grid has its header at row 0, data in rows 1 to 3 and totals
    // at row 4.
    testkit::exec(u"delete from "_s + spec().table + u" where 编号>3"_s);
    struct Case {
        const char* name;
        std::function<void(kit::ListWindow&)> act;
    };
    const auto onRow = [](kit::ListWindow& w, int row, int button) {
        grid(w)->setRow(row);
        listtest::clickButton(&w, button);
    };
    const Case cases[] = {
        { "double-click on the header",
            [](kit::ListWindow& w) { listtest::doubleClickHeader(grid(w)); } },
        { "double-click on the totals row",
            [](kit::ListWindow& w) { listtest::doubleClickRow(grid(w), 4); } },
        { "double-click on a row without a number",
            [](kit::ListWindow& w) {
                // Empties column 0, so row 2 has no record number.
                grid(w)->setTextMatrix(2, 0, QString());
                listtest::doubleClickRow(grid(w), 2);
            } },
        { "修改 on the header", [&](kit::ListWindow& w) { onRow(w, 0, 1); } },
        { "修改 on the totals row", [&](kit::ListWindow& w) { onRow(w, 4, 1); } },
        { "删除 on the header", [&](kit::ListWindow& w) { onRow(w, 0, 2); } },
        { "删除 on the totals row", [&](kit::ListWindow& w) { onRow(w, 4, 2); } },
    };
    for (const Case& c : cases) {
        for (qint16 mode : { 0, 1, 2 }) {
            SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(mode));
            // No answers are scripted, so any message box fails the case.
            TestScript script; // any box fails the test
            const NoModal noModal;
            Opener opener;
            // The Opener owns the window, so any pick would reach takeDrug or takePatient and
            // change taken.
            const auto w = open(mode, &opener);
            w->show();
            c.act(*w);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(opener.taken, -1);
            EXPECT_EQ(opener.txtHz->text(), QString());
            // None of the three records was deleted.
            EXPECT_EQ(count(), 3);
        }
    }
}

TEST_P(ListWindowTest, DeleteAsksAndRefusesARecordInUse)
{
    const ListCase& p = GetParam();
    struct Case {
        const char* name;
        int answer;
        qint32 usedBy; // the record a stored use refers to; 0 none
        bool deleted;
    };
    const Case cases[] = {
        { "No leaves everything", ui::vbNo, 0, false },
        { "an unused record goes", ui::vbYes, 0, true },
        { "a record in use stays", ui::vbYes, 3, false },
        { "another record's use does not hold", ui::vbYes, 2, true },
    };
    // The record numbered 3 is the third stored row.
    const QString third = p.all().at(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no uses, so an earlier case's use of record 3 cannot protect it.
        testkit::exec(u"delete from "_s + p.usageTable);
        // An earlier case may have deleted record 3; it comes back with only its number and name,
        // which is all the checks read.
        if (!stored(3))
            testkit::exec(Statement(u"insert into "_s + spec().table + u" (编号,"_s + nameColumn()
                    + u") values (3,?)"_s,
                { third }));
        if (c.usedBy)
            p.use(c.usedBy);
        const auto w = open();
        // Rows follow record numbers, so row 3 is record 3, as the assertion below checks.
        grid(*w)->setRow(3);
        ASSERT_EQ(grid(*w)->textMatrix(3, 1), third);
        TestScript script;
        script.answer(c.answer, u"该项操作可能引发软件运行错误，您确认要删除选择的信息吗？"_s);
        // After Yes, the second box is either the success message or the refusal.
        if (c.answer == ui::vbYes)
            script.answer(ui::vbOK, c.deleted ? u"删除成功！"_s : p.refusal);
        listtest::clickButton(w.get(), 2);
        ASSERT_EQ(script.boxes().size(), c.answer == ui::vbYes ? 2 : 1);
        EXPECT_EQ(script.boxes()[0].flags, ui::vbQuestion | ui::vbYesNo);
        if (script.boxes().size() > 1) {
            EXPECT_EQ(script.boxes()[1].flags,
                c.deleted ? ui::vbQuestion | ui::vbOKOnly : int(ui::vbCritical));
        }
        EXPECT_EQ(stored(3), !c.deleted);
        EXPECT_EQ(count(), c.deleted ? p.all().size() - 1 : p.all().size());
        EXPECT_EQ(names(*w).contains(third), !c.deleted);
    }
}

TEST_P(ListWindowTest, TheGroupButtonReloadsTheGroupsAfterItsDictionaryCloses)
{
    const ListCase& p = GetParam();
    for (qint16 mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        const auto w = open(mode);
        QString caption, button;
        // Runs while the dictionary is open and adds a group of the spec's kind; the window must
        // reload its groups after the dictionary closes.
        testkit::onNextModal([&](QWidget* dictionary) {
            caption = dictionary->windowTitle();
            button = child<QPushButton>(dictionary, "eCmdzx_3")->text();
            testkit::exec(
                Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (9,'新组',?,99)"_s,
                    { spec().groupKind }));
            dictionary->close();
        });
        testkit::click(child<QPushButton>(w.get(), "cmdLb"));
        EXPECT_EQ(caption, p.dictionary);
        EXPECT_EQ(button, u"引用(&E)"_s);
        EXPECT_EQ(listtest::items(groupList(*w)), p.groups + QStringList { u"新组"_s });
        // Removes the added group so that the next mode's reload lists 新组 once.
        testkit::exec(u"delete from PJ_Zaxiang where 代码=99"_s);
    }
}

TEST_P(ListWindowTest, TheImportButtonOpensTheImportWhichRefreshesTheGroupsAndTheList)
{
    const ListCase& p = GetParam();
    // Mode 2 is a picker, so the list starts with the first pickerRows rows.
    const auto w = open(2);
    QString opened;
    testkit::onNextModal([&](QWidget* import) {
        opened = import->objectName();
        import->close();
    });
    listtest::clickButton(w.get(), 3);
    EXPECT_EQ(opened, u"frmDrExcel"_s);
    // Closing the real import without importing leaves the list as it was.
    EXPECT_EQ(names(*w), p.all().mid(0, p.pickerRows));

    // What the import does once it has imported a row of a new group, by a stand-in that does it
    // at once. The list it refreshes is no longer the group clicked before.
    listtest::clickItem(groupList(*w), p.group.name);
    const QString insert = u"insert into "_s + spec().table + u" ("_s + nameColumn() + u","_s
        + spec().groupColumn + u") values ('新记录','新组')"_s;
    const qint16 kind = spec().groupKind;
    // Replaces the real import with a window that inserts the row and its group, then calls back
    // the list window that opened it.
    kit::registerWindow(u"frmDrExcel"_s, {}, [&](QWidget* owner, const kit::OpenArgs&) {
        testkit::exec(insert);
        testkit::exec(Statement(
            u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (9,'新组',?,99)"_s, { kind }));
        dynamic_cast<kit::ImportRefreshTarget*>(owner)->导入刷新();
    });
    listtest::clickButton(w.get(), 3);
    const QStringList every = p.all() + QStringList { u"新记录"_s };
    // The drug list shows all 14 rows after the refresh, while the register shows the first 100 of
    // its 106.
    EXPECT_EQ(names(*w), p.refreshListsAllInPicker ? every : every.mid(0, p.pickerRows));
    EXPECT_EQ(listtest::items(groupList(*w)), p.groups + QStringList { u"新组"_s });

    // A failure to open it is the button's.
    kit::registerWindow(u"frmDrExcel"_s, {}, [](QWidget*, const kit::OpenArgs&) {
        // Opening the import now throws, and the button must turn this into exactly one message
        // box.
        throw platform::VbError(platform::vberr::InvalidProcedureCall, u"窗体frmDrExcel不可用"_s);
    });
    TestScript script;
    script.answer(ui::vbOK, u"关闭基础输出程序出现异常！"_s);
    listtest::clickButton(w.get(), 3);
    EXPECT_EQ(script.boxes().size(), 1);
    // Registers the real windows again for the tests that follow.
    pellora::registerWindows();
}

TEST_P(ListWindowTest, ExportAndPrintTheListAsShown)
{
    const ListCase& p = GetParam();
    const auto w = open();
    listtest::clickItem(groupList(*w), p.group.name);
    TestScript script;
    // The file name is built from the clock that SetUp fixes, which is what makes it predictable.
    script.answer(ui::vbNo, u"数据导出成功"_s, u"导出数据生成EXCEL"_s);
    listtest::clickButton(w.get(), 4);
    EXPECT_EQ(
        QDir(inst.path() + u"/报表"_s).entryList({ u"*.xls"_s }), QStringList { p.exportFile });

    QStringList texts;
    testkit::onNextModal([&](QWidget* preview) {
        EXPECT_EQ(preview->objectName(), u"frmPrint"_s);
        const auto* doc
            = child<platform::report::PreviewPane>(preview, "VSPrint")->view()->document();
        texts = doc->pages.at(0).texts();
        // The preview's first page is portrait, taller than it is wide.
        EXPECT_LT(doc->pages.at(0).size.width(), doc->pages.at(0).size.height());
        preview->close();
    });
    listtest::clickButton(w.get(), 5);
    EXPECT_TRUE(texts.contains(u"村卫生室"_s + p.printTitle));
    EXPECT_TRUE(texts.contains(totalsOf(p.group.members.size())));
    // Each name is on the printed page only if it is in the clicked group.
    for (const QString& name : p.all())
        EXPECT_EQ(texts.contains(name), p.group.members.contains(name)) << name.toStdString();
}

TEST_P(ListWindowTest, TheMainMenuOpensItForManagement)
{
    const ListCase& p = GetParam();
    frmMain main;
    auto* item = child<QAction>(&main, p.menuItem);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    QString form, caption;
    qint16 mode = -1;
    QStringList listed;
    bool closed = false;
    // The window opens modally; button 6 closes it, and the window must be hidden afterwards.
    testkit::onNextModal([&](QWidget* window) {
        form = window->objectName();
        caption = window->windowTitle();
        if (auto* list = dynamic_cast<kit::ListWindow*>(window))
            mode = list->PJ_Lx;
        listed = names(*window);
        listtest::clickButton(window, 6);
        closed = !window->isVisible();
    });
    item->trigger();
    EXPECT_EQ(form, QString::fromLatin1(p.name));
    EXPECT_EQ(caption, p.caption);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(listed, p.all());
    EXPECT_TRUE(closed);
}

// Each test is named after its parameter's form name.
INSTANTIATE_TEST_SUITE_P(ListWindows, ListWindowTest, ::testing::ValuesIn(listCases()),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });
