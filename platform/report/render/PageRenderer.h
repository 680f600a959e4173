#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QRectF>

class QPainter;

namespace platform::report {

// Draws prepared pages. Preview, printer, PDF and images all come through here and differ only
// in the device and the scale (device pixels per template unit).
class PageRenderer {
public:
    // Draws the page's primitives with the painter's origin at the paper's top-left corner.
    // `visible`, in template units, limits the work to what can be seen; empty means all.
    static void paint(
        QPainter& painter, const PreparedPage& page, double scale, const QRectF& visible = {});
    static void paintPrimitive(QPainter& painter, const Primitive& primitive);
};

} // namespace platform::report
