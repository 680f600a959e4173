/*
 * Tests the grid, export, date and form helpers from modChangyong and modMain against a temporary
 * installation. The clock is frozen and message boxes are answered from a script. Each test sets
 * the global query text gSql, or binds a FlexGrid directly, and then runs one helper. It then
 * checks the grid cells, the files written, the condition text and its parameters, and the boxes
 * shown. Exports are read back twice, once with FreeXL and once the way the import opens a
 * workbook. The fixture's destructor puts the clock and gDbType back for the next test.
 */
#include "SkippedMidnights.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/core/PeriodFilter.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QSet>

#include <freexl.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace modChangyong;
using namespace modMain;
using platform::ado::ColumnKind;
using platform::ado::Recordset;
using platform::ado::Statement;
using platform::ado::Value;
using platform::grid::FlexGrid;
using platform::ui::TestScript;
namespace ui = platform::ui;

namespace {

// Freezes the clock at 2024-03-05 09:07:02 for every test, so export names and period presets come
// out the same each run. inst gives each test its own installation folder, and script supplies the
// answers to message boxes and records what was shown.
class Helpers : public ::testing::Test {
protected:
    Helpers() { ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, 7, 2))); }
    // gDbType is a global that several tests switch to 1. Setting it back to 0 here keeps one
    // test's storage choice from reaching the next.
    ~Helpers() override
    {
        ui::Clock::reset();
        gDbType = 0;
    }

    static void exec(const Statement& sql) { testkit::exec(sql); }

    // The 门诊编号 of the visits a condition selects, in the order they were stored.
    static QStringList visitsWhere(const Statement& condition)
    {
        // The condition's parameters travel inside the Statement. The query only adds the select
        // head in front and the ordering by 编号 behind.
        gSql = Statement(u"select 门诊编号 from PJ_mzjl where "_s) + condition
            + Statement(u" order by 编号"_s);
        OpenSqlRs();
        QStringList got;
        // Reads field 0 of each row until eof. The global gRs is closed before returning, so the
        // next helper can open it again.
        for (; !gRs->eof(); gRs->MoveNext())
            got << gRs->Fields(0).value().str();
        CloseRs(gRs);
        return got;
    }

    // Inserts count visits in one transaction, all on 2024-03-05 at 09:(i mod 60). Visit i gets
    // number 20240305 followed by i padded to four digits, drug fee i × 1.25, reimbursement i ×
    // 0.5 and self-pay i × 0.75 + 5. Every third visit is named Li Si, every fourth has a null 村组,
    // and 复诊 is true for even i. For example, two visits give drug fees 1.25 + 2.5 = 3.75.
    void addVisits(int count)
    {
        gSql = u"select 编号 from PJ_Sys"_s;
        OpenSqlRs();
        gConn->BeginTrans();
        for (int i = 1; i <= count; ++i) {
            gConn->Execute(Statement(
                u"insert into PJ_mzjl (门诊编号, 患者姓名, 性别, 年龄, 村组, 一般诊疗费, 药品费用, "
                "药品报销, 个人自付总额, 就诊日期, 复诊) values (?,?,?,?,?,?,?,?,?,?,?)"_s,
                { u"20240305%1"_s.arg(i, 4, 10, QChar(u'0')), i % 3 ? u"张三"_s : u"Li Si"_s,
                    u"男"_s, 30 + i % 50, i % 4 ? Value(u"东风村三组"_s) : Value::null(),
                    platform::ado::Money::fromDouble(5), platform::ado::Money::fromDouble(i * 1.25),
                    platform::ado::Money::fromDouble(i * 0.5),
                    platform::ado::Money::fromDouble(i * 0.75 + 5),
                    platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, i % 60)), i % 2 == 0 }));
        }
        gConn->CommitTrans();
        CloseRs(gRs);
    }

    // Builds a recordset of three text columns from rows given in code. The middle column holds
    // the given texts and the other two hold 行 and x, so totals over column 1 depend only on
    // column1. An empty list gives a grid with only its header row.
    static std::shared_ptr<Recordset> texts(const QStringList& column1)
    {
        std::vector<platform::ado::Row> rows;
        for (const QString& t : column1)
            rows.push_back({ Value(u"行"_s), Value(t), Value(u"x"_s) });
        return Recordset::fromTable({ u"名称"_s, u"金额"_s, u"备注"_s },
            { ColumnKind::Text, ColumnKind::Text, ColumnKind::Text }, std::move(rows));
    }

    TempInstall inst;
    TestScript script;
};

// Eleven columns, with 一般诊疗费 renamed 诊疗费 so that column 7 shows the alias. Columns 7 to 10 are the
// amounts the totals rows add up.
const QString kVisitList = u"select 门诊编号, 患者姓名, 性别, 年龄, 村组, 就诊日期, 复诊, "
                           u"一般诊疗费 as 诊疗费, 药品费用, "
                           "药品报销, 个人自付总额 from PJ_mzjl order by 编号"_s;

