#include "app/core/frmDrExcel.h"

#include "SkippedMidnights.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/WindowKit.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/xls/XlsWriter.h"
#include "tests/platform/xls/XlsBuild.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;
using modMain::gSql;
using platform::ado::Statement;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbInformation;
using platform::ui::vbOK;
using platform::xls::OutCell;

namespace {

// The list window the import was opened from, as far as the import sees it.
class StandInOpener : public kit::Window, public kit::ImportRefreshTarget {
public:
    explicit StandInOpener(const QString& name) { setObjectName(name); }
    void 导入刷新() override { ++refreshed; }
    int refreshed = 0;
};

OutCell t(const char* text) { return OutCell::ofText(QString::fromUtf8(text)); }
OutCell n(double number) { return OutCell::ofNumber(number); }
const OutCell empty {};

using Sheet = std::vector<std::vector<OutCell>>;

class frmDrExcelTest : public ::testing::Test {
protected:
    void SetUp() override { pellora::registerWindows(); }

    // A workbook written by the program's own writer, Sheet1 holding the rows.
    QString workbook(const QString& name, const Sheet& rows)
    {
        const QString path = QDir(inst.path()).filePath(name);
        const int columns = rows.empty() ? 0 : int(rows.front().size());
        platform::xls::writeWorkbook(path, u"Sheet1"_s, int(rows.size()), columns,
            [&](int r, int c) { return rows[std::size_t(r)][std::size_t(c)]; });
        return path;
    }

    static void openWorkbook(frmDrExcel& dlg, const QString& path)
    {
        TestScript script;
        script.openFile(path);
        dlg.eButton1_Click();
    }

    static void bind(frmDrExcel& dlg, const QString& column, const QString& sheetColumn)
    {
        testkit::child<QComboBox>(&dlg, "Combo1")->setCurrentText(column);
        testkit::child<QLineEdit>(&dlg, "Text1")->setText(sheetColumn);
        testkit::child<QPushButton>(&dlg, "eButton2")->click();
    }

    static void import(frmDrExcel& dlg) { testkit::child<QPushButton>(&dlg, "eButton3")->click(); }

    // Imports the workbook's persons with the bindings (target column, sheet column number), the
    // import opened from the register; gives how often the register was refreshed.
    static int importPersons(
        const QString& path, const std::vector<std::pair<QString, QString>>& bindings)
    {
        StandInOpener opener(u"frmXNHry"_s);
        frmDrExcel dlg(&opener);
        dlg.load();
        testkit::child<QRadioButton>(&dlg, "Option2")->click();
        openWorkbook(dlg, path);
        for (const auto& [column, sheetColumn] : bindings)
            bind(dlg, column, sheetColumn);
        TestScript script;
        script.answer(vbOK, u"导入完成！"_s);
        import(dlg);
        return opener.refreshed;
    }

    static QStringList shownBindings(frmDrExcel& dlg)
    {
        auto* grid = testkit::child<platform::grid::FlexGrid>(&dlg, "Fg2");
        QStringList shown;
        for (int r = 1; r < grid->rows(); ++r)
            shown << grid->textMatrix(r, 0) + u'=' + grid->textMatrix(r, 1);
        return shown;
    }

    // Every row of the statement, its fields as texts joined by "|".
    static QStringList rows(const QString& sql)
    {
        gSql = Statement(sql);
        modMain::OpenSqlRs();
        QStringList out;
        for (; !modMain::gRs->eof(); modMain::gRs->MoveNext()) {
            QStringList fields;
            for (int i = 0; i < modMain::gRs->fieldCount(); ++i)
                fields << modMain::gRs->Fields(i).value().str();
            out << fields.join(u'|');
        }
        modMain::CloseRs(modMain::gRs);
        return out;
    }

    static QStringList dictionary()
    {
        return rows(u"select 排序,名称,类别,代码 from PJ_Zaxiang"_s);
    }

    TempInstall inst;
};

}

