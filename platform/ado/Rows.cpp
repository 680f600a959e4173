#include "platform/ado/Rows.h"

#include "platform/vb/VbError.h"

#include <QStringDecoder>

#include <bit>
#include <limits>

namespace platform::ado {

void Rows::reserve(std::size_t rows)
{
    m_reservedRows = rows;
    if (m_columns > 0)
        m_cells.reserve(rows * std::size_t(m_columns));
}

Rows::Cell Rows::make(ValueType type, qint64 integer)
{
    Cell c;
    c.integer = integer;
    c.type = quint8(type);
    c.single = false;
    return c;
}

Rows::Cell Rows::real(double value, bool single)
{
    Cell c = make(ValueType::Float);
    c.real = value;
    c.single = single;
    return c;
}

Rows::Cell Rows::truth(bool value)
{
    Cell c = make(ValueType::Bool);
    c.truth = value;
    return c;
}

void Rows::push(const Cell& c)
{
    if (m_cells.empty() && m_reservedRows > 0)
        m_cells.reserve(m_reservedRows * std::size_t(m_columns));
    m_cells.push_back(c);
    if (++m_filled >= m_columns) {
        m_filled = 0;
        ++m_rows;
    }
}

void Rows::storeText(Cell& c, QStringView text)
{
    const std::size_t offset = m_chars.size();
    if (offset + std::size_t(text.size()) > std::numeric_limits<quint32>::max())
        throw VbError(vberr::OutOfMemory);
    m_chars.append(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    c.text.offset = quint32(offset);
    c.text.size = quint32(text.size());
}

Rows::Cell Rows::cellOf(const Value& value)
{
    switch (value.type()) {
    case ValueType::Empty:
    case ValueType::Null:
        break;
    case ValueType::Integer:
        return make(ValueType::Integer, value.toInt64());
    case ValueType::Float:
        return real(value.toDouble(), value.isSingle());
    case ValueType::Money:
        return make(ValueType::Money, value.toMoney().units());
    case ValueType::Text: {
        Cell c = make(ValueType::Text);
        storeText(c, value.toString());
        return c;
    }
    case ValueType::Date:
        return make(ValueType::Date, value.toDate().key());
    case ValueType::Bool:
        return truth(value.toBool());
    }
    return make(value.type());
}

void Rows::appendNull() { push(make(ValueType::Null)); }

void Rows::appendInteger(qint64 value) { push(make(ValueType::Integer, value)); }

void Rows::appendDouble(double value) { push(real(value, false)); }

void Rows::appendSingle(float value) { push(real(double(value), true)); }

void Rows::appendMoney(Money value) { push(make(ValueType::Money, value.units())); }

void Rows::appendBool(bool value) { push(truth(value)); }

void Rows::appendText(QStringView text)
{
    Cell c = make(ValueType::Text);
    storeText(c, text);
    push(c);
}

void Rows::appendUtf8(const char* bytes, qsizetype size)
{
    Cell c = make(ValueType::Text);
    const std::size_t offset = m_chars.size();
    // UTF-8 never needs more UTF-16 units than it has bytes.
    if (offset + std::size_t(size) > std::numeric_limits<quint32>::max())
        throw VbError(vberr::OutOfMemory);
    m_chars.resize(offset + std::size_t(size));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar* out = reinterpret_cast<QChar*>(m_chars.data() + offset);
    const QChar* end = decoder.appendToBuffer(out, QByteArrayView(bytes, size));
    m_chars.resize(offset + std::size_t(end - out));
    c.text.offset = quint32(offset);
    c.text.size = quint32(end - out);
    push(c);
}

void Rows::appendDate(const vb::DateTime& date)
{
    if (!date.isValid())
        throw VbError(vberr::TypeMismatch);
    push(make(ValueType::Date, date.key()));
}

void Rows::append(const Value& value) { push(cellOf(value)); }

Value Rows::value(int row, int col) const
{
    const Cell& c = cell(row, col);
    switch (ValueType(c.type)) {
    case ValueType::Empty:
        return Value();
    case ValueType::Null:
        return Value::null();
    case ValueType::Integer:
        return Value(c.integer);
    case ValueType::Float:
        return c.single ? Value(float(c.real)) : Value(c.real);
    case ValueType::Money:
        return Value(Money::fromUnits(c.integer));
    case ValueType::Text:
        return Value(QString(reinterpret_cast<const QChar*>(m_chars.data() + c.text.offset),
            qsizetype(c.text.size)));
    case ValueType::Date:
        return Value(vb::DateTime::fromKey(c.integer));
    case ValueType::Bool:
        return Value(c.truth);
    }
    return Value();
}

CellKey Rows::key(int row, int col) const
{
    const Cell& c = cell(row, col);
    CellKey key;
    key.type = ValueType(c.type);
    switch (key.type) {
    case ValueType::Empty:
    case ValueType::Null:
        break;
    case ValueType::Integer:
    case ValueType::Money:
    case ValueType::Date:
        key.bits = c.integer;
        break;
    case ValueType::Float:
        key.bits = std::bit_cast<qint64>(c.real);
        key.single = c.single;
        break;
    case ValueType::Text:
        key.text = QString::fromRawData(
            reinterpret_cast<const QChar*>(m_chars.data() + c.text.offset), qsizetype(c.text.size));
        break;
    case ValueType::Bool:
        key.bits = c.truth ? 1 : 0;
        break;
    }
    return key;
}

Row Rows::row(int row) const
{
    Row values;
    values.reserve(std::size_t(m_columns));
    for (int c = 0; c < m_columns; ++c)
        values.push_back(value(row, c));
    return values;
}

void Rows::push_back(const Row& row)
{
    if (m_rows == 0 && m_filled == 0 && m_columns == 0)
        m_columns = int(row.size());
    if (int(row.size()) > m_columns)
        throw VbError(vberr::SubscriptOutOfRange);
    for (const Value& v : row)
        append(v);
    for (int c = int(row.size()); c < m_columns; ++c)
        appendNull();
    if (m_columns == 0)
        ++m_rows;
}

void Rows::set(int row, int col, const Value& value)
{
    // A replaced text stays in the character array; writing back is rare next to reading.
    const Cell c = cellOf(value);
    cell(row, col) = c;
}

void Rows::setRow(int row, const Row& values)
{
    for (int c = 0; c < m_columns && c < int(values.size()); ++c)
        set(row, c, values[c]);
}

void Rows::erase(int row)
{
    m_cells.erase(std::size_t(row) * std::size_t(m_columns), std::size_t(m_columns));
    --m_rows;
}

std::size_t Rows::bytes() const
{
    return m_cells.capacity() * sizeof(Cell) + m_chars.capacity() * sizeof(char16_t);
}

}
