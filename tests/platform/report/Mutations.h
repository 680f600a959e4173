#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringEncoder>

namespace reporttest {

// The text in UTF-16 (little-endian), with or without a byte order mark.
inline QByteArray utf16(const QByteArray& utf8, bool byteOrderMark)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE,
        byteOrderMark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(QString::fromUtf8(utf8));
}

// The mutations of a fuzzed text that know nothing of its markup: kind 0 makes the byte at `at`
// any other, kind 1 cuts out one to sixteen bytes from there. False for any other kind, which the
// caller makes.
inline bool blindMutation(QByteArray& content, qsizetype at, int kind, QRandomGenerator& random)
{
    switch (kind) {
    case 0:
        content[at] = static_cast<char>(random.bounded(256));
        return true;
    case 1:
        content.remove(at, 1 + random.bounded(16));
        return true;
    default:
        return false;
    }
}

} // namespace reporttest
