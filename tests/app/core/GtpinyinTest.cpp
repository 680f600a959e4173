/*
 * Tests Gtpinyin, which turns text into upper-case pinyin initials by way of each character's
 * code-page-936 code. Level-1 characters are decided by code ranges, level-2 characters by a
 * 3008-letter table, stroke and radical forms give "[", and symbols or characters outside the code
 * page are dropped. Expected characters are decoded with iconv rather than the module's own table.
 * The fixture builds the letter tables before each test, and the last test checks the VB-style
 * overflow error past a 16-bit count.
 */
#include "app/core/Gtpinyin.h"

#include "app/core/GtpinyinLetters.h"
#include "platform/vb/VbError.h"
#include "tests/common/QtPrinters.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>

using namespace Qt::StringLiterals;

namespace {

class GtpinyinTest : public ::testing::Test {
protected:
    void SetUp() override { Gtpinyin::InitLetterTables(); }
};

// The character of a double-byte code-page-936 code, decoded independently of the module's table.
QString fromCp936(unsigned code)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    // The high byte goes first, so code 0xB0A1 becomes the bytes 0xB0, 0xA1.
    char in[2] = { char(code >> 8), char(code & 0xFF) };
    char16_t out[4] {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = sizeof in, outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A code iconv cannot decode gives an empty string, which the callers' size checks report as a
    // failure.
    if (rc == std::size_t(-1))
        return {};
    // The length is the number of bytes written divided by 2, since each UTF-16 unit takes two
    // bytes.
    return QString::fromUtf16(out, qsizetype((sizeof out - outLeft) / 2));
}

// These 41 forms match the 41 "[" entries in the level-2 letter table.
const char16_t kStrokeAndRadicalForms[]
    = u"丨丿丶匚刂冂亻勹亠冫冖讠卩阝廴凵艹廾扌囗彳彡犭夂饣忄丬氵宀辶彐屮纟攵灬礻肀钅疒衤虍";

}

