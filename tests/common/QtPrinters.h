#pragma once

#include <QChar>
#include <QString>

#include <ostream>

// Lets GoogleTest print Qt texts as readable UTF-8 in failure messages instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo(QChar c, std::ostream* os)
{
    *os << '\'' << QString(c).toStdString() << "' (U+" << std::hex << int(c.unicode()) << std::dec
        << ')';
}
