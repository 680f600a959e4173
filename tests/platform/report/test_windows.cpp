/*
 * Drives the report's windows through their actions and dialogs. It covers the preview window's
 * buttons, find, export, print and page setup, the preview view's zoom limits and painting, the
 * language tables, and the template designer's edit, save and close behaviour. SheetReport loads a
 * template, feeds it a sample sheet and prepares it, and ReportWindows then shows the preview.
 * Modal windows are driven by callbacks registered with onModal before show is called. TestScript
 * supplies the answers to file, input and message boxes, and TestPrintSystem records print dialogs
 * and jobs in a temporary directory.
 */
#include "platform/report/Report.h"
#include "platform/report/model/TemplateReader.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PageSetupDialog.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/report/ui/PreviewWindow.h"
#include "platform/report/ui/ReportDesigner.h"
#include "platform/report/ui/ReportWindows.h"
#include "platform/report/ui/TestPrintSystem.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include "ModalWindow.h"
#include "SampleSheet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <functional>

#include <gtest/gtest.h>

using namespace platform::report;
using namespace Qt::StringLiterals;
using reporttest::onModal;

namespace {

// Looks up an action by object name among the window's children, returning null when no action has
// that name.
QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QString::fromLatin1(name));
}

// Member order matters. sheet and report are built before windows, which holds report by
// reference, and the constructor body needs sheet to exist before it can call setData.
struct SheetReport {
    reporttest::SampleSheet sheet;
    Report report;
    ReportWindows windows { report };
    explicit SheetReport(int lines, const QString& templateName = u"Chufangqian_q.fr3"_s)
        : sheet(reporttest::makeSampleSheet(lines))
    {
        // A failed load is recorded as a test failure but does not stop the constructor, so
        // setData and prepare still run.
        TemplateError error;
        EXPECT_TRUE(report.loadFromFile(reporttest::templatePath(templateName), &error));
        report.setData(sheet.resolver());
        report.prepare();
    }
};

} // namespace

TEST(PreviewWindow, ButtonsNavigationFindExportAndPrint)
{
    // Twenty lines fill two prepared pages, so Last and Next both land on page index 1.
    SheetReport r(20);
    ASSERT_EQ(r.report.preparedPageCount(), 2);
    QTemporaryDir dir;
    platform::ui::TestScript script;
    // The two save answers are used in order: the PDF export takes the first path and the image
    // export the second. The image export writes one numbered file per page, sheet_1.png and
    // sheet_2.png.
    script.saveFile(dir.filePath(u"sheet.pdf"_s)).saveFile(dir.filePath(u"sheet.png"_s));
    TestPrintSystem printer(dir.path());
    // Clearing pbFind from the options must hide the Find button, while Print and Close stay
    // visible.
    r.report.previewOptions().buttons &= ~pbFind;
    bool ran = false;
    // The callback runs once the preview window is up inside show. ran proves it was reached
    // before show returned.
    onModal([&](QWidget* window) {
        ran = true;
        EXPECT_EQ(window->objectName(), u"PreviewWindow"_s);
        auto* pane = window->findChild<PreviewPane*>();
        ASSERT_TRUE(pane);
        EXPECT_FALSE(action(window, "btnFind")->isVisible());
        EXPECT_TRUE(action(window, "btnPrint")->isVisible());
        EXPECT_TRUE(action(window, "btnClose")->isVisible());
        PreviewView* view = pane->view();
        EXPECT_EQ(view->pageCount(), 2);
        action(window, "btnLast")->trigger();
        EXPECT_EQ(view->currentPage(), 1);
        action(window, "btnFirst")->trigger();
        EXPECT_EQ(view->currentPage(), 0);
        action(window, "btnNext")->trigger();
        EXPECT_EQ(view->currentPage(), 1);
        action(window, "btnZoomIn")->trigger();
        // One zoom-in step from the initial zoom gives 1.25.
        EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
        action(window, "btnPageWidth")->trigger();
        EXPECT_EQ(view->zoomMode(), ZoomMode::PageWidth);
        // findText returns whether the text occurs. The twentieth line's number is on the second
        // page, and the view stays on that page.
        EXPECT_TRUE(pane->findText(u"20. "_s));
        EXPECT_EQ(view->currentPage(), 1);
        EXPECT_FALSE(pane->findText(u"不存在的药"_s));
        action(window, "btnExportPdf")->trigger();
        action(window, "btnExportImage")->trigger();
        // Print goes through the print dialog once and produces one job file; both are checked
        // after show returns.
        action(window, "btnPrint")->trigger();
    });
    r.windows.show(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(QFile::exists(dir.filePath(u"sheet.pdf"_s)));
    EXPECT_TRUE(QFile::exists(dir.filePath(u"sheet_1.png"_s)));
    EXPECT_TRUE(QFile::exists(dir.filePath(u"sheet_2.png"_s)));
    EXPECT_EQ(printer.dialogs(), 1);
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(QFile::exists(printer.jobs().first().file));
}

TEST(PreviewWindow, FindAsksForTheTextAndSaysWhenItIsMissing)
{
    SheetReport r(3);
    platform::ui::TestScript script;
    // The first Find is answered with text for a prompt containing the given fragment. The second
    // Find is answered with absent text, which must raise a message box answered with OK.
    // pending() of 0 shows that all three answers were used.
    script.input(u"阿莫西林"_s, u"查找"_s)
        .input(u"不存在"_s)
        .answer(platform::ui::vbOK, u"未找到"_s);
    onModal([&](QWidget* window) {
        action(window, "btnFind")->trigger();
        action(window, "btnFind")->trigger();
    });
    r.windows.show(nullptr);
    EXPECT_EQ(script.pending(), 0);
}

TEST(PreviewWindow, ANonModalPreviewGoesWithItsReport)
{
    // QPointer becomes null when its widget is deleted, so it can safely outlive the scope that
    // holds the report.
    QPointer<QWidget> window;
    {
        SheetReport r(3);
        r.report.previewOptions().modal = false;
        r.windows.show(nullptr);
        // A non-modal show returns at once, so the window is found among the visible top-level
        // widgets rather than through onModal.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"PreviewWindow"_s && w->isVisible())
                window = w;
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->isModal());
    }
    // Destroying the SheetReport must also delete its non-modal preview window.
    EXPECT_TRUE(window.isNull());
}

