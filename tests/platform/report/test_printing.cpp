// The print path of prepared documents against the tests' own print system: every print that
// does not reach its printer says so, naming the printer that was asked for.
#include "platform/report/Report.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PreviewWindow.h"
#include "platform/report/ui/Printing.h"
#include "platform/report/ui/TestPrintSystem.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include "ModalWindow.h"
#include "SampleSheet.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace platform::report;
using namespace Qt::StringLiterals;
using reporttest::onModal;
using Outcome = PrintResult::Outcome;

namespace {

// The prescription sheet prepared over `lines` lines: 20 lines give 2 pages, 40 give 4.
PreparedDocument sheet(int lines)
{
    const reporttest::SampleSheet data = reporttest::makeSampleSheet(lines);
    Report report;
    TemplateError error;
    // Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in
    // functions that return void; a failed load is still reported, and preparing goes on
    // regardless.
    EXPECT_TRUE(report.loadFromFile(reporttest::templatePath(u"Chufangqian_q.fr3"_s), &error));
    report.setData(data.resolver());
    report.prepare();
    return report.prepared();
}

// Leaves showDialog off so the print goes straight to the named queue. Tests that want the dialog
// turn it on themselves and script its answer with answerDialog first.
PrintRequest request(const QString& printer, const QString& documentName = u"门诊处方笺"_s)
{
    PrintRequest r;
    r.printer = printer;
    r.documentName = documentName;
    r.showDialog = false;
    return r;
}

} // namespace

// Each case builds a fresh print system, sets up its queues, prints without a dialog, and then
// checks the outcome, the fragments the error must contain, and where the job landed.
TEST(Printing, NoPrintIsLostInSilence)
{
    const PreparedDocument doc = sheet(3);
    // An empty printedOn means the case expects no job at all; otherwise exactly one job is
    // expected, on that queue.
    struct Case {
        const char* name;
        std::function<void(TestPrintSystem&)> setUp;
        QString printer;
        Outcome outcome;
        QStringList inError; // each must be in the failure text
        QString printedOn;
    };
    // The cases show that both the empty printer name and "Default" resolve to the print system's
    // default queue, which here is "PDF". A failure for the default names the queue it resolved
    // to, or "默认打印机" when the print system is stopped.
    const Case cases[] = {
        { "a queue that refuses jobs",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s, TestPrintSystem::Refuses); },
            u"处方打印机"_s, Outcome::Failed, { u"打印机“处方打印机”不接受打印任务"_s }, {} },
        { "a default queue that refuses jobs",
            [](TestPrintSystem& s) { s.addQueue(u"PDF"_s, TestPrintSystem::Refuses); }, u""_s,
            Outcome::Failed, { u"打印机“PDF”不接受打印任务"_s }, {} },
        { "a printer that does not exist is not the default", [](TestPrintSystem&) {},
            u"二楼打印机"_s, Outcome::Failed, { u"找不到打印机“二楼打印机”"_s }, {} },
        { "a stopped print system names the printer asked for",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s).setRunning(false); },
            u"处方打印机"_s, Outcome::Failed, { u"打印系统没有响应"_s, u"“处方打印机”"_s }, {} },
        { "a stopped print system with the default asked for",
            [](TestPrintSystem& s) { s.setRunning(false); }, u"Default"_s, Outcome::Failed,
            { u"“默认打印机”"_s }, {} },
        { "no default printer", [](TestPrintSystem& s) { s.setDefault({}); }, u""_s,
            Outcome::Failed, { u"没有默认打印机"_s }, {} },
        { "a device that cannot start names its printer",
            [](TestPrintSystem& s) { s.addQueue(u"卡纸的打印机"_s, TestPrintSystem::CannotStart); },
            u"卡纸的打印机"_s, Outcome::Failed, { u"打印机“卡纸的打印机”未准备好"_s }, {} },
        { "a job the print system does not take after the pages were painted",
            [](TestPrintSystem& s) {
                // With LosesJobs the pages are painted but the job is not taken, so the error must
                // carry both the printer's name and the print system's own message.
                s.addQueue(u"处方打印机"_s, TestPrintSystem::LosesJobs, u"Not accepting jobs."_s);
            },
            u"处方打印机"_s, Outcome::Failed,
            { u"打印任务没有送到打印机“处方打印机”"_s, u"Not accepting jobs."_s }, {} },
        { "a queue with a Chinese name",
            [](TestPrintSystem& s) { s.addQueue(u"门诊处方打印机"_s); }, u"门诊处方打印机"_s,
            Outcome::Printed, {}, u"门诊处方打印机"_s },
        { "the empty name is the default printer",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s); }, u""_s, Outcome::Printed, {},
            u"PDF"_s },
        { "\"Default\" is the default printer", [](TestPrintSystem&) {}, u"Default"_s,
            Outcome::Printed, {}, u"PDF"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory and print system for every case, so queues, running state and jobs from
        // one case never reach the next.
        QTemporaryDir dir;
        TestPrintSystem printers(dir.path());
        c.setUp(printers);
        // printDocument gets no parent widget here.
        const PrintResult result = printDocument(doc, request(c.printer), nullptr);
        // The error is streamed with the failure, so a wrong outcome shows what the print path
        // reported.
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        for (const QString& fragment : c.inError)
            EXPECT_TRUE(result.error.contains(fragment)) << result.error.toStdString();
        // A printed case must also leave the error empty; a failed case must leave the job list
        // empty.
        if (c.printedOn.isEmpty()) {
            EXPECT_TRUE(printers.jobs().isEmpty());
        } else {
            ASSERT_EQ(printers.jobs().size(), 1);
            EXPECT_EQ(printers.jobs().first().printer, c.printedOn);
            EXPECT_TRUE(result.error.isEmpty());
        }
    }
}

