#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/prepare/TextLayout.h"
#include "platform/report/render/Output.h"
#include "platform/report/render/PageRenderer.h"

#include "SampleSheet.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

int darkPixels(const QImage& image, const QRect& area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++dark;
    return dark;
}

// The text drawn into its box on a picture twice the size of the paper's units.
QImage drawn(const TextLayout& layout, const QRectF& box)
{
    QImage image(440, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(2, 2);
    layout.draw(painter, box);
    return image;
}

QImage previewOf(const PreparedPage& page, double scale, const QRectF& visible)
{
    QImage image(
        qCeil(page.size.width() * scale), qCeil(page.size.height() * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer::paint(painter, page, scale, visible);
    return image;
}

PreparedDocument prepareSheet(int lines, qint64 keptLayoutBytes)
{
    const auto sheet = reporttest::makeSampleSheet(lines);
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplateFile(reporttest::templatePath(u"Chufangqian_q.fr3"_s), &t, &error));
    PrepareOptions options;
    options.data = sheet.resolver();
    options.now = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
    options.maxKeptLayoutBytes = keptLayoutBytes;
    return prepareReport(t, options);
}

// One of the sheets of template/, named without its suffix, prepared over `sheet`.
PreparedDocument prepareNamed(const QString& name, const reporttest::SampleSheet& sheet)
{
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplateFile(reporttest::templatePath(name + u".fr3"_s), &t, &error))
        << error.toString().toStdString();
    PrepareOptions options;
    options.data = sheet.resolver();
    return prepareReport(t, options);
}

// The texts of the pages that carry the preparer's layouts, and the characters of those texts.
std::pair<int, qint64> keptLayouts(const PreparedDocument& doc)
{
    std::pair<int, qint64> kept;
    for (const PreparedPage& page : doc.pages)
        for (const Primitive& p : page.primitives)
            if (const auto* text = std::get_if<TextPrimitive>(&p); text && text->layout) {
                ++kept.first;
                kept.second += text->text.size();
            }
    return kept;
}

} // namespace

// Writes both sheets as PNG and PDF under the build folder (report-pictures/) so that a person can
// look at them, and turns the PDFs back into pictures with pdftoppm when it is installed.
TEST(RenderSheet, BothTemplatesToPngAndPdf)
{
    const QString dir = reporttest::outputDir(u"sheets"_s);
    for (const int lines : { 3, 20 }) {
        const auto sheet = reporttest::makeSampleSheet(lines);
        for (const QString& name : { u"Chufangqian_q"_s, u"Chufangqian"_s }) {
            SCOPED_TRACE(name.toStdString());
            const PreparedDocument doc = prepareNamed(name, sheet);
            const QString base = u"%1/%2-%3lines"_s.arg(dir, name).arg(lines);

            QStringList pngs;
            QString failure;
            ASSERT_TRUE(writeImages(doc, base + u".png"_s, 150, &pngs, &failure))
                << failure.toStdString();
            ASSERT_EQ(pngs.size(), doc.pageCount());
            const QImage first(pngs.first());
            ASSERT_FALSE(first.isNull());
            EXPECT_EQ(first.width(), qCeil(148 * kUnitsPerMm * 150 / kUnitsPerInch));
            // Something is drawn on the upper half of the sheet, where the patient block lies.
            EXPECT_GT(darkPixels(first, QRect(0, 0, first.width(), first.height() / 2)), 500);

            const QString pdf = base + u".pdf"_s;
            ASSERT_TRUE(writePdf(doc, pdf, &failure)) << failure.toStdString();
            QFile file(pdf);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.read(5) == "%PDF-");
            const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
            if (pdftoppm.isEmpty())
                continue;
            QProcess process;
            process.start(pdftoppm, { u"-r"_s, u"100"_s, u"-png"_s, pdf, base + u"-pdf"_s });
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_EQ(process.exitCode(), 0);
            const QString page1 = base + (doc.pageCount() > 1 ? u"-pdf-1.png"_s : u"-pdf-1.png"_s);
            const QImage fromPdf(page1);
            ASSERT_FALSE(fromPdf.isNull()) << page1.toStdString();
            EXPECT_GT(darkPixels(fromPdf, QRect(0, 0, fromPdf.width(), fromPdf.height() / 2)), 300);
        }
    }
}