// Every cell of the workbook against the grid: texts as text cells, numbers as number cells.
void expectWorkbookHoldsGrid(const QString& path, const FlexGrid& g)
{
    // Opens the file with FreeXL, expects one sheet named Sheet1 with the grid's row and column
    // counts, and then compares the cells one by one.
    const void* h = nullptr;
    ASSERT_EQ(freexl_open(QFile::encodeName(path).constData(), &h), FREEXL_OK);
    ASSERT_NE(h, nullptr);
    unsigned int sheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    EXPECT_EQ(sheets, 1u);
    const char* name = nullptr;
    freexl_get_worksheet_name(h, 0, &name);
    EXPECT_STREQ(name, "Sheet1");
    ASSERT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(h, &rows, &cols);
    EXPECT_EQ(int(rows), g.rows());
    EXPECT_EQ(int(cols), g.cols());
    int mismatches = 0;
    // Checking stops at the start of a row once five cells have failed. A broken 5000-row export
    // then reports a handful of failures, not thousands.
    for (int r = 0; r < g.rows() && mismatches < 5; ++r) {
        for (int c = 0; c < g.cols(); ++c) {
            FreeXL_CellValue v;
            ASSERT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
            const QString text = g.textMatrix(r, c);
            bool same = false;
            // A number cell must read back as a double equal to its text parsed as a number. Empty
            // text must be a null cell, and any other text a shared-string cell with the same
            // characters.
            if (g.isNumberCell(r, c))
                same = v.type == FREEXL_CELL_DOUBLE && v.value.double_value == text.toDouble();
            else if (text.isEmpty())
                same = v.type == FREEXL_CELL_NULL;
            else
                same = v.type == FREEXL_CELL_SST_TEXT
                    && QString::fromUtf8(v.value.text_value) == text;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "cell " << r << "," << c << " grid " << text.toStdString()
                              << " type " << int(v.type);
            }
        }
    }
    freexl_close(h);
}

} // namespace

TEST_F(Helpers, FgSaveGridWritesAWorkbookThatReadsBackCellForCell)
{
    // Runs once with 3 visits and once with 5000. Both exports fall in the same second of the
    // frozen clock, so the second file gets the -2 suffix.
    for (const int visits : { 3, 5000 }) {
        SCOPED_TRACE(visits);
        exec(u"delete from PJ_mzjl"_s);
        addVisits(visits);
        FlexGrid g;
        gSql = kVisitList;
        CallAdo(&g);
        VSGridCount(&g, u"7,8,9,10"_s, u"共计"_s, 0);
        CloseRs(gRs);
        // One totals row is appended below the header and the data rows, hence visits + 2.
        ASSERT_EQ(g.rows(), visits + 2);

        // No to the question shown after a successful export means nothing is opened, and gMsgRet
        // records vbNo.
        script.answer(ui::vbNo, u"数据导出成功，格式为Excel，地址："_s, u"导出数据生成EXCEL"_s);
        // The file name is the prefix followed by the clock's year, month, day, hour, minute and
        // second, unpadded. For example, 2024, 3, 5, 9, 7 and 2 give mzjl202435972.
        FgSaveGrid(&g, u"mzjl"_s, nullptr);
        // The clock stands still: the second export falls in the first one's second and keeps it.
        const QString path = QDir(inst.path())
                                 .filePath(visits == 3 ? u"报表/mzjl202435972.xls"_s
                                                       : u"报表/mzjl202435972-2.xls"_s);
        ASSERT_TRUE(QFileInfo::exists(path));
        // The box list keeps growing across the loop, so the second round expects two boxes.
        ASSERT_EQ(script.boxes().size(), visits == 3 ? 1 : 2);
        EXPECT_EQ(script.boxes().last().text,
            u"数据导出成功，格式为Excel，地址：\r\n"_s + path + u"\r\n现在是否打开？"_s);
        EXPECT_EQ(script.boxes().last().flags, ui::vbYesNo | ui::vbQuestion);
        EXPECT_EQ(gMsgRet, ui::vbNo);
        EXPECT_TRUE(script.shellOpened().isEmpty());
        expectWorkbookHoldsGrid(path, g);
    }
}

TEST_F(Helpers, FgSaveGridOpensTheFileOnYesAndTheImportReadsIt)
{
    addVisits(2);
    FlexGrid g;
    gSql = kVisitList;
    CallAdo(&g);
    VSGridCount(&g, u"8"_s, u"共计"_s, 0);
    CloseRs(gRs);
    // Yes to the same question makes FgSaveGrid pass the file's path to the shell.
    script.answer(ui::vbYes, u"现在是否打开？"_s);
    FgSaveGrid(&g, u"Ypxsmx"_s, nullptr);
    const QString path = QDir(inst.path()).filePath(u"报表/Ypxsmx202435972.xls"_s);
    EXPECT_EQ(script.shellOpened(), QStringList { path });

    // The workbook opens as a table the way the import opens one.
    OpenExcel(path, 1);
    // The sheet's first row becomes the field names, so the two visits plus the totals row make 3
    // records.
    gXlsRs->Open(u"select * from [Sheet1$]"_s, gXlsConn, platform::ado::adOpenStatic,
        platform::ado::adLockReadOnly);
    ASSERT_EQ(gXlsRs->RecordCount(), 3);
    EXPECT_EQ(gXlsRs->Fields(1).name(), u"患者姓名"_s);
    EXPECT_EQ(gXlsRs->Fields(u"患者姓名"_s).value().str(), u"张三"_s);
    gXlsRs->MoveLast();
    // The totals row carries the caption with the count in column 0, and 1.25 + 2.5 = 3.75 in
    // column 8, the 药品费用 column of kVisitList.
    EXPECT_EQ(gXlsRs->Fields(0).value().str(), u"合计(记录数：2)"_s);
    EXPECT_EQ(gXlsRs->Fields(8).value().str(), u"3.75"_s);
    CloseRs(gXlsRs);
}

