#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Formatting.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/prepare/TextLayout.h"
#include "platform/report/render/Output.h"
#include "platform/report/render/PageRenderer.h"

#include "Mutations.h"
#include "Refusals.h"
#include "SampleSheet.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <sys/stat.h>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

// A template of one page (60 mm high) whose variables and page content the case gives; line 3
// holds the first variable, line 5 the page's first band.
QByteArray sheet(
    const QString& pageContent, const QString& variables = {}, const QString& pageAttributes = {})
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n<Variables>"_s + variables
        + u"</Variables>\n<TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"60\" "_s
        + pageAttributes + u">\n"_s + pageContent + u"\n</TfrxReportPage>\n</TfrxReport>\n"_s)
        .toUtf8();
}

QString memoBand(const QString& text, const QString& memoAttributes = {})
{
    return u"<TfrxReportTitle Name=\"T\" Height=\"20\"><TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" "_s
        + memoAttributes + u" Text=\""_s + text + u"\"/></TfrxReportTitle>"_s;
}

// ((1+1)+(1+1)) and so on: 2^levels terms in a tree only `levels` deep.
QString balancedSum(int levels)
{
    return levels == 0
        ? u"1"_s
        : u"("_s + balancedSum(levels - 1) + u"+"_s + balancedSum(levels - 1) + u")"_s;
}

QString repeated(const QString& part, int times, const QString& separator = {})
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << part;
    return parts.join(separator);
}

QByteArray nestedXml(int depth)
{
    return "<?xml version=\"1.0\"?>\n<TfrxReport>\n" + QByteArray("<a>").repeated(depth)
        + QByteArray("</a>").repeated(depth) + "\n</TfrxReport>\n";
}

Template read(const QByteArray& content)
{
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplate(content, u"/x/t.fr3"_s, &t, &error)) << error.toString().toStdString();
    return t;
}

// A data set of as many rows as it says, none of them stored.
class CountedRows final : public DataView {
public:
    explicit CountedRows(int rows)
        : m_rows(rows)
    {
    }
    QStringList fieldNames() const override { return { u"n"_s }; }
    int rowCount() const override { return m_rows; }
    QVariant value(int row, int) const override { return row + 1; }

private:
    int m_rows;
};

} // namespace

// Each of these once overflowed the stack, ran for hours or minutes, or read a size that no
// integer holds; each is now refused with its file and line.
TEST(TemplateLimits, RefusesTemplatesPastTheEnginesBounds)
{
    const reporttest::Refusal cases[] = {
        { "20,000 brackets",
            sheet(memoBand(
                u"["_s + repeated(u"("_s, 20000) + u"1"_s + repeated(u")"_s, 20000) + u"]"_s)),
            5, u"at character 130: expected an expression at most 128 levels deep"_s },
        { "100,000 minus signs", sheet(memoBand(u"["_s + repeated(u"-"_s, 100000) + u"1]"_s)), 5,
            u"at most 128 levels deep"_s },
        { "a sum of 200 terms", sheet(memoBand(u"["_s + repeated(u"1"_s, 200, u"+"_s) + u"]"_s)), 5,
            u"at most 128 levels deep"_s },
        { "16,384 terms in a shallow tree", sheet(memoBand(u"["_s + balancedSum(14) + u"]"_s)), 5,
            u"at most 10000 terms"_s },
        { "a variable that names itself four times",
            sheet(memoBand(u"[v]"_s), uR"(<item Name="v" Value="v + v + v + v"/>)"_s), 3,
            u"variable v = \"v + v + v + v\" expands to more than 10000 terms"_s },
        { "variables that multiply each other",
            sheet(
                memoBand(u"[a]"_s),
                u"<item Name=\"e\" Value=\"1\"/>"_s +
                    []() {
                        QString v;
                        for (char c = 'd'; c >= 'a'; --c)
                            v += uR"(<item Name="%1" Value="%2 * %2 * %2 * %2 * %2 * %2 * %2 * %2 * %2 * %2"/>)"_s
                                     .arg(QChar::fromLatin1(c), QChar::fromLatin1(c + 1));
                        return v;
                    }()),
            3, u"variable a = \"b * b"_s },
        { "a memo that names a large variable many times",
            sheet(memoBand(u"["_s + repeated(u"w"_s, 60, u" + "_s) + u"]"_s),
                u"<item Name=\"w\" Value=\""_s + repeated(u"1"_s, 100, u"+"_s) + u"\"/>"_s),
            5, u"M text \"[w + w + w"_s },
        { "XML 100,000 elements deep", nestedXml(100000), 3,
            u"element a brings the template to 10001 elements, comments and other nodes; "
            u"expected at most 10000 in one template"_s },
        { "XML 5,000 elements deep", nestedXml(5000), 3,
            u"element a lies 33 elements deep; expected at most 32"_s },
        { "a height of 1e300", sheet(memoBand(u"x"_s, u"Top=\"1e300\""_s)), 5,
            u"attribute Top is \"1e300\"; expected a number from -100000 to 100000"_s },
        { "an infinite width",
            sheet(memoBand(u"x"_s, u"Width=\"inf\""_s).replace(u"Width=\"100\" "_s, QString())), 5,
            u"attribute Width is \"inf\""_s },
        { "a font height that is no number",
            sheet(memoBand(u"x"_s, u"ParentFont=\"False\" Font.Height=\"nan\""_s)), 5,
            u"attribute Font.Height is \"nan\""_s },
        { "a row count of 1e300",
            sheet(u"<TfrxMasterData Name=\"B\" Height=\"20\" RowCount=\"1e300\"/>"_s), 5,
            u"attribute RowCount"_s },
        { "a hundred million rows",
            sheet(u"<TfrxMasterData Name=\"B\" Height=\"20\" RowCount=\"100000000\"/>"_s), 5,
            u"attribute RowCount"_s },
        { "copies past any integer",
            sheet({}).replace("<TfrxReport>", "<TfrxReport PrintOptions.Copies=\"-1e300\">"), 2,
            u"PrintOptions.Copies"_s },
        { "a 20 m sheet",
            sheet({}, {}, u"PaperHeight=\"20000\""_s).replace("PaperHeight=\"60\" ", ""), 4,
            u"at most 10000 mm"_s },
    };
    for (const reporttest::Refusal& c : cases)
        reporttest::expectRefused(c);
}