// A visit whose free texts are longer than their boxes, written as PNG and PDF beside the others
// for a person to look at: each text in a smaller font inside its box, none over the next label.
TEST(RenderSheet, LongTextsToPngAndPdf)
{
    const QString dir = reporttest::outputDir(u"sheets"_s);
    auto sheet = reporttest::makeSampleSheet(0);
    reporttest::setVisitFields(sheet,
        { { u"患者姓名"_s, u"阿依古丽·买买提艾力·阿不都热合"_s },
            { u"疾病名称"_s,
                u"急性上呼吸道感染；慢性支气管炎急性发作；高血压病2级（高危）；2型糖尿病伴周围神经病变"_s },
            { u"村组"_s, u"伊犁哈萨克自治州霍城县清水河镇二道沟村三组"_s } });
    sheet.b.addRow({ u"注射用盐酸头孢吡肟（马斯平）进口分装"_s, u"1.0g×10瓶/盒"_s, u"盒"_s, 1.0,
        false, u"静滴，一日2次"_s, QVariant::fromValue(reporttest::money("25")),
        QVariant::fromValue(reporttest::money("25")), 1, true });
    for (const QString& name : { u"Chufangqian_q"_s, u"Chufangqian"_s }) {
        SCOPED_TRACE(name.toStdString());
        const PreparedDocument doc = prepareNamed(name, sheet);
        ASSERT_EQ(doc.pageCount(), 1);
        const QString base = u"%1/%2-long-texts"_s.arg(dir, name);
        QStringList pngs;
        QString failure;
        ASSERT_TRUE(writeImages(doc, base + u".png"_s, 150, &pngs, &failure))
            << failure.toStdString();
        ASSERT_TRUE(writePdf(doc, base + u".pdf"_s, &failure)) << failure.toStdString();
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdftoppm.isEmpty())
            continue;
        QProcess process;
        process.start(pdftoppm,
            { u"-r"_s, u"150"_s, u"-png"_s, u"-singlefile"_s, base + u".pdf"_s, base + u"-pdf"_s });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// A sixteen-character name shrank to about 4 pt in the pre-printed sheet's name box, which stays
// where the paper prints its label; on the sheet with labels, "姓名：" shrank with the name. The
// name now keeps a readable size, on a second line inside its box where one line would need less,
// and the label keeps the template's size.
TEST(RenderSheet, ASixteenCharacterNameStaysReadableAndLeavesItsLabelAlone)
{
    const QString name = u"阿依古丽·买买提艾力·阿不都热合"_s;
    ASSERT_EQ(name.size(), 16);
    auto sheet = reporttest::makeSampleSheet(3);
    reporttest::setVisitFields(sheet, { { u"患者姓名"_s, name } });
    struct Case {
        const char* sheetName;
        QString memo;
        int lines;
        QString label; // the memo printing the label, on the sheet that prints one
    };
    const Case cases[] = {
        { "Chufangqian", u"Memo3"_s, 2, {} },
        { "Chufangqian_q", u"Memo6"_s, 1, u"Label6"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheetName);
        const PreparedDocument doc = prepareNamed(QString::fromLatin1(c.sheetName), sheet);
        ASSERT_EQ(doc.pageCount(), 1);
        const TextPrimitive* text = nullptr;
        const TextPrimitive* label = nullptr;
        for (const Primitive& p : doc.pages[0].primitives)
            if (const auto* t = std::get_if<TextPrimitive>(&p)) {
                if (t->objectName == c.memo)
                    text = t;
                else if (!c.label.isEmpty() && t->objectName == c.label)
                    label = t;
            }
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text, name);
        EXPECT_LT(text->style.font.pixelHeight, 13);
        EXPECT_GE(text->style.font.pixelHeight * 72 / kUnitsPerInch, 7.0);
        const QRectF box = text->rect;
        const TextLayout laid(text->text, text->style, box.width(), box.height() + 1);
        EXPECT_TRUE(laid.complete());
        EXPECT_EQ(laid.lineCount(), c.lines);
        EXPECT_LE(laid.height(), box.height() + 0.01);
        EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(laid.inkRect(box)));
        if (!c.label.isEmpty()) {
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text, u"姓名："_s);
            EXPECT_EQ(label->style.font.pixelHeight, 13);
            EXPECT_LE(label->rect.right(), box.left() + 0.01);
        }
        // Drawn alone, as the preparer laid it out and laid out afresh, every dot of the name
        // lies inside its box.
        PreparedPage alone;
        alone.size = doc.pages[0].size;
        alone.primitives.push_back(*text);
        PreparedPage afresh = alone;
        std::get<TextPrimitive>(afresh.primitives[0]).layout.reset();
        const int dpi = 300;
        const QImage image = renderPageImage(alone, dpi);
        EXPECT_TRUE(image == renderPageImage(afresh, dpi));
        const double scale = dpi / kUnitsPerInch;
        const QRect inside = QRectF(box.topLeft() * scale, box.size() * scale).toRect();
        EXPECT_GT(darkPixels(image, inside), 0);
        EXPECT_EQ(
            darkPixels(image, image.rect()), darkPixels(image, inside.adjusted(-1, -1, 1, 1)));
    }
}