TEST_F(Helpers, FgSaveGridIntoAMissingFolderReportsAndWritesNothing)
{
    FlexGrid g;
    g.bind(texts({ u"1"_s }));
    // Without the 报表 folder the write fails before any file exists. The failure is reported under
    // the routine's label together with the error number the script expects.
    ASSERT_TRUE(QDir(inst.path()).rmdir(u"报表"_s));
    script.answer(ui::vbOK, u"过程FgSaveGrid程序出现异常！\r\n76\r\n"_s);
    FgSaveGrid(&g, u"yplb"_s, nullptr);
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical | ui::vbOKOnly);
    EXPECT_FALSE(QFileInfo::exists(QDir(inst.path()).filePath(u"报表/yplb202435972.xls"_s)));
    EXPECT_TRUE(script.shellOpened().isEmpty());
}

TEST_F(Helpers, FgSaveGridWithATextOverTheCellLimitReportsAndWritesNothing)
{
    // The format holds 32,767 characters in a cell; a longer text once wrapped its length and the
    // workbook opened with a wrong text.
    FlexGrid g;
    // 40000 characters is more than the 32767 one cell can hold. The export refuses, names the
    // limit in its message and creates no file.
    g.bind(texts({ QString(40000, QChar(u'药')) }));
    script.answer(ui::vbOK, u"过程FgSaveGrid程序出现异常！\r\n75\r\n"_s);
    FgSaveGrid(&g, u"yplb"_s, nullptr);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical | ui::vbOKOnly);
    EXPECT_TRUE(script.boxes()[0].text.contains(u"32767个字符"_s))
        << script.boxes()[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(inst.path()).filePath(u"报表/yplb202435972.xls"_s)));
}

// A name is taken only where nothing at all stands, and what stands at a taken name is left as it
// is: a file, a folder, a link to a file or one that leads nowhere.
TEST_F(Helpers, ClaimFreeNameTakesTheFirstNameWhereNothingStands)
{
    const QString folder = QDir(inst.path()).filePath(u"报表"_s);
    const QString base = folder + u"/mzjl20263511123"_s;
    const QString first = base + u".xls"_s;
    const QString target = QDir(inst.path()).filePath(u"target.xls"_s);
    // Each case puts something at the first name and gives the name the claim must return.
    struct Case {
        const char* name;
        std::function<void()> place; // what stands at the first name
        QString claimed;
    };
    // A non-empty file, so the later size check can show it was not truncated.
    const auto file = [&] {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier export");
    };
    const Case cases[] = {
        { "nothing", [] {}, first },
        { "an earlier file", file, base + u"-2.xls"_s },
        { "an earlier file and its -2",
            [&] {
                file();
                QFile::copy(first, base + u"-2.xls"_s);
            },
            base + u"-3.xls"_s },
        { "a folder", [&] { QDir().mkpath(first); }, base + u"-2.xls"_s },
        { "a link that leads nowhere",
            [&] { ASSERT_TRUE(QFile::link(folder + u"/gone.xls"_s, first)); }, base + u"-2.xls"_s },
        { "a link to a file elsewhere",
            [&] {
                QFile t(target);
                ASSERT_TRUE(t.open(QIODevice::WriteOnly));
                t.write("another program's file");
                ASSERT_TRUE(QFile::link(target, first));
            },
            base + u"-2.xls"_s },
    };
    // Every case starts from a fresh folder with no outside target, so nothing left by one case
    // affects the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::remove(target);
        c.place();
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System);
        // Records what stands at the first name, where it leads and its size, so the checks after
        // the claim can show it is unchanged. A size of -1 marks something that is not a regular
        // file.
        QFileInfo standing(first);
        const QString leadsTo = standing.symLinkTarget();
        const qint64 size = standing.isFile() ? standing.size() : -1;
        const qint64 targetSize = QFileInfo(target).size();

        // The claim must create an empty regular file, not a link, at the name it returns. It must
        // add exactly that one entry to the folder, and leave the standing entry, its link target
        // and the outside file's size as they were.
        const QString claimed = ClaimFreeName(base, u".xls"_s);
        EXPECT_EQ(claimed, c.claimed);
        const QFileInfo made(claimed);
        EXPECT_TRUE(made.isFile() && !made.isSymLink());
        EXPECT_EQ(made.size(), 0);
        const QStringList after = QDir(folder).entryList(QDir::AllEntries | QDir::System);
        EXPECT_EQ(QSet<QString>(after.begin(), after.end()),
            QSet<QString>(before.begin(), before.end()) + QSet { made.fileName() });
        standing.refresh();
        EXPECT_EQ(standing.symLinkTarget(), leadsTo);
        // When the first name was free, the new file itself stands there, so the size recorded
        // before the claim says nothing.
        if (claimed != first) {
            EXPECT_EQ(standing.isFile() ? standing.size() : -1, size);
        }
        // gone.xls would appear if anything had been written through the dangling link.
        EXPECT_FALSE(QFileInfo::exists(folder + u"/gone.xls"_s)) << "a link is never followed";
        EXPECT_EQ(QFileInfo(target).size(), targetSize);
    }
}

