// The report actions of Vexaprint on the prescription sheet: the data sets in the shape the
// printing driver hands over, the two templates of template/, and the engine's windows driven
// with single-shot timers.
#include "ClinicData.h"
#include "ModalWindow.h"
#include "SkippedMidnights.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetDispatch.h"
#include "platform/com/Runtime.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/report/ui/ReportDesigner.h"
#include "platform/report/ui/TestPrintSystem.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "reportserver/UFrmMain.h"
#include "reportserver/UVexa_Fr.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace platform::com;
using namespace platform::report;
using namespace Qt::StringLiterals;
using platform::ui::TestScript;
using reporttest::onModal;

namespace {

QString templatePath(const QString& name)
{
    return qEnvironmentVariable("PELLORA_SOURCE_DIR") + u"/template/"_s + name;
}

// A database file with the visit, its lines and the clinic settings, opened as the driver opens
// them for the data sets "a", "b" and "c".
class PrescriptionData : public DriverRecordsets {
public:
    static constexpr const char* kVisitSql
        = "select "
          "患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,疾病名称,一般诊疗费,"
          "诊疗费报销,药品费用,合规费用,"
          "药品报销,(诊疗费报销+药品报销) as "
          "门诊统筹补偿,个人自付总额,就诊日期,复诊,输液观察,门诊编号 from PJ_mzjl";

    explicit PrescriptionData(int lineCount)
    {
        using platform::ado::Statement;
        connection = platform::ado::createDatabase(dir.filePath(u"data.edb"_s), QString(64, u'5'));
        connection->Execute(
            Statement("create table PJ_mzjl (患者姓名 TEXT, 性别 TEXT, 年龄 INTEGER, 合疗帐号 "
                      "TEXT, 村组 TEXT, 身份证号 TEXT, 患者电话 TEXT, "
                      "疾病名称 TEXT, 一般诊疗费 MONEY, 诊疗费报销 MONEY, 药品费用 MONEY, 药品报销 "
                      "MONEY, 个人自付总额 MONEY, "
                      "就诊日期 DATETIME, 复诊 BIT, 输液观察 BIT, 门诊编号 TEXT, 合规费用 MONEY, "
                      "患者编号 INTEGER)"));
        connection->Execute(
            Statement("create table PJ_Sfjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 门诊编号 "
                      "TEXT, 药品名称 TEXT, 规格 TEXT, 单位 TEXT, "
                      "剂量 REAL, 拆包 BIT, 医嘱 TEXT, 单价 MONEY, 小计 MONEY, 药品编号 INTEGER, "
                      "报销 BIT, 类别 TEXT)"));
        connection->Execute(Statement("create table PJ_Conn (编号 INTEGER, 门诊名称 TEXT, 医师 "
                                      "TEXT, 药师 TEXT, 处方笺抬头 TEXT)"));
        connection->Execute(
            Statement("insert into PJ_mzjl values ('张三', '男', 45, '410105001234', '东王村一组', "
                      "'410105197901011234', '13800001111', '上呼吸道感染', 10, 8, 12.5, 10, 4.5, "
                      "'2026-01-05 09:30:00', 0, -1, '202601050001', 22.5, 7)"));
        for (int i = 0; i < lineCount; ++i)
            connection->Execute(Statement("insert into PJ_Sfjl (门诊编号, 药品名称, 规格, 单位, "
                                          "剂量, 拆包, 医嘱, 单价, 小计, 药品编号, 报销) "
                                          "values ('202601050001', ?, '0.25g×24粒', '盒', 0.1, 0, "
                                          "'口服，一日3次', 6.25, 0.63, ?, -1)",
                { QStringLiteral("阿莫西林胶囊%1").arg(i + 1), i + 1 }));
        connection->Execute(Statement("insert into PJ_Conn values (1, '东王村卫生室', '李医生', "
                                      "'王药师', '新型农村合作医疗门诊处方笺')"));
        visit = open(kVisitSql);
        lines
            = open("select 药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销 from PJ_Sfjl");
        clinic = open("select 门诊名称,医师,药师,处方笺抬头 from PJ_Conn where 编号=1 ");
    }
};

const PreparedDocument* shownDocument(QWidget* window)
{
    auto* pane = window->findChild<PreviewPane*>();
    return pane ? pane->view()->document() : nullptr;
}

struct ReportServer : ::testing::Test {
    explicit ReportServer(int lines = 3)
        : data(lines)
    {
        EXPECT_EQ(
            vexaprint::vexaFrFactory().CreateInstance(nullptr, IDispatch::iid, object.putVoid()),
            S_OK);
        EXPECT_EQ(vexa()->MCreate(0), S_OK);
        EXPECT_EQ(vexa()->MClearAll(), S_OK);
        const std::shared_ptr<platform::ado::Recordset>* sets[]
            = { &data.visit, &data.lines, &data.clinic };
        const char16_t* names[] = { u"a", u"b", u"c" };
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(
                vexa()->MSetData(n, platform::ado::recordsetDispatch(*sets[n - 1]).get(),
                    Variant(QString::fromUtf16(names[n - 1])), 0, Variant(u""_s), Variant(u""_s)),
                S_OK);
    }
    ~ReportServer() override
    {
        vexa()->MClose();
        object.reset();
    }
    IVexa_Fr* vexa() { return static_cast<IVexa_Fr*>(object.get()); }
    HRESULT printReport(int kind, const QString& file, int dialog = 0, const QString& printer = {})
    {
        return vexa()->MPrintReport(kind, dialog, 0, Variant(file), Variant(printer));
    }
    int reportCount()
    {
        Variant count;
        EXPECT_EQ(vexa()->MReportCount(&count), S_OK);
        std::int32_t n = -1;
        EXPECT_EQ(count.toInt32(n), S_OK);
        return n;
    }
    PreviewView* embeddedView() { return FrmMain->previewArea()->findChild<PreviewView*>(); }