TEST_F(frmDrExcelTest, OpensByNameOnTheDrugTargetWithNoBindings)
{
    QString opened;
    testkit::onNextModal([&](QWidget* w) {
        opened = w->objectName();
        w->close();
    });
    kit::openWindow(u"frmDrExcel"_s, nullptr);
    EXPECT_EQ(opened, u"frmDrExcel"_s);
    testkit::exec(
        Statement(u"insert into PJ_Sjdrtem (数据库字段,对应的Excel列) values ('学名',2)"_s));
    frmDrExcel dlg;
    dlg.load();
    EXPECT_EQ(dlg.objectName(), u"frmDrExcel"_s);
    EXPECT_EQ(dlg.windowTitle(), u"数据导入"_s);
    EXPECT_TRUE(testkit::child<QRadioButton>(&dlg, "Option1")->isChecked());
    EXPECT_TRUE(shownBindings(dlg).isEmpty());
    EXPECT_TRUE(rows(u"select * from PJ_Sjdrtem"_s).isEmpty());
    auto* grid = testkit::child<platform::grid::FlexGrid>(&dlg, "Fg2");
    EXPECT_EQ(grid->textMatrix(0, 0), u"数据库字段"_s);
    EXPECT_EQ(grid->textMatrix(0, 1), u"对应的Excel列"_s);
    auto* combo = testkit::child<QComboBox>(&dlg, "Combo1");
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered.join(u','), u"类别,学名,规格,单位,售价,进价,产地,拆包量,报销"_s);
    EXPECT_EQ(combo->currentText(), u"类别"_s);
    EXPECT_EQ(testkit::child<QLineEdit>(&dlg, "Text1")->text(), u"1"_s);
    EXPECT_TRUE(testkit::child<QProgressBar>(&dlg, "Prg")->isHidden());
}

TEST_F(frmDrExcelTest, BindingsAreAddedOnceRemovedByDoubleClickAndEmptiedBySwitching)
{
    frmDrExcel dlg;
    dlg.load();
    bind(dlg, u"学名"_s, u"2"_s);
    bind(dlg, u"售价"_s, u"3"_s);
    {
        TestScript script;
        script.answer(vbOK, u"不能重复！"_s);
        bind(dlg, u"学名"_s, u"4"_s);
        EXPECT_EQ(script.boxes().value(0).flags & vbCritical, vbCritical);
    }
    EXPECT_EQ(shownBindings(dlg), (QStringList { u"学名=2"_s, u"售价=3"_s }));

    // A double-click on the first binding removes it; one on the header removes nothing.
    auto* grid = testkit::child<platform::grid::FlexGrid>(&dlg, "Fg2");
    dlg.show();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
        grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(shownBindings(dlg), (QStringList { u"售价=3"_s }));
    QWidget* header = grid->horizontalHeader();
    QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, header->rect().center());
    EXPECT_EQ(shownBindings(dlg), (QStringList { u"售价=3"_s }));

    testkit::child<QRadioButton>(&dlg, "Option2")->click();
    EXPECT_TRUE(shownBindings(dlg).isEmpty());
    EXPECT_TRUE(rows(u"select * from PJ_Sjdrtem"_s).isEmpty());
    EXPECT_EQ(testkit::child<QComboBox>(&dlg, "Combo1")->itemText(3), u"出生日期"_s);
}

TEST_F(frmDrExcelTest, ASheetColumnThatIsNotInTheSheetIsRefusedAtBinding)
{
    frmDrExcel dlg;
    dlg.load();
    // Before a workbook is shown any column an .xls sheet can have is taken.
    bind(dlg, u"学名"_s, u"256"_s);
    openWorkbook(dlg, workbook(u"three.xls"_s, { { t("学名"), t("类别"), t("规格") } }));
    const char* refused[] = { "0", "4", "abc", "1.5", "", "-1" };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        TestScript script;
        script.answer(vbOK, u"对应的Excel列应为1到3之间的整数！"_s);
        bind(dlg, u"类别"_s, QString::fromUtf8(text));
    }
    bind(dlg, u"类别"_s, u" 3 "_s);
    EXPECT_EQ(shownBindings(dlg), (QStringList { u"学名=256"_s, u"类别=3"_s }));
}

