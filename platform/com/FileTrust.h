#pragma once

#include <QString>

namespace platform::com {

// What would let another user put content of their own at `path`; empty when nothing would: the
// file and every folder above it belong to this user or to root, and no one else may write them.
// A folder that others may write is accepted when it has the sticky bit (as /tmp has), since then
// only an entry's owner may replace the entry; a group counts as no one else when it is the
// owner's own group with no other members. Links are followed to the file they name. A path that
// does not exist gives an empty text: whoever opens it reports its absence.
QString untrustedPathReason(const QString& path);

}
