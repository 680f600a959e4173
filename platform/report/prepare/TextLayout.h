#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QFont>
#include <QRectF>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace platform::report {

// The font a template's font stands for on this system; Chinese always in the SC faces.
QFont fontFor(const FontSpec& spec);

// The one layout of a text box: the preparer measures with it and the renderer draws with it,
// so a stretched band is exactly as tall as the drawn text.
class TextLayout {
public:
    TextLayout(const QString& text, const TextStyle& style, double boxWidth);

    // Height of the laid-out lines with the box's vertical gaps.
    double height() const;
    void draw(QPainter& painter, const QRectF& box) const;

private:
    TextStyle m_style;
    std::unique_ptr<QTextLayout> m_layout;
    double m_linesHeight = 0;
};

} // namespace platform::report
