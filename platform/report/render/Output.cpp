/*
 * Turns prepared pages into PDF files, printer pages and images, all drawn by PageRenderer.
 * pagesIn turns a 1-based page range into 0-based indexes. writePdf and the printer go through
 * paintPages, which sets each page's own paper layout before that page is started. writeImages
 * renders each page on its own with renderPageImage and saves it under a name built from the path.
 * Sizes are in template units and become device pixels by the device's resolution over
 * kUnitsPerInch.
 */
#include "platform/report/render/Output.h"

#include "platform/report/model/Template.h"
#include "platform/report/render/PageRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QtMath>

#include <cmath>

namespace platform::report {

namespace {

    // Paper goes to QPageSize short side first and is then turned by the orientation, so a 297 ×
    // 210 mm page becomes a 210 × 297 size in Landscape, and a square page counts as Portrait.
    // ExactMatch keeps the size from being snapped to a nearby standard one, and zero margins put
    // the painter's origin at the paper's corner.
    QPageLayout layoutFor(const PreparedPage& page)
    {
        const QSizeF mm(page.size.width() / kUnitsPerMm, page.size.height() / kUnitsPerMm);
        const QPageSize size(
            QSizeF(std::min(mm.width(), mm.height()), std::max(mm.width(), mm.height())),
            QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        const auto orientation
            = mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }

    const QString kNoPages = QStringLiteral("there are no pages to output");

} // namespace

std::vector<int> pagesIn(const PreparedDocument& doc, PageRange range)
{
    std::vector<int> pages;
    // With 5 pages, {from 0, to 9} gives indexes 0 to 4: `from` is raised to 1 and `to` is cut at
    // the page count. {from 4, to 2} gives nothing.
    const int last = range.to <= 0 ? doc.pageCount() : std::min(range.to, doc.pageCount());
    for (int i = std::max(range.from, 1); i <= last; ++i)
        pages.push_back(i - 1);
    return pages;
}

PaintOutcome paintPages(
    const PreparedDocument& doc, const std::vector<int>& order, QPagedPaintDevice& device)
{
    if (order.empty())
        return PaintOutcome::NoPages;
    // Every index is checked before the painter begins, so a bad order fails before the device
    // starts a document.
    for (int index : order)
        if (index < 0 || index >= doc.pageCount())
            return PaintOutcome::NoPages;
    // begin() starts the first page, so that page's layout must be set before it; each later page
    // sets its layout before newPage().
    device.setPageLayout(layoutFor(doc.pages[order.front()]));
    QPainter painter;
    if (!painter.begin(&device))
        return PaintOutcome::CannotBegin;
    // Device pixels per template unit, taken from the x resolution only; for writePdf this is 600
    // over kUnitsPerInch.
    const double scale = device.logicalDpiX() / kUnitsPerInch;
    bool first = true;
    for (int index : order) {
        const PreparedPage& page = doc.pages[index];
        if (!first) {
            device.setPageLayout(layoutFor(page));
            // A refused page ends the painter before PageRefused is returned.
            if (!device.newPage()) {
                painter.end();
                return PaintOutcome::PageRefused;
            }
        }
        first = false;
        PageRenderer::paint(painter, page, scale);
    }
    return painter.end() ? PaintOutcome::Painted : PaintOutcome::CannotEnd;
}

bool writePdf(const PreparedDocument& doc, const QString& path, QString* error, PageRange range)
{
    const std::vector<int> pages = pagesIn(doc, range);
    if (pages.empty()) {
        if (error)
            *error = kNoPages;
        return false;
    }
    QPdfWriter writer(path);
    // This resolution is what paintPages reads back to scale the drawing.
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Vexaprint"));
    const PaintOutcome outcome = paintPages(doc, pages, writer);
    if (outcome != PaintOutcome::Painted && error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return outcome == PaintOutcome::Painted;
}

QImage renderPageImage(const PreparedPage& page, int dotsPerInch)
{
    // A resolution or page past what an image can hold gives a null image, which fails to save.
    constexpr double kMaxSide = 1 << 16;
    // A resolution outside 1 to 10000 gives a null image straight away.
    if (dotsPerInch <= 0 || dotsPerInch > 10000)
        return {};
    const double scale = dotsPerInch / kUnitsPerInch;
    // Sides are rounded up so the page's last fraction of a pixel still lands on the image: a side
    // of 100.2 pixels makes a 101-pixel image. The negated test below also turns away NaN.
    const double width = std::ceil(page.size.width() * scale);
    const double height = std::ceil(page.size.height() * scale);
    if (!(width >= 0 && width <= kMaxSide && height >= 0 && height <= kMaxSide))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // Dots per metre from dots per inch, at 0.0254 m to the inch: 300 dpi gives 11811.
    image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    // A new QImage's pixels are not set, so the paper is filled white before anything is drawn on
    // it.
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer::paint(painter, page, scale);
    return image;
}

bool writeImages(const PreparedDocument& doc, const QString& path, int dotsPerInch,
    QStringList* written, QString* error, PageRange range)
{
    const std::vector<int> pages = pagesIn(doc, range);
    if (pages.empty()) {
        if (error)
            *error = kNoPages;
        return false;
    }
    const QFileInfo info(path);
    for (int i : pages) {
        // Numbers are the document's 1-based page numbers, not positions in the range:
        // "/out/sheet.png" with index 2 gives "/out/sheet_3.png". A range of one page keeps the
        // path as given.
        const QString name = pages.size() == 1
            ? path
            : info.dir().filePath(QStringLiteral("%1_%2.%3")
                                      .arg(info.completeBaseName())
                                      .arg(i + 1)
                                      .arg(info.suffix()));
        // A null image fails to save. The loop stops at the first failure, and the files written
        // before it stay on disk and in `written`.
        if (!renderPageImage(doc.pages[i], dotsPerInch).save(name)) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(name);
            return false;
        }
        if (written)
            *written << name;
    }
    return true;
}

} // namespace platform::report