namespace {

// Refused as expectRefused says, with the time it took printed beside the template's size.
void expectRefusedSayingHowSoon(const reporttest::Refusal& c)
{
    QElapsedTimer timer;
    timer.start();
    reporttest::expectRefused(c);
    std::cout << c.name << " (" << c.content.size() / 1024 << " KiB): refused in "
              << timer.elapsed() << " ms\n";
}

// A picture view whose Picture.PropData holds the image under the class name.
QString pictureView(int n, const QByteArray& className, const QByteArray& image)
{
    const QByteArray data = char(className.size()) + className + image;
    return u"<TfrxPictureView Name=\"P%1\" Width=\"40\" Height=\"40\" Picture.PropData=\"%2\"/>"_s
        .arg(n)
        .arg(QString::fromLatin1(data.toHex()));
}

QByteArray png(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The headers of a 24-bit bitmap of that size, without its pixels.
QByteArray bitmapHeader(qint32 width, qint32 height)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixelBytes = quint32(width) * 3 * quint32(height);
    out.writeRawData("BM", 2);
    out << quint32(54 + pixelBytes) << quint32(0) << quint32(54);
    out << quint32(40) << width << height << quint16(1) << quint16(24) << quint32(0) << pixelBytes
        << qint32(3780) << qint32(3780) << quint32(0) << quint32(0);
    return b;
}

// A one-bit picture, small to make at any size.
QByteArray monoPng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// An icon of one entry whose directory says 16 x 16, holding `png` whatever its size.
QByteArray iconHolding(const QByteArray& png)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(1);
    out << quint8(16) << quint8(16) << quint8(0) << quint8(0) << quint16(1) << quint16(32)
        << quint32(png.size()) << quint32(6 + 16);
    return b + png;
}

} // namespace

// Made here rather than stored: each of these once took minutes or gigabytes before it was
// refused or read. The crowded element is refused before an XML reader sees it, a picture by the
// size in its header, before its pixels are decoded, and one whose header does not say what it
// holds, by its format.
TEST(TemplateLimits, RefusesCrowdedElementsAndPicturesPastTheirTotal)
{
    const auto attributes = [](int count) {
        QString a;
        for (int i = 0; i < count; ++i)
            a += u" A%1=\"1\""_s.arg(i);
        return a;
    };
    QString pictures;
    const QByteArray big = png(4000, 4000);
    for (int i = 0; i < 8; ++i)
        pictures += pictureView(i, "TPngObject", big);
    const auto band = [](const QString& views) {
        return u"<TfrxReportTitle Name=\"T\" Height=\"40\">"_s + views + u"</TfrxReportTitle>"_s;
    };
    const reporttest::Refusal cases[] = {
        { "200,000 attributes on one object", sheet(memoBand(u"x"_s, attributes(200000))), 5,
            u"element TfrxMemoView has 200004 attributes; expected at most 256"_s },
        { "one attribute past the bound", sheet(memoBand(u"x"_s, attributes(253))), 5,
            u"has 257 attributes"_s },
        { "8 pictures of 4000 x 4000", sheet(band(pictures)), 5,
            u"picture of 4000 x 4000 pixels; expected at most 16777216 pixels in all the "
            u"pictures of a report, 777216 left"_s },
        { "a bitmap whose header says 8000 x 3000",
            sheet(band(pictureView(1, "TBitmap", QByteArray(4, '\0') + bitmapHeader(8000, 3000)))),
            5, u"picture of 8000 x 3000 pixels"_s },
        { "an icon whose directory says 16 x 16 and holds 5700 x 5700",
            sheet(band(pictureView(1, "TIcon", iconHolding(monoPng(5700, 5700))))), 5,
            u"Picture.PropData of class TIcon holds a picture of format ico; expected a BMP, PNG "
            u"or JPEG image"_s },
    };
    for (const reporttest::Refusal& c : cases)
        expectRefusedSayingHowSoon(c);

    // At the bounds: an object of 256 attributes, and pictures that fill the total.
    const QByteArray half = png(4096, 2048);
    const Template t
        = read(sheet(band(pictureView(1, "TPngObject", half) + pictureView(2, "TPngObject", half)
            + u"<TfrxMemoView Name=\"M\""_s + attributes(255) + u"/>"_s)));
    ASSERT_EQ(t.pages.size(), 1U);
    ASSERT_EQ(t.pages[0].bands.size(), 1U);
    const std::vector<Item>& items = t.pages[0].bands[0].items;
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[1].image.size(), QSize(4096, 2048));

    // The formats a template's pictures are kept in read as before.
    const Template formats
        = read(sheet(band(pictureView(1, "TBitmap", QByteArray(4, '\0') + png(30, 20, "BMP"))
            + pictureView(2, "TJPEGImage", png(30, 20, "JPEG"))
            + pictureView(3, "TPngObject", png(30, 20)))));
    ASSERT_EQ(formats.pages.size(), 1U);
    ASSERT_EQ(formats.pages[0].bands.at(0).items.size(), 3U);
    for (const Item& item : formats.pages[0].bands[0].items)
        EXPECT_EQ(item.image.size(), QSize(30, 20)) << item.name.toStdString();
}

