// Language table files are outside input: a caller of the report server names one by path.
#include "platform/report/ui/Language.h"

#include "Mutations.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

QByteArray embeddedTable(const QString& name)
{
    QFile file(u":/platform/report/lang/"_s + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A table as the report pack writes one: the StrRes from line 3 on.
QByteArray table(const QByteArray& entries, const QByteArray& prolog = {})
{
    return "<?xml version=\"1.1\" encoding=\"utf-8\"?>\n" + prolog
        + "<Resources CodePage=\"936\">\n" + entries + "</Resources>\n";
}

QByteArray entries(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += u"<StrRes Name=\"s%1\" Text=\"文本%1\"/>\n"_s.arg(i).toUtf8();
    return out;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    // A new file each time: ext4 flushes a file cut to nothing and written again when it closes.
    const QString path = dir.filePath(name);
    QFile::remove(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return path;
}

QString fifo(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

// A refusal leaves the table that was in force: here the English one.
void expectEnglishKept()
{
    EXPECT_EQ(language::current(), u"ENGLISH"_s);
    EXPECT_EQ(language::text(u"prvPrint"_s), u"Print"_s);
}

struct EnglishInForce : ::testing::Test {
    EnglishInForce() { EXPECT_TRUE(language::loadEmbedded(u"ENGLISH"_s)); }
    ~EnglishInForce() override { language::loadEmbedded(u"CHINESE"_s); }
    QTemporaryDir dir;
};

using LanguageFile = EnglishInForce;
using LanguageFuzz = EnglishInForce;

} // namespace

// Each is refused before anything of it is kept, with a reason short enough for a message box:
// a pipe would hold the reader forever, a device feed it without end, declarations expand
// entities, and a crowded element costs the reader time with the square of its attributes.
TEST_F(LanguageFile, RefusesWhatItCannotReadKeepingTheTableInForce)
{
    QString laughs = u"<!DOCTYPE Resources [\n<!ENTITY a \"aaaaaaaaaa\">\n"_s;
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += u"<!ENTITY %1 \"%2\">\n"_s.arg(QChar(c)).arg(
            u"&%1;"_s.arg(QChar(c - 1)).repeated(10));
    laughs += u"]>\n"_s;
    const QByteArray laughing
        = table("<StrRes Name=\"prvPrint\" Text=\"&j;\"/>\n", laughs.toUtf8());
    QByteArray crowded = "<StrRes Name=\"prvPrint\"";
    for (int i = 1; i < 65; ++i)
        crowded += " A" + QByteArray::number(i) + "=\"'=>\"";
    const QString device = dir.filePath(u"zero.xml"_s);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.xml"_s));
    const QByteArray chinese = embeddedTable(u"chinese.xml"_s);
    const QByteArray gbk(
        "<Resources><StrRes Name=\"prvPrint\" Text=\"\xb4\xf2\xd3\xa1\"/></Resources>");
    struct Case {
        const char* name;
        QString path;
        QString says;
    };
    const Case cases[] = {
        { "a named pipe with no writer", fifo(dir, u"pipe.xml"_s),
            u"is a named pipe; expected a regular file"_s },
        { "a link to a device without end", device, u"is a device; expected a regular file"_s },
        { "a folder", dir.filePath(u"folder.xml"_s), u"is a folder; expected a regular file"_s },
        { "one byte past the size bound",
            write(dir, u"big.xml"_s,
                table("<!--" + QByteArray(language::kMaxFileBytes, ' ') + "-->\n")
                    .left(language::kMaxFileBytes + 1)),
            u"is 1048577 bytes long; expected at most 1048576 bytes"_s },
        { "10,001 entries", write(dir, u"many.xml"_s, table(entries(10001))),
            u"line 10003: StrRes element 10001; expected at most 10000 in one language table"_s },
        { "entities that expand a billionfold", write(dir, u"laughs.xml"_s, laughing),
            u"line 2: declaration <!DOCTYPE; expected a language table without a document type "
            u"or declarations"_s },
        { "an ENTITY after a comment",
            write(dir, u"entity.xml"_s, table({}, "<!-- -->\n<!ENTITY e \"x\">\n")),
            u"line 3: declaration <!ENTITY"_s },
        { "ATTLIST defaults for every entry",
            write(dir, u"attlist.xml"_s,
                table(entries(3), "<!DOCTYPE Resources [<!ATTLIST StrRes Text CDATA \"x\">]>\n")),
            u"line 2: declaration <!DOCTYPE"_s },
        { "UTF-16 with a byte order mark",
            write(dir, u"utf16bom.xml"_s, reporttest::utf16(table(entries(2)), true)),
            u"line 1: the text begins with a UTF-16 byte order mark; expected UTF-8"_s },
        { "UTF-16 without one",
            write(dir, u"utf16.xml"_s, reporttest::utf16(table(entries(2)), false)),
            u"line 1: a zero byte at byte 2; expected UTF-8 text"_s },
        { "another encoding declared",
            write(dir, u"declared.xml"_s,
                QByteArray(table(entries(2))).replace("encoding=\"utf-8\"", "encoding=\"GBK\"")),
            u"line 1: the XML declaration names the encoding \"GBK\"; expected UTF-8"_s },
        { "GBK bytes undeclared", write(dir, u"gbk.xml"_s, gbk),
            u"line 1: Encountered incorrectly encoded content."_s },
        { "a table cut in two", write(dir, u"cut.xml"_s, chinese.left(chinese.size() / 2)),
            u"Premature end of document."_s },
        { "an empty file", write(dir, u"empty.xml"_s, {}),
            u"line 1: Premature end of document."_s },
        { "an entry of 65 attributes", write(dir, u"crowded.xml"_s, table(crowded + "/>\n")),
            u"line 3: element StrRes has 65 attributes; expected at most 64"_s },
        { "a template in its place",
            write(dir, u"template.xml"_s, "<?xml version=\"1.0\"?>\n<TfrxReport/>\n"),
            u"line 2: root element TfrxReport; expected Resources"_s },
        { "elements 17 deep",
            write(dir, u"deep.xml"_s,
                table(QByteArray("<g>").repeated(16) + QByteArray("</g>").repeated(16))),
            u"line 3: element g lies 17 elements deep; expected at most 16"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_FALSE(language::loadFile(c.path, &error));
        EXPECT_TRUE(error.contains(c.says)) << error.left(400).toStdString();
        EXPECT_LT(error.size(), 300);
        expectEnglishKept();
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

// What lies within the bounds reads as before: a table at both bounds, markup the scan passes
// over, references, and elements other than the root's StrRes, which are passed over.
TEST_F(LanguageFile, ReadsTablesUpToItsBounds)
{
    const QByteArray full = table(entries(language::kMaxEntries));
    QByteArray atTheSize = table(entries(2), "<!---->\n");
    atTheSize.insert(
        atTheSize.indexOf("-->"), QByteArray(language::kMaxFileBytes - atTheSize.size(), 'x'));
    QByteArray attributes = "<StrRes Name=\"s1\" Text=\"a=b>c\"";
    for (int i = 3; i <= 64; ++i)
        attributes += " A" + QByteArray::number(i) + "=\"'\"";
    struct Case {
        const char* name;
        QByteArray content;
        QHash<QString, QString> texts; // a missing name reads as itself
    };
    const Case cases[] = {
        { "10,000 entries", full, { { u"s1"_s, u"文本1"_s }, { u"s10000"_s, u"文本10000"_s } } },
        { "a file of the bound's size", atTheSize, { { u"s2"_s, u"文本2"_s } } },
        { "markup in a comment, a CDATA section and a processing instruction",
            table(
                "<!-- <!DOCTYPE x> --><![CDATA[<!ENTITY e \"x\">]]><?p <!ATTLIST a b CDATA \"c\">?>"
                    + entries(1),
                "<!-- <!DOCTYPE Resources> -->\n"),
            { { u"s1"_s, u"文本1"_s } } },
        { "references",
            table("<StrRes Name=\"prvPrint\" Text=\"&amp;&quot;&lt;&#x6253;&#21360;\"/>\n"),
            { { u"prvPrint"_s, u"&\"<打印"_s } } },
        { "64 attributes on an entry", table(attributes + "/>\n"), { { u"s1"_s, u"a=b>c"_s } } },
        { "the last entry of a name holds",
            table("<StrRes Name=\"s1\" Text=\"a\"/><StrRes Name=\"s1\" Text=\"b\"/>\n"),
            { { u"s1"_s, u"b"_s } } },
        { "other elements and deeper entries are passed over",
            table("<Group><StrRes Name=\"deep\" Text=\"x\"/></Group><x:StrRes Name=\"other\" "
                  "Text=\"y\"/>"
                + entries(1)),
            { { u"deep"_s, u"deep"_s }, { u"other"_s, u"other"_s }, { u"s1"_s, u"文本1"_s } } },
        { "version 1.1 in single quotes", QByteArray(table(entries(1))).replace("\"1.1\"", "'1.1'"),
            { { u"s1"_s, u"文本1"_s } } },
        { "no XML declaration", "<Resources CodePage=\"1252\">" + entries(1) + "</Resources>",
            { { u"s1"_s, u"文本1"_s } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(dir, u"table.xml"_s, c.content);
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_TRUE(language::loadFile(path, &error)) << error.toStdString();
        std::cout << c.name << " (" << c.content.size() / 1024 << " KiB): read in "
                  << timer.elapsed() << " ms\n";
        EXPECT_EQ(language::current(), path);
        for (auto it = c.texts.cbegin(); it != c.texts.cend(); ++it)
            EXPECT_EQ(language::text(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(language::text(u"prvClose"_s), u"关闭"_s); // from the Chinese table
        ASSERT_TRUE(language::loadEmbedded(u"ENGLISH"_s));
    }
}

// A table saved with a UTF-8 byte order mark, as Windows editors save one, hid its declaration
// from the rewrite to version 1.0 and was refused as an unsupported XML version.
TEST_F(LanguageFile, ATableWithAByteOrderMarkWasRefusedAsAnUnsupportedVersion)
{
    const QString path = write(dir, u"bom.xml"_s,
        "\xEF\xBB\xBF" + table("<StrRes Name=\"prvPrint\" Text=\"打印处方\"/>\n"));
    QString error;
    EXPECT_TRUE(language::loadFile(path, &error)) << error.toStdString();
    EXPECT_EQ(language::text(u"prvPrint"_s), u"打印处方"_s);
}

namespace {

// The table as a document model reads it, for comparison: the StrRes under the root, the last of
// a name holding, and how many there are.
struct ModelRead {
    QHash<QString, QString> texts;
    int entries = 0;
};

std::optional<ModelRead> readAsModel(QByteArray content)
{
    const qsizetype close = content.indexOf("?>");
    const qsizetype version = content.indexOf("1.1");
    if (version >= 0 && version < close)
        content[version + 2] = '0';
    QDomDocument document;
    if (!document.setContent(content))
        return std::nullopt;
    ModelRead read;
    for (QDomElement e = document.documentElement().firstChildElement(u"StrRes"_s); !e.isNull();
         e = e.nextSiblingElement(u"StrRes"_s)) {
        ++read.entries;
        read.texts.insert(e.attribute(u"Name"_s), e.attribute(u"Text"_s));
    }
    return read;
}

} // namespace

// Mutations of the two embedded tables, read from files: each is loaded, and then reads as a
// document model reads it, or refused with a message and the table in force kept. A crash ends the
// run and a hang meets ctest's timeout; the figures are printed. PELLORA_FUZZ_CASES sets how many
// cases run (1,500 by default).
TEST_F(LanguageFuzz, MutatedTablesAreLoadedOrRefusedKeepingTheTable)
{
    const QByteArray originals[]
        = { embeddedTable(u"chinese.xml"_s), embeddedTable(u"english.xml"_s) };
    const QList<QByteArray> declarations { "<!DOCTYPE Resources [ <!ENTITY e \"> <!--\"> ]>",
        "<!DOCTYPE Resources SYSTEM \"lang.dtd\">", "<!ENTITY e \"x\">",
        "<!DOCTYPE Resources [ <!ATTLIST StrRes Text CDATA \"x\"> ]>", "<!ELEMENT Resources ANY>" };
    const QList<QByteArray> passedOver {
        "<!-- <StrRes Name=\"prvPrint\" Text=\"x\"/> <!DOCTYPE x> -->",
        "<![CDATA[ <!ENTITY e \"x\"> ]]>", "<?p <!ATTLIST a b CDATA \"c\"> a=\"1\"?>"
    };
    const QList<QByteArray> inValues { "&amp;", "&#0;", "&#x110000;", "&e;", "&#x6253;", "&lt;",
        "\xb4\xf2\xd3\xa1", "\xff\xfe", "\xed\xa0\x80", "\xc0\xbc", "<", "\"", "%1", "]]>" };
    const qsizetype fromEnvironment = qEnvironmentVariableIntValue("PELLORA_FUZZ_CASES");
    const qsizetype cases = fromEnvironment > 0 ? fromEnvironment : 1500;
    const QString pipe = fifo(dir, u"pipe.xml"_s);
    QRandomGenerator random(20240611);
    qsizetype loaded = 0;
    qsizetype refused = 0;
    qint64 slowest = 0;
    QElapsedTimer all;
    all.start();
    for (qsizetype i = 0; i < cases; ++i) {
        QByteArray content = originals[i % 2];
        bool mustRefuse = false;
        const int mutations = 1 + random.bounded(3);
        for (int m = 0; m < mutations && !content.isEmpty(); ++m) {
            const qsizetype at = random.bounded(content.size());
            const qsizetype value = content.indexOf("Text=\"", at);
            const int kind = random.bounded(9);
            if (reporttest::blindMutation(content, at, kind, random))
                continue;
            switch (kind) {
            case 2:
                content.truncate(at);
                break;
            case 3: {
                // An entry copied many times; now and then past the bound of entries.
                const qsizetype from = content.indexOf("<StrRes", at);
                const qsizetype to = from < 0 ? -1 : content.indexOf('\n', from);
                if (to > from)
                    content.insert(
                        to + 1, content.mid(from, to - from + 1).repeated(1 + random.bounded(50)));
                break;
            }
            case 4: {
                const qsizetype close = content.indexOf('>', at);
                if (close >= 0)
                    content.insert(close + 1, passedOver[random.bounded(passedOver.size())]);
                break;
            }
            case 5: {
                // Attributes crowding an entry, at times past the bound.
                const qsizetype entry = content.indexOf("<StrRes ", at);
                if (entry >= 0) {
                    QByteArray crowd;
                    for (int a = random.bounded(100); a > 0; --a)
                        crowd += " A" + QByteArray::number(a) + "=\"1\"";
                    content.insert(entry + 8, crowd + ' ');
                }
                break;
            }
            case 6: {
                const int depth = 1 + random.bounded(30);
                const qsizetype line = content.indexOf('\n', at);
                if (line >= 0)
                    content.insert(line + 1,
                        QByteArray("<g>").repeated(depth) + QByteArray("</g>").repeated(depth));
                break;
            }
            case 7:
                if (value >= 0)
                    content.insert(value + 6, inValues[random.bounded(inValues.size())]);
                break;
            default:
                if (value >= 0)
                    content.insert(value + 6, QByteArray(1 << random.bounded(2, 17), 'x'));
                break;
            }
        }
        // Now and then a table at one of its bounds, on either side: an entry copied to about
        // the bound of entries, or a comment that brings the file to about the bound of its size.
        if (i % 250 == 124) {
            const qsizetype from = content.indexOf("<StrRes");
            const qsizetype to = from < 0 ? -1 : content.indexOf('\n', from);
            if (to > from)
                content.insert(to + 1,
                    content.mid(from, to - from + 1)
                        .repeated(language::kMaxEntries - 70 + random.bounded(10)));
        } else if (i % 250 == 249) {
            const qint64 size = language::kMaxFileBytes - 5 + random.bounded(10);
            const qint64 pad = std::max<qint64>(0, size - content.size() - 7);
            content.insert(content.indexOf('\n') + 1, "<!--" + QByteArray(pad, 'x') + "-->");
        }
        // Now and then a declaration in the prolog, and the whole in UTF-16.
        if (random.bounded(10) == 0) {
            content.insert(content.indexOf('\n') + 1,
                declarations[random.bounded(declarations.size())] + '\n');
            mustRefuse = true;
        }
        if (random.bounded(20) == 0 && !content.isEmpty()) {
            content = reporttest::utf16(content, random.bounded(2));
            mustRefuse = true;
        }
        mustRefuse = mustRefuse || content.size() > language::kMaxFileBytes;
        const bool throughPipe = i % 100 == 99;
        const QString path = throughPipe ? pipe : write(dir, u"fuzz.xml"_s, content);
        QElapsedTimer one;
        one.start();
        QString error;
        if (language::loadFile(path, &error)) {
            ++loaded;
            EXPECT_FALSE(mustRefuse || throughPipe) << content.left(300).toStdString();
            EXPECT_EQ(language::current(), path);
            const std::optional<ModelRead> model = readAsModel(content);
            if (!model) {
                ADD_FAILURE() << "loaded what a document model refuses: "
                              << content.left(300).toStdString();
            } else {
                EXPECT_LE(model->entries, language::kMaxEntries);
                for (auto it = model->texts.cbegin(); it != model->texts.cend(); ++it) {
                    if (it.key().isEmpty())
                        continue;
                    EXPECT_EQ(language::text(it.key()), it.value()) << it.key().toStdString();
                }
            }
            ASSERT_TRUE(language::loadEmbedded(u"ENGLISH"_s));
        } else {
            ++refused;
            EXPECT_FALSE(error.isEmpty());
            EXPECT_LT(error.size(), 300) << error.left(400).toStdString();
            expectEnglishKept();
        }
        slowest = std::max(slowest, one.elapsed());
    }
    std::cout << "language fuzz: " << cases << " cases, " << loaded << " loaded, " << refused
              << " refused, 0 crashes, 0 hangs; slowest case " << slowest << " ms, all "
              << all.elapsed() << " ms\n";
    RecordProperty("cases", static_cast<int>(cases));
    RecordProperty("slowest_ms", static_cast<int>(slowest));
}
