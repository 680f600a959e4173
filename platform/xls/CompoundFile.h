#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace platform::xls {

// Why a file could not be read, without the file's name: the public readers add it. Damaged
// reasons name the structure that does not hold; Refused reasons are whole sentences (a password,
// an older format, a bound passed).
class Malformed : public std::runtime_error {
public:
    enum class Kind { NotCompoundFile, Damaged, Refused };
    Malformed(Kind kind, const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_kind(kind)
        , m_reason(reason)
    {
    }
    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};

// The streams of a compound file (the container of Excel 97-2003 workbooks), read from its bytes.
// Every sector chain is checked against the file's size and for loops; a file that does not hold
// together throws Malformed, whatever its bytes are.
class CompoundFile {
public:
    explicit CompoundFile(QByteArray bytes);

    // The stream of that name (letter case ignored) directly under the root storage, whole;
    // nothing when there is none. Throws Malformed when its chain is broken.
    std::optional<QByteArray> rootStream(const QString& name) const;

private:
    struct Entry {
        QString name;
        quint8 type = 0;
        quint32 left = 0;
        quint32 right = 0;
        quint32 child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    qsizetype sectorCount() const;
    std::vector<quint32> chain(
        quint32 start, const std::vector<quint32>& table, qsizetype limit, const char* what) const;
    QByteArray regularStream(quint32 start, quint64 size, const char* what) const;
    QByteArray miniStream(quint32 start, quint64 size) const;

    QByteArray m_bytes;
    int m_shift = 9;
    quint32 m_miniCutoff = 4096;
    quint32 m_firstMiniFat = 0;
    std::vector<quint32> m_fat;
    std::vector<Entry> m_entries;
};

} // namespace platform::xls
