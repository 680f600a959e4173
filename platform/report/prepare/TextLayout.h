#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QFont>
#include <QRectF>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <optional>

class QPainter;

namespace platform::report {

// The font a template's font stands for on this system; Chinese always in the SC faces.
QFont fontFor(const FontSpec& spec);

// The one layout of a text box: the preparer measures with it and the renderer draws with it,
// so a stretched band is exactly as tall as the drawn text.
class TextLayout {
public:
    // Lines are laid out only down to `maxHeight` below the box's top: the first line that
    // reaches it is the last one.
    TextLayout(const QString& text, const TextStyle& style, double boxWidth,
        double maxHeight = std::numeric_limits<double>::infinity());

    // Height of the laid-out lines with the box's vertical gaps.
    double height() const;
    // False when the text went on past `maxHeight`.
    bool complete() const { return m_complete; }
    int lineCount() const;
    const TextStyle& style() const { return m_style; }
    // A text cut short at `maxHeight` is drawn from the box's top whatever its alignment, since
    // where its middle or foot lies is not known.
    void draw(QPainter& painter, const QRectF& box) const;
    // Where the drawn lines' characters stand when drawn into `box`.
    QRectF inkRect(const QRectF& box) const;

    // The layout `TextLayout(text, style, boxWidth, maxHeight)` would make, taken from this one's
    // lines without laying the text out again: lines break and stand the same whatever the depth
    // they are laid out to. Empty when the text, style or width differ, or when this one stopped
    // above `maxHeight` and the lines below it are not known. Both share the laid-out text, which
    // is drawn from one thread at a time.
    std::optional<TextLayout> downTo(const QString& text, const TextStyle& style, double boxWidth,
        double maxHeight = std::numeric_limits<double>::infinity()) const;

private:
    TextLayout() = default;

    QPointF origin(const QRectF& box) const;
    // How far a line reaches down the box, and where it stands, by the style's kind of lines.
    double extentOf(const QTextLine& line) const;
    QRectF rectOf(const QTextLine& line) const;

    // Shows the first lines down to `maxHeight`, where laying out would stop; -1 lines when the
    // lines known end above it.
    void showDownTo(double maxHeight);
    // The laid-out lines' extent from the layout's origin: each line's height and the width its
    // characters take.
    QRectF inkBounds() const;

    QString m_text;
    TextStyle m_style;
    double m_boxWidth = 0;
    double m_em = 0; // the font's size
    std::shared_ptr<const QTextLayout> m_layout;
    int m_shownLines = 0; // the first lines of m_layout that belong to this layout
    double m_linesHeight = 0;
    bool m_complete = true;
};

// `text` laid out down to the foot of `box` in the largest font, from the style's own size down to
// kMinShrunkFontPixels, in which it fits the box: on one line within its width when it does not
// wrap, within its height when it wraps (a text on one line fits however low the box). A text that
// does not wrap and would need a smaller font goes onto more lines instead, set solid (emLines, no
// gaps above, below or between them), in the largest font from the style's own down to the floor
// in which they fit the box. A text that fits in none of these takes the floor, on as many lines
// as the box holds, and is cut at the box as any other.
//
// The floor is 7 pt (9⅓ units) taken up to whole pixels: smaller print is not read on a sheet.
constexpr int kMinShrunkFontPixels = 10;
std::shared_ptr<const TextLayout> shrunkToFit(
    const QString& text, const TextStyle& style, const QSizeF& box);

} // namespace platform::report