    PrescriptionData data;
    ComPtr<IDispatch> object;
};

struct LongPrescription : ReportServer {
    LongPrescription()
        : ReportServer(20)
    {
    }
};

} // namespace

TEST_F(ReportServer, PreviewShowsTheSheetModallyWithTheVisitsData)
{
    TestScript script;
    bool shown = false;
    onModal([&](QWidget* window) {
        shown = true;
        const PreparedDocument* doc = shownDocument(window);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->pageCount(), 1);
        const QStringList texts = doc->pages[0].texts();
        for (const QString& expected : { u"东王村卫生室"_s, u"姓名："_s, u"张三"_s,
                 u"就诊日期：2026-01-05"_s, u"输液观察：是"_s, u"药品费用：12.50"_s,
                 u"统筹补偿：18.00"_s, u"1. 阿莫西林胶囊1  0.25g×24粒"_s, u"0.1盒"_s, u"0.63"_s,
                 u"医师："_s, u"李医生"_s, u"1/1"_s })
            EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    });
    EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(reportCount(), 1);
    EXPECT_TRUE(script.boxes().isEmpty());
}

// Amounts stored to the ten-thousandth reach the sheet exact, and the figures it prints add up.
TEST_F(ReportServer, PrintedAmountsAddUpFromTheStoredVisit)
{
    data.connection->Execute(platform::ado::Statement(
        "update PJ_mzjl set 药品费用=45.7, 合规费用=45.7, 一般诊疗费=5, 诊疗费报销=4.5, "
        "药品报销=33.465, 个人自付总额=12.735"));
    data.visit = data.open(PrescriptionData::kVisitSql);
    ASSERT_EQ(vexa()->MSetData(1, platform::ado::recordsetDispatch(data.visit).get(),
                  Variant(u"a"_s), 0, Variant(u""_s), Variant(u""_s)),
        S_OK);
    TestScript script;
    QStringList texts;
    onModal([&](QWidget* window) {
        if (const PreparedDocument* doc = shownDocument(window); doc && doc->pageCount() > 0)
            texts = doc->pages[0].texts();
    });
    EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    for (const QString& expected :
        { u"药品费用：45.70"_s, u"一般诊疗费：5.00"_s, u"药品报销：33.47"_s, u"诊疗费报销：4.50"_s,
            u"统筹补偿：37.97"_s, u"个人自付总额：12.73 元"_s })
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << "\n"
                                              << texts.join(u'|').toStdString();
    EXPECT_TRUE(script.boxes().isEmpty());
}