// Copies of the program that name a file in the same second each get a name of their own: none
// writes over another's.
TEST_F(Helpers, ClaimFreeNameGivesCallersInOneMomentANameEach)
{
    const QString base = QDir(inst.path()).filePath(u"报表/Ypxsmx202435972"_s);
    constexpr int callers = 8;
    constexpr int namesEach = 16;
    // The latch releases all eight threads together, so their claims overlap in time.
    std::latch start(callers);
    std::vector<QStringList> claimed(callers);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < namesEach; ++i)
                claimed[std::size_t(t)] << ClaimFreeName(base, u".xls"_s);
        });
    }
    for (std::thread& t : threads)
        t.join();
    QSet<QString> names;
    for (const QStringList& list : claimed) {
        for (const QString& name : list)
            names.insert(name);
    }
    // 8 × 16 = 128 distinct names, made of the plain name and suffixes -2 through -128, with as
    // many files on disk. This shows no two claims got the same name.
    EXPECT_EQ(names.size(), callers * namesEach);
    EXPECT_TRUE(names.contains(base + u".xls"_s));
    EXPECT_TRUE(names.contains(base + u"-"_s + QString::number(callers * namesEach) + u".xls"_s));
    EXPECT_EQ(QDir(QFileInfo(base).absolutePath()).entryList(QDir::Files).size(),
        qsizetype(callers * namesEach));
}

