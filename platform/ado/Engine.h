#pragma once

#include "platform/ado/Rows.h"
#include "platform/ado/Statement.h"
#include "platform/ado/Value.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform::ado {

class ConnectionOptions;

// What a column's values are, from its declared type (see SqliteEngine.h for the type names).
enum class ColumnKind {
    Text,
    Integer16,
    Integer32,
    Integer64,
    Single,
    Double,
    Money,
    Date,
    Bool,
    Variant
};

struct Column {
    QString name;
    ColumnKind kind = ColumnKind::Variant;
    QString declaredType; // upper case, as declared in the schema; empty for a computed column
    QString baseColumn; // the table column it comes from; empty when computed
};

// The rows of one statement, all fetched. `table` names the one base table that rows are written
// back to (empty: read only); `rowIds` are the engine's row identities when it has them.
struct QueryResult {
    bool hasRows = false; // false for an action statement, which has run
    std::vector<Column> columns;
    Rows rows;
    QString table;
    MappedArray<qint64> rowIds;
    int keyColumn
        = -1; // a column that identifies a row (an identity column), when the engine knows one
    QString identity; // the base column that rowIds come from, when not the rows' own
};

// A storage engine behind a Connection. All failures are platform::VbError with the engine's
// number and text.
class Engine {
public:
    virtual ~Engine() = default;

    virtual qint64 execute(const Statement& statement) = 0;
    virtual QueryResult query(const Statement& statement) = 0;
    virtual void beginTrans() = 0;
    virtual void commitTrans() = 0;
    virtual void rollbackTrans() = 0;

    // Write a row back to result.table. `assigned` marks the columns whose values were set.
    // On return `row` holds the row as stored (assigned numbers, defaults) and `rowId` its
    // identity. The default refuses: the engine's rows are read only.
    virtual void insertRow(
        const QueryResult& shape, Row& row, const std::vector<bool>& assigned, qint64& rowId);
    // `original` is the row as read; only the assigned columns are written.
    virtual void updateRow(const QueryResult& shape, const Row& original, Row& row,
        const std::vector<bool>& assigned, qint64 rowId);

    // Session pooling: a closed connection offers its engine with park(), true when the engine is
    // idle and clean (no transaction, no statement left) and may serve the next opening with the
    // same connection string, its hold on the lock file let go. resume() takes a parked engine
    // back into use; false when it can no longer serve (its file was replaced or removed), and it
    // is then closed and a new one opened. Engines refuse pooling unless they say otherwise.
    virtual bool park() noexcept { return false; }
    virtual bool resume() noexcept { return false; }
};

// The statements that write a row back, for the assigned columns of `row` (VbError 3251 when one
// of them is computed). `table` is the table's name as the engine's SQL names it; `quote` quotes a
// column name. insertStatement gives DEFAULT VALUES when nothing is assigned; updateStatement an
// empty statement, to which the caller appends its WHERE condition otherwise.
using QuoteName = QString (*)(const QString&);
Statement insertStatement(const QString& table, const QueryResult& shape, const Row& row,
    const std::vector<bool>& assigned, QuoteName quote);
Statement updateStatement(const QString& table, const QueryResult& shape, const Row& row,
    const std::vector<bool>& assigned, QuoteName quote);

// A provider makes the engine for a connection string it recognises and returns nullptr for
// others. Added providers are asked before the built-in ones (the encrypted file and ODBC); the
// Excel workbook reader plugs in here.
using ProviderFactory
    = std::function<std::unique_ptr<Engine>(const ConnectionOptions& options, int timeoutSeconds)>;
void addProvider(ProviderFactory factory);

}
