/*
 * Exercises prescription printing from the stored visit to the printed sheet. Tests seed visits
 * into PJ_mzjl and PJ_Sfjl and start a print through modMain::PrintCfq, through the prescription
 * window frmKfhj, or along the whole login path. They then read the result back with pdftotext,
 * either from a PDF exported out of the preview or from a job caught by TestPrintSystem.
 * probeTemplate writes templates that print every field as "set.field=value", so the text shows
 * which value reached which field name. The PrintDriver fixture gives each test a temporary
 * installation with one user, a COM registry store inside it that holds the print server, a fixed
 * clock and both templates. TestScript answers message boxes and the save dialog ahead of time,
 * and testkit::onNextModal handles the preview while the print call waits on it.
 */
#include "app/prescribing/PrintCfq.h"

#include "TempInstall.h"
#include "VisitData.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/Main.h"
#include "app/core/frmLogin.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "app/prescribing/frmKfhj.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"
#include "platform/grid/FlexGrid.h"
#include "platform/report/ui/TestPrintSystem.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace visitdata;
using platform::ui::TestScript;
using platform::ui::vbOK;
using testkit::child;
using testkit::click;
using testkit::exec;
using testkit::scalar;

namespace {

// Folder for the pictures the login-to-sheet test leaves behind, under PELLORA_BINARY_DIR or else
// the temporary folder; it is created when missing.
QString picturesFolder()
{
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    return folder;
}

// A template that prints every field of the three data sets as "set.field=value", one line each,
// the lines of "b" as one row each with the fields apart by 丨, and a marker of the template. Every
// value follows a Chinese character: digits laid out after Latin letters do not read back from the
// PDF (their glyphs carry no text), so the tests' values avoid that too.
QString probeTemplate(const QString& marker)
{
    // Fields of data set a, the visit: the PJ_mzjl columns that seedVisit fills, plus 门诊统筹补偿,
    // which no seeded row stores.
    const QStringList a = { u"患者姓名"_s, u"性别"_s, u"年龄"_s, u"合疗帐号"_s, u"村组"_s,
        u"身份证号"_s, u"患者电话"_s, u"疾病名称"_s, u"一般诊疗费"_s, u"诊疗费报销"_s,
        u"药品费用"_s, u"合规费用"_s, u"药品报销"_s, u"门诊统筹补偿"_s, u"个人自付总额"_s,
        u"就诊日期"_s, u"复诊"_s, u"输液观察"_s, u"门诊编号"_s };
    // Fields of data set b, one row per drug line, matching the columns seeded into PJ_Sfjl.
    const QStringList b = { u"药品名称"_s, u"规格"_s, u"单位"_s, u"剂量"_s, u"拆包"_s, u"医嘱"_s,
        u"单价"_s, u"小计"_s, u"药品编号"_s, u"报销"_s };
    // Fields of data set c, the clinic's own details.
    const QStringList c = { u"门诊名称"_s, u"医师"_s, u"药师"_s, u"处方笺抬头"_s };
    // Counter that memo shares by reference, so the memos are named Memo1, Memo2 and so on, in the
    // order they are made.
    int n = 0;
    auto memo = [&n](double top, const QString& text) {
        // Each memo is one text line, 16 high and 700 wide, at the given top. Its text is escaped
        // so that it can sit inside the Text attribute.
        return u"<TfrxMemoView Name=\"Memo%1\" Left=\"0\" Top=\"%2\" Width=\"700\" Height=\"16\" "
               u"Font.Charset=\"134\" Font.Color=\"0\" Font.Height=\"-11\" Font.Name=\"宋体\" "
               u"Font.Style=\"0\" "
               u"ParentFont=\"False\" Text=\"%3\" WordWrap=\"False\"/>"_s.arg(++n)
                   .arg(top)
                   .arg(text.toHtmlEscaped().replace(u"\""_s, u"&#34;"_s));
    };
    // Builds the template expression [set."name"], which the report replaces with that field's
    // value.
    auto field = [](const QString& set, const QString& name) {
        return u"["_s + set + u".\""_s + name + u"\"]"_s;
    };
    QString header = memo(0, u"模板="_s + marker);
    // top is raised before each memo, so the first field line sits at 32. With 19 fields of a and
    // 4 of c, the last line sits at 16 + 23 × 16 = 384. The header band is then 404 high and the
    // data band starts at 424.
    double top = 16;
    for (const QString& f : a)
        header += memo(top += 16, u"a."_s + f + u'=' + field(u"a"_s, f));
    for (const QString& f : c)
        header += memo(top += 16, u"c."_s + f + u'=' + field(u"c"_s, f));
    QStringList row;
    for (const QString& f : b)
        row << field(u"b"_s, f);
    // A single memo in the data band, repeated for each row of b, so every drug line becomes one
    // line of text with its fields separated by 丨.
    const QString line = memo(0, u"b丨"_s + row.join(u'丨'));
    // FastReport XML that declares the three data sets, a page header holding the marker and the a
    // and c lines, and a master data band bound to b.
    return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           u"<TfrxReport Version=\"4.9.31\" ScriptLanguage=\"PascalScript\">"
           u"<Datasets><item DataSetName=\"a\"/><item DataSetName=\"b\"/><item "
           u"DataSetName=\"c\"/></Datasets>"
           u"<Variables/><TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" "
           u"Width=\"1000\"/>"
           u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
           u"LeftMargin=\"10\" "
           u"RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
           u"<TfrxPageHeader Name=\"PageHeader1\" Height=\"%1\" Left=\"0\" Top=\"0\" "
           u"Width=\"718\">%2</TfrxPageHeader>"
           u"<TfrxMasterData Name=\"MasterData1\" Height=\"16\" Left=\"0\" Top=\"%3\" "
           u"Width=\"718\" "
           u"DataSetName=\"b\" RowCount=\"0\">%4</TfrxMasterData>"
           u"</TfrxReportPage></TfrxReport>\n"_s.arg(top + 20)
               .arg(header)
               .arg(top + 40)
               .arg(line);
}

// Replaces the file's contents with the text as UTF-8. If the file cannot be opened, the test
// fails and nothing is written.
void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// The text of a PDF as pdftotext reads it back. It reads some glyphs of the CJK font as the radical
// forms that share them (⻔ for 门); those are taken back to the characters.
QString pdfText(const QString& pdf)
{
    // Passing "-" as the output makes pdftotext write the text to standard output; the wait is
    // capped at 20 seconds.
    QProcess p;
    p.start(QStandardPaths::findExecutable(u"pdftotext"_s), { pdf, u"-"_s });
    p.waitForFinished(20000);
    // NFKC folds compatibility forms into their ordinary characters before any comparison; the
    // radicals listed below are replaced separately.
    QString text
        = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    const struct {
        char16_t radical;
        char16_t character;
    } radicals[] = { { u'⻔', u'门' }, { u'⻛', u'风' }, { u'⻓', u'长' }, { u'⻢', u'马' },
        { u'⻜', u'飞' }, { u'⻋', u'车' }, { u'⻉', u'贝' }, { u'⻅', u'见' }, { u'⻝', u'食' } };
    for (const auto& r : radicals)
        text.replace(QChar(r.radical), QChar(r.character));
    return text;
}

// Writes the preview's pages to a PDF through its own export command, as a user would save them.
void exportPreview(QWidget* preview, TestScript& script, const QString& pdf)
{
    // The preview's export command is the action named btnExportPdf.
    auto* exportPdf = preview->findChild<QAction*>(u"btnExportPdf"_s);
    ASSERT_NE(exportPdf, nullptr);
    // Queues the save dialog's answer before the trigger, because the dialog opens inside the
    // trigger.
    script.saveFile(pdf);
    exportPdf->trigger();
}

// Each test gets a fresh installation. The constructor points the COM registry into it, and the
// destructor undoes what was changed for the process.
class PrintDriver : public ::testing::Test {
protected:
    // One user, 张医生, whose password Mima-2024 the login test types.
    PrintDriver()
        : inst({ { u"张医生"_s, TempInstall::hashed(u"Mima-2024"_s) } })
    {
        // Saves the variable's old value so that the destructor can restore it.
        previousRegistry = qgetenv("PELLORA_COM_REGISTRY");
        platform::com::Registry::setStorePath(inst.path() + u"/com-registry.json"_s);
        // Registers the print server built alongside the tests, taken from VEXAPRINT_LIBRARY, into
        // that store.
        EXPECT_EQ(platform::com::registerServer(QString::fromUtf8(VEXAPRINT_LIBRARY), false),
            platform::com::S_OK);
    }
    ~PrintDriver() override
    {
        // Releases any report a failed test left behind while the installation still exists; inst
        // is a member, so it is destroyed only after this body runs.
        modMain::gReport.reset();
        qputenv("PELLORA_COM_REGISTRY", previousRegistry);
    }