TEST(PreviewWindow, PrintDialogCancelledPrintsNothing)
{
    SheetReport r(3);
    QTemporaryDir dir;
    TestPrintSystem printer(dir.path());
    // The added queue's dialog answers cancel. The first print opens the dialog once, produces no
    // job and returns no error.
    printer.addQueue(u"处方打印机"_s).answerDialog(false);
    const PrintResult cancelled = r.windows.print(nullptr);
    EXPECT_EQ(cancelled.outcome, PrintResult::Outcome::Cancelled);
    EXPECT_TRUE(cancelled.error.isEmpty());
    EXPECT_EQ(printer.dialogs(), 1);
    EXPECT_EQ(printer.jobs().size(), 0);
    // With showDialog off and a named printer, the second print skips the dialog (the count stays
    // at 1) and sends one job to that queue.
    r.report.printOptions().showDialog = false;
    r.report.printOptions().printer = u"处方打印机"_s;
    const PrintResult printed = r.windows.print(nullptr);
    EXPECT_TRUE(printed.printed()) << printed.error.toStdString();
    EXPECT_EQ(printer.dialogs(), 1);
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(printer.jobs().first().printer, u"处方打印机"_s);
}

TEST(PreviewWindow, PageSetupPreparesOnTheNewPaper)
{
    // Fifteen lines need two pages on the template's paper; on A4 they fit on one.
    SheetReport r(15);
    ASSERT_EQ(r.report.preparedPageCount(), 2);
    onModal([&](QWidget* window) {
        // A zero-delay single shot fires inside the page setup dialog's own modal loop. At that
        // point the dialog is the active modal widget, and the callback switches the paper to A4
        // and accepts.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<PageSetupDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            auto* paper = dialog->findChild<QComboBox*>(u"cmbPaper"_s);
            paper->setCurrentIndex(paper->findText(u"A4"_s));
            dialog->accept();
        });
        action(window, "btnPageSetup")->trigger();
        // The open preview must already show the document re-prepared on the new paper.
        EXPECT_EQ(window->findChild<PreviewPane*>()->view()->pageCount(), 1);
    });
    r.windows.show(nullptr);
    ASSERT_EQ(r.report.preparedPageCount(), 1);
    // The prepared page width is in report units: A4's 210 mm multiplied by kUnitsPerMm.
    EXPECT_NEAR(r.report.prepared().pages[0].size.width(), 210 * kUnitsPerMm, 0.01);
}

