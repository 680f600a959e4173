#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace platform::report {

// An exact decimal: units of 10^-scale. Money reaches the engine in this form so that it is
// formatted from its exact value, not from a binary fraction.
struct Decimal {
    qint64 units = 0;
    int scale = 4;
    double toDouble() const;
    bool operator==(const Decimal&) const = default;
};

// What the engine needs of a data set: its fields and its rows, read in place by position.
// Values are QVariant holding nothing (null), bool, qint64/int, double, Decimal, QString,
// QDate or QDateTime; a date and time is read by the day and time it shows, never moved between
// zones, so a data set hands a date of no zone over as a QDateTime in UTC.
class DataView {
public:
    virtual ~DataView() = default;
    virtual QStringList fieldNames() const = 0;
    virtual int rowCount() const = 0;
    virtual QVariant value(int row, int field) const = 0;

    // Field names compare without letter case, as the template's references do.
    int fieldIndex(const QString& name) const;
};

// Finds a data set by the name the template uses for it; null when there is none.
using DataResolver = std::function<const DataView*(const QString& name)>;

// Answers a name that the template does not resolve itself; an invalid QVariant when unknown.
using ValueProvider = std::function<QVariant(const QString& name)>;

// Rows held in memory: for tests, benchmarks and callers that build their data.
class TableData : public DataView {
public:
    TableData() = default;
    explicit TableData(QStringList fields)
        : m_fields(std::move(fields))
    {
    }
    void addRow(std::vector<QVariant> row) { m_rows.push_back(std::move(row)); }

    QStringList fieldNames() const override { return m_fields; }
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    QVariant value(int row, int field) const override;

private:
    QStringList m_fields;
    std::vector<std::vector<QVariant>> m_rows;
};

} // namespace platform::report

Q_DECLARE_METATYPE(platform::report::Decimal)