namespace {

// A template whose one band holds `content` from line 5 on when `prolog` is empty; each line of
// the prolog moves it one further.
QByteArray report(const QString& content, const QString& prolog = {},
    const QString& rootAttributes = {}, const QString& encoding = u"utf-8"_s)
{
    return (u"<?xml version=\"1.0\" encoding=\""_s + encoding + u"\"?>\n"_s + prolog
        + u"<TfrxReport"_s + rootAttributes
        + u">\n<TfrxReportPage Name=\"P\" PaperWidth=\"100\" PaperHeight=\"60\">\n"
          u"<TfrxMasterData Name=\"B\" Height=\"20\" RowCount=\"1\">\n"_s
        + content + u"</TfrxMasterData>\n</TfrxReportPage>\n</TfrxReport>\n"_s)
        .toUtf8();
}

QString attributeList(int count, const QString& name = u"A"_s, const QString& value = u"\"1\""_s)
{
    QString a;
    for (int i = 0; i < count; ++i)
        a += u" %1%2=%3"_s.arg(name).arg(i).arg(value);
    return a;
}

// Declarations of as many attributes, each with a default value.
QString attributeDefaults(int count)
{
    QString a;
    for (int i = 0; i < count; ++i)
        a += u" d%1 CDATA \"1\""_s.arg(i);
    return a;
}

// One memo a line, each named and carrying `attributes` more.
QString memoLines(int count, const QString& attributes = {})
{
    QString lines;
    for (int i = 0; i < count; ++i)
        lines += u"<TfrxMemoView Name=\"M%1\"%2/>\n"_s.arg(i).arg(attributes);
    return lines;
}

} // namespace

// A declaration had the readers expand entities and add default attributes to every element of a
// kind: a DOCTYPE whose entity held "> <!--" hid a root of 60,000 attributes from the attribute
// scan (39 s), and an ATTLIST gave 20,000 memos that wrote none 20,000 attributes each (88 s,
// 312 MB). Spread over many elements, attributes and nodes took gigabytes: 16,000 memos of 230
// attributes, 2.0 GB in 21 s; a million comments, 430 MB in 10 s. Each is refused, naming its
// line, before a reader sees it.
TEST(TemplateLimits, RefusesDeclarationsAndTemplatesPastTheirWholeBounds)
{
    const QString doctype = u"declaration <!DOCTYPE; expected a template without a document type "
                            u"or declarations"_s;
    const QByteArray systemIdentifier
        = report({}, u"<!DOCTYPE TfrxReport SYSTEM \"report.dtd\">\n"_s);
    const reporttest::Refusal cases[] = {
        { "a DOCTYPE whose entity hides a comment opener, before a root of 60,000 attributes",
            report(u"<!-- -->\n"_s, u"<!DOCTYPE TfrxReport [ <!ENTITY e \"> <!--\"> ]>\n"_s,
                attributeList(60000)),
            2, doctype },
        { "a DOCTYPE with a SYSTEM identifier", systemIdentifier, 2, doctype },
        { "a DOCTYPE with a PUBLIC identifier",
            report({},
                u"<!DOCTYPE TfrxReport PUBLIC \"-//Example//DTD Report//EN\" \"report.dtd\">\n"_s),
            2, doctype },
        { "ATTLIST defaults on the root",
            report({},
                u"<!DOCTYPE TfrxReport [\n<!ATTLIST TfrxReport"_s + attributeDefaults(60000)
                    + u">\n]>\n"_s),
            2, doctype },
        { "ATTLIST defaults on 20,000 memos that write none",
            report(QStringLiteral("<TfrxMemoView/>\n").repeated(20000),
                u"<!DOCTYPE TfrxReport [\n<!ATTLIST TfrxMemoView"_s + attributeDefaults(20000)
                    + u">\n]>\n"_s),
            2, doctype },
        { "an ENTITY after a comment and a processing instruction",
            report({}, u"<!-- a note -->\n<?pellora x?>\n<!ENTITY e \"x\">\n"_s), 4,
            u"declaration <!ENTITY"_s },
        { "a DOCTYPE in UTF-16 with a byte order mark", reporttest::utf16(systemIdentifier, true),
            1, u"the text begins with a UTF-16 byte order mark; expected UTF-8"_s },
        { "a DOCTYPE in UTF-16 without one", reporttest::utf16(systemIdentifier, false), 1,
            u"a zero byte at byte 2; expected UTF-8 text"_s },
        { "markup spelt in another encoding",
            report({}, u"+ADw-!DOCTYPE TfrxReport SYSTEM +ACI-report.dtd+ACI-+AD4-\n"_s, {},
                u"UTF-7"_s),
            1, u"the XML declaration names the encoding \"UTF-7\"; expected UTF-8"_s },
        { "another encoding named without a blank before it",
            report({}, {}, {}, u"UTF-16"_s).replace("\" encoding", "\"encoding"), 1,
            u"names the encoding \"UTF-16\""_s },
        { "16,000 memos of 230 attributes", report(memoLines(16000, attributeList(229))), 439,
            u"element TfrxMemoView brings the template to 100056 attributes; expected at most "
            u"100000 attributes in one template"_s },
        { "20,000 memos of one attribute", report(memoLines(20000)), 10001,
            u"element TfrxMemoView brings the template to 10001 elements, comments and other "
            u"nodes; expected at most 10000 in one template"_s },
        { "20,000 comments", report(u"x<!---->"_s.repeated(20000) + u"\n"_s), 5,
            u"a comment brings the template to 10001 elements"_s },
        { "20,000 processing instructions", report(u"<?p?>"_s.repeated(20000) + u"\n"_s), 5,
            u"a processing instruction brings the template to 10001 elements"_s },
        { "20,000 CDATA sections", report(u"<![CDATA[]]>x"_s.repeated(20000) + u"\n"_s), 5,
            u"a CDATA section brings the template to 10001 elements"_s },
    };
    for (const reporttest::Refusal& c : cases)
        expectRefusedSayingHowSoon(c);
}

