#pragma once

#include "platform/report/model/Template.h"
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/DataView.h"
#include "platform/report/prepare/PreparedDocument.h"

#include <QDateTime>

#include <stdexcept>

namespace platform::report {

struct PrepareOptions {
    DataResolver data;
    ValueProvider values;
    QDateTime now; // the [Date] and [Time] of the report; invalid: the current time
    // What one report may hold. The defaults keep memory within reach of a clinic's computer and
    // lie far beyond a sheet; a caller printing long lists may allow more.
    int maxRows = 500000; // of all master bands together
    int maxPages = 10000;
    // Objects laid out (memos, lines, shapes, pictures, each once per time its band is placed)
    // and characters of text laid out, per page and per report. Objects times rows is what costs:
    // 400 memos on a short band of 10,000 rows are four million objects, over a gigabyte. A band
    // that would go past them is refused before it is laid out.
    qint64 maxObjects = 500000;
    qint64 maxObjectsPerPage = 20000;
    qint64 maxTextChars = 20000000;
    qint64 maxTextCharsPerPage = 2000000;
    // The stretched texts' layouts the prepared pages keep so that drawing them lays nothing out
    // again, counted as about a kilobyte a layout and a hundred bytes a character of its text
    // (the glyphs and their places); the texts past them are laid out again when drawn.
    qint64 maxKeptLayoutBytes = 32 << 20;
};

// A report that would go past the bounds of its options; what() is the message, naming the
// template file and the line of the band that went past them.
class PrepareError : public std::runtime_error {
public:
    explicit PrepareError(TemplateError error);
    const TemplateError& error() const { return m_error; }

private:
    TemplateError m_error;
};

// Lays a template out over its data: the report title once, page header and footer on every
// page, each master band once per row of its data set with its header and footer, breaking to
// a new page where a band no longer fits above the page footer, and the report summary last.
// Throws PrepareError, and prepares nothing, when the rows, pages, objects or text would exceed the
// options.
PreparedDocument prepareReport(const Template& report, const PrepareOptions& options);

// The primitives one object makes inside `rect` when its text reads `text`: fill, content and
// frame. The preparer builds pages with it and the designer draws its objects with it.
void appendItemPrimitives(
    const Item& item, const QRectF& rect, const QString& text, std::vector<Primitive>* out);

TextStyle textStyleOf(const Item& item);

} // namespace platform::report
