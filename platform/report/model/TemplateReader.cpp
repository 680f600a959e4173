/*
 * Turns a report template's XML into the Template model, refusing anything the engine will not run
 * or cannot bound. readTemplateFile reads the file within a byte limit and hands it to
 * readTemplate, which screens the raw bytes (leading signature, encoding, markup counts, nesting
 * depth) before building a DOM. readReport then walks the DOM: report options, data-set names,
 * variables, and pages that readPage, readBand and readItem fill top-down, each level passing its
 * font down through readFont. Helpers such as number, truth and choice throw a ReadFailure
 * carrying the element's line on any bad attribute, and the public entry points catch it and turn
 * it into a TemplateError. One PictureBudget is shared by every picture of a report, and
 * checkExpansion runs last, once all variables are known.
 */
#include "platform/report/model/TemplateReader.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace platform::report {

QString TemplateError::toString() const
{
    return QStringLiteral("%1, line %2: %3").arg(QFileInfo(file).fileName()).arg(line).arg(message);
}

// Keys are case-folded so a reference matches whatever its letter case. When two variables fold to
// the same key, say Total and TOTAL, the one listed first wins and the later one is never found.
// The stored pointers stay valid only while the template's variables vector is neither destroyed
// nor reallocated.
VariableIndex::VariableIndex(const Template& t)
{
    for (const Variable& v : t.variables) {
        const QString key = v.name.toCaseFolded();
        if (!m_byName.contains(key))
            m_byName.insert(key, &v);
    }
}

// A name with no variable yields a null pointer, the hash's default value.
const Variable* VariableIndex::find(const QString& name) const
{
    return m_byName.value(name.toCaseFolded());
}

