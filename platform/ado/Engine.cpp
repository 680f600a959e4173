#include "platform/ado/Engine.h"

#include "platform/ado/Recordset.h"
#include "platform/ui/VbError.h"

namespace platform::ado {

void Engine::insertRow(const QueryResult&, Row&, const std::vector<bool>&, qint64&)
{
    throw VbError(vberr::NotUpdatable);
}

void Engine::updateRow(const QueryResult&, const Row&, Row&, const std::vector<bool>&, qint64)
{
    throw VbError(vberr::NotUpdatable);
}

Value coerceToColumn(const Value& value, ColumnKind kind)
{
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
    return value;
}

}
