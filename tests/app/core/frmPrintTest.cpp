/*
 * Tests frmPrint, which lays a FlexGrid out as pages and shows them in a maximised modal preview
 * named VSPrint. Both PrintFg and kit::BoundList::print lead to that modal. So each test registers
 * an onNextModal handler first, which inspects the preview and closes it. The fixture fixes the
 * clock, so the printed date is known. A document that cannot be built produces a retry/cancel box
 * instead of a window, and the grid's colours are given back. The last test prints and exports
 * through TestPrintSystem, then checks the PDFs with pdfinfo and pdftoppm.
 */
#include "app/core/frmPrint.h"

#include "WindowTest.h"
#include "app/core/BoundList.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/report/ui/TestPrintSystem.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"
#include "tests/common/QtPrinters.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::ado::ColumnKind;
using platform::ado::Recordset;
using platform::ado::Value;
using platform::grid::FlexGrid;
using platform::report::PreparedDocument;
using platform::report::PreviewPane;
using platform::ui::TestScript;
namespace ui = platform::ui;

namespace {

// A list grid of `count` rows of one text column.
void fill(FlexGrid& grid, int count, const QString& stem)
{
    // Column 编号 holds 1 to count, and 名称 holds the stem plus that number. 120 rows lay out as
    // three pages, 60 as two and 5 as one.
    std::vector<platform::ado::Row> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({ Value(i), Value(stem + QString::number(i)) });
    grid.bind(Recordset::fromTable(
        { u"编号"_s, u"名称"_s }, { ColumnKind::Integer32, ColumnKind::Text }, std::move(rows)));
}

// True if any page's texts include the exact string.
bool contains(const PreparedDocument& doc, const QString& text)
{
    for (const auto& page : doc.pages)
        if (page.texts().contains(text))
            return true;
    return false;
}

// Returns null when no action has that name, and the tests dereference the result directly.
QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QString::fromLatin1(name));
}

QString pictures()
{
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    return folder;
}

class frmPrintTest : public ::testing::Test {
protected:
    // A fixed time of 2024-03-05 09:00 makes the footer read "打印日期：2024年03月05日". The destructor
    // resets the clock for later tests.
    frmPrintTest()
    {
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 5), QTime(9, 0)));
    }
    ~frmPrintTest() override { ui::Clock::reset(); }

    FlexGrid grid;
};

}

// 120 rows give three pages, with the title on page 1 and "3/3" on page 3. The page-setup action
// is hidden, "next" moves to page index 1, zooming in raises the zoom, and the pane follows window
// resizes.
TEST_F(frmPrintTest, ShowsTheLaidOutPagesMaximisedInAPreviewThatPagesAndZooms)
{
    fill(grid, 120, u"药品"_s);
    const QColor lines = grid.gridColor();
    bool shown = false;
    testkit::onNextModal([&](QWidget* window) {
        shown = true;
        EXPECT_EQ(window->objectName(), u"frmPrint"_s);
        EXPECT_EQ(window->windowTitle(), u"表格打印"_s);
        EXPECT_TRUE(window->isMaximized());
        auto* pane = testkit::child<PreviewPane>(window, "VSPrint");
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->geometry(), window->rect());
        const PreparedDocument* doc = pane->view()->document();
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->pageCount(), 3);
        EXPECT_TRUE(doc->pages[2].texts().contains(u"3/3"_s));
        EXPECT_TRUE(doc->pages[0].texts().contains(u"村卫生室药品列表"_s));
        // What a list's preview offers: no template to load, save or set up again.
        for (const char* name : { "btnPrint", "btnExportPdf", "btnZoomIn", "btnNext", "btnClose" })
            EXPECT_TRUE(action(window, name)->isVisible()) << name;
        EXPECT_FALSE(action(window, "btnPageSetup")->isVisible());
        action(window, "btnNext")->trigger();
        EXPECT_EQ(pane->view()->currentPage(), 1);
        const double zoom = pane->view()->zoom();
        action(window, "btnZoomIn")->trigger();
        EXPECT_GT(pane->view()->zoom(), zoom);
        window->resize(700, 500);
        EXPECT_EQ(pane->size(), window->size());
        action(window, "btnClose")->trigger();
    });
    frmPrint window;
    window.PrintFg(u"村卫生室药品列表"_s, &grid, false, QString());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(window.isVisible());
    // After the preview closes, the grid keeps its line colour, and row 1's cell is white.
    EXPECT_EQ(grid.gridColor(), lines);
    EXPECT_EQ(grid.cellBackColor(1, 0), QColor(255, 255, 255));
}

// The second print must show only the three 乙 rows with footer "1/1", with nothing carried over
// from the first document.
TEST_F(frmPrintTest, PrintingTwiceBuildsAFreshDocumentEachTime)
{
    FlexGrid other;
    fill(grid, 60, u"甲"_s);
    fill(other, 3, u"乙"_s);
    std::vector<PreparedDocument> seen;
    for (FlexGrid* g : { &grid, &other }) {
        testkit::onNextModal([&](QWidget* window) {
            // The document is copied while the modal is open, so it can be checked after the modal
            // returns.
            seen.push_back(*testkit::child<PreviewPane>(window, "VSPrint")->view()->document());
            window->close();
        });
        kit::BoundList(g, {}).print(u"村卫生室合疗人员列表"_s, QPageLayout::Portrait, QString());
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pageCount(), 2);
    EXPECT_TRUE(contains(seen[0], u"甲60"_s));
    EXPECT_EQ(seen[1].pageCount(), 1);
    EXPECT_TRUE(contains(seen[1], u"乙3"_s));
    EXPECT_FALSE(contains(seen[1], u"甲1"_s));
    EXPECT_TRUE(seen[1].pages[0].texts().contains(u"1/1"_s));
}