TEST(RenderSheet, NoPagesIsAFailureNotAnEmptyFile)
{
    QString failure;
    EXPECT_FALSE(writePdf(
        PreparedDocument {}, reporttest::outputDir(u"sheets"_s) + u"/none.pdf"_s, &failure));
    EXPECT_FALSE(failure.isEmpty());
}

// A text that runs past its box is cut at the box, across and down; a text inside it is drawn
// whole, at a picture's resolution as on paper.
TEST(RenderSheet, TextsAreCutAtTheirBoxOnlyWhereTheyRunPast)
{
    const QRectF box(40, 40, 120, 40);
    struct Case {
        const char* name;
        QString text;
        bool wordWrap;
        VAlign vAlign;
    };
    const Case cases[] = {
        { "too wide for its line", u"阿莫西林胶囊阿莫西林胶囊阿莫西林胶囊"_s, false, VAlign::Top },
        { "too many lines", u"一次两粒一日三次饭后温水送服忌辛辣生冷油腻"_s, true, VAlign::Top },
        { "too many lines, to the foot", u"一次两粒一日三次饭后温水送服忌辛辣生冷油腻"_s, true,
            VAlign::Bottom },
        { "inside", u"口服"_s, true, VAlign::Center },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStyle style;
        style.font.pixelHeight = 16;
        style.wordWrap = c.wordWrap;
        style.vAlign = c.vAlign;
        PreparedPage page;
        page.size = QSizeF(400, 200);
        page.primitives.push_back(TextPrimitive { box, c.text, style, {} });
        for (const int dpi : { 96, 300 }) {
            SCOPED_TRACE(dpi);
            const double scale = dpi / kUnitsPerInch;
            const QImage image = renderPageImage(page, dpi);
            const QRect inside = QRectF(box.topLeft() * scale, box.size() * scale).toRect();
            const QRect paper = image.rect();
            EXPECT_GT(darkPixels(image, inside), 0);
            EXPECT_EQ(darkPixels(image, paper), darkPixels(image, inside.adjusted(-1, -1, 1, 1)));
        }
    }
}