// At any zoom a paint draws only what the viewport shows: an absurd zoom paints as fast as a
// normal one and the widget's memory does not grow with it.
TEST(PreviewView, AbsurdZoomStaysCheap)
{
    SheetReport r(20);
    // The pane is used directly, without a preview window, so no modal callback is needed.
    PreviewPane pane;
    pane.resize(800, 600);
    pane.setDocument(&r.report.prepared());
    PreviewView* view = pane.view();
    // setZoom clamps to the range from kMinZoom to kMaxZoom. 1000 is kept as given, 1e9 becomes
    // kMaxZoom and 0.05 becomes kMinZoom.
    view->setZoom(100000 * 0.01);
    EXPECT_DOUBLE_EQ(view->zoom(), 1000.0);
    view->setZoom(1e9);
    EXPECT_DOUBLE_EQ(view->zoom(), PreviewView::kMaxZoom);
    view->setZoom(0.05);
    EXPECT_DOUBLE_EQ(view->zoom(), PreviewView::kMinZoom);
    view->setZoom(1000.0);
    view->goToPage(1);
    QElapsedTimer timer;
    timer.start();
    // The pane is grabbed once at 1000 times zoom. The time bound and a pixmap the size of the
    // pane show that only the viewport was painted, while the scroll range shows the page extends
    // beyond it.
    const QPixmap shot = pane.grab();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(shot.size(), pane.size());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->currentPage(), 1);
}

TEST(PreviewView, PicturesOfThePreview)
{
    // Saves screenshots at page width and at 400 percent zoom with a find result into the output
    // directory; only the saves themselves are checked.
    SheetReport r(3);
    PreviewPane pane;
    pane.resize(900, 1000);
    pane.setReport(&r.report);
    pane.setDocument(&r.report.prepared());
    pane.applyOptions(r.report.previewOptions());
    pane.view()->setZoomMode(ZoomMode::PageWidth);
    const QString dir = reporttest::outputDir(u"preview"_s);
    EXPECT_TRUE(pane.grab().save(dir + u"/preview-pagewidth.png"_s));
    pane.view()->setZoom(4.0);
    pane.findText(u"阿莫西林"_s);
    EXPECT_TRUE(pane.grab().save(dir + u"/preview-400.png"_s));
}

