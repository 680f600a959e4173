#pragma once

#include "app/passwords/Passwords.h"

#include <QString>

// The installation's database key and the checks of login names against the stored users; the
// password forms themselves are in app/passwords.
namespace EDclass {

// N = 1: the database key of this installation: the 64 hex digits of its key file. A key file that
// is missing, empty, truncated or unreadable gives an empty key and, in `fault`, one message that
// names the file and says what is wrong with it. Any other N: empty.
// The key is never logged or shown; callers keep it in memory only.
QString mySys(int N, QString* fault = nullptr);

// True when a login user other than the row `ownNumber` (its 编号; 0 for a user not yet stored)
// holds `name` in any letter case, so adding or renaming to it must be refused. Runs through
// OpenSqlRs, so it replaces gRs and gConn; a list of users that cannot be read counts as taken.
bool UserNameTaken(const QString& name, qint32 ownNumber);

}
