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

// Refuses, with VbError 5, a connection string in which unixODBC's driver manager would find
// more than the driver the string names first. The driver manager reads a wide string by the low
// byte of each UTF-16 unit up to the first zero byte (so "Ļ" and "医" read as ";"), takes the last
// DRIVER it finds, loads what it names, and acts on DSN, FILEDSN, SAVEFILE, DMEnvAttr, DMConnAttr
// and DMStmtAttr itself. The string is judged as it reads it: the leading DRIVER must read as
// written, and none of those keys may follow it.
void requireDriverManagerSafe(const QString& text);

}