TEST_F(Helpers, VSGridCountSumsTheLeadingNumbersAsMoney)
{
    struct Case {
        const char* name;
        QStringList cells;
        QString sum;
    };
    // Each text counts by its leading number. 12.5 + 0 + 0 + 3 = 15.5. The texts "  7", "1e2" and
    // "2.25.3" read as 7 + 100 + 2.25 = 109.25. The three ties go to the even fourth decimal,
    // whether taken one by one (0, 0.0002, 0.0002) or as the sum 0.00045, giving 0.0004. "1,234.5"
    // reads only as 1.
    const Case cases[] = {
        { "texts count as their leading number", { u"12.5"_s, u""_s, u"abc"_s, u"3x"_s },
            u"15.5"_s },
        { "opposites", { u"0.5"_s, u"-0.5"_s }, u"0"_s },
        { "blanks and exponent", { u"  7"_s, u"1e2"_s, u"2.25.3"_s }, u"109.25"_s },
        { "ties half to even at the fourth decimal", { u"0.00005"_s, u"0.00015"_s, u"0.00025"_s },
            u"0.0004"_s },
        { "grouped text stops at the comma", { u"1,234.5"_s, u"10000000.01"_s }, u"10000001.01"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlexGrid g;
        g.bind(texts(c.cells));
        VSGridCount(&g, u"1"_s, u"共计"_s, 0);
        // r is the totals row, which follows the header and one row per text.
        const int r = int(c.cells.size()) + 1;
        ASSERT_EQ(g.rows(), r + 1);
        EXPECT_EQ(g.textMatrix(r, 0), u"合计(记录数：%1)"_s.arg(c.cells.size()));
        EXPECT_EQ(g.textMatrix(r, 1), c.sum);
        EXPECT_EQ(g.textMatrix(r, 2), u""_s);
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(g.cellForeColor(r, col), QColor(255, 0, 0));
        // The last data row keeps its colour; only the totals row turns red.
        EXPECT_NE(g.cellForeColor(r - 1, 0), QColor(255, 0, 0));
    }
    EXPECT_EQ(script.boxes().size(), 0);
}

// Bound amounts are added as they are, everything else as its text reads: the totals are those of
// the texts, and a cell written over counts by what was written.
TEST_F(Helpers, VSGridCountOverBoundValuesGivesTheTotalsOfTheirTexts)
{
    using platform::ado::Money;
    const platform::vb::DateTime day(QDate(2024, 3, 5), QTime(0, 0));
    std::vector<platform::ado::Row> rows = {
        { Value(u"a"_s), Value(Money::parse(u"1.2345"_s)), Value(3), Value(0.1 + 0.2), Value(day),
            Value(true), Value(u"12abc"_s) },
        { Value(u"b"_s), Value(Money::parse(u"-0.0005"_s)), Value(-2), Value(1e-5), Value::null(),
            Value(false), Value(u"￥5"_s) },
        { Value(u"c"_s), Value(Money::parse(u"99"_s)), Value(qint64(922337203685470)),
            Value(2.00005), Value(day), Value::null(), Value(u" 1e2"_s) },
    };
    FlexGrid g;
    g.bind(Recordset::fromTable(
        { u"名称"_s, u"金额"_s, u"数量"_s, u"比例"_s, u"日期"_s, u"报销"_s, u"备注"_s },
        { ColumnKind::Text, ColumnKind::Money, ColumnKind::Integer32, ColumnKind::Double,
            ColumnKind::Date, ColumnKind::Bool, ColumnKind::Text },
        std::move(rows)));
    // The bound 99 in row 3 is replaced by the text 7.5x, which then counts as 7.5.
    g.setTextMatrix(3, 1, u"7.5x"_s);
    VSGridCount(&g, u"1,2,3,4,5,6"_s, u"共计"_s, 0);
    struct Case {
        int col;
        QString total;
    };
    // Expected totals, each value taken to four decimals with ties to even. Money: 1.2345 − 0.0005
    // + 7.5 = 8.734. Integers: 3 − 2 + 922337203685470. Doubles: 0.3 + 0 + 2 = 2.3, since 2.00005
    // ties down to 2. Dates: 2024 twice, from the number their text starts with. Booleans and the
    // null: 0. Texts: 12 + 0 + 100 = 112.
    const Case cases[] = { { 1, u"8.734"_s }, { 2, u"922337203685471"_s }, { 3, u"2.3"_s },
        { 4, u"4048"_s }, { 5, u"0"_s }, { 6, u"112"_s } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(g.textMatrix(4, c.col), c.total);
    }

    // A whole number too large for money fails as its text would, and is reported.
    FlexGrid big;
    big.bind(
        Recordset::fromTable({ u"名称"_s, u"数量"_s }, { ColumnKind::Text, ColumnKind::Integer64 },
            { { Value(u"a"_s), Value(qint64(1000000000000000)) } }));
    // 10^15 does not fit in money, so the sum fails and is reported in place of a total.
    script.answer(ui::vbOK, u"过程VSGridCount程序出现异常！\r\n6"_s);
    VSGridCount(&big, u"1"_s, u"共计"_s, 0);
    EXPECT_EQ(script.pending(), 0);
}

TEST_F(Helpers, VSGridCountModes)
{
    // Several columns, the first data row argument, and the merged caption.
    FlexGrid g;
    g.bind(texts({ u"1"_s, u"2"_s, u"4"_s }));
    // With the first data row at 2, row 1's value 1 is left out, so column 1 totals 2 + 4 = 6. The
    // totals land in row 4, after the header and the three data rows.
    VSGridCount(&g, u"1,0"_s, u"共计"_s, 2);
    EXPECT_EQ(g.rows(), 5);
    EXPECT_EQ(g.textMatrix(4, 1), u"6"_s);
    EXPECT_EQ(g.textMatrix(4, 0), u"0"_s); // column 0 summed over the caption: "行" reads as 0
    EXPECT_TRUE(g.mergeRow(4));

    FlexGrid merged;
    merged.bind(texts({ u"1"_s }));
    // Only column 2 is summed, so the caption fills both columns 0 and 1 to its left.
    VSGridCount(&merged, u"2"_s, u"共计"_s, 0);
    EXPECT_EQ(merged.textMatrix(2, 0), u"合计(记录数：1)"_s);
    EXPECT_EQ(merged.textMatrix(2, 1), u"合计(记录数：1)"_s);
    EXPECT_EQ(merged.columnSpan(1, 0), 2);

    // Count only: the label and the count in every cell, in red.
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QString::number(i);
    FlexGrid count;
    count.bind(texts(many));
    // A column list of just 0 gives a count row with no sums. The label and the count of 25 rows
    // fill every cell.
    VSGridCount(&count, u"0"_s, u"药品"_s, 0);
    ASSERT_EQ(count.rows(), 27);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(count.textMatrix(26, c), u"药品记录数：25"_s);
        EXPECT_EQ(count.cellForeColor(26, c), QColor(255, 0, 0));
    }
    EXPECT_EQ(count.columnSpan(25, 0), 3);

    // A header row alone gets no totals row.
    FlexGrid empty;
    empty.bind(texts({}));
    VSGridCount(&empty, u"0"_s, u"药品"_s, 0);
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(script.boxes().size(), 0);
}

