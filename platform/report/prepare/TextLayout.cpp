#include "platform/report/prepare/TextLayout.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextOption>

namespace platform::report {

QFont fontFor(const FontSpec& spec)
{
    static const QStringList serif {
        QStringLiteral("宋体"), QStringLiteral("新宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
        QStringLiteral("仿宋"), QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong"), QStringLiteral("楷体"),
        QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi"), QStringLiteral("Times New Roman"), QStringLiteral("STSong"),
    };
    static const QStringList mono { QStringLiteral("Courier New"), QStringLiteral("Courier"), QStringLiteral("Fixedsys") };
    QString family = QStringLiteral("Noto Sans CJK SC");
    if (serif.contains(spec.family, Qt::CaseInsensitive))
        family = QStringLiteral("Noto Serif CJK SC");
    else if (mono.contains(spec.family, Qt::CaseInsensitive))
        family = QStringLiteral("Noto Sans Mono CJK SC");
    QFont font(family);
    font.setPixelSize(std::max(1, qRound(spec.pixelHeight)));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setStrikeOut(spec.strikeOut);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

TextLayout::TextLayout(const QString& text, const TextStyle& style, double boxWidth)
    : m_style(style)
{
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(laidOut, fontFor(style.font));
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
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
    m_layout->setTextOption(option);
    const double width = std::max(1.0, boxWidth - 2 * style.gapX);
    m_layout->beginLayout();
    double y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (!first)
            y += style.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    m_layout->endLayout();
    m_linesHeight = y;
}

double TextLayout::height() const
{
    return m_linesHeight + 2 * m_style.gapY;
}

void TextLayout::draw(QPainter& painter, const QRectF& box) const
{
    double top = box.top() + m_style.gapY;
    const double free = box.height() - height();
    if (m_style.vAlign == VAlign::Center)
        top += free / 2;
    else if (m_style.vAlign == VAlign::Bottom)
        top += free;
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setPen(m_style.font.color);
    m_layout->draw(&painter, QPointF(box.left() + m_style.gapX, top));
    painter.restore();
}

} // namespace platform::report