// A visit dated on a midnight the clinics' zone skipped, or on the day after, prints its date: the
// record set reaches the sheet through the Automation date and back, never through local time.
TEST_F(ReportServer, VisitDatesOnSkippedMidnightsPrintAsStored)
{
    TestScript script;
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        data.connection->Execute(platform::ado::Statement(
            "update PJ_mzjl set 就诊日期=?", { platform::ado::Value(day) }));
        data.visit = data.open(PrescriptionData::kVisitSql);
        ASSERT_EQ(vexa()->MSetData(1, platform::ado::recordsetDispatch(data.visit).get(),
                      Variant(u"a"_s), 0, Variant(u""_s), Variant(u""_s)),
            S_OK);
        QStringList texts;
        onModal([&](QWidget* window) {
            if (const PreparedDocument* doc = shownDocument(window); doc && doc->pageCount() > 0)
                texts = doc->pages[0].texts();
        });
        EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
        EXPECT_TRUE(texts.contains(u"就诊日期："_s + day.toString(u"yyyy-MM-dd"_s)))
            << texts.join(u'|').toStdString();
    }
    EXPECT_TRUE(script.boxes().isEmpty());
}

TEST_F(ReportServer, KindsOutsideTheTableShow)
{
    for (const int kind : { -1, 7 }) {
        SCOPED_TRACE(kind);
        bool shown = false;
        onModal([&](QWidget* window) { shown = shownDocument(window) != nullptr; });
        EXPECT_EQ(printReport(kind, templatePath(u"Chufangqian.fr3"_s)), S_OK);
        EXPECT_TRUE(shown);
    }
}

