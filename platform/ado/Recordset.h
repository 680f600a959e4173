#pragma once

#include "platform/ado/Connection.h"
#include "platform/ado/Engine.h"
#include "platform/ado/Statement.h"
#include "platform/ado/Value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform::ado {

enum CursorTypeEnum {
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3
};
enum LockTypeEnum {
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4
};
enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };
enum PositionEnum { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };
enum EditModeEnum { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2 };

class Recordset;

// One field of the current row. A handle: it reads and writes through its record set, which must
// outlive it.
class Field {
public:
    QString name() const;
    ColumnKind kind() const;
    // VbError 3021 when there is no current row.
    Value value() const;
    // The value is converted to the column's type as the engine would (a text "￥5.00" into a money
    // column is 5); the row is written back by Recordset::Update.
    void setValue(const Value& value);
    Field& operator=(const Value& value)
    {
        setValue(value);
        return *this;
    }
    operator Value() const { return value(); }

private:
    friend class Recordset;
    Field(Recordset* recordset, int index)
        : m_recordset(recordset)
        , m_index(index)
    {
    }
    Recordset* m_recordset;
    int m_index;
};

// An ADO-shaped client-side record set, held by std::shared_ptr. Opening fetches every row, so
// RecordCount is exact and MoveLast works at once. Cursor and lock types are accepted and ignored.
// The record set keeps its connection alive while it is open.
//
// Every operation on a closed record set throws VbError 3704; moving past the ends or reading a
// field without a current row 3021. Changes are written back to the one base table the statement
// reads (by the engine's row identity, else by the row's key or original values) when Update is
// called, or when the cursor moves off an edited row, as ADO does.
//
// Borrowers (the grid, the report server) read the rows in place with fieldCount(), fieldName(),
// rowCount() and value(row, col) without moving the cursor; a row the owner adds later is seen.
class Recordset {
public:
    static std::shared_ptr<Recordset> create();
    // An open, in-memory record set with these columns and rows and no connection: AddNew and
    // Update change only the rows in memory.
    static std::shared_ptr<Recordset> fromTable(
        const QStringList& names, const std::vector<ColumnKind>& kinds, std::vector<Row> rows);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int CursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(int location) { m_cursorLocation = location; }

    // An action statement runs and leaves the record set closed (State 0). VbError 3705 when open.
    void Open(const Statement& statement, const std::shared_ptr<Connection>& connection,
        int cursorType = adOpenDynamic, int lockType = adLockOptimistic, int options = -1);
    // VbError 3219 while an added or changed row is not yet written back.
    void Close();
    int State() const { return m_open ? adStateOpen : adStateClosed; }
    std::shared_ptr<Connection> ActiveConnection() const { return m_connection; }

    bool eof() const;
    bool bof() const;
    void MoveNext();
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    long RecordCount() const;
    // 1-based; adPosBOF, adPosEOF, or adPosUnknown when empty.
    long AbsolutePosition() const;
    void setAbsolutePosition(long position);

    // By 0-based position or by name (without letter case); VbError 3265 when there is none.
    Field Fields(int index);
    Field Fields(const QString& name);
    Field Fields(const char* name) { return Fields(QString::fromUtf8(name)); }

    void AddNew();
    void Update();
    void CancelUpdate();
    int EditMode() const { return m_editMode; }

    // In-place reading for borrowers. Closed: no fields and no rows.
    int fieldCount() const;
    QString fieldName(int col) const;
    ColumnKind fieldKind(int col) const;
    int rowCount() const;
    // VbError 3704 when closed, 9 outside the rows or fields.
    Value value(int row, int col) const;
    // The rows themselves, for a borrower that reads many cells (Rows::key); VbError 3704 when
    // closed. Valid until the record set is closed or runs another query.
    const Rows& rows() const;
    // 0-based current row; -1 before the first, rowCount() after the last.
    int currentRow() const { return m_position; }
    // The rows as they stood when the record set was closed, for a borrower that keeps showing them
    // after the owner has closed it (a grid keeps a closed list on screen). Null while open.
    std::shared_ptr<const QueryResult> closedRows() const { return m_closedRows; }

private:
    friend class Field;
    Recordset() = default;
    void requireOpen() const;
    void requireCurrent() const;
    int columnIndex(const QString& name) const;
    void commitPendingEdit();
    void setField(int col, const Value& value);

    int m_cursorLocation = adUseServer;
    bool m_open = false;
    std::shared_ptr<Connection> m_connection;
    QueryResult m_result;
    std::shared_ptr<const QueryResult> m_closedRows;
    int m_position = -1;
    int m_editMode = adEditNone;
    std::vector<bool> m_assigned;
    Row m_original;
    int m_positionBeforeAdd = -1;
};

// A value converted to what a column of this kind stores (VB's conversion functions); Null and
// Empty become Null. VbError 13 or 6 when it does not convert.
Value coerceToColumn(const Value& value, ColumnKind kind);

}