// The error text is fixed in the language loaded when the print fails, not when it is read. Both
// results are made under ENGLISH, and CHINESE is loaded back before the comparisons, yet the
// stored strings stay English.
TEST(Printing, FailuresSpeakTheLanguageOfTheWindows)
{
    const PreparedDocument doc = sheet(1);
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    ASSERT_TRUE(language::loadEmbedded(u"ENGLISH"_s));
    const PrintResult unknown = printDocument(doc, request(u"Ward printer"_s), nullptr);
    // The print system is stopped only after the first print, so the first result is the unknown
    // printer's error and not the stopped system's.
    printers.setRunning(false);
    const PrintResult stopped = printDocument(doc, request(u""_s), nullptr);
    // Loading CHINESE again also leaves later tests with the language the others expect.
    ASSERT_TRUE(language::loadEmbedded(u"CHINESE"_s));
    EXPECT_EQ(unknown.error, u"There is no printer named \"Ward printer\"; nothing was printed."_s);
    EXPECT_EQ(stopped.error,
        u"The print system does not answer; nothing was printed on \"the default printer\"."_s);
}

TEST(Printing, JobCarriesTheDocumentNameAndTheChosenPages)
{
    const PreparedDocument doc = sheet(40);
    // 40 lines give 4 pages, so the expected page lists below are indices 0 to 3.
    ASSERT_EQ(doc.pageCount(), 4);
    struct Case {
        const char* name;
        PrintPages pages;
        bool reverse;
        PageRange dialogRange; // from..to chosen in the print dialog; none when from is 0
        std::vector<int> printed;
    };
    // Printed pages are zero-based indices, while Even, Odd and the dialog range count pages from
    // 1. For example, "odd, reversed" takes pages 1 and 3 (indices 0 and 2) and sends them as {2,
    // 0}. "Even pages of a range" keeps page 4 of pages 3 to 4, which is index 3.
    const Case cases[] = {
        { "all", PrintPages::All, false, { 0, 0 }, { 0, 1, 2, 3 } },
        { "even", PrintPages::Even, false, { 0, 0 }, { 1, 3 } },
        { "odd, reversed", PrintPages::Odd, true, { 0, 0 }, { 2, 0 } },
        { "a range from the dialog", PrintPages::All, false, { 2, 3 }, { 1, 2 } },
        { "even pages of a range", PrintPages::Even, false, { 3, 4 }, { 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TestPrintSystem printers(dir.path());
        PrintRequest r = request(u""_s, u"门诊处方笺"_s);
        r.pages = c.pages;
        r.reverse = c.reverse;
        // Copies are passed to the job as a count, not by repeating pages in the list.
        r.copies = 2;
        if (c.dialogRange.from > 0) {
            r.showDialog = true;
            // Accepts the dialog with no queue chosen (so the default stays) and with the case's
            // page range.
            printers.answerDialog(true, {}, c.dialogRange);
        }
        const PrintResult result = printDocument(doc, r, nullptr);
        EXPECT_TRUE(result.printed()) << result.error.toStdString();
        ASSERT_EQ(printers.jobs().size(), 1);
        const TestPrintSystem::Job& job = printers.jobs().first();
        EXPECT_EQ(job.documentName, u"门诊处方笺"_s);
        EXPECT_EQ(job.pages, c.printed);
        EXPECT_EQ(job.copies, 2);
        QFile pdf(job.file);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // The job's file must start with the PDF signature, which shows the pages were written as
        // PDF.
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    }
    // A choice that leaves no page prints nothing, and says so.
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    PrintRequest evenOfOne = request(u""_s);
    evenOfOne.pages = PrintPages::Even;
    // A one-page document has no even page, so the print fails with its own message before any job
    // is made.
    const PrintResult none = printDocument(sheet(1), evenOfOne, nullptr);
    EXPECT_EQ(none.outcome, Outcome::Failed);
    EXPECT_EQ(none.error, u"所选范围内没有要打印的页。"_s);
    EXPECT_TRUE(printers.jobs().isEmpty());
}

TEST(Printing, TheDialogCanCancelOrChooseAQueueThatRefuses)
{
    const PreparedDocument doc = sheet(3);
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    printers.addQueue(u"停用的打印机"_s, TestPrintSystem::Refuses);
    PrintRequest r = request(u""_s);
    r.showDialog = true;
    // The next dialog is answered with a cancel. That yields Cancelled with no error text, which
    // is kept apart from a failure.
    printers.answerDialog(false);
    const PrintResult cancelled = printDocument(doc, r, nullptr);
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled);
    EXPECT_TRUE(cancelled.error.isEmpty());
    // Accepting the dialog with a queue chosen overrides the request's empty (default) printer, so
    // the refusal names the chosen queue.
    printers.answerDialog(true, u"停用的打印机"_s);
    const PrintResult refused = printDocument(doc, r, nullptr);
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_TRUE(refused.error.contains(u"打印机“停用的打印机”不接受打印任务"_s))
        << refused.error.toStdString();
    // Each print asked the dialog once; neither one left a job.
    EXPECT_EQ(printers.dialogs(), 2);
    EXPECT_TRUE(printers.jobs().isEmpty());
}

// The preview of a document alone, as a list printed through this engine shows it: its print
// command prints by the request it was given and reports a failure in a box.
TEST(Printing, PreviewOfADocumentPrintsItByItsRequest)
{
    const PreparedDocument doc = sheet(20);
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    printers.addQueue(u"停用的打印机"_s, TestPrintSystem::Refuses);
    PrintRequest r = request(u""_s, u"药品列表"_s);
    r.showDialog = true;
    // The callback has to be registered before showPreview, because the preview is modal and only
    // the callback can act on it. It checks that the page-setup command is hidden and then presses
    // print.
    onModal([](QWidget* window) {
        EXPECT_FALSE(window->findChild<QAction*>(u"btnPageSetup"_s)->isVisible());
        window->findChild<QAction*>(u"btnPrint"_s)->trigger();
    });
    // This request has showDialog on, so the print command asks the dialog once, and 20 lines give
    // the two pages {0, 1}.
    showPreview(doc, r, nullptr);
    EXPECT_EQ(printers.dialogs(), 1);
    ASSERT_EQ(printers.jobs().size(), 1);
    EXPECT_EQ(printers.jobs().first().documentName, u"药品列表"_s);
    EXPECT_EQ(printers.jobs().first().pages, (std::vector<int> { 0, 1 }));

    platform::ui::TestScript script;
    // The failure box is scripted to be answered with OK; pending() being 0 afterwards shows the
    // box was raised with that text.
    script.answer(platform::ui::vbOK, u"打印失败：打印机“停用的打印机”不接受打印任务"_s);
    onModal([](QWidget* window) { window->findChild<QAction*>(u"btnPrint"_s)->trigger(); });
    // request() turns the dialog off, so this print goes straight to the refusing queue. The job
    // count stays at the first preview's one job.
    showPreview(doc, request(u"停用的打印机"_s), nullptr);
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(printers.jobs().size(), 1);
}

// What the user hears when the print system changes under the job: a paused queue holds the job
// and says so, a print system that goes as the job is handed over did not answer (not the socket's
// "No such file or directory"), and a printer deleted while the dialog was open is not found.
TEST(Printing, APrinterThatChangesUnderTheJobIsNamedForWhatItIsNow)
{
    const PreparedDocument doc = sheet(3);
    // error and notice are compared whole, and both must be empty where the case gives none. A
    // paused queue counts as Printed, with its warning in notice rather than in error.
    struct Case {
        const char* name;
        std::function<void(TestPrintSystem&)> setUp;
        QString printer;
        bool dialog;
        Outcome outcome;
        QString error;
        QString notice;
        int jobs;
    };
    const Case cases[] = {
        { "a paused queue takes the job and holds it",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s, TestPrintSystem::Paused); },
            u"处方打印机"_s, false, Outcome::Printed, {},
            u"打印机“处方打印机”已暂停，打印任务在队列中等待，打印机恢复后才会打印。"_s, 1 },
        { "a paused default chosen in the dialog",
            [](TestPrintSystem& s) { s.addQueue(u"PDF"_s, TestPrintSystem::Paused); }, u""_s, true,
            Outcome::Printed, {},
            u"打印机“PDF”已暂停，打印任务在队列中等待，打印机恢复后才会打印。"_s, 1 },
        { "the print system goes as the job is handed over",
            [](TestPrintSystem& s) { s.addQueue(u"处方打印机"_s, TestPrintSystem::GoesAway); },
            u"处方打印机"_s, false, Outcome::Failed,
            u"打印系统没有响应，打印机“处方打印机”没有打印。"_s, {}, 0 },
        { "the default printer deleted while the dialog is open",
            [](TestPrintSystem& s) { s.whileDialogOpen([&s] { s.removeQueue(u"PDF"_s); }); }, u""_s,
            true, Outcome::Failed, u"找不到打印机“PDF”，没有打印。"_s, {}, 0 },
        { "a printer deleted while the dialog is open",
            [](TestPrintSystem& s) {
                s.addQueue(u"处方打印机"_s);
                s.whileDialogOpen([&s] { s.removeQueue(u"处方打印机"_s); });
            },
            u"处方打印机"_s, true, Outcome::Failed, u"找不到打印机“处方打印机”，没有打印。"_s, {},
            0 },
        { "a printer paused while the dialog is open",
            [](TestPrintSystem& s) {
                s.addQueue(u"处方打印机"_s);
                // Adding a queue under a name that already exists sets it to Paused while the
                // dialog is open. The job is still taken, and the notice reports the pause.
                s.whileDialogOpen([&s] { s.addQueue(u"处方打印机"_s, TestPrintSystem::Paused); });
            },
            u"处方打印机"_s, true, Outcome::Printed, {},
            u"打印机“处方打印机”已暂停，打印任务在队列中等待，打印机恢复后才会打印。"_s, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TestPrintSystem printers(dir.path());
        c.setUp(printers);
        PrintRequest r = request(c.printer);
        r.showDialog = c.dialog;
        // With dialog set, the print system's whileDialogOpen action runs during the dialog, so
        // the queue changes between the choice and the handing over of the job.
        const PrintResult result = printDocument(doc, r, nullptr);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.notice, c.notice);
        EXPECT_EQ(printers.jobs().size(), c.jobs);
    }
}