TEST_F(LongPrescription, PrepareCountAppendAndShowPrepared)
{
    EXPECT_EQ(reportCount(), 0);
    EXPECT_EQ(printReport(3, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_EQ(reportCount(), 2);
    EXPECT_EQ(printReport(5, templatePath(u"Chufangqian.fr3"_s)), S_OK);
    EXPECT_EQ(reportCount(), 4);
    int pages = 0;
    QStringList numbers;
    onModal([&](QWidget* window) {
        const PreparedDocument* doc = shownDocument(window);
        pages = doc->pageCount();
        for (const PreparedPage& page : doc->pages)
            for (const QString& t : page.texts())
                if (t.contains(u'/') && t.size() <= 3)
                    numbers << t;
    });
    EXPECT_EQ(printReport(4, templatePath(u"missing.fr3"_s)), S_OK);
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(numbers, (QStringList { u"1/2"_s, u"2/2"_s, u"1/2"_s, u"2/2"_s }));
    EXPECT_EQ(printReport(6, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_EQ(reportCount(), 2);
}

// A second caller prepared another report from inside the modal preview of five pages, with the
// same object or another (all share the one host window): the preview went on painting the five
// pages it had laid out over the one page, or none, that the report then held, reading past the
// end of them, and crashed. The preview takes the new pages at once.
struct FivePages : ReportServer {
    FivePages()
        : ReportServer(50)
    {
    }
};

TEST_F(FivePages, PreparingAgainFromInsideTheModalPreviewShowsTheNewPages)
{
    const auto write = [this](const QString& name, const QByteArray& body) {
        const QString path = data.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n" + body
            + "</TfrxReport>\n");
        return path;
    };
    const QString onePage = write(u"one.fr3"_s,
        "<TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
        "<TfrxMemoView Name=\"M\" Width=\"200\" Height=\"20\" Text=\"一页\"/>"
        "</TfrxReportTitle></TfrxReportPage>\n");
    const QString noPage = write(u"none.fr3"_s, {});
    ComPtr<IDispatch> other;
    ASSERT_EQ(
        vexaprint::vexaFrFactory().CreateInstance(nullptr, IDispatch::iid, other.putVoid()), S_OK);
    struct Case {
        const char* name;
        bool otherObject;
        QString file;
        int pages;
    };
    const Case cases[] = {
        { "same object, one page", false, onePage, 1 },
        { "same object, no page", false, noPage, 0 },
        { "another object, one page", true, onePage, 1 },
        { "another object, no page", true, noPage, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScript script;
        int pagesBefore = -1;
        onModal([&](QWidget* window) {
            PreviewView* view = window->findChild<PreviewView*>();
            ASSERT_TRUE(view);
            pagesBefore = view->pageCount();
            view->goToPage(4);
            window->repaint();
            IVexa_Fr* caller = c.otherObject ? static_cast<IVexa_Fr*>(other.get()) : vexa();
            EXPECT_EQ(caller->MPrintReport(3, 0, 0, Variant(c.file), Variant(u""_s)), S_OK);
            // Painted where the last of the five pages stood, before anything else happens.
            EXPECT_FALSE(view->viewport()->grab().isNull());
            window->repaint();
            QCoreApplication::processEvents();
            EXPECT_FALSE(window->grab().isNull());
            EXPECT_EQ(view->document()->pageCount(), c.pages);
            EXPECT_EQ(view->pageCount(), c.pages);
            EXPECT_TRUE(view->pageRect(c.pages).isNull());
            EXPECT_EQ(view->currentPage(), 0);
            view->goToPage(4);
            QTest::keyClick(view, Qt::Key_End);
            EXPECT_FALSE(window->grab().isNull());
        });
        EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
        EXPECT_EQ(pagesBefore, 5);
        EXPECT_EQ(reportCount(), c.pages);
        EXPECT_TRUE(script.boxes().isEmpty());
    }
}

// A missing template used to leave an empty report that every kind ran in silence: a print
// "succeeded" with no page. Now every kind that prepares says so in the server's box, naming the
// file, and nothing is shown, printed or prepared; the pages prepared before stay.
TEST_F(ReportServer, AMissingTemplateIsToldByNameAndNothingIsShownOrPrinted)
{
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    EXPECT_EQ(printReport(3, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_EQ(reportCount(), 1);
    const QString missing = data.dir.filePath(u"template/Chufangqian_q.fr3"_s);
    TestScript script;
    // Before, kind 0 showed an empty preview: close it, so that the test fails instead of waiting.
    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    closer.start(5);
    for (const int kind : { 0, 1, 3, 5, 6, -1 }) {
        SCOPED_TRACE(kind);
        script.answer(
            platform::ui::vbOK, u"找不到报表模板文件“"_s + missing + u"”"_s, u"FastReport"_s);
        EXPECT_EQ(printReport(kind, missing, 1), S_OK);
        EXPECT_EQ(script.pending(), 0);
    }
    closer.stop();
    EXPECT_FALSE(shown);
    EXPECT_EQ(printer.dialogs(), 0);
    EXPECT_EQ(printer.jobs().size(), 0);
    EXPECT_EQ(reportCount(), 1);
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(script.boxes().size(), 6);
}

TEST_F(ReportServer, MalformedTemplateShowsTheFailureAndPrintsNothing)
{
    const QString bad = data.dir.filePath(u"bad.fr3"_s);
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ScriptText.Text=\"begin "
               "DeleteFile('x'); end.\">\n</TfrxReport>\n");
    file.close();
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    EXPECT_EQ(printReport(3, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    TestScript script;
    script.answer(platform::ui::vbOK, u"bad.fr3, line 2"_s, u"FastReport"_s);
    EXPECT_EQ(printReport(1, bad), S_OK);
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(script.boxes().first().text.contains(u"script code"_s));
    EXPECT_EQ(printer.jobs().size(), 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// One template overflowed the stack on reading; the other prepared a page for every one of its
// 100,000 rows. Both are refused with the engine's message, and the next report prints.
TEST_F(ReportServer, TemplatesPastTheEnginesBoundsShowTheFailureAndTheServerGoesOn)
{
    const auto write = [this](const QString& name, const QByteArray& page) {
        const QString path = data.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n<TfrxReportPage "
                   "Name=\"P\" PaperHeight=\"60\">\n"
            + page + "\n</TfrxReportPage>\n</TfrxReport>\n");
        return path;
    };
    const QString brackets = write(u"brackets.fr3"_s,
        "<TfrxReportTitle Name=\"T\" Height=\"20\"><TfrxMemoView Name=\"M\" Text=\"["
            + QByteArray(20000, '(') + "1" + QByteArray(20000, ')') + "]\"/></TfrxReportTitle>");
    const QString pages = write(
        u"pages.fr3"_s, "<TfrxMasterData Name=\"Rows\" Height=\"300\" RowCount=\"100000\"/>");
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    TestScript script;
    script.answer(platform::ui::vbOK, u"brackets.fr3, line 4: M text"_s, u"FastReport"_s);
    script.answer(
        platform::ui::vbOK, u"pages.fr3, line 4: band Rows starts page 10001"_s, u"FastReport"_s);
    EXPECT_EQ(printReport(1, brackets), S_OK);
    EXPECT_EQ(printReport(1, pages), S_OK);
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(printer.jobs().size(), 0);
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(script.boxes().size(), 2);
}

TEST_F(ReportServer, PrintsWithAndWithoutTheDialogAndToANamedPrinter)
{
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    printer.addQueue(u"处方打印机"_s);
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s), 0), S_OK);
    EXPECT_EQ(printer.dialogs(), 0);
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s), 1), S_OK);
    EXPECT_EQ(printer.dialogs(), 1);
    EXPECT_EQ(printer.jobs().size(), 2);
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian.fr3"_s), 0, u"处方打印机"_s), S_OK);
    ASSERT_EQ(printer.jobs().size(), 3);
    EXPECT_EQ(printer.jobs().last().printer, u"处方打印机"_s);
    // An empty name leaves the template's printer (the default), not the one named before.
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian.fr3"_s), 0, u""_s), S_OK);
    ASSERT_EQ(printer.jobs().size(), 4);
    EXPECT_EQ(printer.jobs().last().printer, u"PDF"_s);
    QFile pdf(printer.jobs().last().file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// A print that does not reach its printer is reported in the server's own failure message,
// captioned "FastReport", and no job exists; before, each of these returned in silence.
TEST_F(ReportServer, APrintThatFailsIsReportedNotLost)
{
    struct Case {
        const char* name;
        std::function<void(TestPrintSystem&)> setUp;
        QString printer;
        QString message;
    };
    const Case cases[] = {
        { "the default queue refuses jobs",
            [](TestPrintSystem& s) { s.addQueue(u"PDF"_s, TestPrintSystem::Refuses); }, u""_s,
            u"打印机“PDF”不接受打印任务"_s },
        { "no printer of that name", [](TestPrintSystem&) {}, u"二楼打印机"_s,
            u"找不到打印机“二楼打印机”"_s },
        { "the print system is stopped", [](TestPrintSystem& s) { s.setRunning(false); },
            u"处方打印机"_s, u"打印系统没有响应，打印机“处方打印机”没有打印"_s },
        { "the printer is not ready",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s, TestPrintSystem::CannotStart); },
            u"处方打印机"_s, u"打印机“处方打印机”未准备好"_s },
        { "the job fails as the document ends",
            [](TestPrintSystem& s) {
                s.addQueue(
                    u"处方打印机"_s, TestPrintSystem::LosesJobs, u"Printer not accepting jobs."_s);
            },
            u"处方打印机"_s, u"打印任务没有送到打印机“处方打印机”"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TestPrintSystem printers(dir.path());
        c.setUp(printers);
        TestScript script;
        script.answer(platform::ui::vbOK, c.message, u"FastReport"_s);
        EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s), 0, c.printer), S_OK);
        EXPECT_EQ(script.pending(), 0);
        EXPECT_TRUE(printers.jobs().isEmpty());
    }
}

