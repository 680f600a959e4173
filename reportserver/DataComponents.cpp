/*
 * Exposes open ADO record sets to reports as sortable, master-linked tables. AdoDataSet holds the
 * record set and a current row. When IndexFieldNames is set, it sorts by those fields, and with a
 * MasterSource and MasterFields it also keeps only the rows that match the master's current row.
 * ReportDataSet maps report row positions onto those visible rows, or onto raw record rows when no
 * index is set. currentRow lives on the AdoDataSet, so every ReportDataSet over it shares it, and
 * detail sets read it as the master's position.
 */
#include "reportserver/DataComponents.h"

#include "platform/com/ErrorInfo.h"

#include <algorithm>

namespace vexaprint {

using platform::ado::Value;
using platform::ado::ValueType;
using namespace platform::com;

namespace {

    // Splits on ';' and trims each name, dropping blanks: "Id; Name;;" gives ["Id", "Name"].
    QStringList fieldList(const QString& names)
    {
        QStringList out;
        for (const QString& n : names.split(u';', Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                out << n.trimmed();
        return out;
    }

    bool isNumeric(const Value& v)
    {
        switch (v.type()) {
        case ValueType::Integer:
        case ValueType::Float:
        case ValueType::Money:
        // Booleans and dates count as numeric, so they compare by value and not as text.
        case ValueType::Bool:
        case ValueType::Date:
            return true;
        default:
            return false;
        }
    }

    double numericValue(const Value& v)
    {
        if (v.type() == ValueType::Date)
            return Value::toDateSerial(v.toDate());
        if (v.type() == ValueType::Bool)
            return v.toBool() ? -1 : 0;
        return v.toDouble();
    }

    // Order of the record set's sort: Null and empty first, numbers by value, text by text.
    int compareValues(const Value& a, const Value& b)
    {
        const bool aNone = a.isNull() || a.isEmpty();
        const bool bNone = b.isNull() || b.isEmpty();
        if (aNone || bNone)
            return aNone == bNone ? 0 : (aNone ? -1 : 1);
        // A number and a text compare as strings, case-insensitively: 10 against "9" compares "10"
        // with "9" and sorts first.
        if (isNumeric(a) && isNumeric(b)) {
            const double x = numericValue(a);
            const double y = numericValue(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return QString::compare(a.str(), b.str(), Qt::CaseInsensitive);
    }

}

AdoDataSet::AdoDataSet(QObject* owner)
    : QObject(owner)
{
}

void AdoDataSet::Close()
{
    m_recordset.reset();
    currentRow = 0;
}

void AdoDataSet::setRecordset(IDispatch* recordset)
{
    // Closing first means that a rejected object leaves this data set closed rather than keeping
    // the previous record set.
    Close();
    ComPtr<platform::ado::_Recordset> rs;
    if (!recordset
        || FAILED(recordset->QueryInterface(platform::ado::_Recordset::iid, rs.putVoid())) || !rs)
        throw ComError(QStringLiteral("不支持此接口：传入的对象不是记录集。"), E_NOINTERFACE);
    std::int32_t state = 0;
    if (FAILED(rs->get_State(&state)) || state == 0)
        throw ComError(QStringLiteral("对象关闭时，不允许操作。"));
    m_recordset = std::move(rs);
}

int AdoDataSet::recordCount() const
{
    std::int32_t n = 0;
    // A failed or negative count reads as zero rows.
    if (!m_recordset || FAILED(m_recordset->get_RecordCount(&n)) || n < 0)
        return 0;
    return n;
}

int AdoDataSet::fieldIndex(const QString& name) const
{
    std::int32_t count = 0;
    if (!m_recordset || FAILED(m_recordset->get_FieldCount(&count)))
        return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        QString n;
        // Field names match case-insensitively and the first match wins; a closed set or an
        // unknown name gives −1.
        if (SUCCEEDED(m_recordset->get_FieldName(i, &n))
            && n.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// recordRow is a row of the record set itself, not a visible position; a failed read gives an
// empty Value.
Value AdoDataSet::rawValue(int recordRow, int field) const
{
    Variant v;
    if (!m_recordset || FAILED(m_recordset->GetValue(recordRow, field, &v)))
        return Value();
    return platform::ado::fromVariant(v);
}

AdoDataSet* AdoDataSet::master() const
{
    if (!MasterSource || !MasterSource->DataSet)
        return nullptr;
    return MasterSource->DataSet.data();
}

bool AdoDataSet::readsStraight() const { return fieldList(IndexFieldNames).isEmpty(); }

std::vector<int> AdoDataSet::visibleRows() const
{
    std::vector<int> rows;
    const int n = recordCount();
    const QStringList index = fieldList(IndexFieldNames);
    std::vector<int> indexCols;
    for (const QString& f : index)
        indexCols.push_back(fieldIndex(f));

    const AdoDataSet* m = master();
    const QStringList masterFields = fieldList(MasterFields);
    // Linking needs both MasterFields and IndexFieldNames; the k-th master field is paired with
    // the k-th index field, up to the shorter list.
    const bool linked = m && m->Active() && !masterFields.isEmpty() && !index.isEmpty();
    std::vector<Value> wanted;
    if (linked) {
        const std::vector<int> masterRows
            = m->readsStraight() ? std::vector<int> {} : m->visibleRows();
        const int masterCount
            = m->readsStraight() ? m->recordCount() : static_cast<int>(masterRows.size());
        // The master's currentRow is a visible position, mapped to its record row through its own
        // visibleRows, which may in turn follow its own master. When out of range, no detail row
        // is shown.
        if (m->currentRow < 0 || m->currentRow >= masterCount)
            return rows;
        const int masterRow = m->readsStraight() ? m->currentRow : masterRows[m->currentRow];
        for (const QString& f : masterFields)
            wanted.push_back(m->rawValue(masterRow, m->fieldIndex(f)));
    }

    for (int r = 0; r < n; ++r) {
        bool keep = true;
        for (std::size_t k = 0; linked && k < wanted.size() && k < indexCols.size(); ++k)
            keep = keep && compareValues(rawValue(r, indexCols[k]), wanted[k]) == 0;
        if (keep)
            rows.push_back(r);
    }
    // Stable sort by the index fields in order, so ties keep record order.
    if (!indexCols.empty())
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            for (int col : indexCols) {
                const int c = compareValues(rawValue(a, col), rawValue(b, col));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    return rows;
}

DataSource::DataSource(QObject* owner, AdoDataSet* dataSet)
    : QObject(owner)
    , DataSet(dataSet)
{
}

ReportDataSet::ReportDataSet(QObject* owner, AdoDataSet* dataSet, DataSource* source)
    : QObject(owner)
    , m_dataSet(dataSet)
    , m_source(source)
{
}

// Usable only when enabled, with an active data set, and with either no source or an enabled one.
bool ReportDataSet::inUse() const
{
    return Enabled && m_dataSet && m_dataSet->Active() && (!m_source || m_source->Enabled);
}

int ReportDataSet::fieldCount() const
{
    std::int32_t n = 0;
    if (!m_dataSet || !m_dataSet->Recordset() || FAILED(m_dataSet->Recordset()->get_FieldCount(&n)))
        return 0;
    return n;
}

QString ReportDataSet::fieldName(int field) const
{
    QString name;
    if (m_dataSet && m_dataSet->Recordset())
        m_dataSet->Recordset()->get_FieldName(field, &name);
    return name;
}

int ReportDataSet::fieldIndex(const QString& name) const
{
    return m_dataSet ? m_dataSet->fieldIndex(name) : -1;
}

int ReportDataSet::rowCount() const
{
    if (!m_dataSet)
        return 0;
    // Without an index, rows map one to one onto the record set; otherwise the filtered, sorted
    // list is rebuilt on each call.
    if (m_dataSet->readsStraight())
        return m_dataSet->recordCount();
    return static_cast<int>(m_dataSet->visibleRows().size());
}

Value ReportDataSet::value(int row, int field) const
{
    if (!m_dataSet || row < 0)
        return Value();
    if (m_dataSet->readsStraight())
        return m_dataSet->rawValue(row, field);
    const std::vector<int> rows = m_dataSet->visibleRows();
    return row < static_cast<int>(rows.size()) ? m_dataSet->rawValue(rows[row], field) : Value();
}

int ReportDataSet::currentRow() const { return m_dataSet ? m_dataSet->currentRow : 0; }

void ReportDataSet::setCurrentRow(int row)
{
    if (m_dataSet)
        m_dataSet->currentRow = row;
}

// Accepts an ASCII letter or underscore, followed by letters, digits or underscores: "_a1" passes,
// while "1a" and non-ASCII names fail.
bool isValidComponentName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    return true;
}

}