// The landscape orientation gives a page wider than tall. The subtitle and the fixed print date
// both appear on the page.
TEST_F(frmPrintTest, ABoundListPrintsLandscapeWithItsSubtitle)
{
    fill(grid, 5, u"张"_s);
    PreparedDocument doc;
    testkit::onNextModal([&](QWidget* window) {
        doc = *testkit::child<PreviewPane>(window, "VSPrint")->view()->document();
        window->close();
    });
    kit::BoundList(&grid, {}).print(
        u"村卫生室门诊统筹补偿记录"_s, QPageLayout::Landscape, u"开始日期：2024/3/1"_s);
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_GT(doc.pages[0].size.width(), doc.pages[0].size.height());
    EXPECT_TRUE(doc.pages[0].texts().contains(u"开始日期：2024/3/1"_s));
    EXPECT_TRUE(doc.pages[0].texts().contains(u"打印日期：2024年03月05日"_s));
}

// A null grid gives an empty document. Whichever answer is chosen, exactly one box with
// vbRetryCancel | vbExclamation appears, and no window is shown.
TEST_F(frmPrintTest, ADocumentThatCannotBeBuiltIsReportedAndNotShown)
{
    for (const int answer : { ui::vbRetry, ui::vbCancel }) {
        TestScript script;
        script.answer(answer, u"打印机未准备好或发生错误！"_s, u"警告"_s);
        frmPrint window;
        window.PrintFg(u"村卫生室药品列表"_s, nullptr, false, QString());
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, ui::vbRetryCancel | ui::vbExclamation);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.document().pageCount(), 0);
    }
}

namespace {

// Rows that cannot be read once `gone` is set: as a table whose source went away after binding.
class VanishingTable : public platform::grid::BoundTable {
public:
    int rowCount() const override { return 2; }
    int columnCount() const override { return 1; }
    QString columnName(int) const override { return u"名称"_s; }
    QString text(int row, int) const override
    {
        if (gone)
            throw platform::VbError(platform::vberr::ObjectClosed);
        return u"药品"_s + QString::number(row + 1);
    }
    bool isNumber(int, int) const override { return false; }
    double number(int, int) const override { return 0; }

    bool gone = false;
};

}

// Custom colours are set before the failing layout, so the test can see that PrintFg gives them
// back. The box text must include the error's standard description.
TEST_F(frmPrintTest, ALayoutThatFailsGivesTheGridItsColoursBackAndSaysWhy)
{
    const auto table = std::make_shared<VanishingTable>();
    grid.bind(table);
    grid.setBackColorBkg(QColor(200, 220, 240));
    grid.setGridColor(QColor(10, 20, 30));
    // Set only after bind(), so the error is met by the layout and not by the binding.
    table->gone = true;
    TestScript script;
    script.answer(ui::vbCancel, u"打印机未准备好或发生错误！"_s, u"警告"_s);
    frmPrint window;
    window.PrintFg(u"村卫生室药品列表"_s, &grid, false, QString());
    table->gone = false;
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(script.boxes()[0].text.contains(
        platform::VbError::standardDescription(platform::vberr::ObjectClosed)))
        << script.boxes()[0].text.toStdString();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(grid.backColorBkg(), QColor(200, 220, 240));
    EXPECT_EQ(grid.gridColor(), QColor(10, 20, 30));
}

// No printer is installed: the print button goes through the print system (here the tests' own,
// which writes each job to a PDF file), and the PDF export writes the same pages.
TEST_F(frmPrintTest, ThePreviewPrintsAndSavesAsPdfWithoutAPrinter)
{
    // One print opens one print dialog and sends one job for page indexes 0 to 2. The PDF export
    // writes its file to the path queued with saveFile. Both files must report three pages, and
    // page 2 of the export is rendered as a picture.
    fill(grid, 120, u"药品"_s);
    QTemporaryDir dir;
    platform::report::TestPrintSystem printers(dir.path());
    TestScript script;
    script.saveFile(dir.filePath(u"list.pdf"_s));
    testkit::onNextModal([&](QWidget* window) {
        window->grab().save(pictures() + u"/frmPrint.png"_s);
        action(window, "btnPrint")->trigger();
        action(window, "btnExportPdf")->trigger();
        window->close();
    });
    frmPrint window;
    window.PrintFg(u"村卫生室药品列表"_s, &grid, false, QString());
    EXPECT_EQ(printers.dialogs(), 1);
    ASSERT_EQ(printers.jobs().size(), 1);
    EXPECT_EQ(printers.jobs()[0].documentName, u"村卫生室药品列表"_s);
    EXPECT_EQ(printers.jobs()[0].pages, (std::vector<int> { 0, 1, 2 }));
    for (const QString& file : { printers.jobs()[0].file, dir.filePath(u"list.pdf"_s) }) {
        SCOPED_TRACE(file.toStdString());
        QProcess info;
        info.start(u"pdfinfo"_s, { file });
        ASSERT_TRUE(info.waitForFinished());
        EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                        .contains(QRegularExpression(u"Pages:\\s+3"_s)));
    }
    QProcess render;
    render.start(u"pdftoppm"_s,
        { u"-png"_s, u"-r"_s, u"80"_s, u"-f"_s, u"2"_s, u"-l"_s, u"2"_s, u"-singlefile"_s,
            dir.filePath(u"list.pdf"_s), pictures() + u"/frmPrint-page2"_s });
    ASSERT_TRUE(render.waitForFinished());
    EXPECT_TRUE(QFile::exists(pictures() + u"/frmPrint-page2.png"_s));
}
