#pragma once

#include <QString>

// The program's password forms and the rule of its login names, shared by the program and the
// installer: Qt Core and OpenSSL only.
namespace EDclass {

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

}
