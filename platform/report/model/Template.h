#pragma once

#include "platform/report/model/Expression.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform::report {

// Geometry of bands and objects is in the template's own unit: screen pixels at 96 per inch.
// Paper sizes and margins are in millimetres.
constexpr double kUnitsPerInch = 96.0;
constexpr double kUnitsPerMm = kUnitsPerInch / 25.4;

// What one template may ask of the engine. Each lies far beyond what a printed sheet or list
// needs; a template past one is refused with the place where it goes past it.
constexpr double kMaxTemplateNumber = 100000; // any size, position, count or height
constexpr double kMaxPaperMm = 10000;
constexpr int kMaxXmlDepth = 32; // the template's own structure is four elements deep
constexpr int kMaxVariableNesting = 16; // a variable named from deeper down is not expanded
constexpr int kMaxExpansionTerms = 10000; // of one memo or variable with the variables it names
constexpr int kMaxAttributes = 256; // of one element; an object of the sheets writes about twenty
// Of the whole template. The readers keep some hundreds of bytes for every node (element,
// comment, processing instruction, CDATA section) and attribute, so these bound their memory to
// about 100 MB whatever the file's size. The sheets have some fifty elements and a thousand
// attributes, a designer-made sheet a few hundred objects of twenty to thirty attributes.
constexpr int kMaxTemplateNodes = 10000;
constexpr int kMaxTemplateAttributes = 100000;
// Of all the pictures of a report together, decoded: two pages of A4 at 300 dpi.
constexpr qint64 kMaxPicturePixels = 4096 * 4096;
// Of the template file, read whole before anything looks at it: a picture written into the
// template as hexadecimal text takes twice its own size, and a compressed picture of the most
// pixels above fits.
constexpr qint64 kMaxTemplateBytes = qint64(64) << 20;

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double };

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double pixelHeight = 13; // the template stores it negated
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec&) const = default;
};

struct PenSpec {
    double width = 1;
    QColor color = Qt::black;
    LineStyle style = LineStyle::Solid;
    bool operator==(const PenSpec&) const = default;
};

enum FrameSide : int {
    FrameLeft = 1,
    FrameRight = 2,
    FrameTop = 4,
    FrameBottom = 8,
    FrameAll = 15
};

struct FrameSpec {
    int sides = 0;
    PenSpec pen;
    bool operator==(const FrameSpec&) const = default;
};

enum class FormatKind { Text, Numeric, DateTime, Boolean };

struct DisplayFormat {
    FormatKind kind = FormatKind::Text;
    QString formatStr;
    QString decimalSeparator = QStringLiteral(".");
};

enum class ItemKind { Memo, Line, Shape, Picture };
enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Diagonal1, Diagonal2 };
enum class StretchMode { DontStretch, ActualHeight, MaxHeight };

struct Item {
    ItemKind kind = ItemKind::Memo;
    QString name;
    QRectF geometry; // relative to the band
    int sourceLine = 0;

    // Memo
    QString text;
    MemoText parsedText;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    DisplayFormat format;
    bool hideZeros = false;
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
    StretchMode stretch = StretchMode::DontStretch;
    bool autoShrink = false; // a text that does not fit is printed in a smaller font

    // Memo, shape and line
    FrameSpec frame;
    QColor fill; // invalid: transparent

    // Line: drawn from the top-left corner to the bottom-right one, or across when diagonal
    bool diagonal = false;

    ShapeKind shape = ShapeKind::Rectangle;

    // Picture
    QImage image;
    bool stretched = true;
    bool keepAspect = true;
    bool center = false;
};

enum class BandKind {
    ReportTitle,
    PageHeader,
    Header,
    MasterData,
    Footer,
    ReportSummary,
    PageFooter
};

struct Band {
    BandKind kind = BandKind::MasterData;
    QString name;
    double top = 0; // design position; orders the data bands
    double height = 0;
    int sourceLine = 0;
    QString dataSetName; // MasterData
    int rowCount = 0; // MasterData without a data set
    bool stretched = false;
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    bool reprintOnNewPage = false; // Header
    std::vector<Item> items;
};

struct Page {
    QString name;
    int sourceLine = 0;
    double paperWidthMm = 210;
    double paperHeightMm = 297;
    int paperSize = 9;
    bool landscape = false;
    double leftMarginMm = 10;
    double rightMarginMm = 10;
    double topMarginMm = 10;
    double bottomMarginMm = 10;
    bool titleBeforeHeader = true;
    std::vector<Band> bands;

    double widthUnits() const { return paperWidthMm * kUnitsPerMm; }
    double heightUnits() const { return paperHeightMm * kUnitsPerMm; }
};

struct Variable {
    QString name;
    int sourceLine = 0;
    QString valueText;
    Expression value; // empty when the template gives none
};

struct PrintSettings {
    QString printer = QStringLiteral("Default");
    int copies = 1;
    bool collate = true;
    bool showDialog = true;
    bool showProgress = false;
    bool reverse = false;
};

// The preview settings a template brings that the report takes from it.
struct TemplatePreviewSettings {
    bool outlineVisible = false;
    int outlineWidth = 120;
    bool outlineExpand = true;
    bool thumbnailVisible = false;
    int pagesInCache = 50;
};

struct Template {
    QString fileName;
    QString reportName; // the report's own name, which its print jobs carry
    TemplatePreviewSettings preview;
    std::vector<Page> pages;
    QStringList dataSetNames;
    std::vector<Variable> variables;
    PrintSettings print;

    bool isEmpty() const { return pages.empty(); }
};

// A template's variables by name as its references find them: without letter case, the first
// of a name. It points into the template, which outlives it.
class VariableIndex {
public:
    explicit VariableIndex(const Template& t);
    const Variable* find(const QString& name) const;

private:
    QHash<QString, const Variable*> m_byName;
};

} // namespace platform::report