    void SetUp() override
    {
        // Every time the code reads is ten o'clock on today(), the same on each run.
        platform::ui::Clock::setFixedNow(platform::vb::DateTime(today(), QTime(10, 0)));
        pellora::registerWindows();
        StandInPickers::install();
        setSettings({});
        // Each template carries a marker, so the text shows which one was used: _q is the plain
        // sheet and the other is the preprinted form.
        writeFile(templatePath(u"Chufangqian_q.fr3"_s), probeTemplate(u"普通处方笺"_s));
        writeFile(templatePath(u"Chufangqian.fr3"_s), probeTemplate(u"套打处方笺"_s));
    }
    void TearDown() override { platform::ui::Clock::reset(); }

    QString templatePath(const QString& file) const { return inst.path() + u"/template/"_s + file; }

    // A saved visit whose reimbursements sum to 13.005, with its lines entered out of name order.
    static void seedVisit()
    {
        // 诊疗费报销 4.5 plus 药品报销 8.505 gives the 13.005 the test expects for 门诊统筹补偿. 复诊 0 and 输液观察 -1
        // are VB False and True.
        exec(Statement(
            u"insert into PJ_mzjl "
            u"(门诊编号,患者编号,患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,"
            u"疾病名称,一般诊疗费,诊疗费报销,药品费用,药品报销,个人自付总额,就诊日期,复诊,输液观察,"
            u"合规费用) "
            u"values "
            u"('202601050001',3,'张三','男',35,'农合0001','东村','610000','139','胃炎',5,4.5,14.5,"
            u"8.505,6.495,'2026-01-05 00:00:00',0,-1,11)"_s));
        // Two lines belong to 202601050001 and one to 202601050002, which must stay off this
        // visit's sheet. 拆包 and 报销 hold 0 or -1 as VB booleans, and the second line carries the
        // 3.3333 × 3 = 9.9999 that the editor computes.
        const char* lines[]
            = { "('202601050001','维生素C','100片','瓶',2,0,'饭后',3.5,7,12,0,'西药')",
                  "('202601050001','阿莫西林','24粒','盒',3,-1,'',3.3333,9.9999,11,-1,'西药')",
                  "('202601050002','别人的药','1','支',1,0,'',1,1,13,-1,'西药')" };
        for (const char* values : lines)
            exec(Statement(u"insert into PJ_Sfjl "
                           u"(门诊编号,药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销,"
                           u"类别) values "_s
                + QString::fromUtf8(values)));
    }

