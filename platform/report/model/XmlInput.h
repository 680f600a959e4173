#pragma once

#include <QByteArray>
#include <QString>

#include <limits>
#include <optional>

// The XML texts the report engine takes from outside (templates, language tables) pass here
// before an XML reader sees them: read from a file within a bound, and refused when their
// encoding or markup would have a reader see what the scan does not, or take too much.
namespace platform::report {

// A text of the document as a message quotes it: a long one shortened, as a document may hold
// texts of any length.
QString shownInMessage(const QString& text);

// Why a text was refused: the line (from 1) it concerns and what was expected there.
struct XmlRefusal {
    int line = 0;
    QString message;
};

// The content of the regular file at `path`, of at most `maxBytes` bytes. The file is opened
// without waiting and judged by what was opened, so that a pipe or a device cannot hold the
// caller. Otherwise nothing, with the reason in `error`.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error);

// A text in any encoding but UTF-8 (a UTF-16 byte order mark, a zero byte, another encoding
// named in the XML declaration).
std::optional<XmlRefusal> otherEncoding(const QByteArray& content);

// What one document may hold; the messages name it as `document` ("template").
struct MarkupBounds {
    QString document;
    int elementAttributes = 0; // of one element
    qint64 nodes = std::numeric_limits<qint64>::max(); // elements, comments, PIs, CDATA sections
    qint64 attributes = std::numeric_limits<qint64>::max(); // of the whole document
};

// A declaration (<!DOCTYPE, <!ENTITY, <!ATTLIST...) anywhere, or markup past the bounds. The text
// is UTF-8 (otherEncoding passes it).
std::optional<XmlRefusal> heavyMarkup(const QByteArray& content, const MarkupBounds& bounds);

} // namespace platform::report
