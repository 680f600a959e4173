/*
 * Draws a prepared page's primitives onto any painter, scaled from template units to device
 * pixels. paint sets the render hints and the scale, skips primitives whose bounds miss the
 * visible rectangle, and sends each of the rest through paintOne. Text is laid out only as deep as
 * the paper allows, while paintPrimitive draws a single primitive with no paper limit. Text reuses
 * the layout the preparer made when downTo can derive it from that layout, and is laid out afresh
 * otherwise.
 */
#include "platform/report/render/PageRenderer.h"

#include "platform/report/prepare/TextLayout.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::report {

namespace {

    QPen penFor(const PenSpec& spec)
    {
        // A width below 0.1 is raised to 0.1, so a zero width still draws a thin line instead of
        // Qt's cosmetic zero-width pen. Square caps carry solid strokes half a width past their
        // ends so that corners meet, and flat caps keep each dash at its own length. Double is
        // drawn as two solid strokes.
        QPen pen(spec.color, std::max(spec.width, 0.1));
        pen.setCapStyle(Qt::SquareCap);
        switch (spec.style) {
        case LineStyle::Solid:
        case LineStyle::Double:
            pen.setStyle(Qt::SolidLine);
            break;
        case LineStyle::Dash:
            pen.setStyle(Qt::DashLine);
            pen.setCapStyle(Qt::FlatCap);
            break;
        case LineStyle::Dot:
            pen.setStyle(Qt::DotLine);
            pen.setCapStyle(Qt::FlatCap);
            break;
        case LineStyle::DashDot:
            pen.setStyle(Qt::DashDotLine);
            pen.setCapStyle(Qt::FlatCap);
            break;
        case LineStyle::DashDotDot:
            pen.setStyle(Qt::DashDotDotLine);
            pen.setCapStyle(Qt::FlatCap);
            break;
        }
        return pen;
    }

    void paintLine(QPainter& painter, const LinePrimitive& line)
    {
        painter.setPen(penFor(line.pen));
        if (line.pen.style != LineStyle::Double) {
            painter.drawLine(line.from, line.to);
            return;
        }
        const QLineF l(line.from, line.to);
        // The two strokes of a double line stand one pen width to either side, along the line's
        // normal. A line from (0,0) to (10,0) of width 0.5 has normal (0,10), scaled to (0,0.5),
        // and is drawn at y = 0.5 and y = -0.5. A zero-length line keeps a zero normal and is
        // drawn twice in place.
        QPointF normal(-l.dy(), l.dx());
        const double length = std::hypot(normal.x(), normal.y());
        if (length > 0)
            normal *= line.pen.width / length;
        painter.drawLine(l.translated(normal));
        painter.drawLine(l.translated(-normal));
    }

    void paintRect(QPainter& painter, const RectPrimitive& rect)
    {
        // A shape that is not outlined gets no pen, and an invalid fill colour means no fill.
        painter.setPen(rect.outlined ? penFor(rect.pen) : QPen(Qt::NoPen));
        painter.setBrush(rect.fill.isValid() ? QBrush(rect.fill) : QBrush(Qt::NoBrush));
        switch (rect.shape) {
        case ShapeKind::Ellipse:
            painter.drawEllipse(rect.rect);
            break;
        case ShapeKind::RoundRectangle: {
            // The corner radius is an eighth of the shorter side: an 80 × 40 box has corners of
            // radius 5.
            const double radius = std::min(rect.rect.width(), rect.rect.height()) / 8;
            painter.drawRoundedRect(rect.rect, radius, radius);
            break;
        }
        default:
            painter.drawRect(rect.rect);
            break;
        }
        // The brush is cleared so it does not carry into the drawing that follows.
        painter.setBrush(Qt::NoBrush);
    }

    void paintImage(QPainter& painter, const ImagePrimitive& image)
    {
        QRectF target = image.rect;
        const QSizeF natural = image.image.size();
        // An unstretched image keeps its natural size at the box's top-left. A stretched one fills
        // the box, or with keepAspect fits inside it: a 200 × 100 image in a 50 × 50 box becomes
        // 50 × 25. An image with no size stays at the box's size.
        if (!image.stretched) {
            target.setSize(natural);
        } else if (image.keepAspect && natural.width() > 0 && natural.height() > 0) {
            target.setSize(natural.scaled(image.rect.size(), Qt::KeepAspectRatio));
        }
        if (image.center)
            target.moveCenter(image.rect.center());
        painter.save();
        // The clip cuts an image larger than its box at the box, and restore() drops the clip
        // again.
        painter.setClipRect(image.rect, Qt::IntersectClip);
        painter.drawImage(target, image.image);
        painter.restore();
    }

    // Only the lines a memo can show are laid out: down to its foot, or down to three times its
    // height when it is aligned to its middle or foot so that a text running a little over keeps
    // its place; never below the paper.
    void paintText(QPainter& painter, const TextPrimitive& text, double paperHeight)
    {
        // Paper is at most a few metres; a box beyond a kilometre, or not a box, shows nothing.
        constexpr double kFar = 1e6;
        const QRectF& r = text.rect;
        // The negated test also turns away NaN.
        for (const double v : { r.left(), r.top(), r.width(), r.height() }) {
            if (!(std::abs(v) <= kFar))
                return;
        }
        // A negative height counts as zero.
        const double box = std::max(r.height(), 0.0);
        // A top-aligned box 20 high reaches 20, and a middle-aligned one reaches 60. If that box's
        // top is at 70 on paper 100 high, both reach only 30.
        const double reach
            = std::min(text.style.vAlign == VAlign::Top ? box : 3 * box, paperHeight - r.top());
        if (text.layout) {
            // downTo gives nothing when the text, style or width differ from the prepared layout,
            // or when that layout stopped above `reach`; the text is then laid out again here.
            if (const auto kept = text.layout->downTo(text.text, text.style, r.width(), reach)) {
                kept->draw(painter, r);
                return;
            }
        }
        TextLayout(text.text, text.style, r.width(), reach).draw(painter, r);
    }

    void paintOne(QPainter& painter, const Primitive& primitive, double paperHeight)
    {
        // Only this path passes the paper's height; paintPrimitive passes infinity, so its text is
        // limited by the box alone.
        if (const auto* text = std::get_if<TextPrimitive>(&primitive))
            paintText(painter, *text, paperHeight);
        else
            PageRenderer::paintPrimitive(painter, primitive);
    }

} // namespace

void PageRenderer::paintPrimitive(QPainter& painter, const Primitive& primitive)
{
    if (const auto* text = std::get_if<TextPrimitive>(&primitive)) {
        paintText(painter, *text, std::numeric_limits<double>::infinity());
    } else if (const auto* line = std::get_if<LinePrimitive>(&primitive)) {
        paintLine(painter, *line);
    } else if (const auto* rect = std::get_if<RectPrimitive>(&primitive)) {
        paintRect(painter, *rect);
    } else if (const auto* image = std::get_if<ImagePrimitive>(&primitive)) {
        paintImage(painter, *image);
    }
}

void PageRenderer::paint(
    QPainter& painter, const PreparedPage& page, double scale, const QRectF& visible)
{
    // save() and restore() keep the scale and hints from outlasting this page on the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.scale(scale, scale);
    for (const Primitive& primitive : page.primitives) {
        // `visible` is compared with bounds in template units, since the scale applies only to
        // drawing. An empty `visible` draws everything.
        if (!visible.isEmpty() && !boundsOf(primitive).intersects(visible))
            continue;
        paintOne(painter, primitive, page.size.height());
    }
    painter.restore();
}

} // namespace platform::report