TEST(Language, EmbeddedTablesAndFiles)
{
    QTemporaryDir dir;
    // The language table is process-wide, so the preview built next takes its button caption from
    // the English table just loaded.
    EXPECT_TRUE(language::loadEmbedded(u"ENGLISH"_s));
    EXPECT_EQ(language::text(u"prvPrint"_s), u"Print"_s);
    {
        SheetReport r(1);
        onModal([](QWidget* window) { EXPECT_EQ(action(window, "btnPrint")->text(), u"Print"_s); });
        r.windows.show(nullptr);
    }
    const QString file = dir.filePath(u"lang.xml"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file defines only prvPrint. After it loads, prvPrint comes from the file while prvClose
    // still resolves, to the Chinese text.
    out.write(
        u"<?xml version=\"1.1\" encoding=\"utf-8\"?>\n<Resources CodePage=\"936\">\n<StrRes Name=\"prvPrint\" Text=\"打印处方\"/>\n</Resources>\n"_s
            .toUtf8());
    out.close();
    EXPECT_TRUE(language::loadFile(file));
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印处方"_s);
    EXPECT_EQ(language::text(u"prvClose"_s), u"关闭"_s);
    // A missing file fails to load and leaves the loaded texts in place.
    EXPECT_FALSE(language::loadFile(dir.filePath(u"missing.xml"_s)));
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印处方"_s);
    // Loading the embedded Chinese table replaces the entry taken from the file.
    EXPECT_TRUE(language::loadEmbedded(u"CHINESE"_s));
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印"_s);
}

TEST(ReportDesigner, EditsAndSavesKeepingWhatItDoesNotKnow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sheet.fr3"_s);
    ASSERT_TRUE(QFile::copy(reporttest::templatePath(u"Chufangqian_q.fr3"_s), path));
    // The copy is given owner read and write permission so the designer can save over it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Template before;
    TemplateError error;
    ASSERT_TRUE(readTemplateFile(path, &before, &error));
    {
        ReportDesigner designer(path);
        ASSERT_TRUE(designer.loadError().isEmpty());
        // Memo6 is moved by 10 and 2 and resized to 150 by 24. After the reread, its left must be
        // the original left plus 10, its top 82, and its size 150 by 24.
        ASSERT_TRUE(designer.selectObject(u"Memo6"_s));
        designer.moveSelection(QPointF(10, 2));
        designer.resizeSelection(QSizeF(150, 24));
        designer.findChild<QPlainTextEdit*>(u"txtMemoText"_s)
            ->setPlainText(u"患者：[a.\"患者姓名\"]"_s);
        designer.findChild<QCheckBox*>(u"chkBold"_s)->setChecked(true);
        designer.findChild<QCheckBox*>(u"chkFrameBottom"_s)->setChecked(true);
        // addMemo leaves the new memo selected, so selectedObject returns its generated name and
        // setSelectionText applies to it.
        designer.addMemo();
        const QString added = designer.selectedObject();
        designer.setSelectionText(u"新加的文本"_s);
        designer.addLine();
        // Memo7 is deleted. After saving it must be absent, the added memo's text must occur once,
        // and the header band must hold three lines, counting the one added here.
        ASSERT_TRUE(designer.selectObject(u"Memo7"_s));
        designer.deleteSelection();
        EXPECT_TRUE(designer.modified());
        designer.resize(1100, 800);
        EXPECT_TRUE(
            designer.grab().save(reporttest::outputDir(u"designer"_s) + u"/designer.png"_s));
        // save writes back to path, and leaving the scope destroys the designer before the file is
        // read again.
        ASSERT_TRUE(designer.save());
        EXPECT_TRUE(designer.saved());
        EXPECT_FALSE(added.isEmpty());
    }
    Template after;
    ASSERT_TRUE(readTemplateFile(path, &after, &error)) << error.toString().toStdString();
    const Band& header = after.pages[0].bands[0];
    const auto find = [&](const QString& name) -> const Item* {
        for (const Item& item : header.items)
            if (item.name == name)
                return &item;
        return nullptr;
    };
    const Item* edited = find(u"Memo6"_s);
    ASSERT_TRUE(edited);
    double left = -1;
    for (const Item& item : before.pages[0].bands[0].items)
        if (item.name == u"Memo6"_s)
            left = item.geometry.left();
    ASSERT_GE(left, 0);
    EXPECT_EQ(edited->geometry, QRectF(left + 10, 82, 150, 24));
    EXPECT_EQ(edited->text, u"患者：[a.\"患者姓名\"]"_s);
    EXPECT_TRUE(edited->font.bold);
    EXPECT_EQ(edited->frame.sides, FrameBottom);
    EXPECT_FALSE(find(u"Memo7"_s));
    int texts = 0;
    int lines = 0;
    for (const Item& item : header.items) {
        texts += item.text == u"新加的文本"_s;
        lines += item.kind == ItemKind::Line;
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(lines, 3);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    // Parts the designer does not edit, such as the report options, the font character-set
    // attributes and the data page, must still be in the saved XML.
    EXPECT_TRUE(xml.contains("ReportOptions.Author=\"Pellora\""));
    EXPECT_TRUE(xml.contains("Font.Charset=\"134\""));
    EXPECT_TRUE(xml.contains("<TfrxDataPage"));
    // Editing items must not add or drop bands.
    EXPECT_EQ(after.pages[0].bands.size(), before.pages[0].bands.size());
}

TEST(ReportDesigner, ClosingWithChangesAsksToSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.fr3"_s);
    platform::ui::TestScript script;
    // The save question is answered yes, so closing the designer with an unsaved added memo writes
    // a new one-page template at path.
    script.answer(platform::ui::vbYes, u"是否保存"_s);
    {
        ReportDesigner designer(path);
        designer.addMemo();
        designer.close();
    }
    EXPECT_EQ(script.pending(), 0);
    Template t;
    TemplateError error;
    ASSERT_TRUE(readTemplateFile(path, &t, &error)) << error.toString().toStdString();
    EXPECT_EQ(t.pages.size(), 1u);
}