// A template file was read whole before anything looked at it: a pipe put in its place held the
// program for ever, and a file of any size was taken into memory. Each is refused by what was
// opened; the bound itself still reads.
TEST(TemplateLimits, RefusesAFileThatIsNoTemplateBeforeReadingIt)
{
    using namespace platform::report;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto sized = [&](const QString& name, qint64 bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(bytes)); // sparse: no disk is filled
        return path;
    };
    const QString pipe = dir.filePath(u"pipe.fr3"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        QString says;
    };
    const Case cases[] = {
        { "a pipe", pipe, u"expected a regular file"_s },
        { "a folder", dir.path(), u"expected a regular file"_s },
        { "one byte past the bound", sized(u"big.fr3"_s, kMaxTemplateBytes + 1),
            u"is %1 bytes long; expected at most %2 bytes"_s.arg(kMaxTemplateBytes + 1)
                .arg(kMaxTemplateBytes) },
        { "a name where nothing stands", dir.filePath(u"none.fr3"_s), u"cannot be opened"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        Template t;
        TemplateError error;
        EXPECT_FALSE(readTemplateFile(c.path, &t, &error));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(t.isEmpty());
        EXPECT_EQ(error.file, c.path);
        EXPECT_TRUE(error.message.contains(c.says)) << error.message.toStdString();
    }
    // At the bound the file is read, and judged as a template by what it holds.
    Template t;
    TemplateError error;
    EXPECT_FALSE(readTemplateFile(sized(u"zeros.fr3"_s, kMaxTemplateBytes), &t, &error));
    EXPECT_TRUE(error.message.contains(u"a zero byte at byte 1;"_s)) << error.message.toStdString();
}