TEST_F(Helpers, VSGridCountRefusals)
{
    FlexGrid g;
    g.bind(texts({ u"1"_s }));
    // An empty column list is refused before any row is added, so the grid keeps its two rows and
    // shows a critical box.
    script.answer(ui::vbOK, u"参数错误！"_s);
    VSGridCount(&g, u""_s, u"共计"_s, 0);
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(script.boxes().last().flags, ui::vbCritical);

    struct Case {
        const char* name;
        QString columns;
        long number;
    };
    // A column that is not a number, or one past the grid's three columns, fails only after the
    // totals row has been appended.
    const Case cases[] = { { "not a number", u"1,x"_s, platform::vberr::TypeMismatch },
        { "outside the grid", u"9"_s, 381 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlexGrid bad;
        bad.bind(texts({ u"1"_s }));
        script.answer(ui::vbOK, u"过程VSGridCount程序出现异常！\r\n"_s + QString::number(c.number));
        VSGridCount(&bad, c.columns, u"共计"_s, 0);
        EXPECT_EQ(bad.rows(), 3); // the totals row appended so far stays, merged
        EXPECT_EQ(bad.textMatrix(2, 0), u"合计(记录数：1)"_s);
        EXPECT_TRUE(bad.mergeRow(2));
    }
    EXPECT_EQ(script.pending(), 0);
}

TEST_F(Helpers, FgRowOkOnHeaderDataAndTotalsRows)
{
    FlexGrid g;
    g.bind(texts({ u"1"_s, u"2"_s }));
    // Blanking the first cell of row 2 makes that row fail like the header and the totals row, so
    // only row 1 passes.
    g.setTextMatrix(2, 0, u""_s);
    VSGridCount(&g, u"1"_s, u"共计"_s, 0);
    struct Case {
        const char* name;
        int row;
        bool ok;
    };
    const Case cases[] = {
        { "no current row", -1, false },
        { "header", 0, false },
        { "data", 1, true },
        { "empty first cell", 2, false },
        { "totals", 3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g.setRow(c.row);
        EXPECT_EQ(FgRowOk(&g), c.ok);
    }
    FlexGrid header;
    header.bind(texts({}));
    EXPECT_FALSE(FgRowOk(&header));
}

TEST_F(Helpers, SqlDateTakesTheWholeLastDayWithBoundDates)
{
    // Times on each side of the month's edges: the last second of February, midnight of March 1,
    // two late times on March 31, and midnight of April 1.
    const platform::vb::DateTime times[] = {
        { QDate(2024, 2, 29), QTime(23, 59, 59) },
        { QDate(2024, 3, 1), QTime(0, 0) },
        { QDate(2024, 3, 31), QTime(23, 30) },
        { QDate(2024, 3, 31), QTime(23, 59, 59) },
        { QDate(2024, 4, 1), QTime(0, 0) },
    };
    for (const platform::vb::DateTime& t : times)
        exec(Statement(u"insert into PJ_mzjl (门诊编号, 就诊日期) values (?, ?)"_s,
            { t.toString(u"MMdd hh:mm"_s), t }));

    struct Case {
        const char* name;
        QString from, to;
        QStringList visits;
    };
    const Case cases[] = {
        { "both", u"2024-03-01"_s, u"2024-03-31"_s,
            { u"0301 00:00"_s, u"0331 23:30"_s, u"0331 23:59"_s } },
        { "from only", u"2024-03-31"_s, u""_s,
            { u"0331 23:30"_s, u"0331 23:59"_s, u"0401 00:00"_s } },
        { "to only", u""_s, u"2024/2/29"_s, { u"0229 23:59"_s } },
    };
    for (const short storage : { 0, 1 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " storage " << storage);
            gDbType = storage;
            const Statement cond = sqlDate(u"就诊日期"_s, c.from, c.to);
            // The dates must go in as bound Date parameters, never as literal text or quoted or
            // #-delimited values inside the condition.
            EXPECT_FALSE(cond.text.contains(u"2024"_s)) << cond.text.toStdString();
            EXPECT_FALSE(cond.text.contains(u'#') || cond.text.contains(u'\''));
            for (const Value& v : cond.params)
                EXPECT_EQ(v.type(), platform::ado::ValueType::Date);
            if (storage != 0)
                continue; // the SQL Server storage takes the same statement; no server here
            EXPECT_EQ(visitsWhere(cond), c.visits);
        }
    }
    const Statement both = sqlDate(u"b.就诊日期"_s, u"2024-03-01"_s, u"2024-03-31"_s);
    EXPECT_EQ(both.text, u"b.就诊日期 >= ? and  b.就诊日期  < ? "_s);
    ASSERT_EQ(both.params.size(), 2u);
    // The upper bound is the day after the to date, compared with <. So all of 2024-03-31 up to
    // 23:59:59 is taken, and 2024-04-01 00:00 is not.
    EXPECT_EQ(both.params[1].toDate(), platform::vb::DateTime(QDate(2024, 4, 1), QTime(0, 0)));
    EXPECT_EQ(script.boxes().size(), 0);

    // Both dates empty, or a to date that is not a date, yields an empty condition after the
    // routine's report.
    for (const auto& [from, to] :
        { std::pair { u""_s, u""_s }, std::pair { u"2024-03-01"_s, u"昨天"_s } }) {
        script.answer(ui::vbOK, u"函数sqlDate程序出现异常！"_s);
        EXPECT_TRUE(sqlDate(u"就诊日期"_s, from, to).text.isEmpty());
    }
    EXPECT_EQ(script.pending(), 0);
}

TEST_F(Helpers, SqlNumIsARoundedNullSafeNumberOnBothStorages)
{
    // Storage 1 is checked only as text; no database of that kind is opened here.
    gDbType = 1;
    const QString server = sqlNum(u"小计"_s, u"总金额"_s);
    EXPECT_EQ(server, u" isnull(round(sum(小计),2),0) as 总金额 "_s);
    EXPECT_FALSE(server.contains(u"str("_s)); // a fixed-width text turns 10,000,000 into asterisks

    gDbType = 0;
    EXPECT_EQ(sqlNum(u"小计"_s, u"总金额"_s),
        u" IIf(isnull(sum(小计)),0,ROUND(sum(小计),2)) as 总金额 "_s);
    struct Case {
        const char* name;
        std::vector<double> lines;
        QString sum;
    };
    // With no lines the sum is null and becomes 0. 0.125 rounds half to even to 0.12. 9999999.99 +
    // 0.015 = 10000000.005, which rounds to 10000000.00 and reads back as 10000000.
    const Case cases[] = {
        { "no lines", {}, u"0"_s },
        { "rounded to cents, half to even", { 0.125, 0.0 }, u"0.12"_s },
        { "past ten million", { 9999999.99, 0.015 }, u"10000000"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(u"delete from PJ_Sfjl"_s);
        for (double x : c.lines)
            exec(Statement(u"insert into PJ_Sfjl (门诊编号, 小计) values ('1', ?)"_s,
                { platform::ado::Money::fromDouble(x) }));
        gSql = Statement(
            u"select "_s + sqlNum(u"小计"_s, u"总金额"_s) + u" from PJ_Sfjl where 门诊编号=?"_s,
            { u"1"_s });
        OpenSqlRs();
        const Value v = gRs->Fields(u"总金额"_s).value();
        CloseRs(gRs);
        EXPECT_TRUE(v.isNumber());
        EXPECT_EQ(v.toMoney().toPlainString(), c.sum);
    }
}

// A period picked on a day whose midnight the clinics' zone skipped, or on the day after, selects
// that whole day and nothing of the days beside it.
TEST_F(Helpers, APeriodOfADayWhoseMidnightWasSkippedTakesThatDay)
{
    using platform::vb::DateTime;
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        exec(u"delete from PJ_mzjl"_s);
        // One visit in the last second of the day before, one at the day's start, one in its last
        // second and one at the start of the next day. Only the middle two belong to the day.
        const DateTime visits[] = { DateTime(day.addDays(-1), QTime(23, 59, 59)), DateTime(day),
            DateTime(day, QTime(23, 59, 59)), DateTime(day.addDays(1)) };
        for (const DateTime& v : visits)
            exec(Statement(u"insert into PJ_mzjl (门诊编号, 就诊日期) values (?, ?)"_s,
                { v.toString(u"MMdd HH:mm:ss"_s), v }));
        QDateEdit from, to;
        from.setDate(day);
        to.setDate(day);
        // The filter takes its period from the two edits, both set to the same day.
        const kit::PeriodFilter period(&from, &to);
        EXPECT_EQ(visitsWhere(period.condition(u"就诊日期"_s)),
            (QStringList {
                visits[1].toString(u"MMdd HH:mm:ss"_s), visits[2].toString(u"MMdd HH:mm:ss"_s) }));
    }
    EXPECT_EQ(script.boxes().size(), 0);
}

TEST_F(Helpers, CxSjkjPresetsThePeriod)
{
    ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 15), QTime(10, 0)));
    struct Case {
        const char* name;
        int mode;
        QString opened;
        QDate from;
    };
    const QDate before(2000, 1, 1);
    // Expected from dates: mode 0 gives today. Mode 1 gives the later of the opening date and
    // 2024-03-01. Mode 2 gives the later of the opening date and 2024-01-01. Any other mode leaves
    // from at its start value. In every case to becomes 2024-03-15.
    const Case cases[] = {
        { "today", 0, u"2024-03-10"_s, { 2024, 3, 15 } },
        { "month, opened this month", 1, u"2024-03-10"_s, { 2024, 3, 10 } },
        { "month, opened earlier", 1, u"2024-02-20"_s, { 2024, 3, 1 } },
        { "month, same month a year before", 1, u"2023-03-10 00:00:00"_s, { 2024, 3, 1 } },
        { "year, opened this year", 2, u"2024-02-20"_s, { 2024, 2, 20 } },
        { "year, opened before", 2, u"2023-06-01"_s, { 2024, 1, 1 } },
        { "other mode", 5, u"2024-03-10"_s, before },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gAccountDate = c.opened;
        QDateEdit from(before), to(before);
        cxSjkj(&from, &to, c.mode);
        EXPECT_EQ(from.date(), c.from);
        EXPECT_EQ(to.date(), QDate(2024, 3, 15));
    }
    EXPECT_EQ(script.boxes().size(), 0);

    // An opening date that does not read as a date is reported, and both edits stay at 2000-01-01.
    gAccountDate = u"未建账"_s;
    QDateEdit from(before), to(before);
    script.answer(ui::vbOK, u"函数cxSjkj程序出现异常！"_s);
    cxSjkj(&from, &to, 1);
    EXPECT_EQ(from.date(), before);
    EXPECT_EQ(to.date(), before);
}