TEST_F(frmDrExcelTest, DrugImportFillsMnemonicsEmptyCellsAndAddsMissingCategoriesOnce)
{
    // The last stored dictionary row is a village: codes count over the whole table.
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'胶囊',1,5)"_s));
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'东村',4,9)"_s));
    testkit::exec(Statement(u"insert into PJ_Spxx (学名,类别) values ('旧药','针剂')"_s));
    const QString path = workbook(u"drugs.xls"_s,
        { { t("名称"), t("类别"), t("规格"), t("售价"), t("报销") },
            { t("阿司匹林"), t("片剂"), empty, n(12.5), n(1) },
            { t("甲硝唑"), t("片剂"), t("0.2g"), n(3), n(0) },
            { t("板蓝根颗粒"), t("胶囊"), t("10g"), empty, n(0) } });
    StandInOpener opener(u"frmYpgl"_s);
    frmDrExcel dlg(&opener);
    dlg.load();
    openWorkbook(dlg, path);
    auto* sheet = testkit::child<platform::grid::FlexGrid>(&dlg, "Fg");
    EXPECT_EQ(sheet->rows(), 4);
    EXPECT_EQ(sheet->textMatrix(0, 0), u"名称"_s);
    EXPECT_EQ(sheet->textMatrix(1, 0), u"阿司匹林"_s);
    bind(dlg, u"学名"_s, u"1"_s);
    bind(dlg, u"类别"_s, u"2"_s);
    bind(dlg, u"规格"_s, u"3"_s);
    bind(dlg, u"售价"_s, u"4"_s);

    TestScript script;
    script.answer(vbOK, u"导入完成！"_s);
    import(dlg);
    EXPECT_EQ(script.boxes().value(0).flags, vbInformation);
    EXPECT_EQ(rows(u"select 学名,助记符,类别,规格,售价 from PJ_Spxx order by 编号"_s),
        (QStringList { u"旧药||针剂||"_s, u"阿司匹林|ASPL|片剂|00|12.5"_s,
            u"甲硝唑|JXZ|片剂|0.2g|3"_s, u"板蓝根颗粒|BLGKL|胶囊|10g|0"_s }));
    // The older row's category comes first: the pass walks the table in its order.
    EXPECT_EQ(dictionary(),
        (QStringList { u"1|胶囊|1|5"_s, u"1|东村|4|9"_s, u"2|针剂|1|10"_s, u"3|片剂|1|11"_s }));
    EXPECT_EQ(opener.refreshed, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(frmDrExcelTest, PersonImportStoresTheBirthDateWithoutItsTime)
{
    const QString path = workbook(u"persons.xls"_s,
        { { t("姓名"), t("出生日期"), t("村组"), t("年龄") },
            { t("张三"), t("1980-05-03 14:30:00"), t("东村"), n(44) },
            { t("李四"), t("1975-11-20"), empty, n(49) } });
    const int refreshed = importPersons(
        path, { { u"姓名"_s, u"1"_s }, { u"出生日期"_s, u"2"_s }, { u"村组"_s, u"3"_s } });
    EXPECT_EQ(rows(u"select 姓名,助记符,出生日期,村组,年龄 from PJ_Chry order by 编号"_s),
        (QStringList { u"张三|ZS|1980/5/3|东村|"_s, u"李四|LS|1975/11/20|00|"_s }));
    EXPECT_EQ(rows(u"select count(*) from PJ_Chry where 出生日期 like '% 00:00:00'"_s),
        QStringList { u"2"_s });
    EXPECT_EQ(dictionary(), (QStringList { u"1|东村|4|1"_s, u"2|00|4|2"_s }));
    EXPECT_EQ(refreshed, 1);
}

// Birth dates on the midnights the clinics' zone skipped, and on the days after, are stored as the
// workbook holds them, from date cells (serial numbers in a date format) and from texts.
TEST_F(frmDrExcelTest, PersonImportStoresBirthDatesOnSkippedMidnights)
{
    const std::vector<QDate> days = testkit::skippedMidnights();
    const QString forms[] = { u"yyyy-MM-dd"_s, u"yyyy/M/d"_s, u"yyyy-MM-dd 00:00:00"_s };
    xlstest::StreamBuilder b;
    const int dateXf = b.addXf(14);
    auto at
        = [](int row, int column, int xf) { return xlstest::Body().u16(row).u16(column).u16(xf); };
    auto label = [&](int row, int column, const QString& text) {
        b.cell(0x0204, at(row, column, 15).u16(int(text.size())).u8(1).utf16(text));
    };
    label(0, 0, u"姓名"_s);
    label(0, 1, u"出生日期"_s);
    label(0, 2, u"出生日期文本"_s);
    QStringList expected;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const int row = int(i) + 1;
        label(row, 0, u"人员"_s + QString::number(row));
        b.cell(0x0203, at(row, 1, dateXf).f64(double(QDate(1899, 12, 30).daysTo(days[i]))));
        label(row, 2, days[i].toString(forms[i % std::size(forms)]));
        expected << days[i].toString(u"yyyy-MM-dd 00:00:00"_s);
    }
    const QString path = QDir(inst.path()).filePath(u"persons.xls"_s);
    xlstest::writeFile(path, xlstest::compoundFile(b.stream(), xlstest::Layout::Regular));

    for (const QString& column : { u"2"_s, u"3"_s }) {
        SCOPED_TRACE(column.toStdString());
        importPersons(path, { { u"姓名"_s, u"1"_s }, { u"出生日期"_s, column } });
        EXPECT_EQ(rows(u"select 出生日期||'' from PJ_Chry order by 编号"_s), expected);
        testkit::exec(Statement(u"delete from PJ_Chry"_s));
    }
}

