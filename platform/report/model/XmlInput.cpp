#include "platform/report/model/XmlInput.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::report {

namespace {

    int linesIn(const char* from, const char* to)
    {
        return static_cast<int>(std::count(from, to, '\n'));
    }

    QString errnoText(int code)
    {
        return QString::fromStdString(std::generic_category().message(code));
    }

    QString kindOfFile(mode_t mode)
    {
        if (S_ISDIR(mode))
            return QStringLiteral("a folder");
        if (S_ISFIFO(mode))
            return QStringLiteral("a named pipe");
        if (S_ISCHR(mode) || S_ISBLK(mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(mode))
            return QStringLiteral("a socket");
        return QStringLiteral("a special file");
    }

    class Descriptor {
    public:
        explicit Descriptor(int fd)
            : m_fd(fd)
        {
        }
        ~Descriptor()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int get() const { return m_fd; }

    private:
        int m_fd;
    };

} // namespace

QString shownInMessage(const QString& text)
{
    constexpr qsizetype kShown = 60;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("…");
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fail(QStringLiteral("cannot be opened: %1").arg(errnoText(errno)));
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return fail(QStringLiteral("cannot be read: %1").arg(errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("is %1; expected a regular file").arg(kindOfFile(st.st_mode)));
    const auto tooLong = [&](qint64 bytes) {
        return fail(
            QStringLiteral("is %1 bytes long; expected at most %2 bytes").arg(bytes).arg(maxBytes));
    };
    if (qint64(st.st_size) > maxBytes)
        return tooLong(qint64(st.st_size));
    // The file may grow after fstat: one byte past the bound is read at most, and refused.
    QByteArray content(std::min<qint64>(qint64(st.st_size), maxBytes) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled > maxBytes)
                return tooLong(filled);
            content.resize(std::min<qint64>(content.size() * 2, maxBytes + 1));
        }
        const ssize_t got
            = ::read(fd.get(), content.data() + filled, size_t(content.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(QStringLiteral("cannot be read: %1").arg(errnoText(errno)));
        if (got == 0)
            break;
        filled += got;
    }
    content.truncate(filled);
    return content;
}

// The scan below reads the text byte by byte as UTF-8. In any other encoding the readers would
// see markup the scan does not: UTF-16 and UTF-32 put a zero byte into every character of it (XML
// allows no zero character), and a declaration can name another encoding.
std::optional<XmlRefusal> otherEncoding(const QByteArray& content)
{
    if (content.startsWith("\xFE\xFF") || content.startsWith("\xFF\xFE"))
        return XmlRefusal { 1,
            QStringLiteral("the text begins with a UTF-16 byte order mark; expected UTF-8") };
    if (const qsizetype zero = content.indexOf('\0'); zero >= 0)
        return XmlRefusal { 1 + linesIn(content.constData(), content.constData() + zero),
            QStringLiteral("a zero byte at byte %1; expected UTF-8 text").arg(zero + 1) };
    const qsizetype start = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (!QByteArrayView(content).sliced(start).startsWith("<?xml"))
        return std::nullopt;
    const qsizetype close = content.indexOf("?>", start);
    if (close < 0)
        return std::nullopt;
    const QString declaration
        = QString::fromLatin1(QByteArrayView(content).sliced(start, close - start));
    static const QRegularExpression encoding(
        QStringLiteral(R"(^<\?xml\s.*[\s"']encoding\s*=\s*(["'])([^"']*)\1)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = encoding.match(declaration);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(2);
    if (QStringConverter::encodingForName(name.toLatin1().constData()) == QStringConverter::Utf8)
        return std::nullopt;
    return XmlRefusal { 1
            + linesIn(content.constData(), content.constData() + start + match.capturedStart(2)),
        QStringLiteral("the XML declaration names the encoding \"%1\"; expected UTF-8")
            .arg(shownInMessage(name)) };
}

// Before an XML reader sees the text, what it would take too much of is refused:
// - a declaration (<!DOCTYPE, <!ENTITY, <!ATTLIST...): the readers take entities to expand and
//   attributes to add to every element of a kind although no start tag writes one, and the
//   program's documents have none;
// - a crowded element: the readers compare each attribute of a start tag with every one before
//   it;
// - nodes and attributes past the document's bounds: a reader that builds a document model keeps
//   some hundreds of bytes for each element, comment, processing instruction, CDATA section and
//   attribute, whatever few bytes it took in the file.
// The scan follows XML's shape just far enough: comments, processing instructions and CDATA
// sections are passed over to their first end as the readers pass over them, end tags to their
// '>', and inside a start tag each '=' outside a quoted value begins an attribute's value. The
// text is UTF-8 (otherEncoding), where these characters are single bytes.
std::optional<XmlRefusal> heavyMarkup(const QByteArray& content, const MarkupBounds& bounds)
{
    const char* const begin = content.constData();
    const char* const end = begin + content.size();
    const char* p = begin;
    int line = 1;
    const auto passOver = [&](std::string_view closing) {
        const char* const found = std::search(p, end, closing.begin(), closing.end());
        const char* const stop
            = found == end ? end : found + static_cast<std::ptrdiff_t>(closing.size());
        line += linesIn(p, stop);
        p = stop;
    };
    const auto at = [&](std::string_view opening) {
        return std::size_t(end - p) >= opening.size()
            && std::equal(opening.begin(), opening.end(), p);
    };
    const auto nameAt = [&](const char* from) {
        const char* to = from;
        while (to < end && !std::strchr(" \t\r\n/>=[\"'", *to))
            ++to;
        return shownInMessage(QString::fromUtf8(from, to - from));
    };
    qint64 nodes = 0;
    qint64 allAttributes = 0;
    const auto counted = [&] { return ++nodes <= bounds.nodes; };
    const auto tooMany = [&](const QString& what) {
        return XmlRefusal { line,
            QStringLiteral("%1 brings the %2 to %3 elements, comments and other nodes; expected "
                           "at most %4 in one %2")
                .arg(
                    what, bounds.document, QString::number(nodes), QString::number(bounds.nodes)) };
    };
    while (p < end) {
        const char* const open = std::find(p, end, '<');
        line += linesIn(p, open);
        p = open;
        if (p == end)
            break;
        if (at("<!--")) {
            if (!counted())
                return tooMany(QStringLiteral("a comment"));
            passOver("-->");
        } else if (at("<![CDATA[")) {
            if (!counted())
                return tooMany(QStringLiteral("a CDATA section"));
            passOver("]]>");
        } else if (at("<?")) {
            if (!counted())
                return tooMany(QStringLiteral("a processing instruction"));
            passOver("?>");
        } else if (at("<!")) {
            return XmlRefusal { line,
                QStringLiteral(
                    "declaration <!%1; expected a %2 without a document type or declarations")
                    .arg(nameAt(p + 2), bounds.document) };
        } else if (at("</")) {
            passOver(">");
        } else {
            const char* const name = ++p;
            if (!counted())
                return tooMany(QStringLiteral("element %1").arg(nameAt(name)));
            const int startLine = line;
            int attributes = 0;
            char quote = 0;
            for (; p < end; ++p) {
                const char c = *p;
                if (c == '\n')
                    ++line;
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    ++p;
                    break;
                }
            }
            if (attributes > bounds.elementAttributes)
                return XmlRefusal { startLine,
                    QStringLiteral("element %1 has %2 attributes; expected at most %3")
                        .arg(nameAt(name), QString::number(attributes),
                            QString::number(bounds.elementAttributes)) };
            allAttributes += attributes;
            if (allAttributes > bounds.attributes)
                return XmlRefusal { startLine,
                    QStringLiteral("element %1 brings the %2 to %3 attributes; expected at most "
                                   "%4 attributes in one %2")
                        .arg(nameAt(name), bounds.document, QString::number(allAttributes),
                            QString::number(bounds.attributes)) };
        }
    }
    return std::nullopt;
}

} // namespace platform::report