// The preview's print command tells of a paused printer in a box; the job stays with its queue.
TEST(Printing, PreviewTellsOfAPausedPrinter)
{
    const PreparedDocument doc = sheet(3);
    QTemporaryDir dir;
    TestPrintSystem printers(dir.path());
    printers.addQueue(u"处方打印机"_s, TestPrintSystem::Paused);
    platform::ui::TestScript script;
    // The paused notice must appear in a box that is answered with OK; the box's flags, checked
    // below, mark it as information rather than a failure.
    script.answer(platform::ui::vbOK, u"打印机“处方打印机”已暂停"_s);
    onModal([](QWidget* window) { window->findChild<QAction*>(u"btnPrint"_s)->trigger(); });
    showPreview(doc, request(u"处方打印机"_s), nullptr);
    EXPECT_EQ(script.pending(), 0);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, platform::ui::vbInformation);
    // The job stays in the paused queue's list, so the print counts as made.
    EXPECT_EQ(printers.jobs().size(), 1);
}

// Without a print system of the test's own, a test that prints fails instead of reaching the
// machine's printers.
TEST(Printing, TheMachinesPrintersAreOutOfBoundsInTests)
{
    // No TestPrintSystem exists in this test. Failures are collected through a replaced reporter
    // instead of failing the test directly.
    QStringList reported;
    const auto previous
        = platform::ui::setFailureReporter([&](const QString& message) { reported << message; });
    const PrintResult result = printDocument(sheet(1), request(u""_s), nullptr);
    // The previous reporter is restored before any assertion, so an early return from ASSERT_FALSE
    // cannot leave the collecting reporter in place.
    platform::ui::setFailureReporter(previous);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    ASSERT_FALSE(reported.isEmpty());
    // The message must name TestPrintSystem, which points to what the test lacked.
    EXPECT_TRUE(reported.first().contains(u"TestPrintSystem"_s));
}
