#include "platform/report/prepare/TextLayout.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::report {

namespace {

    // The text engine lays out in fixed point, which holds coordinates up to about 3e7; sizes
    // from anywhere are held well inside that.
    constexpr double kMaxExtent = 1e6;
    constexpr int kMaxFontPixels = 1000;
    // The Chinese faces' em box (their ideographic one) stands this far above the baseline, the
    // rest of the em below it.
    constexpr double kEmBoxAscent = 0.88;

    double bounded(double value, double low, double high, double ifNaN)
    {
        return std::isnan(value) ? ifNaN : std::clamp(value, low, high);
    }

    // A font size from anywhere: past the range the nearer end of it, NaN the smallest.
    int pixelsOf(double pixelHeight)
    {
        return static_cast<int>(std::round(bounded(pixelHeight, 1, kMaxFontPixels, 1)));
    }

} // namespace

QFont fontFor(const FontSpec& spec)
{
    static const QStringList serif {
        QStringLiteral("宋体"),
        QStringLiteral("新宋体"),
        QStringLiteral("SimSun"),
        QStringLiteral("NSimSun"),
        QStringLiteral("仿宋"),
        QStringLiteral("仿宋_GB2312"),
        QStringLiteral("FangSong"),
        QStringLiteral("楷体"),
        QStringLiteral("楷体_GB2312"),
        QStringLiteral("KaiTi"),
        QStringLiteral("Times New Roman"),
        QStringLiteral("STSong"),
    };
    static const QStringList mono { QStringLiteral("Courier New"), QStringLiteral("Courier"),
        QStringLiteral("Fixedsys") };
    QString family = QStringLiteral("Noto Sans CJK SC");
    if (serif.contains(spec.family, Qt::CaseInsensitive))
        family = QStringLiteral("Noto Serif CJK SC");
    else if (mono.contains(spec.family, Qt::CaseInsensitive))
        family = QStringLiteral("Noto Sans Mono CJK SC");
    QFont font(family);
    font.setPixelSize(pixelsOf(spec.pixelHeight));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setStrikeOut(spec.strikeOut);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

TextLayout::TextLayout(
    const QString& text, const TextStyle& style, double boxWidth, double maxHeight)
    : m_text(text)
    , m_style(style)
    , m_boxWidth(boxWidth)
{
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    const QFont font = fontFor(style.font);
    m_em = font.pixelSize();
    auto layout = std::make_unique<QTextLayout>(laidOut, font);
    // Without it the glyphs are let go when the lines are laid out, and drawing shapes the text
    // all over again.
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setUseDesignMetrics(true);
    const QTextOption::WrapMode wrapMode
        = style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap;
    option.setWrapMode(wrapMode);
    switch (style.hAlign) {
    case HAlign::Left:
        option.setAlignment(Qt::AlignLeft);
        break;
    case HAlign::Right:
        option.setAlignment(Qt::AlignRight);
        break;
    case HAlign::Center:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case HAlign::Block:
        option.setAlignment(Qt::AlignJustify);
        break;
    }
    layout->setTextOption(option);
    const double width
        = bounded(boxWidth - 2 * bounded(style.gapX, -kMaxExtent, kMaxExtent, 0), 1, kMaxExtent, 1);
    const double spacing = bounded(style.lineSpacing, -kMaxExtent, kMaxExtent, 0);
    const double limit = bounded(maxHeight, 0, kMaxExtent, 0);

    // Breaking at word boundaries measures the rest of the word for every line, so a long run
    // without a break opportunity costs the square of its length. A run longer than a line can
    // hold is broken anywhere in either mode, so such runs are laid out in that mode. No printing
    // character is narrower than a tenth of the font's size, so a run with more characters than
    // that would fill the line (and at least 1,024) cannot fit on it.
    const qsizetype longRun
        = std::max<qsizetype>(1024, static_cast<qsizetype>(10 * width / font.pixelSize()));
    std::optional<QTextBoundaryFinder> breaks;
    if (style.wordWrap && laidOut.size() > longRun)
        breaks.emplace(QTextBoundaryFinder::Line, laidOut);
    qsizetype runEnd = 0;
    QTextOption::WrapMode lineMode = wrapMode;

    layout->beginLayout();
    double y = 0;
    double reach = 0; // as y, with overlapping lines counted at their full height
    qsizetype next = 0;
    bool first = true;
    for (;;) {
        if (breaks && next < laidOut.size()) {
            if (next >= runEnd) {
                breaks->setPosition(next);
                runEnd = breaks->toNextBoundary();
                if (runEnd < 0)
                    runEnd = laidOut.size();
            }
            const QTextOption::WrapMode mode
                = runEnd - next > longRun ? QTextOption::WrapAnywhere : wrapMode;
            if (mode != lineMode) {
                lineMode = mode;
                option.setWrapMode(mode);
                layout->setTextOption(option);
            }
        }
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (!first) {
            y += spacing;
            reach += std::max(spacing, 0.0);
        }
        first = false;
        line.setPosition(QPointF(0, style.emLines ? y + kEmBoxAscent * m_em - line.ascent() : y));
        const double extent = extentOf(line);
        y += extent;
        reach += extent;
        next = line.textStart() + line.textLength();
        if (reach >= limit) {
            m_complete = next >= laidOut.size();
            break;
        }
    }
    layout->endLayout();
    if (lineMode != wrapMode) {
        option.setWrapMode(wrapMode);
        layout->setTextOption(option);
    }
    m_linesHeight = y;
    m_shownLines = layout->lineCount();
    m_layout = std::move(layout);
}

std::optional<TextLayout> TextLayout::downTo(
    const QString& text, const TextStyle& style, double boxWidth, double maxHeight) const
{
    if (boxWidth != m_boxWidth || style != m_style || text != m_text)
        return std::nullopt;
    TextLayout cut;
    cut.m_text = m_text;
    cut.m_style = m_style;
    cut.m_boxWidth = m_boxWidth;
    cut.m_em = m_em;
    cut.m_layout = m_layout;
    cut.showDownTo(maxHeight);
    if (cut.m_shownLines < 0)
        return std::nullopt;
    return cut;
}

void TextLayout::showDownTo(double maxHeight)
{
    // The same walk down the lines as laying out makes, over the lines already laid out.
    const double spacing = bounded(m_style.lineSpacing, -kMaxExtent, kMaxExtent, 0);
    const double limit = bounded(maxHeight, 0, kMaxExtent, 0);
    const qsizetype length = m_layout->text().size();
    const int lines = m_layout->lineCount();
    double y = 0;
    double reach = 0;
    qsizetype next = 0;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (i > 0) {
            y += spacing;
            reach += std::max(spacing, 0.0);
        }
        const double extent = extentOf(line);
        y += extent;
        reach += extent;
        next = line.textStart() + line.textLength();
        if (reach >= limit) {
            m_shownLines = i + 1;
            m_complete = next >= length;
            m_linesHeight = y;
            return;
        }
    }
    // Laying out would go on below the last line known, unless the text ends there.
    const bool ends = lines == 0 ? length == 0 : next >= length;
    m_shownLines = ends ? lines : -1;
    m_complete = true;
    m_linesHeight = y;
}

