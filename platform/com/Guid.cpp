/*
 * Converts identifiers between text and Guid fields at run time. fromString accepts the
 * 36-character dashed form, with or without braces and surrounding spaces, and toString writes the
 * braced upper-case form.
 */
#include "platform/com/Guid.h"

namespace platform::com {

std::optional<Guid> Guid::fromString(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.startsWith(u'{') && t.endsWith(u'}'))
        t = t.mid(1, t.size() - 2);
    // The dashes must sit at offsets 8, 13, 18 and 23 of the unbraced text, e.g.
    // 0AED5E2C-92ED-41A0-922C-A2A65E245B90.
    if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-')
        return std::nullopt;
    QString hex = t.toString();
    hex.remove(u'-');
    if (hex.size() != 32)
        return std::nullopt;
    bool ok = true;
    auto field = [&](int from, int count) -> std::uint32_t {
        bool fieldOk = false;
        const std::uint32_t v = hex.mid(from, count).toUInt(&fieldOk, 16);
        ok = ok && fieldOk;
        return v;
    };
    // With the dashes removed, each of the 32 characters is checked here before any field is
    // converted.
    for (QChar c : hex)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return std::nullopt;
    Guid g;
    g.data1 = field(0, 8);
    g.data2 = static_cast<std::uint16_t>(field(8, 4));
    g.data3 = static_cast<std::uint16_t>(field(12, 4));
    // data4 takes the last 16 hex characters, two per byte, across the fourth and fifth dashed
    // groups.
    for (int i = 0; i < 8; ++i)
        g.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
    if (!ok)
        return std::nullopt;
    return g;
}

QString Guid::toString() const
{
    QString s = QStringLiteral("{%1-%2-%3-")
                    .arg(data1, 8, 16, QLatin1Char('0'))
                    .arg(data2, 4, 16, QLatin1Char('0'))
                    .arg(data3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            s += u'-';
        // The dash that ends the fourth group comes after the first two bytes of data4, as in
        // ...-922C-A2A65E245B90.
        s += QStringLiteral("%1").arg(data4[i], 2, 16, QLatin1Char('0'));
    }
    s += u'}';
    // Upper-casing after formatting changes only the letters a to f, since the braces and dashes
    // have no case.
    return s.toUpper();
}

}