// The engine's steps in every database connection opened from the moment it is made: a count of
// work that does not depend on the machine's speed.
class EngineSteps {
public:
    EngineSteps()
    {
        static bool registered = false;
        if (!registered) {
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
            registered = true;
        }
        modMain::CloseDb();
        platform::ado::Connection::releasePool();
    }
    static qint64 count() { return s_steps.load(); }

private:
    static int step(void*)
    {
        ++s_steps;
        return 0;
    }
    static int install(sqlite3* db, const char**, const void*)
    {
        sqlite3_progress_handler(db, 64, &step, nullptr);
        return SQLITE_OK;
    }
    static inline std::atomic<qint64> s_steps { 0 };
};

// The dictionary pass once read the whole dictionary again for every new category, so its work
// grew with the square of the new names. Four times the categories now cost about four times the
// engine's work; the numbering is that of adding them one by one.
TEST_F(frmDrExcelTest, TheDictionaryPassGrowsWithTheNewCategoriesNotTheirSquare)
{
    EngineSteps steps;
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'东村',4,7)"_s));
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'Tablet',1,3)"_s));
    const auto importCategories = [&](int categories) {
        Sheet sheet { { t("学名"), t("类别") } };
        for (int i = 0; i < categories; ++i)
            sheet.push_back({ OutCell::ofText(u"药%1"_s.arg(i)),
                OutCell::ofText(i == 0 ? u"TABLET"_s : u"类别%1-%2"_s.arg(categories).arg(i)) });
        const QString path = workbook(u"categories%1.xls"_s.arg(categories), sheet);
        StandInOpener opener(u"frmYpgl"_s);
        frmDrExcel dlg(&opener);
        dlg.load();
        openWorkbook(dlg, path);
        bind(dlg, u"学名"_s, u"1"_s);
        bind(dlg, u"类别"_s, u"2"_s);
        auto* bar = testkit::child<QProgressBar>(&dlg, "Prg");
        int passMaximum = 0;
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
            if (value == bar->maximum())
                passMaximum = value;
        });
        TestScript script;
        script.answer(vbOK, u"导入完成！"_s);
        const qint64 before = EngineSteps::count();
        import(dlg);
        EXPECT_EQ(passMaximum, rows(u"select count(*) from PJ_Spxx"_s).value(0).toInt());
        return EngineSteps::count() - before;
    };
    const qint64 small = importCategories(500);
    const QStringList afterSmall = dictionary();
    ASSERT_EQ(afterSmall.size(), 2 + 499);
    // Codes follow the last stored row of the whole table; orders count the kind's items; a name
    // held in another letter case is not added again.
    EXPECT_EQ(afterSmall[2], u"2|类别500-1|1|4"_s);
    EXPECT_EQ(afterSmall.last(), u"500|类别500-499|1|502"_s);
    const qint64 large = importCategories(2000);
    const QStringList afterLarge = dictionary();
    ASSERT_EQ(afterLarge.size(), 2 + 499 + 1999);
    EXPECT_EQ(afterLarge[2 + 499], u"501|类别2000-1|1|503"_s);
    EXPECT_EQ(afterLarge.last(), u"2499|类别2000-1999|1|2501"_s);
    EXPECT_LT(double(large) / double(small), 6.0) << small << " steps, then " << large;
}

