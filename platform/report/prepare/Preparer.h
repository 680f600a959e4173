#pragma once

#include "platform/report/model/Template.h"
#include "platform/report/prepare/DataView.h"
#include "platform/report/prepare/PreparedDocument.h"

#include <QDateTime>

namespace platform::report {

struct PrepareOptions {
    DataResolver data;
    ValueProvider values;
    QDateTime now; // the [Date] and [Time] of the report; invalid: the current time
};

// Lays a template out over its data: the report title once, page header and footer on every
// page, each master band once per row of its data set with its header and footer, breaking to
// a new page where a band no longer fits above the page footer, and the report summary last.
PreparedDocument prepareReport(const Template& report, const PrepareOptions& options);

// The primitives one object makes inside `rect` when its text reads `text`: fill, content and
// frame. The preparer builds pages with it and the designer draws its objects with it.
void appendItemPrimitives(const Item& item, const QRectF& rect, const QString& text, std::vector<Primitive>* out);

TextStyle textStyleOf(const Item& item);

} // namespace platform::report