TEST_F(LongPrescription, ThePrintJobCarriesTheReportsName)
{
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    ASSERT_EQ(printers.jobs().size(), 1);
    EXPECT_EQ(printers.jobs().first().documentName, u"门诊处方笺"_s);
    EXPECT_EQ(printers.jobs().first().pages, (std::vector<int> { 0, 1 }));
}

TEST_F(ReportServer, ButtonsStayAcrossTemplateLoads)
{
    EXPECT_EQ(vexa()->MButtons(0, 0, 0, 0, 0, 0, 0, 0, 0), S_OK);
    for (const QString& name : { u"Chufangqian_q.fr3"_s, u"Chufangqian.fr3"_s }) {
        SCOPED_TRACE(name.toStdString());
        onModal([](QWidget* window) {
            const auto visible = [window](const char* name) {
                return window->findChild<QAction*>(QString::fromLatin1(name))->isVisible();
            };
            EXPECT_FALSE(visible("btnPrint"));
            EXPECT_FALSE(visible("btnZoomIn"));
            EXPECT_FALSE(visible("btnExportImage"));
            EXPECT_FALSE(visible("btnPageSetup"));
            EXPECT_FALSE(visible("btnNext"));
            EXPECT_TRUE(visible("btnFind"));
            EXPECT_TRUE(visible("btnExportPdf")); // quick export stays
            EXPECT_TRUE(visible("btnClose"));
        });
        EXPECT_EQ(printReport(0, templatePath(name)), S_OK);
    }
    EXPECT_EQ(vexa()->MButtons(1, 0, 0, 1, 0, 0, 0, 0, 1), S_OK);
    onModal([](QWidget* window) {
        EXPECT_TRUE(window->findChild<QAction*>(u"btnPrint"_s)->isVisible());
        EXPECT_TRUE(window->findChild<QAction*>(u"btnZoomIn"_s)->isVisible());
        EXPECT_TRUE(window->findChild<QAction*>(u"btnNext"_s)->isVisible());
    });
    EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
}