TEST_F(frmDrExcelTest, OnlyTheListOfTheImportedTableIsRefreshed)
{
    const QString path = workbook(u"drugs.xls"_s, { { t("学名") }, { t("阿司匹林") } });
    StandInOpener opener(u"frmXNHry"_s);
    frmDrExcel dlg(&opener);
    dlg.load();
    openWorkbook(dlg, path);
    bind(dlg, u"学名"_s, u"1"_s);
    TestScript script;
    script.answer(vbOK, u"导入完成！"_s);
    import(dlg);
    EXPECT_EQ(rows(u"select 学名 from PJ_Spxx"_s), QStringList { u"阿司匹林"_s });
    EXPECT_EQ(opener.refreshed, 0);
}

TEST_F(frmDrExcelTest, APreconditionThatFailsIsNamedAndNothingIsWritten)
{
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'胶囊',1,1)"_s));
    const Sheet drugs { { t("学名"), t("售价"), t("出生") }, { t("阿司匹林"), n(2), t("x") },
        { t("甲硝唑"), t("两元"), t("y") } };
    struct Case {
        const char* name;
        bool persons;
        bool open;
        Sheet sheet;
        std::vector<std::pair<const char*, const char*>> bindings;
        const char* message;
        int flags;
    };
    const Case cases[] = {
        { "no workbook", false, false, drugs, { { "学名", "1" } }, "请先打开Excel文件！",
            vbCritical },
        { "no binding", false, true, drugs, {}, "请先绑定字段！", vbCritical },
        { "学名 not bound", false, true, drugs, { { "类别", "1" } }, "请绑定“学名”字段！",
            vbCritical },
        { "出生日期 not bound", true, true, drugs, { { "姓名", "1" } }, "请绑定“出生日期”字段！",
            vbCritical },
        { "姓名 not bound", true, true, drugs, { { "出生日期", "3" } }, "请绑定“姓名”字段！",
            vbCritical },
        { "column past the sheet", false, false, drugs, { { "学名", "9" } },
            "“学名”对应的Excel列9超出了工作表的列数（3列）！", vbCritical },
        { "a cell the column cannot hold", false, true, drugs, { { "学名", "1" }, { "售价", "2" } },
            "Excel第3行第2列的“两元”不能导入到“售价”字段！", vbCritical },
        { "no data rows", false, true, { { t("学名") } }, { { "学名", "1" } },
            "工作表Sheet1中没有数据，没有导入任何内容。", vbInformation },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOpener opener(u"frmYpgl"_s);
        frmDrExcel dlg(&opener);
        dlg.load();
        if (c.persons)
            testkit::child<QRadioButton>(&dlg, "Option2")->click();
        for (const auto& [column, number] : c.bindings)
            bind(dlg, QString::fromUtf8(column), QString::fromUtf8(number));
        const QString path = workbook(u"sheet.xls"_s, c.sheet);
        if (c.open || std::string_view(c.name) == "column past the sheet")
            openWorkbook(dlg, path);
        TestScript script;
        script.answer(vbOK, QString::fromUtf8(c.message));
        import(dlg);
        EXPECT_EQ(script.boxes().value(0).flags, c.flags);
        EXPECT_TRUE(rows(u"select 学名 from PJ_Spxx"_s).isEmpty());
        EXPECT_TRUE(rows(u"select 姓名 from PJ_Chry"_s).isEmpty());
        EXPECT_EQ(dictionary(), QStringList { u"1|胶囊|1|1"_s });
        EXPECT_EQ(opener.refreshed, 0);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
}

TEST_F(frmDrExcelTest, ABindingNamingAnythingButATargetColumnIsRefused)
{
    // PJ_Sjdrtem is a table anyone with the database can write; its names reach the statement.
    const QString path = workbook(u"drugs.xls"_s, { { t("学名") }, { t("阿司匹林") } });
    frmDrExcel dlg;
    dlg.load();
    openWorkbook(dlg, path);
    bind(dlg, u"学名"_s, u"1"_s);
    const char* names[]
        = { "助记符 from PJ_Chry; drop table PJ_Chry; --", "编号", "助记符", "姓名" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        testkit::exec(Statement(u"insert into PJ_Sjdrtem (数据库字段,对应的Excel列) values (?,1)"_s,
            { QString::fromUtf8(name) }));
        TestScript script;
        script.answer(vbOK, u"“"_s + QString::fromUtf8(name) + u"”不是可导入的字段！"_s);
        import(dlg);
        EXPECT_TRUE(rows(u"select 学名 from PJ_Spxx"_s).isEmpty());
        EXPECT_EQ(rows(u"select count(*) from PJ_Chry"_s), QStringList { u"0"_s });
        testkit::exec(
            Statement(u"delete from PJ_Sjdrtem where 数据库字段=?"_s, { QString::fromUtf8(name) }));
    }
}

