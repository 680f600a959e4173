#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace platform::ado {

// A connection string taken apart by the ODBC rules: "key=value" pairs separated by ";", a value
// in braces may hold ";", "=" and "}" (written "}}"), and OLE DB's 'single' or "double" quoted
// values are kept whole too. Keys compare without letter case and inner blanks around them.
class ConnectionOptions {
public:
    ConnectionOptions() = default;
    explicit ConnectionOptions(const QString& text);

    bool has(const QString& key) const;
    QString value(const QString& key) const;
    const std::vector<std::pair<QString, QString>>& pairs() const { return m_pairs; }

private:
    std::vector<std::pair<QString, QString>> m_pairs;
};

// A value quoted for an ODBC connection string: as it stands when it needs no quoting, else in
// braces with "}" doubled.
QString odbcQuote(const QString& value);

}