TEST_F(Helpers, AandEdataCopiesARecordToTheBoxesAndBack)
{
    exec(Statement(u"insert into PJ_Chry (姓名, 性别, 年龄, 联系方式) values (?, ?, ?, ?)"_s,
        { u"王五"_s, u"女"_s, 41, Value::null() }));
    std::vector<std::unique_ptr<QLineEdit>> owned;
    std::vector<QLineEdit*> boxes;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<QLineEdit>(u"旧"_s));
        boxes.push_back(owned.back().get());
    }
    gSql = u"select 姓名, 性别, 年龄, 联系方式 from PJ_Chry where 编号=1"_s;
    // Passed 2, it loads the record gSql selects into boxes 0 to 3. The null 联系方式 shows as empty
    // text.
    AandEdata(boxes, 2, 0, 3);
    CloseRs(gRs);
    EXPECT_EQ(boxes[0]->text(), u"王五"_s);
    EXPECT_EQ(boxes[2]->text(), u"41"_s);
    EXPECT_EQ(boxes[3]->text(), u""_s);
    EXPECT_EQ(script.boxes().size(), 0);

    boxes[2]->setText(u"42"_s);
    boxes[3]->setText(u"13800138000"_s);
    script.answer(ui::vbOK, u"数据修改成功!"_s);
    // Passed 1, it writes the edited boxes back to that record and confirms with an information
    // box.
    AandEdata(boxes, 1, 0, 3);
    CloseRs(gRs);
    EXPECT_EQ(script.boxes().last().flags, ui::vbInformation);

    boxes[0]->setText(u"赵六"_s);
    script.answer(ui::vbOK, u"数据添加成功!"_s);
    gSql = u"select 姓名, 性别, 年龄, 联系方式 from PJ_Chry"_s;
    // Passed 0, it adds a new record from the boxes, using a query over the whole table.
    AandEdata(boxes, 0, 0, 3);
    CloseRs(gRs);

    gSql = u"select 姓名, 年龄, 联系方式 from PJ_Chry order by 编号"_s;
    OpenSqlRs();
    // Two records: the first now holds age 42 and the phone number, and the second is the name
    // added from box 0.
    ASSERT_EQ(gRs->RecordCount(), 2);
    EXPECT_EQ(gRs->Fields(1).value().toLong(), 42);
    EXPECT_EQ(gRs->Fields(2).value().str(), u"13800138000"_s);
    gRs->MoveNext();
    EXPECT_EQ(gRs->Fields(0).value().str(), u"赵六"_s);
    CloseRs(gRs);

    // No row to load: the failure is reported under the routine's label.
    gSql = u"select 姓名 from PJ_Chry where 编号=99"_s;
    script.answer(ui::vbOK, u"函数AandEdata程序出现异常！"_s);
    AandEdata(boxes, 2, 0, 0);
    CloseRs(gRs);
    EXPECT_EQ(script.pending(), 0);
}