TEST_F(GtpinyinTest, MnemonicsOfNames)
{
    struct Case {
        const char* name;
        QString text;
        QString initials;
    };
    // Full-width letters sit in row 0xA3 (Ａ is 0xA3C1), a symbol row, so they give nothing even
    // though they look like letters.
    const Case cases[] = {
        { "level 1 only", u"阿司匹林"_s, u"ASPL"_s },
        { "level 1 only, five", u"板蓝根颗粒"_s, u"BLGKL"_s },
        { "level 2 唑", u"甲硝唑"_s, u"JXZ"_s },
        { "level 2 孢 and 苄", u"头孢氨苄胶囊"_s, u"TBABJN"_s },
        { "Latin letter kept", u"维生素C片"_s, u"WSSCP"_s },
        { "Latin text", u"abc"_s, u"ABC"_s },
        { "digits kept, dot and percent dropped", u"0.9%氯化钠注射液"_s, u"09LHNZSY"_s },
        { "trailing digits", u"葡萄糖注射液10%"_s, u"PTTZSY10"_s },
        { "stroke form gives bracket", u"亍丨"_s, u"C["_s },
        { "full-width letters are symbols", u"ＡＢ"_s, QString() },
        { "last level-2 character", u"齄"_s, u"Z"_s },
        { "empty text", QString(), QString() },
        { "spaces, tabs and punctuation dropped", u"阿 司\t-匹(林)。"_s, u"ASPL"_s },
        { "outside code page 936 or in its symbol rows", u"阿😀한é林"_s, u"AL"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString argument = c.text;
        EXPECT_EQ(Gtpinyin::GetInitials(argument), c.initials);
        // Checks that GetInitials leaves the text it is given unchanged.
        EXPECT_EQ(argument, c.text);
    }
}

TEST_F(GtpinyinTest, CharacterCodes)
{
    // Codes are returned as signed 16-bit values: 0xB0A1 is 45217, and 45217 - 65536 = -20319.
    EXPECT_EQ(Gtpinyin::CharCode(u'啊'), -20319); // 0xB0A1
    EXPECT_EQ(Gtpinyin::CharCode(u'齄'), -2050); // 0xF7FE
    EXPECT_EQ(Gtpinyin::CharCode(u'Ａ'), std::int16_t(0xA3C1));
    // A character outside code page 936, or a lone surrogate, gives 63, the code of "?".
    EXPECT_EQ(Gtpinyin::CharCode(u'A'), 65);
    EXPECT_EQ(Gtpinyin::CharCode(u'한'), 63);
    EXPECT_EQ(Gtpinyin::CharCode(QChar(0xD83D)), 63);
}

TEST_F(GtpinyinTest, Level1RangesDecideByCode)
{
    struct Case {
        unsigned code;
        const char* letter;
    };
    // The cases come in pairs at each boundary: 0xB0C4 is the last code for "a" and 0xB0C5 the
    // first for "b"; GetFirstLetter returns lower case.
    const Case cases[] = {
        { 0xB0A1, "a" },
        { 0xB0C4, "a" },
        { 0xB0C5, "b" },
        { 0xB2C0, "b" },
        { 0xB2C1, "c" },
        { 0xBBF6, "h" },
        { 0xBBF7, "j" },
        { 0xC5B6, "o" },
        { 0xC5BD, "o" },
        { 0xC5BE, "p" },
        { 0xCDD9, "t" },
        { 0xCDDA, "w" },
        { 0xD7F9, "z" },
        // Non-GB2312 GBK codes inside the range take the letter of their slot...
        { 0xB140, "b" },
        // ...and those below it or in the gap before level 2 get nothing.
        { 0xB040, "" },
        { 0xD840, "" },
        { 0xA3C1, "" },
    };
    for (const Case& c : cases) {
        const QString ch = fromCp936(c.code);
        SCOPED_TRACE(QString::number(c.code, 16).toStdString());
        ASSERT_EQ(ch.size(), 1);
        EXPECT_EQ(Gtpinyin::GetFirstLetter(ch), QString::fromLatin1(c.letter));
    }
}

// 3008 is 32 rows of 94 cells, rows 0xD8 to 0xF7, so the last entry belongs to 0xF7FE, which the
// name test expects to give "Z".
TEST_F(GtpinyinTest, Level2LetterStringHas3008LettersWithoutIUV)
{
    const QString letters = QString::fromLatin1(Gtpinyin::detail::kLevel2Letters);
    ASSERT_EQ(letters.size(), 3008);
    EXPECT_EQ(letters.left(94),
        u"CJWGNSPGCGNE[Y[BTYYZDXYKYGT[JNMJQMBSGZSCYJSYY[PGKBZGY[YWJKGKLJYWKPJQHY[W[DZLSGMRYPYWWCCKZNKYYG"_s);
    EXPECT_EQ(letters.back(), u'Z');
    int brackets = 0;
    for (const QChar c : letters) {
        EXPECT_TRUE((c >= u'A' && c <= u'Z') || c == u'[') << int(c.unicode());
        EXPECT_TRUE(c != u'I' && c != u'U' && c != u'V');
        brackets += c == u'[';
    }
    // The bracket count must equal the 41 stroke and radical forms.
    EXPECT_EQ(brackets, 41);
}

TEST_F(GtpinyinTest, EveryLevel2CharacterReadsItsPosition)
{
    const QString letters = QString::fromLatin1(Gtpinyin::detail::kLevel2Letters);
    for (int p = 1; p <= 3008; ++p) {
        // Position p maps to row 0xD8 + (p-1)/94 and cell 0xA1 + (p-1)%94: p = 95 gives 0xD9A1.
        const unsigned code = (0xD8 + (p - 1) / 94) << 8 | (0xA1 + (p - 1) % 94);
        const QString ch = fromCp936(code);
        ASSERT_EQ(ch.size(), 1) << p;
        // The table's upper-case letter comes back in lower case; "[" is unchanged by toLower.
        ASSERT_EQ(Gtpinyin::GetFirstLetter(ch), letters.mid(p - 1, 1).toLower()) << p;
    }
}

TEST_F(GtpinyinTest, StrokeAndRadicalFormsGiveBracket)
{
    const QString forms = QString::fromUtf16(kStrokeAndRadicalForms);
    ASSERT_EQ(forms.size(), 41);
    for (const QChar form : forms) {
        SCOPED_TRACE(QString(form).toStdString());
        EXPECT_EQ(Gtpinyin::GetFirstLetter(QString(form)), u"["_s);
        EXPECT_EQ(Gtpinyin::GetInitials(u"阿"_s + form), u"A["_s);
    }
}

TEST_F(GtpinyinTest, OtherDoubleByteCodesOfTheLevel2RangeUseTheSameFormula)
{
    // 0xD940 lies between level-2 rows: (k + 10080) - ((k + 10079) / 256) * 162 = 160.
    const QString ch = fromCp936(0xD940);
    ASSERT_EQ(ch.size(), 1);
    const QString letters = QString::fromLatin1(Gtpinyin::detail::kLevel2Letters);
    // mid is zero-based, so index 159 is the 160th letter that the formula gives.
    EXPECT_EQ(Gtpinyin::GetFirstLetter(ch), letters.mid(159, 1).toLower());
}

TEST_F(GtpinyinTest, NothingPassesThrough)
{
    // NotSkipped is expected to be true even for the space and the percent sign, which GetInitials
    // leaves out of its result.
    for (const QString& ch : { u"阿"_s, u"%"_s, u"A"_s, u" "_s })
        EXPECT_TRUE(Gtpinyin::NotSkipped(ch));
}

TEST_F(GtpinyinTest, TextsPastTheSixteenBitCounterOverflow)
{
    // 32767 is the largest signed 16-bit value; one more character is expected to raise VbError
    // number 6.
    EXPECT_EQ(Gtpinyin::GetInitials(QString(32767, u'a')).size(), 32767);
    try {
        Gtpinyin::GetInitials(QString(32768, u'a'));
        ADD_FAILURE() << "no overflow";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}
