#include "platform/ado/ConnectionOptions.h"

namespace platform::ado {

namespace {
QString normalKey(const QString& key)
{
    return key.simplified().toLower();
}
}

ConnectionOptions::ConnectionOptions(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=" carries no value.
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const QString key = normalKey(text.mid(i, eq - i));
        qsizetype j = eq + 1;
        while (j < n && text.at(j).isSpace())
            ++j;
        QString value;
        if (j < n && (text.at(j) == u'{' || text.at(j) == u'\'' || text.at(j) == u'"')) {
            const QChar close = text.at(j) == u'{' ? QChar(u'}') : text.at(j);
            qsizetype k = j + 1;
            while (k < n) {
                if (text.at(k) == close) {
                    if (k + 1 < n && text.at(k + 1) == close) {
                        value.append(close);
                        k += 2;
                        continue;
                    }
                    break;
                }
                value.append(text.at(k));
                ++k;
            }
            i = k + 1;
            const qsizetype next = text.indexOf(u';', i);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype end = text.indexOf(u';', j);
            value = text.mid(j, (end < 0 ? n : end) - j).trimmed();
            i = end < 0 ? n : end + 1;
        }
        if (!key.isEmpty())
            m_pairs.emplace_back(key, value);
    }
}

bool ConnectionOptions::has(const QString& key) const
{
    const QString k = normalKey(key);
    for (const auto& [name, value] : m_pairs) {
        if (name == k)
            return true;
    }
    return false;
}

QString ConnectionOptions::value(const QString& key) const
{
    const QString k = normalKey(key);
    // The first occurrence counts, as the ODBC driver manager takes it.
    for (const auto& [name, value] : m_pairs) {
        if (name == k)
            return value;
    }
    return {};
}

QString odbcQuote(const QString& value)
{
    bool plain = !value.isEmpty() && value.trimmed() == value;
    for (QChar c : value) {
        if (c == u';' || c == u'{' || c == u'}' || c == u'=' || c == u'\'' || c == u'"')
            plain = false;
    }
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

}