// A layout taken from one laid out deeper has the lines, height and picture of one laid out
// afresh to the depth asked for, whatever the style, the depth and where the text breaks.
TEST(KeptLayouts, LinesTakenFromADeeperLayoutAreTheLinesLaidOutAfresh)
{
    const QString advice = u"每日三次，每次两粒，饭后温水送服。服药期间忌辛辣、生冷、油腻食物，"
                           u"如有不适请及时就诊。"_s;
    struct Case {
        const char* name;
        QString text;
        double width;
        HAlign hAlign;
        VAlign vAlign;
        bool wordWrap;
        double lineSpacing;
    };
    const Case cases[] = {
        { "wrapped from the top", advice, 120, HAlign::Left, VAlign::Top, true, 2 },
        { "justified, to the middle", advice + advice, 150, HAlign::Block, VAlign::Center, true,
            4 },
        { "overlapping lines, to the foot", advice, 90, HAlign::Right, VAlign::Bottom, true, -3 },
        { "own lines, not wrapped", u"阿莫西林胶囊\n0.25g×24粒\n口服\n\n一次两粒"_s, 120,
            HAlign::Center, VAlign::Top, false, 2 },
        { "a run longer than a line", u"用法 "_s + QString(1500, u'm') + u" 口服"_s, 40,
            HAlign::Left, VAlign::Top, true, 2 },
        { "no text", QString(), 120, HAlign::Left, VAlign::Center, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStyle style;
        style.font.family = u"宋体"_s;
        style.font.pixelHeight = 12;
        style.hAlign = c.hAlign;
        style.vAlign = c.vAlign;
        style.wordWrap = c.wordWrap;
        style.lineSpacing = c.lineSpacing;
        for (const double laidTo : { 600.0, std::numeric_limits<double>::infinity() }) {
            const TextLayout deep(c.text, style, c.width, laidTo);
            for (const double depth : { 0.0, 13.0, 40.0, 95.0, 600.0 }) {
                SCOPED_TRACE(depth);
                const auto kept = deep.downTo(c.text, style, c.width, depth);
                ASSERT_TRUE(kept.has_value());
                const TextLayout fresh(c.text, style, c.width, depth);
                EXPECT_EQ(kept->lineCount(), fresh.lineCount());
                EXPECT_EQ(kept->complete(), fresh.complete());
                EXPECT_EQ(kept->height(), fresh.height());
                const QRectF box(10, 10, c.width, std::min(depth, 180.0));
                EXPECT_TRUE(drawn(*kept, box) == drawn(fresh, box));
            }
        }
    }
}

// A layout is only taken for its own text, style and width, and only down to where it was laid
// out; a kept layout that no longer fits its text is drawn as if there were none.
TEST(KeptLayouts, AnotherTextStyleOrWidthIsLaidOutAfresh)
{
    const QString text = u"每日三次，每次两粒，饭后温水送服。服药期间忌辛辣、生冷、油腻食物。"_s;
    TextStyle style;
    style.font.pixelHeight = 12;
    const TextLayout shallow(text, style, 100, 30);
    ASSERT_FALSE(shallow.complete());
    EXPECT_TRUE(shallow.downTo(text, style, 100, 10));
    EXPECT_FALSE(shallow.downTo(text, style, 100, 200)) << "the lines below 30 are not known";

    const TextLayout full(text, style, 100);
    EXPECT_TRUE(full.downTo(text, style, 100, 200));
    EXPECT_FALSE(full.downTo(text + u"。"_s, style, 100));
    EXPECT_FALSE(full.downTo(text, style, 101));
    const auto changed = [&](auto change) {
        TextStyle other = style;
        change(other);
        return full.downTo(text, other, 100).has_value();
    };
    EXPECT_FALSE(changed([](TextStyle& s) { s.font.pixelHeight = 13; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.font.bold = true; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.font.family = u"Courier New"_s; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.wordWrap = false; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.hAlign = HAlign::Right; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.gapX = 5; }));
    EXPECT_FALSE(changed([](TextStyle& s) { s.lineSpacing = 6; }));

    // Layouts made for a shorter text, a narrower box and a larger font, on the same primitive.
    const QRectF box(20, 20, 100, 120);
    TextStyle larger = style;
    larger.font.pixelHeight = 16;
    const std::shared_ptr<const TextLayout> strays[] = {
        std::make_shared<const TextLayout>(u"口服"_s, style, 100),
        std::make_shared<const TextLayout>(text, style, 60),
        std::make_shared<const TextLayout>(text, larger, 100),
        std::make_shared<const TextLayout>(text, style, 100, 20),
    };
    PreparedPage page;
    page.size = QSizeF(220, 200);
    page.primitives.push_back(TextPrimitive { box, text, style, {} });
    const QImage expected = renderPageImage(page, 192);
    for (const auto& stray : strays) {
        std::get<TextPrimitive>(page.primitives[0]).layout = stray;
        EXPECT_TRUE(renderPageImage(page, 192) == expected);
    }
}

// The preparer hands the stretched texts' layouts to the pages, and the pages draw as they do
// with every text laid out afresh: on paper, in a preview at another scale, and in part.
TEST(KeptLayouts, PreparedPagesDrawAsLaidOutAfresh)
{
    const PreparedDocument doc = prepareSheet(40, PrepareOptions {}.maxKeptLayoutBytes);
    ASSERT_GT(doc.pageCount(), 1);
    EXPECT_GE(keptLayouts(doc).first, 40) << "each line's advice keeps its layout";
    PreparedDocument afresh = doc;
    for (PreparedPage& page : afresh.pages)
        for (Primitive& p : page.primitives)
            if (auto* text = std::get_if<TextPrimitive>(&p))
                text->layout.reset();
    ASSERT_EQ(keptLayouts(afresh).first, 0);
    for (int i = 0; i < doc.pageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(renderPageImage(doc.pages[i], 150) == renderPageImage(afresh.pages[i], 150));
        const QRectF part(0, 200, 560, 300);
        EXPECT_TRUE(previewOf(doc.pages[i], 0.77, part) == previewOf(afresh.pages[i], 0.77, part));
    }
}

// The layouts a report keeps stay within their bound however long it runs; the texts past it
// are laid out when drawn.
TEST(KeptLayouts, KeptLayoutsStayWithinTheirBound)
{
    const PreparedDocument unbounded = prepareSheet(200, std::numeric_limits<qint64>::max());
    const auto all = keptLayouts(unbounded);
    ASSERT_GE(all.first, 200);
    for (const qint64 bound : { qint64(0), qint64(20000), qint64(200000) }) {
        SCOPED_TRACE(bound);
        const PreparedDocument doc = prepareSheet(200, bound);
        const auto kept = keptLayouts(doc);
        EXPECT_LE(kept.first * 1024 + kept.second * 96, bound);
        if (bound > 0) {
            EXPECT_GT(kept.first, 0);
        }
        EXPECT_LT(kept.first, all.first);
        const PreparedPage& last = doc.pages.back();
        EXPECT_TRUE(renderPageImage(last, 100) == renderPageImage(unbounded.pages.back(), 100));
    }
}