    TempInstall inst;
    QByteArray previousRegistry;
};

}

TEST_F(PrintDriver, ThePreviewGetsTheVisitItsLinesAndTheClinicUnderTheFieldNamesOfTheTemplates)
{
    seedVisit();
    // The template is found under the program folder whatever the current folder is.
    QTemporaryDir elsewhere;
    // Saved so that the current folder can be restored after the print.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    // A picker closed the shared connection before this reprint.
    modMain::CloseDb();
    // With the connection closed, PrintCfq has to open its own.
    ASSERT_FALSE(modMain::gConn);

    TestScript script;
    const QString pdf = inst.path() + u"/sheet.pdf"_s;
    bool previewed = false;
    // Runs once the preview is shown modally; closing the preview lets PrintCfq return.
    testkit::onNextModal([&](QWidget* preview) {
        previewed = preview->objectName() == u"PreviewWindow"_s;
        exportPreview(preview, script, pdf);
        preview->close();
    });
    // Here the call ends in the preview; with 1 as the second argument, as in the next test, it
    // sends a print job.
    modMain::PrintCfq(u"202601050001"_s, 0, u"Chufangqian_q.fr3"_s, 0);
    QDir::setCurrent(previous);
    EXPECT_TRUE(previewed);
    EXPECT_FALSE(modMain::gReport) << "closed and released once the preview is closed";

    // The preview has been exported by the time the call returns, so the PDF can be read.
    const QString text = pdfText(pdf);
    // Booleans print as False and True, money drops trailing zeros (4.5, 11), and the date has no
    // leading zeros.
    const QStringList expected = {
        u"模板=普通处方笺"_s,
        u"a.患者姓名=张三"_s,
        u"a.合疗帐号=农合0001"_s,
        u"a.村组=东村"_s,
        u"a.身份证号=610000"_s,
        u"a.性别=男"_s,
        u"a.年龄=35"_s,
        u"a.患者电话=139"_s,
        u"a.疾病名称=胃炎"_s,
        u"a.一般诊疗费=5"_s,
        u"a.诊疗费报销=4.5"_s,
        u"a.药品报销=8.505"_s,
        u"a.门诊统筹补偿=13.005"_s,
        u"a.个人自付总额=6.495"_s,
        u"a.合规费用=11"_s,
        u"a.药品费用=14.5"_s,
        u"a.就诊日期=2026/1/5"_s,
        u"a.复诊=False"_s,
        u"a.输液观察=True"_s,
        u"a.门诊编号=202601050001"_s,
        u"c.门诊名称=东风村卫生室"_s,
        u"c.医师=王医生"_s,
        u"c.药师=李药师"_s,
        u"c.处方笺抬头=新型农村合作医疗门诊处方笺"_s,
    };
    for (const QString& line : expected)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // The visit's lines only, in the order they were entered.
    const qsizetype first
        = text.indexOf(u"b丨维生素C丨100片丨瓶丨2丨False丨饭后丨3.5丨7丨12丨False"_s);
    // The second line's empty 医嘱 shows up as two separators in a row.
    const qsizetype second
        = text.indexOf(u"b丨阿莫西林丨24粒丨盒丨3丨True丨丨3.3333丨9.9999丨11丨True"_s);
    EXPECT_GE(first, 0) << text.toStdString();
    EXPECT_GT(second, first);
    EXPECT_FALSE(text.contains(u"别人的药"_s));
}

