#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QString>

#include <vector>

class QPagedPaintDevice;

namespace platform::report {

// A range of prepared pages, 1-based and inclusive; 0 for `to` means the last page.
struct PageRange {
    int from = 1;
    int to = 0;
};

// The pages of `range` that exist, as 0-based indexes in order; empty when none does.
std::vector<int> pagesIn(const PreparedDocument& doc, PageRange range);

// How a document went onto a paged device.
enum class PaintOutcome {
    Painted,
    NoPages, // nothing to paint was chosen
    CannotBegin, // the device would not start a document
    PageRefused, // the device would not start a further page
    CannotEnd, // the device reported a failure when the document was ended
};

// The one page loop of PDF files and printers: paints the pages at `order` (0-based indexes, in
// the order given) through PageRenderer at the device's resolution, each on paper of its own
// size, and ends the document.
PaintOutcome paintPages(
    const PreparedDocument& doc, const std::vector<int>& order, QPagedPaintDevice& device);

// Each writes the pages through PageRenderer and returns false with a reason on failure.
bool writePdf(
    const PreparedDocument& doc, const QString& path, QString* error, PageRange range = {});

// One image per page: "sheet.png" gives sheet.png for a single page, else sheet_1.png,
// sheet_2.png ...; the format follows the suffix (png, jpg, bmp, tif).
bool writeImages(const PreparedDocument& doc, const QString& path, int dotsPerInch,
    QStringList* written, QString* error, PageRange range = {});
QImage renderPageImage(const PreparedPage& page, int dotsPerInch);

} // namespace platform::report