TEST_F(ReportServer, EmbeddedPreviewZoomStepsAndLimits)
{
    EXPECT_EQ(vexa()->MSetPreview(2), S_OK);
    EXPECT_TRUE(FrmMain->IsPreview);
    EXPECT_EQ(
        printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK); // returns at once: not modal
    PreviewView* view = embeddedView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pageCount(), 1);
    EXPECT_EQ(view->zoomMode(), ZoomMode::PageWidth);
    struct Step {
        const char* name;
        bool in;
        int percent;
        double zoom;
    };
    const Step steps[] = {
        { "set 390", true, 390, 3.9 },
        { "step in", true, 0, 4.15 },
        { "stays above 4", true, 0, 4.15 },
        { "set 30", false, 30, 0.3 },
        { "step below the floor", false, 0, 0.25 },
        { "stays at the floor", false, 0, 0.25 },
        { "in 150", true, 150, 1.5 },
        { "out 150", false, 150, 1.5 },
        { "absurd", true, 100000, 1000.0 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.in ? vexa()->MZoomIn(s.percent) : vexa()->MZoomOut(s.percent), S_OK);
        EXPECT_NEAR(view->zoom(), s.zoom, 1e-9);
        EXPECT_EQ(view->zoomMode(), ZoomMode::Default);
    }
    EXPECT_EQ(vexa()->MSetPage(3), S_OK);
    EXPECT_EQ(printReport(0, templatePath(u"Chufangqian.fr3"_s)), S_OK);
    EXPECT_EQ(view->zoomMode(), ZoomMode::WholePage);
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    EXPECT_EQ(printReport(1, templatePath(u"Chufangqian.fr3"_s)), S_OK);
    EXPECT_EQ(printer.jobs().size(), 1);
}

