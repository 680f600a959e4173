/*
 * Keeps the program's interface texts by name, read from XML. A built-in Chinese table is always
 * kept as the fallback, and an active table may be the built-in Chinese, the built-in English or a
 * file. Both live in one static built on first use from the embedded Chinese table. Every load
 * goes through parse, which checks encoding and markup weight and then streams the XML, keeping
 * the Name/Text pairs of StrRes elements directly under a Resources root. A load that fails leaves
 * the active table and its name as they were.
 */
#include "platform/report/ui/Language.h"

#include "platform/report/model/XmlInput.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace platform::report::language {

namespace {

    // A table is two elements deep and a StrRes writes two attributes.
    constexpr int kMaxDepth = 16;
    constexpr int kMaxAttributes = 64;

    // `chinese` is set only at start-up. `current` is "CHINESE", "ENGLISH" or the path of the
    // loaded file.
    struct Tables {
        QHash<QString, QString> chinese;
        QHash<QString, QString> active;
        QString current;
    };

    // Qt's XML reader takes version 1.0 only; the tables declare 1.1 and use nothing of it.
    QByteArray asVersion10(QByteArray content)
    {
        // The three bytes of the marker tested here are skipped, and only content that then starts
        // with an XML declaration is touched.
        const qsizetype start = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        if (!QByteArrayView(content).sliced(start).startsWith("<?xml"))
            return content;
        const qsizetype close = content.indexOf("?>", start);
        if (close < 0)
            return content;
        // The pattern matches version="1.1" or version='1.1' with the same quote on both sides,
        // and capture 2 is the minor digit. The string is Latin-1, one character per byte, so
        // match offsets index the bytes directly: in <?xml version="1.1"?> the digit at offset 17
        // becomes '0'.
        static const QRegularExpression version(
            QStringLiteral(R"(^<\?xml\s+version\s*=\s*(["'])1\.(1)\1)"));
        const QRegularExpressionMatch match = version.match(
            QString::fromLatin1(QByteArrayView(content).sliced(start, close - start)));
        if (match.hasMatch())
            content[start + match.capturedStart(2)] = '0';
        return content;
    }

    bool parse(const QByteArray& content, QHash<QString, QString>* out, QString* error)
    {
        const auto refuse = [error](qint64 line, const QString& message) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(QString::number(line), message);
            return false;
        };
        // The encoding is checked first, and the markup weight only when the encoding passes;
        // either refusal reports a line and a message.
        std::optional<XmlRefusal> refused = otherEncoding(content);
        if (!refused)
            refused = heavyMarkup(content, { QStringLiteral("language table"), kMaxAttributes });
        if (refused)
            return refuse(refused->line, refused->message);
        // Read as a stream: of all the markup only the StrRes under the root are kept, and counted.
        QXmlStreamReader reader(asVersion10(content));
        reader.setNamespaceProcessing(false);
        QHash<QString, QString> table;
        int depth = 0;
        int entries = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            // An end tag lowers the depth before any start-tag test, so the root stands at depth 1
            // and its children at depth 2.
            if (token == QXmlStreamReader::EndElement)
                --depth;
            if (token != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const QString name = reader.qualifiedName().toString();
            // Any root other than Resources refuses the whole table.
            if (depth == 1 && name != QLatin1String("Resources"))
                return refuse(reader.lineNumber(),
                    QStringLiteral("root element %1; expected Resources")
                        .arg(shownInMessage(name)));
            if (depth > kMaxDepth)
                return refuse(reader.lineNumber(),
                    QStringLiteral("element %1 lies %2 elements deep; expected at most %3")
                        .arg(shownInMessage(name), QString::number(depth),
                            QString::number(kMaxDepth)));
            // Elements of any other name or depth are skipped, yet they still count towards the
            // depth limit.
            if (depth != 2 || name != QLatin1String("StrRes"))
                continue;
            // Every StrRes counts towards the limit, duplicates too. A later duplicate name
            // replaces the earlier text, and a missing attribute gives an empty string.
            if (++entries > kMaxEntries)
                return refuse(reader.lineNumber(),
                    QStringLiteral("StrRes element %1; expected at most %2 in one language table")
                        .arg(entries)
                        .arg(kMaxEntries));
            const QXmlStreamAttributes attributes = reader.attributes();
            table.insert(attributes.value(QLatin1String("Name")).toString(),
                attributes.value(QLatin1String("Text")).toString());
        }
        // Malformed XML is reported with its line and column. The output table is replaced only
        // when the whole stream was read without error.
        if (reader.hasError())
            return refuse(reader.lineNumber(),
                QStringLiteral("%1 at column %2")
                    .arg(reader.errorString(), QString::number(reader.columnNumber())));
        *out = std::move(table);
        return true;
    }

    QByteArray embedded(const QString& name)
    {
        // Any name other than ENGLISH reads the Chinese resource.
        QFile file(name == QLatin1String("ENGLISH")
                ? QStringLiteral(":/platform/report/lang/english.xml")
                : QStringLiteral(":/platform/report/lang/chinese.xml"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    Tables& tables()
    {
        // Built once, on first use. An embedded table that does not parse leaves both tables
        // empty, and text then returns names as they are.
        static Tables t = [] {
            Tables result;
            parse(embedded(QStringLiteral("CHINESE")), &result.chinese, nullptr);
            result.active = result.chinese;
            result.current = QStringLiteral("CHINESE");
            return result;
        }();
        return t;
    }

} // namespace

bool loadEmbedded(const QString& name)
{
    // Only the two built-in names are accepted; any other leaves the active table as it was.
    if (name != QLatin1String("CHINESE") && name != QLatin1String("ENGLISH"))
        return false;
    QHash<QString, QString> table;
    if (!parse(embedded(name), &table, nullptr))
        return false;
    tables().active = std::move(table);
    tables().current = name;
    return true;
}

bool loadFile(const QString& path, QString* error)
{
    // readRegularFile caps the size at kMaxFileBytes and sets `error` itself; parse sets it for
    // the content.
    const std::optional<QByteArray> content = readRegularFile(path, kMaxFileBytes, error);
    QHash<QString, QString> table;
    if (!content || !parse(*content, &table, error))
        return false;
    tables().active = std::move(table);
    tables().current = path;
    return true;
}

QString text(const QString& name)
{
    const Tables& t = tables();
    // A name missing from the active table falls back to the Chinese text, and a name missing from
    // both is returned as it is.
    auto it = t.active.constFind(name);
    if (it != t.active.constEnd())
        return *it;
    it = t.chinese.constFind(name);
    return it != t.chinese.constEnd() ? *it : name;
}

QString current() { return tables().current; }

} // namespace platform::report::language
