#pragma once

#include <QString>

namespace platform::com {

// How a path to a file that the program will read or load stands.
struct PathVerdict {
    enum class Kind {
        Trusted, // a regular file that only this user or root could have put there
        Missing, // no such file: whoever opens it reports its absence
        Untrusted, // another user could have put content of their own there
        Unusable, // a loop of links, a folder, a FIFO, a device ...: never read
    };
    Kind kind = Kind::Missing;
    QString reason; // for Untrusted and Unusable, naming the entry at fault
};

// Walks the path one entry at a time, as the system would, judging every entry on the way before
// going through it: each folder and each symbolic link, and the file at the end, must belong to
// this user or to root, and no one else may write it. A folder that others may write is accepted
// when it has the sticky bit (as /tmp has), since then only an entry's owner may replace the
// entry, which is why the owner of a link found there counts; a group counts as no one else when
// it is the owner's own group with no other members. The end must be a regular file.
PathVerdict judgePath(const QString& path);

// The reason of judgePath for an Untrusted or Unusable path; empty for one that is trusted or
// does not exist.
QString untrustedPathReason(const QString& path);

}
