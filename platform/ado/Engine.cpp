/*
 * Builds parameterized INSERT and UPDATE statements from the assigned columns of a row, and
 * converts a value to a column's kind before it is stored. The base Engine refuses both row
 * changes with NotUpdatable. assignedColumns feeds both builders, keeping names and values in
 * column order so that each ? matches its value.
 */
#include "platform/ado/Engine.h"

#include "platform/vb/VbError.h"

#include <QStringList>

namespace platform::ado {

// Default for an engine that cannot write rows: the insert always throws.
void Engine::insertRow(const QueryResult&, Row&, const std::vector<bool>&, qint64&)
{
    throw VbError(vberr::NotUpdatable);
}

void Engine::updateRow(const QueryResult&, const Row&, Row&, const std::vector<bool>&, qint64)
{
    throw VbError(vberr::NotUpdatable);
}

namespace {

    // The assigned base columns, quoted, with their values.
    std::pair<QStringList, std::vector<Value>> assignedColumns(const QueryResult& shape,
        const Row& row, const std::vector<bool>& assigned, QuoteName quote)
    {
        QStringList names;
        std::vector<Value> values;
        for (size_t c = 0; c < shape.columns.size(); ++c) {
            // `assigned` must have at least one entry per column of `shape`; unassigned columns
            // are left out of the statement.
            if (!assigned[c])
                continue;
            // A column with no base column, such as a computed one, cannot be written; the error
            // names that column.
            if (shape.columns[c].baseColumn.isEmpty())
                throw VbError(vberr::NotUpdatable,
                    VbError::standardDescription(vberr::NotUpdatable), shape.columns[c].name);
            names << quote(shape.columns[c].baseColumn);
            values.push_back(row[c]);
        }
        return { names, values };
    }

}

Statement insertStatement(const QString& table, const QueryResult& shape, const Row& row,
    const std::vector<bool>& assigned, QuoteName quote)
{
    auto [names, values] = assignedColumns(shape, row, assigned, quote);
    // With no assigned column the row is still inserted, taking the table's defaults.
    if (names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    const QStringList marks(names.size(), QStringLiteral("?"));
    return Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, names.join(u','), marks.join(u',')),
        std::move(values));
}

Statement updateStatement(const QString& table, const QueryResult& shape, const Row& row,
    const std::vector<bool>& assigned, QuoteName quote)
{
    auto [names, values] = assignedColumns(shape, row, assigned, quote);
    // An empty Statement tells the caller there is nothing to update.
    if (names.isEmpty())
        return {};
    // Joining with "=?," and then appending "=?" gives one placeholder per name: columns a and b
    // give "UPDATE t SET a=?,b=?". No WHERE clause is added here.
    return Statement(
        QStringLiteral("UPDATE %1 SET %2=?").arg(table, names.join(QStringLiteral("=?,"))),
        std::move(values));
}

Value coerceToColumn(const Value& value, ColumnKind kind)
{
    // Null and empty values are both stored as Null, whatever the kind.
    if (value.isNull() || value.isEmpty())
        return Value::null();
    switch (kind) {
    case ColumnKind::Text:
        return value.toString();
    case ColumnKind::Integer16:
        return value.toInt();
    case ColumnKind::Integer32:
        return value.toLong();
    case ColumnKind::Integer64:
        return value.toInt64();
    case ColumnKind::Single:
        return value.toSingle();
    case ColumnKind::Double:
        return value.toDouble();
    case ColumnKind::Money:
        return value.toMoney();
    case ColumnKind::Date:
        return value.toDate();
    case ColumnKind::Bool:
        return value.toBool();
    case ColumnKind::Variant:
        return value;
    }
    // Reached only for a kind outside the listed cases; the value then passes unchanged.
    return value;
}

}
