#pragma once

#include "platform/ado/Value.h"

#include <QHashFunctions>
#include <QString>

namespace platform::ado {

// What one stored cell holds, without making a Value of it: cells with equal keys hold equal
// values, so whatever is worked out of a cell's value alone (its text, the width of that text) can
// be kept under its key. A number, an amount, a truth value or a date is its bits; a text is its
// characters, viewed in place in the rows it came from: kept() makes a key that owns them.
struct CellKey {
    ValueType type = ValueType::Empty;
    bool single = false; // a Float stored as a single, whose text has fewer digits
    qint64 bits = 0;
    QString text;

    CellKey kept() const
    {
        CellKey owned = *this;
        owned.text = QString(text.constData(), text.size());
        return owned;
    }
    friend bool operator==(const CellKey& a, const CellKey& b) = default;
};

inline size_t qHash(const CellKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.type), key.single, key.bits, key.text);
}

} // namespace platform::ado
