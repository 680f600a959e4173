#include "platform/ado/ConnectionOptions.h"

#include "platform/vb/VbError.h"

namespace platform::ado {

namespace {
    QString normalKey(const QString& key) { return key.simplified().toLower(); }

    // The keys unixODBC's driver manager acts on itself, besides the connection's own DRIVER.
    const char* const kDriverManagerKeys[]
        = { "DRIVER", "DSN", "FILEDSN", "SAVEFILE", "DMEnvAttr", "DMConnAttr", "DMStmtAttr" };

    bool isCSpace(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

    // A connection string taken apart by the driver manager's own rule: blanks and ";" before a
    // key, the key up to "=", a value in braces up to the first "}" that is not doubled, any other
    // value up to the next ";". Its keys keep their blanks, as it compares them.
    std::vector<std::pair<QString, QString>> driverManagerPairs(const QString& text)
    {
        std::vector<std::pair<QString, QString>> pairs;
        const qsizetype n = text.size();
        qsizetype i = 0;
        for (;;) {
            while (i < n && (isCSpace(text.at(i)) || text.at(i) == u';'))
                ++i;
            const qsizetype eq = text.indexOf(u'=', i);
            if (i >= n || eq < 0)
                break;
            QString key = text.mid(i, eq - i);
            QString value;
            i = eq + 1;
            if (i < n && text.at(i) == u'{') {
                for (++i; i < n && (text.at(i) != u'}' || (i + 1 < n && text.at(i + 1) == u'}'));
                     ++i) {
                    if (text.at(i) == u'}')
                        ++i;
                    value.append(text.at(i));
                }
                if (i < n)
                    ++i;
            } else {
                const qsizetype end = text.indexOf(u';', i);
                value = text.mid(i, (end < 0 ? n : end) - i);
                i = end < 0 ? n : end;
            }
            pairs.emplace_back(std::move(key), std::move(value));
        }
        return pairs;
    }

    // The string as the driver manager has it after narrowing a wide one.
    QString driverManagerView(const QString& text)
    {
        QString view;
        view.reserve(text.size());
        for (const QChar c : text) {
            const char16_t low = c.unicode() & 0xFF;
            if (low == 0)
                break;
            view.append(QChar(low));
        }
        return view;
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

void requireDriverManagerSafe(const QString& text)
{
    const auto written = driverManagerPairs(text);
    const auto read = driverManagerPairs(driverManagerView(text));
    if (written.empty() || read.empty() || normalKey(written.front().first) != u"driver"
        || normalKey(read.front().first) != u"driver"
        || read.front().second != written.front().second)
        throw VbError(vberr::InvalidProcedureCall,
            QStringLiteral(
                "连接字符串没有以驱动程序管理器可以照原样读取的驱动程序（DRIVER）开头。"));
    for (size_t i = 1; i < read.size(); ++i) {
        const QString key = normalKey(read[i].first);
        for (const char* reserved : kDriverManagerKeys) {
            if (key.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
                throw VbError(vberr::InvalidProcedureCall,
                    QStringLiteral("连接字符串的值中含有驱动程序管理器的关键字“%1”。")
                        .arg(QLatin1String(reserved)));
        }
    }
}

}
