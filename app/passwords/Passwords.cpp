/*
 * Produces and checks the two stored password forms: the legacy form is Base64 of the text's GBK
 * bytes, and the hashed form is PBKDF2-HMAC-SHA256 over UTF-8 with a random salt, written as
 * "$"-separated fields. CheckPassword chooses the form by the leading "$". It parses and bounds
 * every field of a hashed text before it derives anything. Both forms end in sameBytes, so the
 * comparison time does not depend on where the bytes differ. Login names are compared ignoring
 * letter case.
 */
#include "app/passwords/Passwords.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <iconv.h>

#include <cerrno>

namespace {

constexpr char kMarker = '$';
const char kScheme[] = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// GBK bytes of the text; a character GBK cannot hold gives "?", as the desktop's ANSI conversion.
QByteArray toGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // CP936 is iconv's name for the GBK code page; without that converter the text falls back to
    // its Latin-1 bytes.
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1();
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char buffer[256];
    // Each iconv call fills at most 256 bytes, which are appended before the result is examined.
    // E2BIG only means the buffer filled, so the loop goes round again. A return other than -1 has
    // consumed all input, which ends the loop.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ / EINVAL: replace the one UTF-8 character at the input position.
        out.append('?');
        // Skips the lead byte and then its 10xxxxxx continuation bytes, so a three-byte character
        // not in GBK yields one "?" and advances three bytes.
        size_t skip = 1;
        while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
            ++skip;
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations)
{
    // On an OpenSSL failure the result is empty. HashPassword then returns an empty string, and
    // CheckPassword cannot match because sameBytes compares sizes first.
    QByteArray hash(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
            iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(hash.data()))
        != 1)
        return {};
    return hash;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

}

namespace EDclass {

QString Base64Encode(const QString& InStr1)
{
    // Latin-1 is enough here because Base64 output is plain ASCII.
    return QString::fromLatin1(toGbk(InStr1).toBase64());
}

QString HashPassword(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kHashIterations);
    if (hash.isEmpty())
        return {};
    // %1 is the marker, used four times, so the result looks like "$pbkdf2-sha256$600000$"
    // followed by 24 Base64 characters of salt, "$", and 44 of hash.
    return QStringLiteral("%1%2%1%3%1%4%1%5")
        .arg(QChar::fromLatin1(kMarker), QLatin1String(kScheme), QString::number(kHashIterations),
            QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

PasswordCheck CheckPassword(const QString& typed, const QString& stored)
{
    PasswordCheck result;
    // A legacy text is matched by encoding the typed text the same way and comparing the Base64
    // bytes.
    if (!stored.startsWith(QChar::fromLatin1(kMarker))) {
        result.legacy = true;
        result.matches = sameBytes(Base64Encode(typed).toLatin1(), stored.toUtf8());
        return result;
    }
    // mid(1) drops the leading marker, leaving exactly scheme, count, salt and hash; an extra or
    // missing "$" changes the count and the text never matches.
    const QStringList parts = stored.mid(1).split(QChar::fromLatin1(kMarker));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
        return result;
    bool ok = false;
    const qint64 iterations = parts[1].toLongLong(&ok);
    // The bound of 6,000,000 caps the work and also keeps the later cast to int in range.
    if (!ok || iterations < 1 || iterations > kMaxHashIterations)
        return result;
    const auto salt = QByteArray::fromBase64Encoding(
        parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(
        parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Any unreadable field returns the default result: no match and not legacy.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes)
        return result;
    result.matches = sameBytes(
        pbkdf2(typed.toUtf8(), salt.decoded, static_cast<int>(iterations)), hash.decoded);
    return result;
}

bool SameUserName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}