// With the template gone, a print after saving or a reprint used to give no sheet and no word.
// The report server's box names the file, nothing is printed, the object is still released, and
// the next print, with the template back, prints.
TEST_F(PrintDriver, AMissingTemplateIsToldByNameAndTheNextPrintWorks)
{
    seedVisit();
    // Removes only the plain template; the seeded visit stays.
    QFile::remove(templatePath(u"Chufangqian_q.fr3"_s));
    QTemporaryDir printed;
    platform::report::TestPrintSystem printers(printed.path());
    TestScript script;
    // The expected box comes from the report server, titled FastReport, and its text ends with the
    // template's path followed by a closing quote.
    script.answer(vbOK, u"template/Chufangqian_q.fr3”"_s, u"FastReport"_s);
    modMain::PrintCfq(u"202601050001"_s, 1, u"Chufangqian_q.fr3"_s, 0);
    // No prepared answer is left over, so the box did appear.
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(script.boxes()[0].text.startsWith(u"找不到报表模板文件“"_s))
        << script.boxes()[0].text.toStdString();
    EXPECT_TRUE(printers.jobs().isEmpty());
    // The report object is released even though nothing was printed.
    EXPECT_FALSE(modMain::gReport);

    // With the template written back, the same call prints one job and shows no further box.
    writeFile(templatePath(u"Chufangqian_q.fr3"_s), probeTemplate(u"普通处方笺"_s));
    modMain::PrintCfq(u"202601050001"_s, 1, u"Chufangqian_q.fr3"_s, 0);
    ASSERT_EQ(printers.jobs().size(), 1);
    EXPECT_TRUE(pdfText(printers.jobs()[0].file).contains(u"a.患者姓名=张三"_s));
    EXPECT_EQ(script.boxes().size(), 1);
}