double TextLayout::extentOf(const QTextLine& line) const
{
    return m_style.emLines ? m_em : line.height();
}

QRectF TextLayout::rectOf(const QTextLine& line) const
{
    QRectF rect = line.naturalTextRect();
    if (m_style.emLines) {
        rect.setTop(line.y() + line.ascent() - kEmBoxAscent * m_em);
        rect.setHeight(m_em);
    }
    return rect;
}

QRectF TextLayout::inkBounds() const
{
    QRectF bounds;
    for (int i = 0; i < m_shownLines; ++i) {
        // A line without text still stands for its height.
        QRectF rect = rectOf(m_layout->lineAt(i));
        if (rect.width() <= 0)
            rect.setWidth(0);
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    }
    return bounds;
}

double TextLayout::height() const { return m_linesHeight + 2 * m_style.gapY; }

int TextLayout::lineCount() const { return m_shownLines; }

QPointF TextLayout::origin(const QRectF& box) const
{
    double top = box.top() + m_style.gapY;
    const double free = box.height() - height();
    if (m_complete && m_style.vAlign == VAlign::Center)
        top += free / 2;
    else if (m_complete && m_style.vAlign == VAlign::Bottom)
        top += free;
    return { box.left() + m_style.gapX, top };
}

QRectF TextLayout::inkRect(const QRectF& box) const { return inkBounds().translated(origin(box)); }

void TextLayout::draw(QPainter& painter, const QRectF& box) const
{
    const QPointF at = origin(box);
    painter.save();
    // Text that runs past its box is cut at the box. Most texts lie inside it, and a clip costs
    // every page that is written a clipping path per text.
    if (!box.contains(inkBounds().translated(at)))
        painter.setClipRect(box, Qt::IntersectClip);
    painter.setPen(m_style.font.color);
    if (m_shownLines == m_layout->lineCount()) {
        m_layout->draw(&painter, at);
    } else {
        for (int i = 0; i < m_shownLines; ++i)
            m_layout->lineAt(i).draw(&painter, at);
    }
    painter.restore();
}

std::shared_ptr<const TextLayout> shrunkToFit(
    const QString& text, const TextStyle& style, const QSizeF& box)
{
    const double width = box.width() - 2 * style.gapX;
    // Laid out a little below the box, enough to tell whether the lines end inside it.
    const auto layOut = [&](const TextStyle& s) {
        return std::make_shared<const TextLayout>(text, s, box.width(), box.height() + 1);
    };
    const auto fits = [&](const TextLayout& layout) {
        if (!layout.complete())
            return false;
        if (!layout.style().wordWrap)
            return layout.inkRect(QRectF(QPointF(), box)).width() <= width + 0.01;
        return layout.lineCount() <= 1 || layout.height() <= box.height() + 0.01;
    };
    // A smaller font takes less room, so the sizes are halved between one that fits and one that
    // does not: a few layouts whatever the font's size.
    const auto largestFitting = [&](TextStyle s, int low, int high) {
        std::shared_ptr<const TextLayout> best;
        while (low <= high) {
            const int pixels = low + (high - low) / 2;
            s.font.pixelHeight = pixels;
            auto layout = layOut(s);
            if (fits(*layout)) {
                best = std::move(layout);
                low = pixels + 1;
            } else {
                high = pixels - 1;
            }
        }
        return best;
    };
    auto own = layOut(style);
    if (fits(*own))
        return own;
    const int ownPixels = pixelsOf(style.font.pixelHeight);
    if (auto smaller = largestFitting(style, kMinShrunkFontPixels, ownPixels - 1))
        return smaller;
    TextStyle floor = style;
    if (!style.wordWrap) {
        floor.wordWrap = true;
        floor.emLines = true;
        floor.gapY = 0;
        floor.lineSpacing = 0;
        if (auto onLines
            = largestFitting(floor, std::min(kMinShrunkFontPixels, ownPixels), ownPixels))
            return onLines;
    }
    if (ownPixels <= kMinShrunkFontPixels)
        return own;
    floor.font.pixelHeight = kMinShrunkFontPixels;
    return layOut(floor);
}

} // namespace platform::report
