#include "app/core/Gtpinyin.h"

#include "app/core/GtpinyinLetters.h"
#include "platform/vb/VbError.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace Gtpinyin {

namespace {

    struct LetterRange {
        std::int32_t lower = 0;
        std::int32_t upper = 0;
        QChar letter; // null for i, u and v, which no pinyin reading starts with
    };

    std::array<LetterRange, 26> g_level1;
    QString g_level2;
    const QString g_passThrough; // nothing fills it

    constexpr int kLevel1First = -20319; // 0xB0A1
    constexpr int kLevel1Last = -10247; // 0xD7F9
    constexpr int kLevel2First = -10079; // 0xD8A1
    constexpr int kLevel2Last = -2050; // 0xF7FE

    // The code of every UTF-16 unit, converted once through glibc's CP936, so that a keystroke
    // costs table look-ups rather than conversions. A lone surrogate cannot be represented.
    class CodeTable {
    public:
        CodeTable()
        {
            iconv_t cd = iconv_open("CP936", "UTF-16LE");
            if (cd == reinterpret_cast<iconv_t>(-1))
                throw std::runtime_error(std::string("iconv CP936: ") + std::strerror(errno));
            for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
                char in[2] = { char(u & 0xFF), char(u >> 8) };
                unsigned char out[4] {};
                char* inPtr = in;
                char* outPtr = reinterpret_cast<char*>(out);
                std::size_t inLeft = sizeof in;
                std::size_t outLeft = sizeof out;
                const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
                const std::size_t written = sizeof out - outLeft;
                std::int16_t code = '?';
                if (rc != std::size_t(-1) && inLeft == 0) {
                    if (written == 1)
                        code = out[0];
                    else if (written == 2)
                        code = std::int16_t(std::uint16_t(out[0] << 8 | out[1]));
                }
                m_codes[u] = code;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
            iconv_close(cd);
        }
        std::int16_t operator[](char16_t u) const { return m_codes[u]; }

    private:
        std::array<std::int16_t, 0x10000> m_codes;
    };

    const CodeTable& codeTable()
    {
        static const CodeTable table;
        return table;
    }

    bool passesThrough(QChar ch) { return g_passThrough.contains(ch); }

    QChar firstLetter(int k)
    {
        if (k >= kLevel1First && k <= kLevel1Last) {
            for (const LetterRange& slot : g_level1) {
                if (slot.lower <= k && k <= slot.upper)
                    return slot.letter;
            }
            return {};
        }
        if (k >= kLevel2First && k <= kLevel2Last) {
            const int p = (k + 10080) - ((k + 10079) / 256) * 162;
            if (p > g_level2.size())
                return {};
            return g_level2.at(p - 1).toLower();
        }
        return {};
    }

    bool isAsciiLetterOrDigit(char16_t u)
    {
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    }

}

void InitLetterTables()
{
    struct Row {
        char letter;
        std::int32_t lower, upper;
    };
    static constexpr Row rows[] = {
        { 'a', -20319, -20284 },
        { 'b', -20283, -19776 },
        { 'c', -19775, -19219 },
        { 'd', -19218, -18711 },
        { 'e', -18710, -18527 },
        { 'f', -18526, -18240 },
        { 'g', -18239, -17923 },
        { 'h', -17922, -17418 },
        { 'j', -17417, -16475 },
        { 'k', -16474, -16213 },
        { 'l', -16212, -15641 },
        { 'm', -15640, -15166 },
        { 'n', -15165, -14923 },
        { 'o', -14922, -14915 },
        { 'p', -14914, -14631 },
        { 'q', -14630, -14150 },
        { 'r', -14149, -14091 },
        { 's', -14090, -13319 },
        { 't', -13318, -12839 },
        { 'w', -12838, -12557 },
        { 'x', -12556, -11848 },
        { 'y', -11847, -11056 },
        { 'z', -11055, -10247 },
    };
    g_level1 = {};
    for (const Row& row : rows)
        g_level1[row.letter - 'a'] = { row.lower, row.upper, QChar(row.letter) };

    static_assert(sizeof detail::kLevel2Letters == 3008 + 1);
    g_level2 = QString::fromLatin1(detail::kLevel2Letters, 3008);
    codeTable();
}

std::int16_t CharCode(QChar ch) { return codeTable()[ch.unicode()]; }

QString GetFirstLetter(const QString& ch)
{
    if (ch.isEmpty())
        return {};
    const QChar letter = firstLetter(CharCode(ch.at(0)));
    return letter.isNull() ? QString() : QString(letter);
}

bool NotSkipped(const QString& ch) { return ch.isEmpty() || !passesThrough(ch.at(0)); }

QString GetInitials(const QString& text)
{
    if (text.size() > std::numeric_limits<std::int16_t>::max())
        throw platform::VbError(platform::vberr::Overflow);
    const CodeTable& codes = codeTable();
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        if (passesThrough(ch)) {
            result += ch.toLower();
            continue;
        }
        const std::int16_t k = codes[ch.unicode()];
        if (k < 0) {
            const QChar letter = firstLetter(k);
            if (!letter.isNull())
                result += letter;
        } else if (isAsciiLetterOrDigit(ch.unicode())) {
            result += ch.toLower();
        }
    }
    return result.toUpper();
}

}