TEST_F(frmDrExcelTest, AFailurePartWayLeavesTheTableAndTheDictionaryAsTheyWere)
{
    testkit::exec(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'胶囊',1,1)"_s));
    testkit::exec(Statement(u"insert into PJ_Spxx (学名,类别) values ('旧药','针剂')"_s));
    // Long enough that its rows take more than one statement.
    constexpr int kDrugs = 1500;
    Sheet sheet { { t("学名"), t("类别") } };
    for (int i = 1; i <= kDrugs; ++i)
        sheet.push_back({ OutCell::ofText(u"药品%1"_s.arg(i)), t("片剂") });
    const QString path = workbook(u"drugs.xls"_s, sheet);
    struct Case {
        const char* name;
        const char* trigger;
    };
    // The engine refuses part-way: a late sheet row, or the first dictionary item.
    const Case cases[] = {
        { "row 1200",
            "create trigger 满 before insert on PJ_Spxx when (select count(*) from PJ_Spxx) >= "
            "1200 "
            "begin select raise(abort, 'database or disk is full'); end" },
        { "dictionary pass",
            "create trigger 满 before insert on PJ_Zaxiang "
            "begin select raise(abort, 'database or disk is full'); end" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::exec(Statement(QString::fromUtf8(c.trigger)));
        StandInOpener opener(u"frmYpgl"_s);
        frmDrExcel dlg(&opener);
        dlg.load();
        openWorkbook(dlg, path);
        bind(dlg, u"学名"_s, u"1"_s);
        bind(dlg, u"类别"_s, u"2"_s);
        {
            TestScript script;
            script.answer(vbOK, u"database or disk is full"_s);
            import(dlg);
            EXPECT_TRUE(script.boxes().value(0).text.startsWith(u"程序出现异常！"_s));
        }
        EXPECT_EQ(rows(u"select 学名,类别 from PJ_Spxx"_s), QStringList { u"旧药|针剂"_s });
        EXPECT_EQ(dictionary(), QStringList { u"1|胶囊|1|1"_s });
        EXPECT_EQ(opener.refreshed, 0);
        EXPECT_TRUE(testkit::child<QProgressBar>(&dlg, "Prg")->isHidden());

        // Once the disk has room again the same import lands once, whole.
        testkit::exec(Statement(u"drop trigger 满"_s));
        TestScript script;
        script.answer(vbOK, u"导入完成！"_s);
        import(dlg);
        EXPECT_EQ(rows(u"select count(*),count(distinct 学名) from PJ_Spxx"_s),
            QStringList { u"%1|%1"_s.arg(kDrugs + 1) });
        EXPECT_EQ(
            dictionary(), (QStringList { u"1|胶囊|1|1"_s, u"2|针剂|1|2"_s, u"3|片剂|1|3"_s }));
        testkit::exec(Statement(u"delete from PJ_Spxx where 编号>1"_s));
        testkit::exec(Statement(u"delete from PJ_Zaxiang where 代码>1"_s));
    }
}

TEST_F(frmDrExcelTest, AWorkbookTheReaderCannotOpenIsNamedAndNothingIsImported)
{
    const QString good = workbook(u"drugs.xls"_s, { { t("学名") }, { t("阿司匹林") } });
    const QString bad = QDir(inst.path()).filePath(u"坏.xls"_s);
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x'));
    }
    frmDrExcel dlg;
    dlg.load();
    openWorkbook(dlg, good);
    bind(dlg, u"学名"_s, u"1"_s);
    {
        // Opening another, unreadable file keeps the sheet shown and the workbook it came from.
        TestScript script;
        script.openFile(bad)
            .answer(vbOK, u"连接Excel程序出现异常！"_s)
            .answer(vbOK, u"无法打开Excel文件："_s + bad);
        dlg.eButton1_Click();
        EXPECT_TRUE(script.boxes().value(1).text.contains(bad));
    }
    EXPECT_EQ(
        testkit::child<platform::grid::FlexGrid>(&dlg, "Fg")->textMatrix(1, 0), u"阿司匹林"_s);

    // The shown workbook spoilt before the import.
    QFile::remove(good);
    QFile::copy(bad, good);
    TestScript script;
    script.answer(vbOK, u"连接Excel程序出现异常！"_s).answer(vbOK, u"无法打开Excel文件："_s + good);
    import(dlg);
    EXPECT_TRUE(rows(u"select 学名 from PJ_Spxx"_s).isEmpty());
    EXPECT_TRUE(dictionary().isEmpty());
}

