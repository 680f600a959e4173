#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QString>

class QPrinter;

namespace platform::report {

// A range of prepared pages, 1-based and inclusive; 0 for `to` means the last page.
struct PageRange {
    int from = 1;
    int to = 0;
};

// Each writes the pages through PageRenderer and returns false with a reason on failure.
bool writePdf(const PreparedDocument& doc, const QString& path, QString* error, PageRange range = {});

// One image per page: "sheet.png" gives sheet.png for a single page, else sheet_1.png,
// sheet_2.png ...; the format follows the suffix (png, jpg, bmp, tif).
bool writeImages(const PreparedDocument& doc, const QString& path, int dotsPerInch, QStringList* written,
    QString* error, PageRange range = {});
QImage renderPageImage(const PreparedPage& page, int dotsPerInch);

// Prints on a printer the caller has set up (printer name, copies, page range chosen).
bool printDocument(const PreparedDocument& doc, QPrinter& printer, QString* error, PageRange range = {});

} // namespace platform::report
