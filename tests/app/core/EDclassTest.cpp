/*
 * Tests the EDclass password checks, user-name lookup and installation key against values worked
 * out independently. Passwords come in two stored forms: the legacy Base64 of the GBK bytes, and a
 * "$pbkdf2-sha256$count$salt$hash" text that carries its own iteration count. CheckPassword
 * reports which form it read through its legacy flag, separately from whether the password
 * matched. The database and key-file tests build a TempInstall first, so EDclass reads that
 * temporary installation.
 */
#include "TempInstall.h"

#include "app/core/EDclass.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The hash computed here, independently of EDclass; empty when OpenSSL fails.
QByteArray pbkdf2Sha256(const QString& password, const QByteArray& salt, int iterations)
{
    // 32 bytes is the SHA-256 output length, and so the length the stored hash must decode to.
    QByteArray hash(32, '\0');
    const QByteArray pw = password.toUtf8();
    // PKCS5_PBKDF2_HMAC returns 1 on success; any other result gives an empty array, which the
    // callers' ASSERT_EQ on size 32 catches.
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
            EVP_sha256(), 32, reinterpret_cast<unsigned char*>(hash.data()))
        != 1)
        return {};
    return hash;
}

TEST(EDclass, Base64EncodeGivesTheLegacyFormOfTheGbkBytes)
{
    struct Case {
        QString text;
        QString encoded;
    };
    // Base64 turns each 3 bytes into 4 characters and pads short groups with '=', so "a" (one
    // byte) gives "YQ==", and the two GBK bytes of "中" give three characters and one '='.
    const Case cases[] = {
        { u""_s, u""_s }, { u"a"_s, u"YQ=="_s }, { u"ab"_s, u"YWI="_s }, { u"abc"_s, u"YWJj"_s },
        { u"中"_s, u"1tA="_s }, // two GBK bytes
        { u"密码123"_s, u"w9zC6zEyMw=="_s }, { u"管理员Admin"_s, u"udzA7dSxQWRtaW4="_s },
        { u"😀"_s, u"Pw=="_s }, // not in GBK: "?" as the desktop's conversion gives
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(EDclass::Base64Encode(c.text), c.encoded);
    }
}

