#pragma once

#include <QString>

// The program's password routines and the accessor of the installation's database key.
namespace EDclass {

// N = 1: the database key of this installation: the 64 hex digits of its key file. A key file that
// is missing, empty, truncated or unreadable gives an empty key and, in `fault`, one message that
// names the file and says what is wrong with it. Any other N: empty.
// The key is never logged or shown; callers keep it in memory only.
QString mySys(int N, QString* fault = nullptr);

// The legacy stored form: RFC 4648 Base64 of the text's GBK bytes, no line breaks.
// A character that GBK cannot hold becomes "?", as the ANSI conversion of the desktop does.
QString Base64Encode(const QString& InStr1);

// The hashed stored form: "$pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and hash in Base64,
// a fresh 16-byte random salt on every call, PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes.
// "$" never occurs in Base64 text, so it tells the two forms apart.
QString HashPassword(const QString& password);

struct PasswordCheck {
    bool matches = false;
    bool legacy = false; // the stored text is in the legacy form (rewrite it after a good login)
};

// Checks a typed password against a stored 密码 text of either form, in constant time over the
// compared bytes. A hashed form that cannot be read never matches.
PasswordCheck CheckPassword(const QString& typed, const QString& stored);

// The iteration count that HashPassword writes now; stored texts carry their own count.
constexpr int kHashIterations = 600000;
// The largest count a stored text may demand: more never matches, so a damaged or planted row
// cannot stall a login attempt for long.
constexpr int kMaxHashIterations = 10 * kHashIterations;

// Whether two login names are the same name in any letter case.
bool SameUserName(const QString& a, const QString& b);

// True when a login user other than the row `ownNumber` (its 编号; 0 for a user not yet stored)
// holds `name` in any letter case, so adding or renaming to it must be refused. Runs through
// OpenSqlRs, so it replaces gRs and gConn; a list of users that cannot be read counts as taken.
bool UserNameTaken(const QString& name, qint32 ownNumber);

}
