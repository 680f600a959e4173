/*
 * Implements an ADO-style recordset over a QueryResult held in memory. The rows are either fetched
 * in full by the connection's engine in Open or supplied by fromTable. m_position walks them, with
 * -1 meaning before the first row and rows.size() past the last. Field objects hold only the
 * recordset and a column index and route reads and writes back to it. An edit starts at the first
 * field assignment or at AddNew and keeps a copy of the original row. Update writes it through the
 * engine, either when called or when the cursor moves or another AddNew begins, and CancelUpdate
 * restores the copy or drops the added row.
 */
#include "platform/ado/Recordset.h"

#include "platform/vb/VbError.h"

namespace platform::ado {

QString Field::name() const { return m_recordset->fieldName(m_index); }

ColumnKind Field::kind() const { return m_recordset->fieldKind(m_index); }

Value Field::value() const
{
    // Reading needs a current row, so at BOF or EOF this throws NoCurrentRecord rather than
    // returning a default.
    m_recordset->requireCurrent();
    return m_recordset->m_result.rows.value(m_recordset->m_position, m_index);
}

void Field::setValue(const Value& value) { m_recordset->setField(m_index, value); }

std::shared_ptr<Recordset> Recordset::create()
{
    return std::shared_ptr<Recordset>(new Recordset());
}

std::shared_ptr<Recordset> Recordset::fromTable(
    const QStringList& names, const std::vector<ColumnKind>& kinds, std::vector<Row> rows)
{
    // Builds a client-side recordset with no connection, so Update keeps edits only in memory.
    // Missing kinds default to Variant, and each row is resized to the column count: two names,
    // one kind and a one-value row give a Variant second column holding Null.
    auto rs = create();
    rs->m_cursorLocation = adUseClient;
    rs->m_result.hasRows = true;
    for (qsizetype i = 0; i < names.size(); ++i) {
        Column column;
        column.name = names[i];
        column.kind = size_t(i) < kinds.size() ? kinds[i] : ColumnKind::Variant;
        rs->m_result.columns.push_back(column);
    }
    rs->m_result.rows = Rows(int(names.size()));
    rs->m_result.rows.reserve(rows.size());
    for (Row& row : rows) {
        row.resize(names.size(), Value::null());
        rs->m_result.rows.push_back(row);
    }
    rs->m_open = true;
    rs->m_position = rs->m_result.rows.empty() ? -1 : 0;
    return rs;
}

Recordset::~Recordset() = default;

void Recordset::Open(
    const Statement& statement, const std::shared_ptr<Connection>& connection, int, int, int)
{
    // The last three arguments are ignored. A failing query throws before any state changes, and a
    // statement returning no columns leaves the recordset closed and still reusable.
    if (m_open)
        throw VbError(vberr::ObjectOpen);
    if (!connection)
        throw VbError(vberr::ObjectNotSet);
    QueryResult result = connection->engine().query(statement);
    if (!result.hasRows)
        return;
    // Rows kept from the previous Close are released only once a query has produced new ones.
    m_closedRows.reset();
    m_result = std::move(result);
    m_connection = connection;
    m_open = true;
    m_editMode = adEditNone;
    m_position = m_result.rows.empty() ? -1 : 0;
}

void Recordset::Close()
{
    requireOpen();
    // Closing with an edit pending throws OperationNotAllowed, so the caller must Update or
    // CancelUpdate first.
    if (m_editMode != adEditNone)
        throw VbError(vberr::OperationNotAllowed);
    m_open = false;
    // The rows move into a shared read-only snapshot, and the live result is then reset.
    m_closedRows = std::make_shared<const QueryResult>(std::move(m_result));
    m_result = QueryResult();
    m_connection.reset();
    m_position = -1;
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw VbError(vberr::ObjectClosed);
}

void Recordset::requireCurrent() const
{
    requireOpen();
    if (m_position < 0 || m_position >= int(m_result.rows.size()))
        throw VbError(vberr::NoCurrentRecord);
}

bool Recordset::eof() const
{
    requireOpen();
    // An empty recordset reports EOF and BOF at the same time.
    return m_result.rows.empty() || m_position >= int(m_result.rows.size());
}

bool Recordset::bof() const
{
    requireOpen();
    return m_result.rows.empty() || m_position < 0;
}

void Recordset::commitPendingEdit()
{
    // Navigation calls this only after validating the move. If Update throws, the position has not
    // yet changed and the edit stays pending.
    if (m_editMode != adEditNone)
        Update();
}

void Recordset::MoveNext()
{
    requireOpen();
    if (eof())
        throw VbError(vberr::NoCurrentRecord);
    commitPendingEdit();
    ++m_position;
}

void Recordset::MovePrevious()
{
    requireOpen();
    if (bof())
        throw VbError(vberr::NoCurrentRecord);
    commitPendingEdit();
    --m_position;
}

void Recordset::MoveFirst()
{
    requireOpen();
    if (m_result.rows.empty())
        throw VbError(vberr::NoCurrentRecord);
    commitPendingEdit();
    m_position = 0;
}

void Recordset::MoveLast()
{
    requireOpen();
    if (m_result.rows.empty())
        throw VbError(vberr::NoCurrentRecord);
    commitPendingEdit();
    m_position = int(m_result.rows.size()) - 1;
}

long Recordset::RecordCount() const
{
    requireOpen();
    return long(m_result.rows.size());
}

// Returns the 1-based position, or an ADO sentinel for an empty recordset, before the first row,
// or past the last.
long Recordset::AbsolutePosition() const
{
    requireOpen();
    if (m_result.rows.empty())
        return adPosUnknown;
    if (m_position < 0)
        return adPosBOF;
    if (m_position >= int(m_result.rows.size()))
        return adPosEOF;
    return m_position + 1;
}

void Recordset::setAbsolutePosition(long position)
{
    requireOpen();
    if (position < 1 || position > long(m_result.rows.size()))
        throw VbError(vberr::NoCurrentRecord);
    commitPendingEdit();
    m_position = int(position - 1);
}

int Recordset::columnIndex(const QString& name) const
{
    // Names match case-insensitively, and with duplicate names the first wins; the result is -1
    // when none matches.
    for (size_t i = 0; i < m_result.columns.size(); ++i) {
        if (m_result.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

Field Recordset::Fields(int index)
{
    requireOpen();
    if (index < 0 || index >= int(m_result.columns.size()))
        throw VbError(vberr::ItemNotFound);
    return Field(this, index);
}

Field Recordset::Fields(const QString& name)
{
    requireOpen();
    const int index = columnIndex(name);
    if (index < 0)
        throw VbError(vberr::ItemNotFound, VbError::standardDescription(vberr::ItemNotFound), name);
    return Field(this, index);
}

void Recordset::setField(int col, const Value& value)
{
    // Coercion to the column's kind happens before any edit state is touched. The first assignment
    // on a row snapshots it into m_original and clears m_assigned; later ones only mark their
    // column, so Update knows which fields were set.
    requireCurrent();
    const Value stored = coerceToColumn(value, m_result.columns[col].kind);
    if (m_editMode == adEditNone) {
        m_editMode = adEditInProgress;
        m_original = m_result.rows.row(m_position);
        m_assigned.assign(m_result.columns.size(), false);
    }
    m_result.rows.set(m_position, col, stored);
    m_assigned[col] = true;
}

void Recordset::AddNew()
{
    // A pending edit is committed first. The new row is appended with Null in every field and
    // rowId 0 until Update supplies one, and the previous position is kept for CancelUpdate.
    requireOpen();
    commitPendingEdit();
    m_positionBeforeAdd = m_position;
    m_result.rows.push_back(Row(m_result.columns.size(), Value::null()));
    if (!m_result.rowIds.empty())
        m_result.rowIds.push_back(0);
    m_position = int(m_result.rows.size()) - 1;
    m_editMode = adEditAdd;
    m_assigned.assign(m_result.columns.size(), false);
    m_original.clear();
}

void Recordset::Update()
{
    requireOpen();
    if (m_editMode == adEditNone)
        return;
    // Without a connection, as for fromTable results, the edit is only accepted in memory.
    // Otherwise the engine gets row and rowId by reference, and whatever it leaves in them is
    // stored back. If the engine throws, edit mode stays set so the caller can retry or cancel.
    if (m_connection) {
        Engine& engine = m_connection->engine();
        Row row = m_result.rows.row(m_position);
        qint64 rowId = m_result.rowIds.empty() ? 0 : m_result.rowIds[m_position];
        if (m_editMode == adEditAdd)
            engine.insertRow(m_result, row, m_assigned, rowId);
        else
            engine.updateRow(m_result, m_original, row, m_assigned, rowId);
        m_result.rows.setRow(m_position, row);
        if (!m_result.rowIds.empty())
            m_result.rowIds[m_position] = rowId;
    }
    m_editMode = adEditNone;
    m_original.clear();
}

void Recordset::CancelUpdate()
{
    requireOpen();
    // Cancelling an add removes the appended row and its rowId and returns to the earlier
    // position. Cancelling an edit puts the snapshot back, and with no edit pending only the
    // cleanup runs.
    if (m_editMode == adEditAdd) {
        m_result.rows.erase(m_position);
        if (!m_result.rowIds.empty())
            m_result.rowIds.erase(std::size_t(m_position), 1);
        m_position = m_positionBeforeAdd;
    } else if (m_editMode == adEditInProgress) {
        m_result.rows.setRow(m_position, m_original);
    }
    m_editMode = adEditNone;
    m_original.clear();
}

// Unlike most members, this and rowCount answer 0 on a closed recordset instead of throwing.
int Recordset::fieldCount() const { return m_open ? int(m_result.columns.size()) : 0; }

QString Recordset::fieldName(int col) const
{
    requireOpen();
    if (col < 0 || col >= int(m_result.columns.size()))
        throw VbError(vberr::SubscriptOutOfRange);
    return m_result.columns[col].name;
}

ColumnKind Recordset::fieldKind(int col) const
{
    requireOpen();
    if (col < 0 || col >= int(m_result.columns.size()))
        throw VbError(vberr::SubscriptOutOfRange);
    return m_result.columns[col].kind;
}

int Recordset::rowCount() const { return m_open ? int(m_result.rows.size()) : 0; }

const Rows& Recordset::rows() const
{
    requireOpen();
    return m_result.rows;
}

// Random access by row and column, independent of the current position, with both indexes
// range-checked.
Value Recordset::value(int row, int col) const
{
    requireOpen();
    if (row < 0 || row >= int(m_result.rows.size()) || col < 0
        || col >= int(m_result.columns.size()))
        throw VbError(vberr::SubscriptOutOfRange);
    return m_result.rows.value(row, col);
}

}