TEST_F(PrintDriver, TheSettingsChooseKindDialogAndTemplate)
{
    // One drug priced at 10, added as the single line of each case's visit.
    const qint32 drug = addDrug({ u"阿莫西林胶囊"_s, u"10"_s });
    struct Case {
        const char* name;
        bool preview;
        bool dialog;
        bool preprinted;
        // What shows: the preview with this template, the print dialog, or the server's own box.
        QString previewOf;
        bool printDialog;
    };
    const Case cases[] = {
        { "preview", true, false, false, u"普通处方笺"_s, false },
        { "preview on the preprinted form", true, true, true, u"套打处方笺"_s, false },
        { "print through the dialog", false, true, false, QString(), true },
        { "print at once with no printer", false, false, false, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no visit, so its own save is the only row counted below.
        exec(Statement(u"delete from PJ_mzjl"_s));
        Settings s;
        s.同时打印 = true;
        s.打印预览 = c.preview;
        s.显示打印对话框 = c.dialog;
        s.套打处方 = c.preprinted;
        setSettings(s);
        frmKfhj w;
        w.load();
        w.show();
        StandInPickers::next.drugId = drug;
        StandInPickers::next.drugName = u"阿莫西林胶囊"_s;
        click(child<QLineEdit>(&w, "txtZX_0"));
        child<QPushButton>(&w, "cmdMLr_3")->click();
        fillHeader(w);

        TestScript script;
        // The save confirmation comes before any printing starts.
        script.answer(vbOK, u"处方保存成功！"_s);
        const QString pdf = inst.path() + u"/"_s + QString::fromUtf8(c.name) + u".pdf"_s;
        // Only one thing is prepared per case: the preview's handler, the server's box, or nothing
        // when the print dialog is expected, since TestPrintSystem answers that dialog.
        if (!c.previewOf.isEmpty()) {
            testkit::onNextModal([&](QWidget* preview) {
                exportPreview(preview, script, pdf);
                preview->close();
            });
        } else if (!c.printDialog) {
            // The report server says itself that nothing could be printed.
            script.answer(vbOK, QString(), u"FastReport"_s);
        }
        // The tests' own print system: the dialog is answered without a window, and with no
        // printer at all the server reports that nothing was printed.
        QTemporaryDir printed;
        platform::report::TestPrintSystem printers(printed.path());
        if (!c.printDialog && c.previewOf.isEmpty())
            printers.setDefault(QString());
        // eBKF_0 saves the visit and then, with 同时打印 on, prints it.
        child<QPushButton>(&w, "eBKF_0")->click();
        if (c.printDialog) {
            EXPECT_EQ(printers.dialogs(), 1);
            EXPECT_EQ(printers.jobs().size(), 1);
        }
        if (!c.previewOf.isEmpty()) {
            EXPECT_TRUE(pdfText(pdf).contains(u"模板="_s + c.previewOf));
        }
        // The save must hold whichever way the print went.
        EXPECT_EQ(scalar(Statement(u"select count(*) from PJ_mzjl"_s)).toLong(), 1)
            << "the visit stays saved";
        // After the save, the form has moved on to the day's next visit number.
        EXPECT_EQ(w.mzbh(), u"202601050002"_s);
        EXPECT_FALSE(modMain::gReport);
    }
}

// The list's reprint prints the visit the user chose: the one right-clicked for the popup's
// 补打处方笺, whatever row was left-clicked before; with no visit chosen yet it prints nothing.
TEST_F(PrintDriver, ReprintFromTheVisitListPrintsTheVisitChosen)
{
    seedVisit();
    // A second visit, dated one day earlier, with no drug lines.
    exec(
        Statement(u"insert into PJ_mzjl (门诊编号,患者姓名,合疗帐号,就诊日期,一般诊疗费,诊疗费报销,"
                  u"药品费用,药品报销,合规费用,个人自付总额) values "
                  u"('202601040001','李四','农合0002','2026-01-04 00:00:00',5,4.5,0,0,0,0.5)"_s));
    Settings s;
    s.打印预览 = false;
    s.显示打印对话框 = false;
    setSettings(s);
    // The list shows 202601040001 above 202601050001, newest stored first.
    struct Case {
        const char* name;
        int leftClicked; // 0: none
        int rightClicked; // 0: the button 补打处方笺 instead of the popup
        QString printed; // empty: refused
    };
    // Rows count from 1: row 1 is 202601040001 and row 2 is 202601050001.
    const Case cases[] = {
        { "popup on one visit after a left click on another", 2, 1, u"202601040001"_s },
        { "popup on the lower visit after a left click on the upper", 1, 2, u"202601050001"_s },
        { "popup with no visit clicked before", 0, 2, u"202601050001"_s },
        { "button after a left click", 2, 0, u"202601050001"_s },
        { "button with no visit chosen", 0, 0, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmKfhj w;
        w.load();
        w.show();
        // The start date lies before both visits, so eBJL_0 lists them both.
        child<QDateEdit>(&w, "DTPstr")->setDate(QDate(2026, 1, 1));
        child<QPushButton>(&w, "eBJL_0")->click();
        auto* list = child<platform::grid::FlexGrid>(&w, "Fg");
        // Column 15 of the grid holds the visit number.
        ASSERT_EQ(list->textMatrix(1, 15), u"202601040001"_s);

        QTemporaryDir folder;
        platform::report::TestPrintSystem printers(folder.path());
        TestScript script;
        // Only a refused reprint shows a box, the one asking the user to pick a row first.
        if (c.printed.isEmpty())
            script.answer(vbOK, u"请选择报表中的数据再进行操作！"_s);
        // A left click selects a row, but it must not decide what the popup prints.
        if (c.leftClicked > 0)
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(list, c.leftClicked));
        // The right click has to open the popup and reach its mnu_tcbcs_1 entry.
        if (c.rightClicked > 0)
            ASSERT_TRUE(
                rightClick(list->viewport(), cellCentre(list, c.rightClicked), u"mnu_tcbcs_1"_s));
        else
            child<QPushButton>(&w, "eBJL_4")->click();

        // A refused reprint prints nothing, and the loop moves on to the next case.
        if (c.printed.isEmpty()) {
            ASSERT_EQ(script.boxes().size(), 1);
            EXPECT_EQ(script.boxes()[0].flags, platform::ui::vbCritical);
            EXPECT_TRUE(printers.jobs().isEmpty()) << "a sheet without a visit was printed";
            continue;
        }
        ASSERT_EQ(printers.jobs().size(), 1);
        const QString text = pdfText(printers.jobs()[0].file);
        EXPECT_TRUE(text.contains(u"a.门诊编号="_s + c.printed)) << text.toStdString();
        // The other visit's number must not appear anywhere on the sheet.
        const QString other
            = c.printed == u"202601040001"_s ? u"202601050001"_s : u"202601040001"_s;
        EXPECT_FALSE(text.contains(other)) << text.toStdString();
    }
}

TEST_F(PrintDriver, TheWholeRoadFromLoginToThePreviewedSheet)
{
    // The installation's own sheet.
    const QString source
        = qEnvironmentVariable("PELLORA_SOURCE_DIR") + u"/template/Chufangqian_q.fr3"_s;
    // Swaps the probe template for the one in the source tree, so this test prints the real sheet.
    QFile::remove(templatePath(u"Chufangqian_q.fr3"_s));
    ASSERT_TRUE(QFile::copy(source, templatePath(u"Chufangqian_q.fr3"_s)));
    Settings s;
    s.同时打印 = true;
    s.打印预览 = true;
    s.显示打印对话框 = false;
    setSettings(s);
    const qint32 amoxicillin
        = addDrug({ u"阿莫西林胶囊"_s, u"18.6"_s, 24, true, u"西药"_s, u"0.25g*24粒"_s, u"盒"_s });
    const qint32 glycyrrhiza
        = addDrug({ u"复方甘草片"_s, u"10"_s, 3, true, u"西药"_s, u"100片"_s, u"瓶"_s });
    const qint32 infusion
        = addDrug({ u"一次性输液器"_s, u"1.2"_s, 1, true, u"耗材"_s, u"带针"_s, u"套"_s });
    const qint32 person = addPerson({ u"李秀兰"_s, u"女"_s, QDate(1958, 4, 12), u"610425000123"_s,
        u"东风村三组"_s, u"610425195804120023"_s, u"13909120000"_s });
    // The only disease entry, which the dictionary's first row selects below.
    exec(Statement(
        u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,'急性上呼吸道感染',6,1)"_s));

    TestScript script;
    // Main() blocks in the login dialog, so a timer polls for it every 10 ms. Once the password
    // box is enabled, it types the fixture user's password and presses OK, then stops and deletes
    // itself after that single answer.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto* dlg = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->findChild<QLineEdit*>(u"txtKl"_s)->isEnabled())
            return;
        poll->stop();
        poll->deleteLater();
        dlg->findChild<QLineEdit*>(u"txtKl"_s)->setText(u"Mima-2024"_s);
        dlg->findChild<QPushButton*>(u"eButOK"_s)->click();
    });
    poll->start();
    modMain::Main();
    frmMain* main = modMain::MainForm();
    ASSERT_NE(main, nullptr);

    QStringList totals;
    bool previewed = false;
    const QString pdf = inst.path() + u"/road.pdf"_s;
    // Registered before the menu command, this handler runs when the visit window opens modally
    // and does all the entry inside it.
    testkit::onNextModal([&](QWidget* visit) {
        auto box = [visit](const char* name) {
            return visit->findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        StandInPickers::next.personId = person;
        // The person picker takes the prepared person.
        click(box("txtMz_0"));
        // The disease dictionary that txtMz_7 opens takes its first row.
        testkit::onNextModal([](QWidget* dictionary) {
            dictionary->findChild<QListWidget*>(u"ListM"_s)->setCurrentRow(0);
            dictionary->findChild<QPushButton*>(u"eCmdzx_3"_s)->click();
        });
        click(box("txtMz_7"));
        // Amoxicillin split at dose 12 gives 18.6 / 24 = 0.775, × 12 = 9.3. Glycyrrhiza split at
        // dose 3 gives 3.3333 × 3 = 9.9999. The infusion set, whole at dose 1, gives 1.2.
        const struct {
            qint32 drug;
            const char* dose;
            bool split;
            QString advice;
        } lines[] = { { amoxicillin, "12", true, u"一次2粒，一日3次"_s },
            { glycyrrhiza, "3", true, u"含服"_s }, { infusion, "1", false, QString() } };
        // Enters each line as a user would: pick the drug, type the dose and advice, set the split
        // box, then add the line.
        for (const auto& l : lines) {
            StandInPickers::next.drugId = l.drug;
            StandInPickers::next.drugName = u"药"_s;
            click(box("txtZX_0"));
            box("txtZX_1")->setText(QString::fromLatin1(l.dose));
            box("txtZX_2")->setText(l.advice);
            visit->findChild<QCheckBox*>(u"Check1"_s)->setChecked(l.split);
            visit->findChild<QPushButton*>(u"cmdMLr_3"_s)->click();
        }
        // Reads the five totals after the last line is added and before the save.
        for (const char* name : { "txtMz_8", "txtMz_9", "txtMz_10", "txtMz_11", "txtMz_12" })
            totals << box(name)->text();

        script.answer(vbOK, u"处方保存成功！"_s);
        testkit::onNextModal([&](QWidget* preview) {
            previewed = true;
            // A short wait lets the preview draw its page before the screenshot.
            QTest::qWait(200);
            EXPECT_TRUE(preview->grab().save(picturesFolder() + u"/prescription-preview.png"_s));
            exportPreview(preview, script, pdf);
            preview->close();
        });
        visit->findChild<QPushButton*>(u"eBKF_0"_s)->click();
        visit->close();
    });
    // Opening the visit window from the main menu runs the handler above.
    main->findChild<QAction*>(u"mnu_mzs_0"_s)->trigger();

    // The totals satisfy 5 + 20.5 − 4.5 − 16.04 = 4.96.
    EXPECT_EQ(totals, (QStringList { u"5"_s, u"4.5"_s, u"20.5"_s, u"16.04"_s, u"4.96"_s }));
    EXPECT_TRUE(previewed);
    // The new visit took the number 202601050001 and the picked person's name.
    EXPECT_EQ(
        scalar(Statement(u"select 患者姓名 from PJ_mzjl where 门诊编号='202601050001'"_s)).str(),
        u"李秀兰"_s);
    const QString text = pdfText(pdf);
    for (const QString& shown : { u"东风村卫生室"_s, u"李秀兰"_s, u"急性上呼吸道感染"_s,
             u"阿莫西林胶囊"_s, u"复方甘草片"_s, u"一次性输液器"_s })
        EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << text.toStdString();
    // The sheet as it would be printed.
    const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
    // Rendering the sheet to a picture needs pdftoppm; without it, that step is skipped.
    if (!pdftoppm.isEmpty())
        QProcess::execute(pdftoppm,
            { u"-r"_s, u"100"_s, u"-png"_s, u"-singlefile"_s, pdf,
                picturesFolder() + u"/prescription-sheet"_s });
    delete main;
}

// Another installation on the same account took the registration over and has since been
// removed: the store names a library that is gone. This installation's own server takes the
// registration back and prints; where it cannot, the message says what to run from here. It used
// to offer run.sh and vexa-regsvr, neither of which an installation holds, on the very file that
// was missing.
TEST_F(PrintDriver, ARegistrationNamingAGoneLibraryIsTakenBackOrExplained)
{
    seedVisit();
    // The default value under this key names the library that the print server's class loads from.
    const QString clsidKey = u"CLSID\\{0AED5E2C-92ED-41A0-922C-A2A65E245B90}\\InprocServer32"_s;
    const QString gone = inst.path() + u"/另一安装/libVexaprint.so"_s;
    const QString own = inst.path() + u"/libVexaprint.so"_s;
    // Points the registration at a library inside a folder that does not exist.
    const auto registerGone = [&] {
        ASSERT_TRUE(platform::com::Registry::update(
            [&](platform::com::RegistryTree& tree) { tree.setDefault(clsidKey, gone); }));
    };
    QTemporaryDir other;
    // A folder name with a space and an apostrophe, which the suggested command has to quote for
    // the shell.
    const QString oddFolder = other.filePath(u"诊所 A's"_s);
    ASSERT_TRUE(QDir().mkpath(oddFolder));
    // The message names folders in resolved form, so the expectations use canonical paths.
    const QString realInst = QDir(inst.path()).canonicalPath();
    const QString realOdd = QDir(oddFolder).canonicalPath();
    struct Case {
        const char* name;
        QString folder; // the program's folder; empty: the installation's
        QByteArray ownContent; // empty: no own server
        QString ownShown;
        QString command;
        QString why;
    };
    // In the quoted case the quote is closed before the apostrophe, which is escaped: for 诊所 A's,
    // chopped(2) drops 's, and the command ends with 诊所 A'\''s'.
    const Case cases[] = {
        { "own server missing", {}, {}, realInst + u"/libVexaprint.so"_s,
            u"pellora-install --update "_s + realInst, u"不存在"_s },
        { "own server damaged", {}, "not a library", realInst + u"/libVexaprint.so"_s,
            u"pellora-install --update "_s + realInst, u"未能替它注册"_s },
        { "a folder the shell must have quoted", oddFolder, {}, realOdd + u"/libVexaprint.so"_s,
            u"pellora-install --update '"_s + realOdd.chopped(2) + u"'\\''s'"_s, u"不存在"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the gone registration and, unless it writes one itself, with
        // no library of its own.
        registerGone();
        QFile::remove(own);
        if (!c.ownContent.isEmpty())
            writeFile(own, QString::fromLatin1(c.ownContent));
        // Only the odd-folder case moves the program folder, and it is set back right after the
        // print.
        if (!c.folder.isEmpty())
            modMain::SetProgramFolder(c.folder);
        TestScript script;
        // The box for error 429; its text is checked below for the module error, the gone library,
        // the state of the installation's own server and the command to run.
        script.answer(vbOK, u"ActiveX 部件不能创建对象"_s);
        modMain::PrintCfq(u"202601050001"_s, 0, u"Chufangqian_q.fr3"_s, 0);
        modMain::SetProgramFolder(inst.path());
        ASSERT_EQ(script.boxes().size(), 1);
        const QString text = script.boxes().front().text;
        EXPECT_TRUE(text.contains(u"429"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"找不到指定的模块"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(gone)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.ownShown + u" "_s + c.why)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.command)) << text.toStdString();
        EXPECT_FALSE(text.contains(u"run.sh"_s) || text.contains(u"vexa-regsvr"_s))
            << text.toStdString();
        EXPECT_FALSE(text.contains(u"…"_s)) << text.toStdString();
        // The failed attempts leave the registration still naming the gone library.
        EXPECT_EQ(platform::com::Registry::read().value(clsidKey), gone);
    }
    QFile::remove(own);

    // The installation's own server, as the installer places it.
    ASSERT_TRUE(QFile::link(QString::fromUtf8(VEXAPRINT_LIBRARY), own));
    // A link to the real library now sits where the installer puts it, and the registration again
    // names the gone one.
    registerGone();
    {
        TestScript script;
        bool previewed = false;
        testkit::onNextModal([&](QWidget* preview) {
            previewed = true;
            preview->close();
        });
        // This time the print reaches the preview without showing any box.
        modMain::PrintCfq(u"202601050001"_s, 0, u"Chufangqian_q.fr3"_s, 0);
        EXPECT_TRUE(previewed);
        EXPECT_EQ(script.boxes().size(), 0);
    }
    const auto registered = platform::com::Registry::read().value(clsidKey);
    ASSERT_TRUE(registered.has_value());
    EXPECT_NE(*registered, gone);
    // The registration now names the installation's own server; the paths are compared canonically
    // because own is a link.
    EXPECT_EQ(QFileInfo(*registered).canonicalFilePath(), QFileInfo(own).canonicalFilePath());
}