// Reads a colour number with its low byte as red, the next as green and the third as blue: 255
// gives pure red and 16711680 pure blue. The two values checked first give an invalid QColor,
// which callers treat as transparent or replace.
QColor colorFromTemplate(qint64 value)
{
    constexpr qint64 clNone = 0x1FFFFFFF;
    if (value == clNone || value == 0x20000000)
        return {};
    // Negative numbers select a system colour by their low byte; any low byte not listed falls
    // back to black.
    if (value < 0) {
        // System colours: only those a report plausibly uses.
        switch (value & 0xFF) {
        case 5: // clWindow
            return Qt::white;
        case 15: // clBtnFace
            return QColor(240, 240, 240);
        case 16: // clBtnShadow
            return QColor(160, 160, 160);
        default:
            return Qt::black;
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The inverse of colorFromTemplate for plain colours: QColor(255, 0, 0) gives 255. An invalid or
// fully transparent colour becomes the clNone value, which colorFromTemplate reads back as
// invalid. Any other alpha is dropped.
qint64 colorToTemplate(const QColor& color)
{
    if (!color.isValid() || color.alpha() == 0)
        return 0x1FFFFFFF;
    return color.red() | (color.green() << 8) | (qint64(color.blue()) << 16);
}

namespace {

    // Raised inside the reader and turned into a TemplateError at its entry points.
    using ReadFailure = XmlRefusal;

    // Every check below reports through here, so each failure carries the line of the offending
    // element.
    [[noreturn]] void failAt(const QDomElement& e, const QString& message)
    {
        throw ReadFailure { e.lineNumber(), message };
    }

    QString shown(const QString& text) { return shownInMessage(text); }

    // Every number the engine reads is finite and bounded, so that sizes, counts and heights
    // convert to integers and lay out without overflow.
    double number(const QDomElement& e, const QString& attribute, double fallback)
    {
        // An absent attribute yields the fallback unchecked, so fallbacks must themselves lie
        // within the bounds.
        if (!e.hasAttribute(attribute))
            return fallback;
        bool ok = false;
        const double v = e.attribute(attribute).trimmed().toDouble(&ok);
        // Written as !(abs <= max) so that NaN, for which every comparison is false, is refused
        // along with infinities and out-of-range values. The text " 12.5 " passes as 12.5 after
        // trimming; "1e6" is refused.
        if (!ok || !(std::abs(v) <= kMaxTemplateNumber)) {
            failAt(e,
                QStringLiteral("attribute %1 is \"%2\"; expected a number from %3 to %4")
                    .arg(attribute, shown(e.attribute(attribute)))
                    .arg(-kMaxTemplateNumber)
                    .arg(kMaxTemplateNumber));
        }
        return v;
    }

    // Accepts True or False in any letter case after trimming. Any other text, including an empty
    // value, is refused rather than read as the fallback.
    bool truth(const QDomElement& e, const QString& attribute, bool fallback)
    {
        if (!e.hasAttribute(attribute))
            return fallback;
        const QString v = e.attribute(attribute).trimmed();
        if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        failAt(
            e, QStringLiteral("attribute %1 is \"%2\"; expected True or False").arg(attribute, v));
    }

    // Looks up the trimmed attribute with exact letter case. On a miss, the accepted names are
    // sorted for the message because a hash's own order is arbitrary.
    template <typename T>
    T choice(
        const QDomElement& e, const QString& attribute, const QHash<QString, T>& values, T fallback)
    {
        if (!e.hasAttribute(attribute))
            return fallback;
        const QString v = e.attribute(attribute).trimmed();
        const auto it = values.constFind(v);
        if (it == values.constEnd()) {
            QStringList names = values.keys();
            names.sort();
            failAt(e,
                QStringLiteral("attribute %1 is \"%2\"; expected one of %3")
                    .arg(attribute, shown(v), names.join(QStringLiteral(", "))));
        }
        return *it;
    }

    // The text must parse as a whole integer. Its meaning, including the values read as no colour,
    // comes from colorFromTemplate.
    QColor color(const QDomElement& e, const QString& attribute, const QColor& fallback)
    {
        if (!e.hasAttribute(attribute))
            return fallback;
        bool ok = false;
        const qint64 v = e.attribute(attribute).trimmed().toLongLong(&ok);
        if (!ok)
            failAt(e,
                QStringLiteral("attribute %1 is \"%2\"; expected a colour number")
                    .arg(attribute, e.attribute(attribute)));
        return colorFromTemplate(v);
    }

    // An absent attribute means solid; an unknown style name is refused through choice.
    LineStyle lineStyle(const QDomElement& e, const QString& attribute)
    {
        static const QHash<QString, LineStyle> styles {
            { QStringLiteral("fsSolid"), LineStyle::Solid },
            { QStringLiteral("fsDash"), LineStyle::Dash },
            { QStringLiteral("fsDot"), LineStyle::Dot },
            { QStringLiteral("fsDashDot"), LineStyle::DashDot },
            { QStringLiteral("fsDashDotDot"), LineStyle::DashDotDot },
            { QStringLiteral("fsDouble"), LineStyle::Double },
        };
        return choice(e, attribute, styles, LineStyle::Solid);
    }

    // Accepts either a number or a bracketed set of side names. A number is masked to the four
    // side bits: 13 keeps left, top and bottom, and 31 becomes 15. A set is ORed name by name:
    // [ftLeft,ftTop] gives 1 | 4 = 5, and [] gives 0.
    int frameSides(const QDomElement& e)
    {
        const QString attribute = QStringLiteral("Frame.Typ");
        if (!e.hasAttribute(attribute))
            return 0;
        QString v = e.attribute(attribute).trimmed();
        bool ok = false;
        const int bits = v.toInt(&ok);
        if (ok)
            return bits & FrameAll;
        if (!v.startsWith(u'[') || !v.endsWith(u']'))
            failAt(e,
                QStringLiteral(
                    "attribute Frame.Typ is \"%1\"; expected a set such as [ftLeft,ftTop]")
                    .arg(v));
        static const QHash<QString, int> sides {
            { QStringLiteral("ftLeft"), FrameLeft },
            { QStringLiteral("ftRight"), FrameRight },
            { QStringLiteral("ftTop"), FrameTop },
            { QStringLiteral("ftBottom"), FrameBottom },
        };
        int result = 0;
        // Empty entries are skipped, so [ftLeft,,ftTop] reads like [ftLeft,ftTop]. Each entry is
        // trimmed before lookup, and a repeated side adds nothing new.
        for (const QString& part : v.mid(1, v.size() - 2).split(u',', Qt::SkipEmptyParts)) {
            const auto it = sides.constFind(part.trimmed());
            if (it == sides.constEnd())
                failAt(e,
                    QStringLiteral("attribute Frame.Typ names \"%1\"; expected ftLeft, ftRight, "
                                   "ftTop or ftBottom")
                        .arg(part.trimmed()));
            result |= *it;
        }
        return result;
    }

    // Sides, width, colour and style are read independently, each with its own default, so a
    // template may set a pen without naming any side.
    FrameSpec frame(const QDomElement& e)
    {
        FrameSpec f;
        f.sides = frameSides(e);
        f.pen.width = number(e, QStringLiteral("Frame.Width"), 1);
        f.pen.color = color(e, QStringLiteral("Frame.Color"), Qt::black);
        f.pen.style = lineStyle(e, QStringLiteral("Frame.Style"));
        return f;
    }

    // Event handlers name script routines; a template that has any is refused like script code.
    void refuseEvents(const QDomElement& e)
    {
        // An attribute counts as a handler when its name is On followed by an upper-case letter
        // and its value is not blank. OnBeforePrint="Memo1OnBeforePrint" is refused and
        // OnBeforePrint="" passes; Once="x" is not a handler, since its third letter is lower
        // case.
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            if (a.name().startsWith(QLatin1String("On")) && a.name().size() > 2
                && a.name().at(2).isUpper() && !a.value().trimmed().isEmpty())
                failAt(e,
                    QStringLiteral(
                        "event handler %1=\"%2\" refers to script code; expected no event handlers")
                        .arg(a.name(), a.value()));
        }
    }

    // What the pictures of one report may still take, decoded.
    struct PictureBudget {
        // Starts at the whole report allowance, 4096 x 4096 = 16,777,216 pixels. The budget
        // readReport holds is drawn down by each picture in reading order, so earlier pictures can
        // leave too little for a later one.
        qint64 pixels = kMaxPicturePixels;
    };

    // Returns a null image when the attribute is absent or blank. Otherwise it turns the
    // hexadecimal text into bytes laid out as a one-byte length, that many bytes of class name,
    // then the image.
    QImage pictureData(const QDomElement& e, PictureBudget& budget)
    {
        const QString hex = e.attribute(QStringLiteral("Picture.PropData")).trimmed();
        if (hex.isEmpty())
            return {};
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // A class name as a short string, then the picture; a bitmap carries its size first.
        if (bytes.isEmpty() || bytes.size() < 1 + static_cast<unsigned char>(bytes.at(0)))
            failAt(e,
                QStringLiteral(
                    "Picture.PropData is not picture data; expected a class name and an image"));
        // The size check above guarantees the whole name is present: a first byte of 7 needs at
        // least 8 bytes. The image follows directly, except after TBitmap, whose four leading size
        // bytes are dropped when there are that many.
        const int nameLength = static_cast<unsigned char>(bytes.at(0));
        const QByteArray className = bytes.mid(1, nameLength);
        QByteArray data = bytes.mid(1 + nameLength);
        if (className == "TBitmap" && data.size() >= 4)
            data = data.mid(4);
        // Reports a picture over the remaining budget, saying whether the header's size or the
        // decoded size went past it.
        const auto tooLarge = [&](const QSize& size, const QString& how) {
            failAt(e,
                QStringLiteral("picture %1 %2 x %3 pixels; expected at most %4 pixels in all the "
                               "pictures of a report, %5 left")
                    .arg(how)
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxPicturePixels)
                    .arg(budget.pixels));
        };
        // The reader works on an in-memory buffer over the data. Format and size are asked before
        // read(), so the header's claim is checked before any pixels are decoded.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // These decoders allocate what the header says. Others need not: an icon's directory
        // may say 16 x 16 for a picture of thousands of pixels square.
        static const QList<QByteArray> formats { "bmp", "png", "jpeg" };
        const QByteArray format = reader.format();
        const QSize size = reader.size();
        // A format outside the three, or a header whose size the reader cannot tell, is refused.
        // The message says "cannot be read" when no format was found or the size was the trouble;
        // otherwise it names the other format.
        if (!formats.contains(format) || !size.isValid())
            failAt(e,
                QStringLiteral("Picture.PropData of class %1 %2; expected a BMP, PNG or JPEG image")
                    .arg(QString::fromLatin1(className),
                        format.isEmpty() || formats.contains(format)
                            ? QStringLiteral("cannot be read")
                            : QStringLiteral("holds a picture of format %1")
                                  .arg(QString::fromLatin1(format))));
        // A picture past what is left by the size in its header is refused before its pixels are
        // decoded. What it decoded to is counted, and the budget never goes below nothing.
        const qint64 pixels = qint64(size.width()) * size.height();
        // Example: with the full budget, a 2000 x 3000 picture passes (6,000,000 pixels) and
        // leaves 10,777,216. A second picture of 4000 x 3000 would then be refused before
        // decoding.
        if (pixels > budget.pixels)
            tooLarge(size, QStringLiteral("of"));
        QImage image;
        if (!reader.read(&image))
            failAt(e,
                QStringLiteral("Picture.PropData of class %1 cannot be decoded; expected a BMP, "
                               "PNG or JPEG image")
                    .arg(QString::fromLatin1(className)));
        // The decoded size is checked again because it may differ from what the header said.
        const qint64 decoded = qint64(image.width()) * image.height();
        if (decoded > budget.pixels)
            tooLarge(image.size(), QStringLiteral("decodes to"));
        // Charging the larger of the two counts keeps the charge at least as large as either size.
        // Both were checked to be at most the budget, so it never falls below zero.
        budget.pixels -= std::max(pixels, decoded);
        return image;
    }

    // Returns the Name attribute as written, empty when absent.
    QString checkedName(const QDomElement& e) { return e.attribute(QStringLiteral("Name")); }

    // A missing coordinate or size counts as 0. Each goes through number, so all four lie within
    // ±100000 units.
    void readGeometry(const QDomElement& e, QRectF* r)
    {
        *r = QRectF(number(e, QStringLiteral("Left"), 0), number(e, QStringLiteral("Top"), 0),
            number(e, QStringLiteral("Width"), 0), number(e, QStringLiteral("Height"), 0));
    }

    // Fills the memo fields of an item that readItem has already named and placed, so item.name is
    // ready for the error messages below.
    void readMemo(const QDomElement& e, const FontSpec& parentFont, Item& item)
    {
        item.kind = ItemKind::Memo;
        item.text = e.attribute(QStringLiteral("Text"));
        // Both line-ending styles become \n. \r\n is replaced first so that it does not turn into
        // two line breaks.
        item.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        item.text.replace(u'\r', u'\n');
        // The memo's font starts from its band's; see readFont.
        item.font = readFont(e, parentFont);
        static const QHash<QString, HAlign> hAligns {
            { QStringLiteral("haLeft"), HAlign::Left },
            { QStringLiteral("haRight"), HAlign::Right },
            { QStringLiteral("haCenter"), HAlign::Center },
            { QStringLiteral("haBlock"), HAlign::Block },
        };
        static const QHash<QString, VAlign> vAligns {
            { QStringLiteral("vaTop"), VAlign::Top },
            { QStringLiteral("vaBottom"), VAlign::Bottom },
            { QStringLiteral("vaCenter"), VAlign::Center },
        };
        static const QHash<QString, FormatKind> kinds {
            { QStringLiteral("fkText"), FormatKind::Text },
            { QStringLiteral("fkNumeric"), FormatKind::Numeric },
            { QStringLiteral("fkDateTime"), FormatKind::DateTime },
            { QStringLiteral("fkBoolean"), FormatKind::Boolean },
        };
        static const QHash<QString, StretchMode> stretches {
            { QStringLiteral("smDontStretch"), StretchMode::DontStretch },
            { QStringLiteral("smActualHeight"), StretchMode::ActualHeight },
            { QStringLiteral("smMaxHeight"), StretchMode::MaxHeight },
        };
        item.hAlign = choice(e, QStringLiteral("HAlign"), hAligns, HAlign::Left);
        item.vAlign = choice(e, QStringLiteral("VAlign"), vAligns, VAlign::Top);
        item.wordWrap = truth(e, QStringLiteral("WordWrap"), true);
        item.format.kind = choice(e, QStringLiteral("DisplayFormat.Kind"), kinds, FormatKind::Text);
        item.format.formatStr = e.attribute(QStringLiteral("DisplayFormat.FormatStr"));
        item.format.decimalSeparator
            = e.attribute(QStringLiteral("DisplayFormat.DecimalSeparator"), QStringLiteral("."));
        // Numeric and Boolean formats need a format string. DateTime may leave it empty, and Text
        // does not check it.
        if (item.format.kind != FormatKind::Text && item.format.formatStr.isEmpty()
            && item.format.kind != FormatKind::DateTime)
            failAt(e,
                QStringLiteral("DisplayFormat.FormatStr is empty; expected a format for "
                               "DisplayFormat.Kind"));
        item.hideZeros = truth(e, QStringLiteral("HideZeros"), false);
        item.gapX = number(e, QStringLiteral("GapX"), 2);
        item.gapY = number(e, QStringLiteral("GapY"), 1);
        item.lineSpacing = number(e, QStringLiteral("LineSpacing"), 2);
        item.stretch
            = choice(e, QStringLiteral("StretchMode"), stretches, StretchMode::DontStretch);
        item.autoShrink = truth(e, QStringLiteral("AutoShrink"), false);
        item.frame = frame(e);
        item.fill = color(e, QStringLiteral("Color"), QColor());
        // The text is split with the element's delimiters, "[,]" by default. The parser's offset
        // counts from 0, so it is shown plus one: an error at offset 4 is reported at character 5.
        ExpressionError exprError;
        if (!parseMemoText(item.text,
                e.attribute(QStringLiteral("ExpressionDelimiters"), QStringLiteral("[,]")),
                truth(e, QStringLiteral("AllowExpressions"), true), &item.parsedText, &exprError)) {
            failAt(e,
                QStringLiteral("%1 text \"%2\" at character %3: expected %4")
                    .arg(item.name, shown(item.text))
                    .arg(exprError.offset + 1)
                    .arg(exprError.expected));
        }
    }

    // A line keeps only its frame and the diagonal flag; Frame.Typ is read into its sides as for
    // any other object.
    void readLine(const QDomElement& e, Item& item)
    {
        item.kind = ItemKind::Line;
        item.frame = frame(e);
        item.diagonal = truth(e, QStringLiteral("Diagonal"), false);
    }

    void readShape(const QDomElement& e, Item& item)
    {
        static const QHash<QString, ShapeKind> shapes {
            { QStringLiteral("skRectangle"), ShapeKind::Rectangle },
            { QStringLiteral("skRoundRectangle"), ShapeKind::RoundRectangle },
            { QStringLiteral("skEllipse"), ShapeKind::Ellipse },
            { QStringLiteral("skDiagonal1"), ShapeKind::Diagonal1 },
            { QStringLiteral("skDiagonal2"), ShapeKind::Diagonal2 },
        };
        item.kind = ItemKind::Shape;
        item.shape = choice(e, QStringLiteral("Shape"), shapes, ShapeKind::Rectangle);
        item.frame = frame(e);
        // A shape's frame is forced to all four sides whatever Frame.Typ says; only the pen comes
        // from the attributes.
        item.frame.sides = FrameAll;
        item.fill = color(e, QStringLiteral("Color"), QColor());
    }

    // The picture is decoded first, so a bad or oversized image fails before its display flags are
    // read. The budget is the one shared across the report.
    void readPicture(const QDomElement& e, Item& item, PictureBudget& budget)
    {
        item.kind = ItemKind::Picture;
        item.image = pictureData(e, budget);
        item.stretched = truth(e, QStringLiteral("Stretched"), true);
        item.keepAspect = truth(e, QStringLiteral("KeepAspectRatio"), true);
        item.center = truth(e, QStringLiteral("Center"), false);
        item.frame = frame(e);
        item.fill = color(e, QStringLiteral("Color"), QColor());
    }

    // Refuses events before reading anything else. It then reads the name, line and geometry
    // common to every kind, then the kind's own attributes, chosen by tag name. The item is built
    // in a local and moved out only on success, so *out is untouched when a check throws.
    void readItem(
        const QDomElement& e, const FontSpec& parentFont, PictureBudget& budget, Item* out)
    {
        refuseEvents(e);
        const QString cls = e.tagName();
        Item item;
        item.name = checkedName(e);
        item.sourceLine = e.lineNumber();
        readGeometry(e, &item.geometry);
        if (cls == QLatin1String("TfrxMemoView") || cls == QLatin1String("TfrxSysMemoView")) {
            readMemo(e, parentFont, item);
        } else if (cls == QLatin1String("TfrxLineView")) {
            readLine(e, item);
        } else if (cls == QLatin1String("TfrxShapeView")) {
            readShape(e, item);
        } else if (cls == QLatin1String("TfrxPictureView")) {
            readPicture(e, item, budget);
        } else {
            failAt(e,
                QStringLiteral("unknown object class \"%1\"; expected TfrxMemoView, "
                               "TfrxSysMemoView, TfrxLineView, TfrxShapeView or TfrxPictureView")
                    .arg(cls));
        }
        // Objects may not contain elements. The first child is named in the message and reported
        // at its own line.
        if (!e.firstChildElement().isNull())
            failAt(e.firstChildElement(),
                QStringLiteral("unknown object \"%1\" inside %2; expected no child objects")
                    .arg(e.firstChildElement().tagName(), item.name));
        *out = std::move(item);
    }

    // Maps a band's tag name to its kind. Any other tag yields no value, which readPage refuses
    // and readBand uses to forbid nested bands.
    std::optional<BandKind> bandKind(const QString& cls)
    {
        static const QHash<QString, BandKind> kinds {
            { QStringLiteral("TfrxReportTitle"), BandKind::ReportTitle },
            { QStringLiteral("TfrxPageHeader"), BandKind::PageHeader },
            { QStringLiteral("TfrxHeader"), BandKind::Header },
            { QStringLiteral("TfrxMasterData"), BandKind::MasterData },
            { QStringLiteral("TfrxFooter"), BandKind::Footer },
            { QStringLiteral("TfrxReportSummary"), BandKind::ReportSummary },
            { QStringLiteral("TfrxPageFooter"), BandKind::PageFooter },
        };
        const auto it = kinds.constFind(cls);
        if (it == kinds.constEnd())
            return std::nullopt;
        return *it;
    }

    // Reads one band and its objects in document order, passing the band's font down to each. Like
    // readItem, it writes *out only once every check has passed.
    void readBand(const QDomElement& e, BandKind kind, const FontSpec& parentFont,
        PictureBudget& budget, Band* out)
    {
        refuseEvents(e);
        Band band;
        band.kind = kind;
        band.name = checkedName(e);
        band.sourceLine = e.lineNumber();
        band.top = number(e, QStringLiteral("Top"), 0);
        band.height = number(e, QStringLiteral("Height"), 0);
        band.stretched = truth(e, QStringLiteral("Stretched"), false);
        band.printOnFirstPage = truth(e, QStringLiteral("PrintOnFirstPage"), true);
        band.printOnLastPage = truth(e, QStringLiteral("PrintOnLastPage"), true);
        band.reprintOnNewPage = truth(e, QStringLiteral("ReprintOnNewPage"), false);
        if (kind == BandKind::MasterData) {
            band.dataSetName = e.attribute(QStringLiteral("DataSetName"));
            // RowCount is bounded by number first, so the cast to int cannot overflow. It is read
            // only for master-data bands.
            band.rowCount = static_cast<int>(number(e, QStringLiteral("RowCount"), 0));
        }
        const FontSpec font = readFont(e, parentFont);
        for (QDomElement child = e.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            // A band tag inside a band gets its own message. Any other child is left to readItem,
            // which refuses unknown classes.
            if (bandKind(child.tagName()))
                failAt(child,
                    QStringLiteral("band %1 inside band %2; expected objects only")
                        .arg(child.attribute(QStringLiteral("Name")), band.name));
            Item item;
            readItem(child, font, budget, &item);
            band.items.push_back(std::move(item));
        }
        *out = std::move(band);
    }

    // Reads paper, margins and bands of one page. Bands are kept in document order, with their
    // design Top stored for later ordering.
    void readPage(
        const QDomElement& e, const FontSpec& reportFont, PictureBudget& budget, Page* out)
    {
        refuseEvents(e);
        Page page;
        page.name = checkedName(e);
        page.sourceLine = e.lineNumber();
        page.paperWidthMm = number(e, QStringLiteral("PaperWidth"), 210);
        page.paperHeightMm = number(e, QStringLiteral("PaperHeight"), 297);
        page.paperSize = static_cast<int>(number(e, QStringLiteral("PaperSize"), 9));
        // Only the exact text poLandscape sets landscape; anything else, including an absent
        // attribute, means portrait.
        page.landscape = e.attribute(QStringLiteral("Orientation")) == QLatin1String("poLandscape");
        page.leftMarginMm = number(e, QStringLiteral("LeftMargin"), 10);
        page.rightMarginMm = number(e, QStringLiteral("RightMargin"), 10);
        page.topMarginMm = number(e, QStringLiteral("TopMargin"), 10);
        page.bottomMarginMm = number(e, QStringLiteral("BottomMargin"), 10);
        page.titleBeforeHeader = truth(e, QStringLiteral("TitleBeforeHeader"), true);
        // number already caps each value at 100000. This check also refuses zero or negative paper
        // and anything over 10000 mm, such as a sheet of 0 x 297.
        if (page.paperWidthMm <= 0 || page.paperHeightMm <= 0 || page.paperWidthMm > kMaxPaperMm
            || page.paperHeightMm > kMaxPaperMm) {
            failAt(e,
                QStringLiteral(
                    "paper of %1 x %2 mm; expected a positive width and height of at most %3 mm")
                    .arg(page.paperWidthMm)
                    .arg(page.paperHeightMm)
                    .arg(kMaxPaperMm));
        }
        const FontSpec font = readFont(e, reportFont);
        for (QDomElement child = e.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const auto kind = bandKind(child.tagName());
            if (!kind) {
                failAt(child,
                    QStringLiteral("unknown object class \"%1\" on page %2; expected a band: "
                                   "TfrxReportTitle, TfrxPageHeader, TfrxHeader, TfrxMasterData, "
                                   "TfrxFooter, TfrxReportSummary or TfrxPageFooter")
                        .arg(child.tagName(), page.name));
            }
            Band band;
            readBand(child, *kind, font, budget, &band);
            page.bands.push_back(std::move(band));
        }
        *out = std::move(page);
    }

    // Terms that evaluating an expression visits, the variables it names expanded as the
    // preparer expands them; counts stop just past the bound.
    class ExpansionCounter {
    public:
        // Builds its own VariableIndex, so the template must stay in place while the counter
        // lives.
        explicit ExpansionCounter(const Template& t)
            : m_variables(t)
        {
        }

        // Counts every node of the tree, plus, for each variable reference within the nesting
        // bound, the terms of that variable's value one level deeper. Example: a memo [Total] with
        // Total = "A + B", where A and B have no value, counts 1 for the reference plus 3 for
        // Total's tree, 4 in all. Results are clamped to 10001, so sums of clamped parts cannot
        // overflow and anything past the bound still reads as too many.
        qint64 terms(const Expression& e, int nesting)
        {
            if (!e)
                return 0;
            qint64 n = 1 + terms(e->left, nesting) + terms(e->right, nesting);
            // A reference at nesting 16 or deeper, or to an unknown or valueless variable, counts
            // only as its own node.
            if (e->kind == ExprNode::Kind::Name && nesting < kMaxVariableNesting) {
                if (const Variable* v = m_variables.find(e->name); v && v->value)
                    n += variableTerms(v, nesting + 1);
            }
            return std::min<qint64>(n, kMaxExpansionTerms + 1);
        }

    private:
        // Remembers each variable's count per nesting level, since the cut-off at
        // kMaxVariableNesting makes the same variable count differently at different depths.
        // Without this, a variable naming another twice at each of 16 levels would be walked about
        // 65536 times; with it, each pair is worked out once.
        qint64 variableTerms(const Variable* v, int nesting)
        {
            const auto key = std::make_pair(v, nesting);
            const auto known = m_known.constFind(key);
            if (known != m_known.constEnd())
                return *known;
            const qint64 n = terms(v->value, nesting);
            m_known.insert(key, n);
            return n;
        }

        VariableIndex m_variables;
        QHash<std::pair<const Variable*, int>, qint64> m_known;
    };

    // A variable that names itself, or others that do, several times grows with every level the
    // preparer expands; each memo and variable is held to a bounded number of terms.
    void checkExpansion(const Template& t)
    {
        // The counter lives only inside this call, so its pointers into t are gone before
        // readReport moves t out.
        ExpansionCounter counter(t);
        const QString tooMany = QStringLiteral(
            "expands to more than %1 terms through the variables it names; expected at most %1")
                                    .arg(kMaxExpansionTerms);
        // A variable without a value counts 0 terms and always passes.
        for (const Variable& v : t.variables) {
            if (counter.terms(v.value, 0) > kMaxExpansionTerms)
                throw ReadFailure { v.sourceLine,
                    QStringLiteral("variable %1 = \"%2\" %3")
                        .arg(v.name, shown(v.valueText), tooMany) };
        }
        for (const Page& page : t.pages) {
            for (const Band& band : page.bands) {
                for (const Item& item : band.items) {
                    // The terms of all of a memo's segments are summed against one bound. A
                    // literal segment has no expression and adds 0.
                    qint64 n = 0;
                    for (const MemoSegment& segment : item.parsedText.segments)
                        n += counter.terms(segment.expression, 0);
                    if (n > kMaxExpansionTerms)
                        throw ReadFailure { item.sourceLine,
                            QStringLiteral("%1 text \"%2\" %3")
                                .arg(item.name, shown(item.text), tooMany) };
                }
            }
        }
    }

    // Removes every "begin" and "end." in any letter case and checks that only blanks remain.
    // "begin end." and "BEGIN\nEND." count as empty; "begin x := 1; end." does not.
    bool isEmptyScript(QString script)
    {
        script.remove(QLatin1String("begin"), Qt::CaseInsensitive);
        script.remove(QLatin1String("end."), Qt::CaseInsensitive);
        return script.trimmed().isEmpty();
    }

    // Checks the root, its events and the script before reading any option, so a template with
    // code is refused whatever else it holds.
    void readReport(const QDomElement& root, Template* out)
    {
        if (root.tagName() != QLatin1String("TfrxReport"))
            failAt(root,
                QStringLiteral("root element \"%1\"; expected TfrxReport").arg(root.tagName()));
        refuseEvents(root);
        if (!isEmptyScript(root.attribute(QStringLiteral("ScriptText.Text"))))
            failAt(root,
                QStringLiteral(
                    "the template holds script code; expected an empty script (begin end.)"));
        Template t;
        t.reportName = root.attribute(QStringLiteral("ReportOptions.Name"));
        t.print.printer
            = root.attribute(QStringLiteral("PrintOptions.Printer"), QStringLiteral("Default"));
        // Counts and sizes go through number, so their int casts stay within ±100000.
        t.print.copies = static_cast<int>(number(root, QStringLiteral("PrintOptions.Copies"), 1));
        t.print.collate = truth(root, QStringLiteral("PrintOptions.Collate"), true);
        t.print.showDialog = truth(root, QStringLiteral("PrintOptions.ShowDialog"), true);
        t.print.reverse = truth(root, QStringLiteral("PrintOptions.Reverse"), false);
        t.preview.outlineVisible
            = truth(root, QStringLiteral("PreviewOptions.OutlineVisible"), false);
        t.preview.outlineWidth
            = static_cast<int>(number(root, QStringLiteral("PreviewOptions.OutlineWidth"), 120));
        t.preview.outlineExpand = truth(root, QStringLiteral("PreviewOptions.OutlineExpand"), true);
        t.preview.thumbnailVisible
            = truth(root, QStringLiteral("PreviewOptions.ThumbnailVisible"), false);
        t.preview.pagesInCache
            = static_cast<int>(number(root, QStringLiteral("PreviewOptions.PagesInCache"), 50));
        // Pages start from a default font: Arial at 13 pixels in black.
        const FontSpec reportFont;
        PictureBudget pictures;
        for (QDomElement child = root.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const QString cls = child.tagName();
            if (cls == QLatin1String("Datasets")) {
                // Only each data set's name is kept; no other attribute of those elements is read.
                for (QDomElement item = child.firstChildElement(); !item.isNull();
                     item = item.nextSiblingElement())
                    t.dataSetNames << item.attribute(QStringLiteral("DataSetName"));
            } else if (cls == QLatin1String("Variables")) {
                for (QDomElement item = child.firstChildElement(); !item.isNull();
                     item = item.nextSiblingElement()) {
                    Variable v;
                    v.name = item.attribute(QStringLiteral("Name"));
                    v.sourceLine = item.lineNumber();
                    // Names that begin with a blank are categories.
                    if (v.name.startsWith(u' '))
                        continue;
                    // A blank value leaves the variable without an expression, which
                    // checkExpansion counts as 0 terms.
                    v.valueText = item.attribute(QStringLiteral("Value"));
                    if (!v.valueText.trimmed().isEmpty()) {
                        ExpressionError exprError;
                        if (!parseExpression(v.valueText, &v.value, &exprError))
                            failAt(item,
                                QStringLiteral("variable %1 = \"%2\" at character %3: expected %4")
                                    .arg(v.name, shown(v.valueText))
                                    .arg(exprError.offset + 1)
                                    .arg(exprError.expected));
                    }
                    t.variables.push_back(std::move(v));
                }
            } else if (cls == QLatin1String("Styles")) {
                // Styles are skipped without looking at their contents.
                continue;
            } else if (cls == QLatin1String("TfrxDataPage")) {
                // Data components on it would query databases of their own.
                const QDomElement inner = child.firstChildElement();
                // The data page itself is allowed, but only while it has no child elements.
                if (!inner.isNull())
                    failAt(inner,
                        QStringLiteral("unknown object class \"%1\" on the data page; expected no "
                                       "data components")
                            .arg(inner.tagName()));
            } else if (cls == QLatin1String("TfrxReportPage")) {
                Page page;
                readPage(child, reportFont, pictures, &page);
                t.pages.push_back(std::move(page));
            } else {
                failAt(child,
                    QStringLiteral("unknown object class \"%1\"; expected TfrxReportPage, "
                                   "TfrxDataPage, Datasets or Variables")
                        .arg(cls));
            }
        }
        // Runs after every child is read, because a memo may name a variable listed after its
        // page.
        checkExpansion(t);
        *out = std::move(t);
    }

    // Copies the line and message into the caller's error when one is given, and always returns
    // false so callers can return its result directly.
    bool toError(const ReadFailure& f, const QString& fileName, TemplateError* error)
    {
        if (error)
            *error = { fileName, f.line, f.message };
        return false;
    }

} // namespace

// ParentFont must be exactly True to take the parent font whole, ignoring every Font attribute of
// the element. Otherwise each Font attribute overrides only itself: Font.Height -13 gives a pixel
// height of 13. Font.Style is either a number (1 bold, 2 italic, 4 underline, 8 strike-out) or
// style names: "fsBold,fsItalic" gives 3, and a text with none of those names clears all four.
FontSpec readFont(const QDomElement& e, const FontSpec& parent)
{
    if (e.attribute(QStringLiteral("ParentFont")) == QLatin1String("True"))
        return parent;
    FontSpec f = parent;
    f.family = e.attribute(QStringLiteral("Font.Name"), parent.family);
    if (e.hasAttribute(QStringLiteral("Font.Height")))
        f.pixelHeight = std::abs(number(e, QStringLiteral("Font.Height"), -13));
    if (e.hasAttribute(QStringLiteral("Font.Style"))) {
        const QString style = e.attribute(QStringLiteral("Font.Style")).trimmed();
        bool ok = false;
        int bits = style.toInt(&ok);
        if (!ok) {
            bits = (style.contains(QLatin1String("fsBold")) ? 1 : 0)
                | (style.contains(QLatin1String("fsItalic")) ? 2 : 0)
                | (style.contains(QLatin1String("fsUnderline")) ? 4 : 0)
                | (style.contains(QLatin1String("fsStrikeOut")) ? 8 : 0);
        }
        f.bold = bits & 1;
        f.italic = bits & 2;
        f.underline = bits & 4;
        f.strikeOut = bits & 8;
    }
    f.color = color(e, QStringLiteral("Font.Color"), parent.color);
    // A Font.Color read as no colour falls back to black.
    if (!f.color.isValid())
        f.color = Qt::black;
    return f;
}

// Reads a single object element outside a template, with a fresh picture budget for this call
// alone. Any failure becomes a TemplateError naming fileName.
bool readItemElement(const QDomElement& element, const FontSpec& parentFont,
    const QString& fileName, Item* out, TemplateError* error)
{
    try {
        PictureBudget pictures;
        readItem(element, parentFont, pictures, out);
        return true;
    } catch (const ReadFailure& f) {
        return toError(f, fileName, error);
    }
}

bool readBandElement(const QDomElement& element, const FontSpec& parentFont,
    const QString& fileName, Band* out, TemplateError* error)
{
    // A tag that is not a band is refused here, before the read, with a shorter message than
    // readPage gives.
    const auto kind = bandKind(element.tagName());
    if (!kind)
        return toError({ element.lineNumber(),
                           QStringLiteral("unknown band class \"%1\"").arg(element.tagName()) },
            fileName, error);
    try {
        PictureBudget pictures;
        readBand(element, *kind, parentFont, pictures, out);
        return true;
    } catch (const ReadFailure& f) {
        return toError(f, fileName, error);
    }
}

// *out is reset first, so on any failure the caller holds an empty template that carries only
// fileName.
bool readTemplate(
    const QByteArray& content, const QString& fileName, Template* out, TemplateError* error)
{
    *out = Template();
    out->fileName = fileName;
    // Both prefixes are checked on the raw bytes, so such files get a clear message instead of an
    // XML parse error.
    if (content.startsWith("rij"))
        return toError(
            { 1, QStringLiteral("the template is encrypted; expected a plain XML template") },
            fileName, error);
    if (content.startsWith("\x1f\x8b"))
        return toError(
            { 1, QStringLiteral("the template is compressed; expected a plain XML template") },
            fileName, error);
    // Cheap byte-level checks come before any parser: the encoding first, then the markup counts
    // per element, of all nodes and of all attributes.
    const MarkupBounds bounds { QStringLiteral("template"), kMaxAttributes, kMaxTemplateNodes,
        kMaxTemplateAttributes };
    std::optional<ReadFailure> refused = otherEncoding(content);
    if (!refused)
        refused = heavyMarkup(content, bounds);
    if (refused)
        return toError(*refused, fileName, error);
    // The document model takes time that grows with the square of the nesting; the structure of
    // a template is shallow, so anything deeper is refused before the model is built.
    QXmlStreamReader scan(content);
    int depth = 0;
    // The stream reader also stops at its first error, which leaves malformed input for setContent
    // to report with its own line and column. An element at depth 33 is refused here.
    while (!scan.atEnd()) {
        const QXmlStreamReader::TokenType token = scan.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxXmlDepth) {
            return toError(
                { static_cast<int>(scan.lineNumber()),
                    QStringLiteral("element %1 lies %2 elements deep; expected at most %3")
                        .arg(scan.name().toString())
                        .arg(depth)
                        .arg(kMaxXmlDepth) },
                fileName, error);
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(content, &message, &line, &column))
        return toError({ line,
                           QStringLiteral("%1 at column %2; expected a well-formed XML template")
                               .arg(message)
                               .arg(column) },
            fileName, error);
    // The template is built in a local and moved out only when readReport finishes, so a failure
    // leaves *out as reset above.
    try {
        Template t;
        readReport(document.documentElement(), &t);
        t.fileName = fileName;
        *out = std::move(t);
        return true;
    } catch (const ReadFailure& f) {
        return toError(f, fileName, error);
    }
}

bool readTemplateFile(const QString& path, Template* out, TemplateError* error)
{
    // Judged by what was opened, never waiting: a pipe swapped in for the file, or a file of any
    // size, must not hold up or fill the program.
    QString why;
    const std::optional<QByteArray> content = readRegularFile(path, kMaxTemplateBytes, &why);
    if (!content) {
        *out = Template();
        if (error)
            *error = { path, 0, why };
        return false;
    }
    return readTemplate(*content, path, out, error);
}

} // namespace platform::report
