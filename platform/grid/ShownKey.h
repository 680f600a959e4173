#pragma once

#include "platform/ado/CellKey.h"

#include <QHashFunctions>
#include <QString>

namespace platform::grid {

// What a bound cell's shown text is made of: its stored value and, for a number, its column's
// picture. Cells with equal keys show equal texts.
struct ShownKey {
    ado::CellKey cell;
    QString picture;

    // A key that owns its characters, to be kept after the rows it came from are gone.
    ShownKey kept() const { return { cell.kept(), picture }; }
    friend bool operator==(const ShownKey& a, const ShownKey& b) = default;
};

inline size_t qHash(const ShownKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.cell, key.picture);
}

} // namespace platform::grid