TEST(EDclass, CheckPasswordAcceptsOnlyTheExactLegacyForm)
{
    struct Case {
        const char* name;
        QString typed;
        QString stored;
        bool matches;
    };
    // A stored text without the "$pbkdf2" prefix is read as the legacy form, and the comparison is
    // exact: "mTIz" differs from "MTIz" only in case and still fails.
    const Case cases[] = {
        { "ascii", u"123"_s, u"MTIz"_s, true },
        { "chinese through GBK", u"密码123"_s, u"w9zC6zEyMw=="_s, true },
        { "letter case differs", u"123"_s, u"mTIz"_s, false },
        { "other password", u"124"_s, u"MTIz"_s, false },
        { "utf-8 bytes are not the legacy form", u"中"_s, u"5Lit"_s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = EDclass::CheckPassword(c.typed, c.stored);
        EXPECT_EQ(check.matches, c.matches);
        // legacy is true for every case here, matching or not, so the flag describes the stored
        // text, not the result.
        EXPECT_TRUE(check.legacy);
    }
}

TEST(EDclass, HashPasswordMakesASaltedSlowHashThatChecks)
{
    const QString password = u"诊所Pass;1"_s;
    // stored comes from the test helper and other straight from HashPassword; the checks below
    // exercise both.
    const QString stored = TempInstall::hashed(password);
    const QString other = EDclass::HashPassword(password);

    // 24 Base64 characters hold a 16-byte salt (6 groups of 3 bytes, the last padded), and 44 hold
    // the 32-byte hash (11 groups).
    EXPECT_TRUE(QRegularExpression(
        u"^\\$pbkdf2-sha256\\$600000\\$[A-Za-z0-9+/=]{24}\\$[A-Za-z0-9+/=]{44}$"_s)
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    // Worked length: 15 for "$pbkdf2-sha256$", 6 for the count, 1 + 24 for the salt part and 1 +
    // 44 for the hash part gives 91.
    EXPECT_LT(stored.size(), 255);
    EXPECT_NE(stored, other); // a fresh salt every time

    const auto good = EDclass::CheckPassword(password, stored);
    EXPECT_TRUE(good.matches);
    EXPECT_FALSE(good.legacy);

    // Only the case of one letter differs from the real password, so the hash must not fold case;
    // legacy stays false because other is in the new form.
    const auto wrong = EDclass::CheckPassword(u"诊所pass;1"_s, other);
    EXPECT_FALSE(wrong.matches);
    EXPECT_FALSE(wrong.legacy);
}

// A stored text keeps its own iteration count, so the count can change without breaking old rows.
TEST(EDclass, CheckPasswordReadsTheIterationCountFromTheStoredText)
{
    // The count of 1000 is unlike the 600000 that HashPassword writes, so a match proves the count
    // was taken from the text.
    const QByteArray salt = "0123456789abcdef";
    const QByteArray hash = pbkdf2Sha256(u"药师"_s, salt, 1000);
    ASSERT_EQ(hash.size(), 32);
    const QString stored = u"$pbkdf2-sha256$1000$"_s + QString::fromLatin1(salt.toBase64()) + u"$"_s
        + QString::fromLatin1(hash.toBase64());
    EXPECT_TRUE(EDclass::CheckPassword(u"药师"_s, stored).matches);
    // The trailing space makes it fail, so the typed password is not trimmed.
    EXPECT_FALSE(EDclass::CheckPassword(u"药师 "_s, stored).matches);

    // In order: a bare "$", missing salt and hash, another algorithm name, a zero count, a count
    // above the int range of 2147483647, a salt that is not Base64, and a 16-byte hash.
    const QString damaged[] = {
        u"$"_s,
        u"$pbkdf2-sha256$1000$"_s,
        u"$pbkdf2-sha1$1000$"_s + QString::fromLatin1(salt.toBase64()) + u"$"_s
            + QString::fromLatin1(hash.toBase64()),
        u"$pbkdf2-sha256$0$"_s + QString::fromLatin1(salt.toBase64()) + u"$"_s
            + QString::fromLatin1(hash.toBase64()),
        u"$pbkdf2-sha256$99999999999$"_s + QString::fromLatin1(salt.toBase64()) + u"$"_s
            + QString::fromLatin1(hash.toBase64()),
        u"$pbkdf2-sha256$1000$!!!!$"_s + QString::fromLatin1(hash.toBase64()),
        u"$pbkdf2-sha256$1000$"_s + QString::fromLatin1(salt.toBase64()) + u"$"_s
            + QString::fromLatin1(hash.left(16).toBase64()),
    };
    for (const QString& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        const auto check = EDclass::CheckPassword(u"药师"_s, text);
        // Every damaged text starts with "$" and is expected to be refused as a new-form text,
        // never compared as legacy Base64.
        EXPECT_FALSE(check.matches);
        EXPECT_FALSE(check.legacy);
    }
}

// A planted row demanding 100,000,000 iterations held one login attempt for half a minute; a count
// past the cap is refused before any hashing, even when the hash is right.
TEST(EDclass, CheckPasswordRefusesAnIterationCountPastTheCap)
{
    const QByteArray salt = "0123456789abcdef";
    // The hash is computed with this same count, so only the cap can cause the refusal.
    const int iterations = EDclass::kMaxHashIterations + 1;
    const QByteArray hash = pbkdf2Sha256(u"药师"_s, salt, iterations);
    ASSERT_EQ(hash.size(), 32);
    const QString stored = u"$pbkdf2-sha256$"_s + QString::number(iterations) + u"$"_s
        + QString::fromLatin1(salt.toBase64()) + u"$"_s + QString::fromLatin1(hash.toBase64());
    const auto check = EDclass::CheckPassword(u"药师"_s, stored);
    EXPECT_FALSE(check.matches);
    EXPECT_FALSE(check.legacy);
}

// Login names are told apart exactly, so a name that another user holds in any letter case cannot
// be given to a new or renamed user.
TEST(EDclass, UserNameTakenFindsAnotherUsersNameInAnyLetterCase)
{
    // The cases assume users are numbered from 1 in this order: 张医生 is 1 and Admin is 2; an own
    // number of 0 stands for a user with no row yet.
    TempInstall inst({ { u"张医生"_s, u"x"_s }, { u"Admin"_s, u"x"_s }, { u"Ωmega"_s, u"x"_s } });
    struct Case {
        const char* name;
        QString userName;
        qint32 ownNumber;
        bool taken;
    };
    const Case cases[] = {
        { "new user, same name", u"张医生"_s, 0, true },
        { "new user, other letter case", u"admin"_s, 0, true },
        { "new user, other case beyond ASCII", u"ωMEGA"_s, 0, true },
        { "new user, free name", u"李护士"_s, 0, false },
        { "renamed to another user's name in capitals", u"ADMIN"_s, 1, true },
        { "own name in other letter case", u"ADMIN"_s, 2, false },
        { "own name kept", u"张医生"_s, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EDclass::UserNameTaken(c.userName, c.ownNumber), c.taken);
    }
}

TEST(EDclass, MySysGivesTheInstallationKeyOnlyForOne)
{
    TempInstall inst;
    QFile keyFile(inst.path() + u"/pellora.key"_s);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    // The key file is expected to hold 64 characters after trimming.
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(EDclass::mySys(1), key);
    EXPECT_EQ(EDclass::mySys(0), QString());
    EXPECT_EQ(EDclass::mySys(2), QString());

    // After the file is removed, mySys(1) must come back empty, so the test expects the key to be
    // read on each call rather than kept from the earlier one.
    keyFile.remove();
    EXPECT_EQ(EDclass::mySys(1), QString());
}

}