// What the scan passes over reads as the readers read it: markup inside comments, CDATA sections
// and processing instructions, namespaces, '=', '>' and quotes inside values, 256 attributes on
// an object, and a template at both whole bounds.
TEST(TemplateLimits, ReadsWhatTheScanPassesOver)
{
    const QString crowded = attributeList(300);
    const QString hidden
        = u"<TfrxMemoView"_s + crowded + u"/> <!DOCTYPE x [ <!ENTITY e \"x\"> ]>"_s;
    // Nodes: the XML declaration, the root, the page, the band and 9,996 memos. Attributes: six on
    // the page and the band, ten on each memo and an eleventh on 34 of them.
    QString atTheBounds;
    for (int i = 0; i < 9996; ++i)
        atTheBounds
            += u"<TfrxMemoView Name=\"M%1\" Left=\"%2\" Top=\"1\" Width=\"40\" Height=\"18\" "
               u"Font.Name=\"宋体\" Font.Height=\"-13\" Frame.Typ=\"15\" HAlign=\"haRight\" "
               u"Text=\"[Line#] 元\"%3/>\n"_s.arg(i)
                   .arg(i % 300)
                   .arg(i < 34 ? u" GapX=\"2\""_s : QString());
    struct Case {
        const char* name;
        QByteArray content;
        QStringList texts; // of the memos, in order; empty: not looked at
    };
    const Case cases[] = {
        { "markup in a comment",
            report(u"<!-- "_s + hidden + u" -->\n<TfrxMemoView Name=\"M\" Text=\"1\"/>\n"_s,
                u"<!-- <!DOCTYPE TfrxReport> -->\n"_s),
            { u"1"_s } },
        { "markup in a CDATA section",
            report(u"<![CDATA[ "_s + hidden + u" ]]>\n<TfrxMemoView Name=\"M\" Text=\"1\"/>\n"_s),
            { u"1"_s } },
        { "markup in processing instructions",
            report(u"<?pellora "_s + hidden + u"?>\n<TfrxMemoView Name=\"M\" Text=\"1\"/>\n"_s,
                u"<?pellora"_s + crowded + u" <!DOCTYPE x>?>\n"_s),
            { u"1"_s } },
        { "namespaces",
            report(
                u"<TfrxMemoView xmlns:p=\"urn:pellora\" p:Note=\"x\" Name=\"M\" Text=\"1\"/>\n"_s,
                {}, u" xmlns=\"\" xmlns:q=\"urn:q\" q:Kept=\"1\""_s),
            { u"1"_s } },
        { "'=', '>' and quotes in the values of 256 attributes",
            report(u"<TfrxMemoView Name=\"M\""_s + attributeList(253, u"A"_s, u"'=>\"'"_s)
                + u" Text=\"a=b=c>d 'e'\" Hint='x=\"y\">'/>\n"_s),
            { u"a=b=c>d 'e'"_s } },
        { "a UTF-8 byte order mark", "\xEF\xBB\xBF" + report(u"<TfrxMemoView Text=\"元\"/>\n"_s),
            { u"元"_s } },
        { "10,000 nodes and 100,000 attributes", report(atTheBounds), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const Template t = read(c.content);
        std::cout << c.name << " (" << c.content.size() / 1024 << " KiB): read in "
                  << timer.elapsed() << " ms\n";
        ASSERT_EQ(t.pages.size(), 1U);
        ASSERT_EQ(t.pages[0].bands.size(), 1U);
        if (c.texts.isEmpty())
            continue;
        QStringList texts;
        for (const Item& item : t.pages[0].bands[0].items)
            texts << item.text;
        EXPECT_EQ(texts, c.texts);
    }
}

// The bounds lie far beyond what a sheet writes: these still read and print their values.
TEST(TemplateLimits, KeepsWhatRealTemplatesWrite)
{
    const QString deep = repeated(u"("_s, 100) + u"2"_s + repeated(u")"_s, 100);
    QString chain; // v1 = v2 + 1, ..., v15 = 1: fifteen levels of variables
    for (int i = 1; i < 15; ++i)
        chain += uR"(<item Name="v%1" Value="v%2 + 1"/>)"_s.arg(i).arg(i + 1);
    chain += uR"(<item Name="v15" Value="1"/><item Name="self" Value="self"/>)"_s;
    const Template t = read(sheet(memoBand(u"["_s + deep + u"]|["_s + repeated(u"1"_s, 120, u"+"_s)
                                          + u"]|[v1]|[-(-3)]|[self]"_s,
                                      u"LineSpacing=\"99999\""_s),
        chain));
    PrepareOptions options;
    QStringList asked;
    options.values = [&asked](const QString& name) {
        asked << name;
        return QVariant(u"主机"_s);
    };
    const PreparedDocument doc = prepareReport(t, options);
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_EQ(doc.pages[0].texts(), QStringList { u"2|120|15|3|主机"_s });
    // A variable that names itself is expanded as deep as variables go, then the host is asked.
    EXPECT_EQ(asked, QStringList { u"self"_s });
}

TEST(PrepareLimits, RefusesRowsAndPagesPastTheBounds)
{
    // A band taller than the page takes a page of its own for every row.
    const Template tall = read(sheet(uR"(<TfrxMasterData Name="Rows" Height="300" RowCount="100000">
<TfrxMemoView Name="N" Width="50" Height="20" Text="[Line#]"/></TfrxMasterData>)"_s));
    const Template listed = read(sheet(uR"(<TfrxMasterData Name="List" Height="20" DataSetName="n">
<TfrxMemoView Name="N" Width="50" Height="20" Text="[n.&#34;n&#34;]"/></TfrxMasterData>)"_s));
    CountedRows tenMillion(10000000);
    CountedRows twelve(12);
    const auto data = [](const DataView* rows) {
        return [rows](const QString& name) -> const DataView* {
            return name == u"n"_s ? rows : nullptr;
        };
    };
    struct Case {
        const char* name;
        const Template& report;
        const DataView* rows;
        int maxRows;
        int maxPages;
        QString says;
    };
    const PrepareOptions defaults;
    const Case cases[] = {
        { "100,000 pages", tall, nullptr, defaults.maxRows, defaults.maxPages,
            u"t.fr3, line 5: band Rows starts page 10001; expected at most 10000 pages in one report"_s },
        { "ten million rows", listed, &tenMillion, defaults.maxRows, defaults.maxPages,
            u"t.fr3, line 5: band List brings the report to 10000000 rows; expected at most 500000 rows in one report"_s },
        { "rows past a bound of the caller's", listed, &twelve, 11, defaults.maxPages,
            u"band List brings the report to 12 rows"_s },
        { "pages past a bound of the caller's", listed, &twelve, defaults.maxRows, 1,
            u"band List starts page 2"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareOptions options;
        options.data = data(c.rows);
        options.maxRows = c.maxRows;
        options.maxPages = c.maxPages;
        try {
            prepareReport(c.report, options);
            ADD_FAILURE() << "prepared";
        } catch (const PrepareError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.says)) << e.what();
            EXPECT_EQ(e.error().line, 5);
        }
    }
    // Within the bounds nothing changes: twelve rows on two pages.
    PrepareOptions options;
    options.data = data(&twelve);
    EXPECT_EQ(prepareReport(listed, options).pageCount(), 2);
}

// Objects times rows was unbounded: 400 memos on a short band of 10,000 rows took 16 s and over a
// gigabyte for five pages, and the report server ended in std::bad_alloc. The objects and the text
// of a report and of each page are bounded, and a band past them is refused, naming the band.
TEST(PrepareLimits, RefusesObjectsAndTextPastTheBounds)
{
    const auto memos = [](int count, const QString& text) {
        QString items;
        for (int i = 0; i < count; ++i)
            items += uR"(<TfrxMemoView Name="M%1" Left="%2" Width="1" Height="1" Text="%3"/>)"_s
                         .arg(i)
                         .arg(i % 100)
                         .arg(text);
        return items;
    };
    const auto rows = [&](int count, int rowCount, const QString& text = u"[Line#]"_s) {
        return read(
            sheet(uR"(<TfrxMasterData Name="Rows" Height="1" RowCount="%1">)"_s.arg(rowCount)
                + memos(count, text) + u"</TfrxMasterData>"_s));
    };
    struct Case {
        const char* name;
        Template report;
        std::function<void(PrepareOptions&)> bounds;
        QString says;
    };
    const Case cases[] = {
        { "400 memos on 10,000 rows", rows(400, 10000), {},
            u"t.fr3, line 5: band Rows of 400 objects over 10000 rows brings the report to 4000000 objects; expected at most 500000 objects in one report"_s },
        { "400 memos on 1,000 rows, all on one page", rows(400, 1000), {},
            u"t.fr3, line 5: band Rows brings page 1 to 20400 objects; expected at most 20000 objects on one page"_s },
        { "objects past a bound of the caller's", rows(2, 20),
            [](PrepareOptions& o) { o.maxObjects = 39; },
            u"band Rows of 2 objects over 20 rows brings the report to 40 objects"_s },
        { "a long text on every row of a page", rows(1, 200, QString(20000, u'x')), {},
            u"band Rows brings page 1 to 2020000 characters of text; expected at most 2000000 characters of text on one page"_s },
        { "text past a bound of the caller's", rows(1, 20, QString(100, u'x')),
            [](PrepareOptions& o) { o.maxTextChars = 1999; },
            u"band Rows brings the report to 2000 characters of text; expected at most 1999 characters of text in one report"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareOptions options;
        if (c.bounds)
            c.bounds(options);
        try {
            prepareReport(c.report, options);
            ADD_FAILURE() << "prepared";
        } catch (const PrepareError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.says)) << e.what();
            EXPECT_EQ(e.error().line, 5);
        }
    }
    // At the caller's bounds exactly, all of it is laid out.
    PrepareOptions exact;
    exact.maxObjects = 40;
    exact.maxTextChars = 2000;
    const PreparedDocument doc = prepareReport(rows(2, 20, QString(50, u'x')), exact);
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_EQ(doc.pages[0].texts().size(), 40);
}

// A printed list of 100,000 rows lies well inside the default bounds.
TEST(PrepareLimits, AHundredThousandRowListPrints)
{
    const Template list = read(sheet(uR"(<TfrxMasterData Name="List" Height="18.9" DataSetName="n">
<TfrxMemoView Name="N" Width="50" Height="18.9" Text="[n.&#34;n&#34;]"/>
<TfrxMemoView Name="L" Left="50" Width="50" Height="18.9" Text="[Line#]" Frame.Typ="15"/></TfrxMasterData>)"_s,
        {}, u"TopMargin=\"0\" BottomMargin=\"0\""_s)
                                   .replace("PaperHeight=\"60\"", "PaperHeight=\"297\""));
    CountedRows rows(100000);
    PrepareOptions options;
    options.data = [&rows](const QString&) -> const DataView* { return &rows; };
    const PreparedDocument doc = prepareReport(list, options);
    EXPECT_EQ(doc.pageCount(), (100000 + 58) / 59); // A4 holds 59 rows of 18.9
    EXPECT_EQ(doc.pages.back().texts().last(), u"100000"_s);
}