TEST_F(Helpers, CallAdoShowsTheQueryWithItsAliasesAndKeepsItAfterClose)
{
    addVisits(3);
    FlexGrid g;
    gSql = kVisitList;
    CallAdo(&g);
    // The weak pointer watches the recordset shown in the grid without keeping it alive itself.
    const std::weak_ptr<Recordset> shown = gRs;
    CloseRs(gRs);
    EXPECT_EQ(g.rows(), 4);
    EXPECT_EQ(g.cols(), 11);
    EXPECT_EQ(g.textMatrix(0, 7), u"诊疗费"_s);
    // Row 3 is the third visit: number 202403050003 and drug fee 3 × 1.25 = 3.75.
    EXPECT_EQ(g.textMatrix(3, 0), u"202403050003"_s);
    EXPECT_EQ(g.textMatrix(3, 8), u"3.75"_s);
    // After binding, the current row is the first data row.
    EXPECT_EQ(g.row(), 1);

    // A query that cannot be opened: No to the connection question, then the routine's report.
    // The earlier rows were let go before the query ran, so the grid is left empty.
    gSql = u"select nothing from 没有这个表"_s;
    script.answer(ui::vbNo, u"连接数据库出现错误！"_s);
    script.answer(ui::vbOK, u"过程CallAdo程序出现异常！"_s);
    CallAdo(&g);
    EXPECT_TRUE(shown.expired());
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.cols(), 0);
    EXPECT_EQ(script.pending(), 0);
}

// Writes the picture of a visit list with its totals row under the build folder, for a look.
TEST_F(Helpers, PictureOfABoundGridWithItsTotalsRow)
{
    addVisits(12);
    FlexGrid g;
    g.setObjectName(u"Fg"_s);
    g.resize(1100, 420);
    gSql = kVisitList;
    CallAdo(&g);
    VSGridCount(&g, u"7,8,9,10"_s, u"共计"_s, 0);
    CloseRs(gRs);
    g.setColFormat(8, u"#,###.###"_s);
    g.setRow(3);
    g.show();
    g.scrollToBottom();
    // The picture goes to PELLORA_BINARY_DIR/pictures, or to the temp folder when that variable is
    // unset.
    const QString dir
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(dir);
    const QPixmap shot = g.grab();
    ASSERT_TRUE(shot.save(dir + u"/grid-totals.png"_s));
    // The header plus twelve visits puts the totals row at row 13.
    EXPECT_EQ(g.textMatrix(13, 0), u"合计(记录数：12)"_s);
}