TEST_F(frmDrExcelTest, PersonsFromWorkbooksAnotherSpreadsheetProgramWrote)
{
    // Date cells, a date with its time, empty cells and Chinese texts as Calc stores them; the
    // small workbook keeps its stream in the compound file's mini stream.
    struct Case {
        const char* file;
        int persons;
        QStringList dictionary;
    };
    const Case cases[] = {
        { "persons-calc-small.xls", 2, { u"1|东村|4|1"_s, u"2|00|4|2"_s } },
        { "persons-calc.xls", 120, { u"1|东村|4|1"_s, u"2|00|4|2"_s, u"3|西村|4|3"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = qEnvironmentVariable("PELLORA_SOURCE_DIR") + u"/tests/data/import/"_s
            + QString::fromUtf8(c.file);
        StandInOpener opener(u"frmXNHry"_s);
        frmDrExcel dlg(&opener);
        dlg.load();
        testkit::child<QRadioButton>(&dlg, "Option2")->click();
        openWorkbook(dlg, path);
        EXPECT_EQ(testkit::child<platform::grid::FlexGrid>(&dlg, "Fg")->rows(), c.persons + 1);
        bind(dlg, u"姓名"_s, u"1"_s);
        bind(dlg, u"出生日期"_s, u"3"_s);
        bind(dlg, u"村组"_s, u"4"_s);
        bind(dlg, u"联系方式"_s, u"5"_s);
        TestScript script;
        script.answer(vbOK, u"导入完成！"_s);
        import(dlg);
        const QStringList stored
            = rows(u"select 姓名,助记符,出生日期,村组,联系方式 from PJ_Chry order by 编号"_s);
        ASSERT_EQ(stored.size(), c.persons);
        EXPECT_EQ(stored[0], u"张三|ZS|1980/5/3|东村|13800000000"_s);
        EXPECT_EQ(stored[1], u"李四|LS|1975/11/20|00|00"_s);
        if (c.persons > 2) {
            EXPECT_EQ(stored[2], u"王3|W3|1903/1/4|西村|00"_s);
        }
        EXPECT_EQ(rows(u"select count(*) from PJ_Chry where 出生日期 like '% 00:00:00'"_s),
            QStringList { QString::number(c.persons) });
        EXPECT_EQ(dictionary(), c.dictionary);
        testkit::exec(Statement(u"delete from PJ_Chry"_s));
        testkit::exec(Statement(u"delete from PJ_Zaxiang"_s));
    }
}

TEST_F(frmDrExcelTest, ShowsTheSheetAndTheBindingsWhole)
{
    const QString path = workbook(u"drugs.xls"_s,
        { { t("学名"), t("类别"), t("规格"), t("单位"), t("售价") },
            { t("阿司匹林肠溶片"), t("片剂"), t("100mg×30片"), t("盒"), n(12.5) },
            { t("0.9%氯化钠注射液"), t("针剂"), t("250ml"), t("瓶"), n(3.2) },
            { t("板蓝根颗粒"), t("颗粒剂"), empty, t("袋"), n(8) } });
    frmDrExcel dlg;
    dlg.load();
    openWorkbook(dlg, path);
    bind(dlg, u"学名"_s, u"1"_s);
    bind(dlg, u"类别"_s, u"2"_s);
    bind(dlg, u"售价"_s, u"5"_s);
    dlg.show();
    QTest::qWait(50);
    // Every caption fits its control: nothing of the Chinese texts is cut off.
    for (const char* name : { "eButton1", "eButton2", "eButton3" }) {
        auto* button = testkit::child<QPushButton>(&dlg, name);
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
    for (const char* name : { "Option1", "Option2" }) {
        auto* option = testkit::child<QRadioButton>(&dlg, name);
        EXPECT_GE(option->width(), option->sizeHint().width()) << name;
    }
    const QString dir = qEnvironmentVariable("PELLORA_PICTURE_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(dlg.grab().save(dir + u"/frmDrExcel.png"_s));
    }
}
