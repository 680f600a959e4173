#include "platform/report/render/Output.h"

#include "platform/report/model/Template.h"
#include "platform/report/render/PageRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QtMath>

#include <cmath>

namespace platform::report {

namespace {

    bool clampRange(const PreparedDocument& doc, PageRange range, int* first, int* last, QString* error)
    {
        *first = std::max(range.from, 1) - 1;
        *last = (range.to <= 0 ? doc.pageCount() : std::min(range.to, doc.pageCount())) - 1;
        if (doc.pages.empty() || *first > *last) {
            if (error)
                *error = QStringLiteral("there are no pages to output");
            return false;
        }
        return true;
    }

    QPageLayout layoutFor(const PreparedPage& page)
    {
        const QSizeF mm(page.size.width() / kUnitsPerMm, page.size.height() / kUnitsPerMm);
        const QPageSize size(QSizeF(std::min(mm.width(), mm.height()), std::max(mm.width(), mm.height())),
            QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        const auto orientation = mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }

} // namespace

bool writePdf(const PreparedDocument& doc, const QString& path, QString* error, PageRange range)
{
    int first = 0;
    int last = 0;
    if (!clampRange(doc, range, &first, &last, error))
        return false;
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Vexaprint"));
    writer.setPageLayout(layoutFor(doc.pages[first]));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    const double scale = writer.resolution() / kUnitsPerInch;
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            writer.setPageLayout(layoutFor(doc.pages[i]));
            writer.newPage();
        }
        PageRenderer::paint(painter, doc.pages[i], scale);
    }
    return painter.end();
}

QImage renderPageImage(const PreparedPage& page, int dotsPerInch)
{
    // A resolution or page past what an image can hold gives a null image, which fails to save.
    constexpr double kMaxSide = 1 << 16;
    if (dotsPerInch <= 0 || dotsPerInch > 10000)
        return {};
    const double scale = dotsPerInch / kUnitsPerInch;
    const double width = std::ceil(page.size.width() * scale);
    const double height = std::ceil(page.size.height() * scale);
    if (!(width >= 0 && width <= kMaxSide && height >= 0 && height <= kMaxSide))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer::paint(painter, page, scale);
    return image;
}

bool writeImages(const PreparedDocument& doc, const QString& path, int dotsPerInch, QStringList* written,
    QString* error, PageRange range)
{
    int first = 0;
    int last = 0;
    if (!clampRange(doc, range, &first, &last, error))
        return false;
    const QFileInfo info(path);
    for (int i = first; i <= last; ++i) {
        const QString name = first == last ? path
                                           : info.dir().filePath(QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(i + 1).arg(info.suffix()));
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

bool printDocument(const PreparedDocument& doc, QPrinter& printer, QString* error, PageRange range)
{
    int first = 0;
    int last = 0;
    if (!clampRange(doc, range, &first, &last, error))
        return false;
    printer.setFullPage(true);
    printer.setPageLayout(layoutFor(doc.pages[first]));
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("the printer %1 is not ready").arg(printer.printerName());
        return false;
    }
    const double scale = printer.resolution() / kUnitsPerInch;
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            printer.setPageLayout(layoutFor(doc.pages[i]));
            printer.newPage();
        }
        PageRenderer::paint(painter, doc.pages[i], scale);
    }
    return painter.end();
}

} // namespace platform::report
