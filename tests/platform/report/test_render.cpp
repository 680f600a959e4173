#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/render/Output.h"

#include "SampleSheet.h"

#include <QFile>
#include <QImage>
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
            Template t;
            TemplateError error;
            ASSERT_TRUE(readTemplateFile(reporttest::templatePath(name + u".fr3"_s), &t, &error));
            PrepareOptions options;
            options.data = sheet.resolver();
            const PreparedDocument doc = prepareReport(t, options);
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