TEST_F(ReportServer, DesignOpensTheDesignerOnTheTemplate)
{
    QString designed;
    onModal([&](QWidget* window) {
        auto* designer = qobject_cast<ReportDesigner*>(window);
        ASSERT_TRUE(designer);
        designed = designer->objectNames().join(u',');
    });
    EXPECT_EQ(printReport(2, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
    EXPECT_TRUE(designed.contains(u"Memo1"_s));
}

// A language file the caller names is refused, late-bound as the program calls, with its name and
// the reason in a box captioned "ReportMachine"; the Chinese table stays, and the next preview
// shows its captions.
TEST_F(ReportServer, ARefusedLanguageFileLeavesTheChineseCaptions)
{
    const auto write = [this](const QString& name, const QByteArray& content) {
        const QString path = data.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    };
    const QString pipe = data.dir.filePath(u"pipe.xml"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray entry = "<StrRes Name=\"prvPrint\" Text=\"Print\"/>\n";
    struct Case {
        const char* name;
        QString path;
        QString says;
    };
    const Case cases[] = {
        { "a declaration",
            write(u"entities.xml"_s,
                "<?xml version=\"1.1\" encoding=\"utf-8\"?>\n<!DOCTYPE Resources [<!ENTITY e "
                "\"x\">]>\n<Resources CodePage=\"1252\">"
                    + entry + "</Resources>\n"),
            u"entities.xml: line 2: declaration <!DOCTYPE; expected a language table without a "
            u"document type or declarations"_s },
        { "too many entries",
            write(u"many.xml"_s,
                "<Resources CodePage=\"1252\">\n" + entry.repeated(10001) + "</Resources>\n"),
            u"many.xml: line 10002: StrRes element 10001; expected at most 10000"_s },
        { "a named pipe", pipe, u"pipe.xml: is a named pipe; expected a regular file"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScript script;
        script.answer(platform::ui::vbOK, c.says, u"ReportMachine"_s);
        EXPECT_EQ(callByName(object.get(), u"MLanguage"_s, { Variant(c.path) }).hr, S_OK);
        EXPECT_EQ(script.pending(), 0);
        QString title;
        QString print;
        onModal([&](QWidget* window) {
            title = window->windowTitle();
            if (auto* action = window->findChild<QAction*>(u"btnPrint"_s))
                print = action->text();
        });
        EXPECT_EQ(printReport(0, templatePath(u"Chufangqian_q.fr3"_s)), S_OK);
        EXPECT_EQ(title, u"打印预览"_s);
        EXPECT_EQ(print, u"打印"_s);
        EXPECT_EQ(script.boxes().size(), 1);
    }
}

TEST(ReportLanguage, ChineseEnglishFileAndMissingFile)
{
    ComPtr<IDispatch> object;
    ASSERT_EQ(
        vexaprint::vexaFrFactory().CreateInstance(nullptr, IDispatch::iid, object.putVoid()), S_OK);
    auto* vexa = static_cast<IVexa_Fr*>(object.get());
    // No host window: the language needs none.
    EXPECT_EQ(vexa->MLanguage(Variant(u"English"_s)), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"Print"_s);
    EXPECT_EQ(vexa->MLanguage(Variant(u"english"_s)), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"Print"_s);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"zh.xml"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(
        u"<?xml version=\"1.1\" encoding=\"utf-8\"?>\n<Resources CodePage=\"936\"><StrRes Name=\"prvPrint\" Text=\"打印处方笺\"/></Resources>"_s
            .toUtf8());
    out.close();
    EXPECT_EQ(vexa->MLanguage(Variant(file)), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印处方笺"_s);
    EXPECT_EQ(vexa->MLanguage(Variant(dir.filePath(u"missing.xml"_s))), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印处方笺"_s);
    {
        TestScript script;
        const QString broken = dir.filePath(u"broken.xml"_s);
        QFile b(broken);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        b.write("<Resources><StrRes");
        b.close();
        script.answer(platform::ui::vbOK, u"broken.xml"_s, u"ReportMachine"_s);
        EXPECT_EQ(vexa->MLanguage(Variant(broken)), S_OK);
        EXPECT_EQ(script.pending(), 0);
    }
    EXPECT_EQ(vexa->MLanguage(Variant(u"Chinese"_s)), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印"_s);
    // A new host window loads the Chinese table again.
    EXPECT_EQ(vexa->MLanguage(Variant(u"English"_s)), S_OK);
    EXPECT_EQ(vexa->MCreate(0), S_OK);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印"_s);
    EXPECT_EQ(vexa->MClose(), S_OK);
}
