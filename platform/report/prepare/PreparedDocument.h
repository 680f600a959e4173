#pragma once

#include "platform/report/model/Template.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

namespace platform::report {

class TextLayout;

// Prepared pages are in template units (1/96 inch) from the paper's top-left corner.

struct TextStyle {
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
    // Lines one em apart (with lineSpacing between them), each measured by the em box of the
    // Chinese faces instead of the font's line height with its room above and below: as tight as
    // the template's 宋体 sets them. A text shrunk onto more lines takes it.
    bool emLines = false;
    bool operator==(const TextStyle&) const = default;
};

struct TextPrimitive {
    QRectF rect;
    QString text;
    TextStyle style;
    QString objectName;
    // The lines the preparer laid the text out in, when it kept them: the renderer draws them
    // while text, style and width are still these. Null: laid out when drawn.
    std::shared_ptr<const TextLayout> layout {};
};

struct LinePrimitive {
    QPointF from;
    QPointF to;
    PenSpec pen;
};

struct RectPrimitive {
    QRectF rect;
    ShapeKind shape = ShapeKind::Rectangle;
    QColor fill; // invalid: none
    bool outlined = false;
    PenSpec pen;
};

struct ImagePrimitive {
    QRectF rect;
    QImage image;
    bool stretched = true;
    bool keepAspect = true;
    bool center = false;
};

using Primitive = std::variant<TextPrimitive, LinePrimitive, RectPrimitive, ImagePrimitive>;

QRectF boundsOf(const Primitive& primitive);

struct PreparedPage {
    QSizeF size; // paper size in template units
    std::vector<Primitive> primitives;

    // The texts of the page in drawing order, for tests and for the preview's find.
    QStringList texts() const;
};

struct PreparedDocument {
    std::vector<PreparedPage> pages;
    int pageCount() const { return static_cast<int>(pages.size()); }
};

} // namespace platform::report