// One long word used to be laid out line by line to its end, outside its memo too; each line
// measured the rest of the word, so 200 KB took minutes.
TEST(TextLayoutLimits, LaysOutOnlyWhatTheMemoShows)
{
    const QString word(200000, u'x');
    TextStyle style;
    const TextLayout inBox(word, style, 100, 40);
    EXPECT_FALSE(inBox.complete());
    EXPECT_LE(inBox.lineCount(), 3);
    EXPECT_GE(inBox.height(), 40);

    // A stretched band grows with its text only to the paper's foot.
    const Template t = read(sheet(
        u"<TfrxMasterData Name=\"B\" Height=\"20\" RowCount=\"1\" Stretched=\"True\">"
        u"<TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" StretchMode=\"smActualHeight\" Text=\""_s
        + word + u"\"/></TfrxMasterData>"_s));
    const PreparedDocument doc = prepareReport(t, {});
    ASSERT_EQ(doc.pageCount(), 1);
    const auto* text = std::get_if<TextPrimitive>(&doc.pages[0].primitives.at(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text.size(), word.size());
    EXPECT_LE(text->rect.height(), doc.pages[0].size.height() + 40);
    EXPECT_GT(text->rect.height(), doc.pages[0].size.height() / 2);

    // The page draws, its text cut at the memo's foot.
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer::paint(painter, doc.pages[0], 0.5);
}

// Runs too long for a line are broken anywhere at once; the lines come out as the word-boundary
// mode makes them, which measures the whole run for every line.
TEST(TextLayoutLimits, LongRunsBreakWhereTheyAlwaysDid)
{
    TextStyle style;
    style.gapX = 0;
    const QString text = u"阿莫西林胶囊 0.25g "_s + QString(3000, u'm') + u" 一次 2 粒，"_s
        + QString(1500, u'i') + u" 口服"_s;
    for (const double width : { 40.0, 120.0, 700.0 }) {
        SCOPED_TRACE(width);
        QTextLayout reference(QString(text), fontFor(style.font));
        QTextOption option;
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference.setTextOption(option);
        reference.beginLayout();
        double height = 0;
        int lines = 0;
        for (QTextLine line = reference.createLine(); line.isValid();
             line = reference.createLine()) {
            line.setLineWidth(width);
            height += (lines++ > 0 ? style.lineSpacing : 0) + line.height();
        }
        reference.endLayout();
        const TextLayout layout(text, style, width);
        EXPECT_TRUE(layout.complete());
        EXPECT_EQ(layout.lineCount(), lines);
        EXPECT_NEAR(layout.height(), height + 2 * style.gapY, 0.001);
    }
}

// Sizes of 1e300, infinity and NaN reach fonts, layouts and images from the designer and the page
// setup as well as from templates; they are held to what can be converted and laid out.
TEST(FloatConversions, SizesPastAnyIntegerAreClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct FontCase {
        double pixelHeight;
        int pixels;
    };
    for (const FontCase c : { FontCase { 1e300, 1000 }, FontCase { inf, 1000 }, FontCase { nan, 1 },
             FontCase { -1e300, 1 }, FontCase { 13.4, 13 } }) {
        SCOPED_TRACE(c.pixelHeight);
        FontSpec spec;
        spec.pixelHeight = c.pixelHeight;
        EXPECT_EQ(fontFor(spec).pixelSize(), c.pixels);
    }
    for (const double size : { 1e300, -1e300, inf, nan }) {
        SCOPED_TRACE(size);
        TextStyle style;
        style.lineSpacing = size;
        style.gapX = size;
        const TextLayout layout(u"一次 2 粒\n口服"_s, style, size, size);
        EXPECT_TRUE(std::isfinite(layout.height()));
        PreparedPage page;
        page.size = QSizeF(size, 100);
        EXPECT_TRUE(renderPageImage(page, 96).isNull());
        page.size = QSizeF(100, 100);
        EXPECT_TRUE(renderPageImage(page, 2000000000).isNull());
        page.primitives.push_back(TextPrimitive { QRectF(0, 0, size, size), u"口服"_s, style, {} });
        EXPECT_FALSE(renderPageImage(page, 96).isNull());
    }
}

// A width or precision of a billion filled memory with a padded text for every value, and more
// digits than an int holds overflowed it.
TEST(FormattingLimits, WidthAndPrecisionAreCapped)
{
    struct Case {
        const char* format;
        QString starts;
    };
    const Case cases[] = {
        { "%999999999.2f", u"      "_s },
        { "%.999999999f", u"3.5000"_s },
        { "%99999999999999999999d", u"     "_s },
        { "%-999999999.99999999999n", u"3.5000"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString text = formatValue(
            3.5, DisplayFormat { FormatKind::Numeric, QString::fromLatin1(c.format), u"."_s });
        EXPECT_TRUE(text.startsWith(c.starts)) << text.left(20).toStdString();
        EXPECT_LE(text.size(), 260);
    }
}

// Mutations of the two prescription templates: read, prepare over sample data and draw the
// first page. A crash ends the run and a hang meets ctest's timeout; the figures are printed.
// PELLORA_FUZZ_CASES sets how many cases run (3,000 by default).
TEST(TemplateFuzz, MutatedPrescriptionTemplatesNeverCrashOrHang)
{
    std::vector<QByteArray> originals;
    for (const char* name : { "Chufangqian_q.fr3", "Chufangqian.fr3" }) {
        QFile file(reporttest::templatePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        originals.push_back(file.readAll());
    }
    const QList<QByteArray> extremes { "1e300", "-1e300", "inf", "-inf", "nan", "0", "-0", "1e-300",
        "99999", "100001", "4294967296", "-2147483649", "0.000001", "-13", "" };
    // Texts for attribute values; a few of them are not well-formed XML on purpose.
    const QList<QByteArray> snippets { "[((((((((((1))))))))))]", "[----------1]",
        "[<a.&#34;x&#34;>*", "[v]", "]]]]", "[[[[", "[a.&#34;x&#34; + 1]", "&#0;", "&amp;",
        "%999999999.999999999f", "#,##0.00;-#;'零'", "yyyy-mm-dd hh:nn", "'", "[Page#/TotalPages#]",
        "[Line#]", "[Date] [Time]", "\xe5\x8c\xbb", "\xff\xfe", "\"", "<a>" };
    // Round's values and decimals, some of which it cannot honour.
    const QList<QByteArray> rounded { "1.2345", "a.&#34;x&#34;", "'1.005'", "'甲'", "v", "-''" };
    const QList<QByteArray> decimals { "-1", "2.9", "NOSUCH", "'two'", "1/0", "2", "'2'", "400",
        "a.&#34;x&#34;", "-(-2)" };
    // Markup the readers would take as instructions; a template is refused wherever one stands
    // in its prolog.
    const QList<QByteArray> declarations { "<!DOCTYPE TfrxReport [ <!ENTITY e \"> <!--\"> ]>",
        "<!DOCTYPE TfrxReport SYSTEM \"report.dtd\">",
        "<!DOCTYPE TfrxReport PUBLIC \"-//X//DTD X//EN\" \"x.dtd\">",
        "<!DOCTYPE TfrxReport [ <!ATTLIST TfrxMemoView Text CDATA \"[Round(1, -1)]\"> ]>",
        "<!ENTITY e \"x\">", "<!ELEMENT TfrxReport ANY>", "<!NOTATION n SYSTEM \"x\">" };
    // Markup the readers pass over and the scan must too.
    const QList<QByteArray> passedOver { "<!-- <a" + QByteArray(" b=\"1\"").repeated(300) + "> -->",
        "<![CDATA[ <!DOCTYPE x> ]]>", "<?pellora <!ENTITY e \"x\"> a=\"1\"?>" };
    const qsizetype fromEnvironment = qEnvironmentVariableIntValue("PELLORA_FUZZ_CASES");
    const qsizetype cases = fromEnvironment > 0 ? fromEnvironment : 3000;
    const auto data = reporttest::makeSampleSheet(3);
    QRandomGenerator random(20240305);
    qsizetype refusedOnRead = 0;
    qsizetype refusedOnPrepare = 0;
    qsizetype drawn = 0;
    qint64 slowest = 0;
    QElapsedTimer all;
    all.start();
    // The span of the attribute value after `from`, or an empty span.
    const auto valueAfter
        = [](const QByteArray& content, qsizetype from) -> std::pair<qsizetype, qsizetype> {
        const qsizetype open = content.indexOf("=\"", from);
        const qsizetype close = open < 0 ? -1 : content.indexOf('"', open + 2);
        return close < 0 ? std::pair<qsizetype, qsizetype> { 0, 0 }
                         : std::pair<qsizetype, qsizetype> { open + 2, close };
    };
    // Objects times rows, which mutations of the two sheets never reach: a template of its own
    // with many memos on a master band of many rows, every twentieth case.
    const auto generated = [&random]() {
        const int memos = 1 + random.bounded(random.bounded(4) == 0 ? 1200 : 200);
        const int rows = 1 + random.bounded(random.bounded(4) == 0 ? 20000 : 2000);
        const double height = random.bounded(4) == 0 ? 0.1 : 1 + random.bounded(30);
        const int textLength = random.bounded(3) == 0 ? random.bounded(30000) : 0;
        QString items;
        for (int m = 0; m < memos; ++m)
            items += uR"(<TfrxMemoView Name="M%1" Left="%2" Width="20" Height="%3" Text="%4"/>)"_s
                         .arg(m)
                         .arg(m % 300)
                         .arg(height)
                         .arg(textLength > 0 ? QString(textLength, u'x') : u"[Line#]"_s);
        return sheet(uR"(<TfrxMasterData Name="Rows" Height="%1" RowCount="%2" Stretched="%3">)"_s
                         .arg(height)
                         .arg(rows)
                         .arg(random.bounded(2) ? u"True"_s : u"False"_s)
            + items + u"</TfrxMasterData>"_s);
    };
    qsizetype generatedCases = 0;
    qsizetype declared = 0;
    for (qsizetype i = 0; i < cases; ++i) {
        const bool generate = i % 20 == 19;
        generatedCases += generate;
        QByteArray content = generate ? generated() : originals[i % 2];
        const int mutations = generate ? 0 : 1 + random.bounded(3);
        for (int m = 0; m < mutations && !content.isEmpty(); ++m) {
            const qsizetype at = random.bounded(content.size());
            const auto [valueStart, valueEnd] = valueAfter(content, at);
            const int kind = random.bounded(12);
            if (reporttest::blindMutation(content, at, kind, random))
                continue;
            switch (kind) {
            case 2: {
                // An element copied elsewhere among its kind.
                const qsizetype from = content.indexOf("<Tfrx", at);
                const qsizetype to = from < 0 ? -1 : content.indexOf('>', from);
                const qsizetype before = content.lastIndexOf("\n", at);
                if (to > from && before >= 0)
                    content.insert(before + 1, content.mid(from, to - from + 1) + '\n');
                break;
            }
            case 3:
            case 4:
            case 5:
                if (valueEnd > valueStart || valueStart > 0)
                    content.replace(valueStart, valueEnd - valueStart,
                        extremes[random.bounded(extremes.size())]);
                break;
            case 6:
            case 7:
                if (valueStart > 0)
                    content.insert(valueStart + random.bounded(valueEnd - valueStart + 1),
                        snippets[random.bounded(snippets.size())].repeated(1 + random.bounded(3)));
                break;
            case 10: {
                const qsizetype text = content.indexOf("Text=\"", at);
                if (text >= 0)
                    content.insert(text + 6,
                        "[Round(" + rounded[random.bounded(rounded.size())] + ", "
                            + decimals[random.bounded(decimals.size())] + ")]");
                break;
            }
            case 11: {
                const qsizetype close = content.indexOf('>', at);
                if (close >= 0)
                    content.insert(close + 1, passedOver[random.bounded(passedOver.size())]);
                break;
            }
            default: {
                // A memo's text becomes a deep or a long expression, or one long word.
                const qsizetype text = content.indexOf("Text=\"", at);
                if (text < 0)
                    break;
                // From a few characters to 64 K, as many short ones as long ones.
                const int length = 1 << random.bounded(2, 17);
                switch (random.bounded(3)) {
                case 0:
                    content.insert(text + 6, "[" + QByteArray(length, '(') + "1]");
                    break;
                case 1:
                    content.insert(text + 6, "[" + QByteArray("1+").repeated(length / 2) + "1]");
                    break;
                default:
                    content.insert(text + 6, QByteArray(length, 'x'));
                    break;
                }
                break;
            }
            }
        }
        // Now and then a declaration in the prolog, and the whole in UTF-16, where the scan
        // reading bytes would not see it.
        const bool declare = random.bounded(10) == 0;
        if (declare) {
            ++declared;
            const qsizetype prolog = content.indexOf('\n') + 1;
            content.insert(prolog, declarations[random.bounded(declarations.size())] + '\n');
            if (random.bounded(3) == 0)
                content = reporttest::utf16(content, random.bounded(2));
        }
        QElapsedTimer one;
        one.start();
        Template t;
        TemplateError error;
        if (!readTemplate(content, u"fuzz.fr3"_s, &t, &error)) {
            ++refusedOnRead;
            EXPECT_FALSE(error.message.isEmpty());
        } else if (declare) {
            ADD_FAILURE() << "read with a declaration: " << content.left(300).toStdString();
        } else {
            PrepareOptions options;
            options.data = data.resolver();
            options.now = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
            try {
                const PreparedDocument doc = prepareReport(t, options);
                if (doc.pageCount() > 0) {
                    QImage image(64, 90, QImage::Format_RGB32);
                    image.fill(Qt::white);
                    QPainter painter(&image);
                    PageRenderer::paint(
                        painter, doc.pages[0], 64 / std::max(doc.pages[0].size.width(), 1.0));
                    ++drawn;
                }
            } catch (const PrepareError& e) {
                ++refusedOnPrepare;
                EXPECT_GT(e.error().line, 0);
            }
        }
        slowest = std::max(slowest, one.elapsed());
    }
    std::cout << "template fuzz: " << cases << " cases (" << generatedCases
              << " generated of many objects x rows, " << declared << " with a declaration), "
              << refusedOnRead << " refused on reading, " << refusedOnPrepare
              << " refused on preparing, " << drawn << " drawn, 0 crashes, 0 hangs; slowest case "
              << slowest << " ms, all " << all.elapsed() << " ms\n";
    RecordProperty("cases", static_cast<int>(cases));
    RecordProperty("slowest_ms", static_cast<int>(slowest));
}
