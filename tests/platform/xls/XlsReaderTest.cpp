/*
 * Tests the workbook reader against workbooks written by other programs, by the project's own
 * writer and byte by byte with xlstest::StreamBuilder, and against damaged or foreign files that
 * must be refused. Most tests build a workbook stream, wrap it in a compound file of a chosen
 * Layout, read it with Workbook::fromBytes and compare cells through Want and expectCell. Damage
 * tests patch little-endian 32-bit fields of a known-good file at fixed offsets with put32, then
 * pass the bytes to expectRefused. That helper saves the bytes to disk so it can check that the
 * XlsError names the path. The last test opens a fixture through the Jet-style ADO provider and
 * reads it as a recordset.
 */
#include "platform/xls/XlsReader.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Recordset.h"
#include "platform/xls/ExcelProvider.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsWriter.h"

#include "XlsBuild.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

using namespace platform::xls;
using xlstest::Body;
using xlstest::Layout;
using K = InCell::Kind;

namespace {

// Hour, minute and second default to midnight, so a date-only expectation is written as at(1980,
// 5, 17).
platform::vb::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return platform::vb::DateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// What a cell must hold: its kind and the one value that kind has.
struct Want {
    // The kind decides which of the other fields expectCell compares; the fields the kind does not
    // use keep their defaults and are ignored.
    K kind;
    // Holds both numbers and truth values (1 for true, 0 for false), because expectCell compares a
    // Boolean cell through its number field.
    double number = 0;
    QString text;
    platform::vb::DateTime dateTime;
};
// Each factory fills only the field its kind uses, so a table of expectations reads as a list of
// kinds and values.
Want null() { return { K::Null, 0, {}, {} }; }
Want num(double v) { return { K::Number, v, {}, {} }; }
Want txt(const QString& s) { return { K::Text, 0, s, {} }; }
Want date(const platform::vb::DateTime& d) { return { K::DateTime, 0, {}, d }; }
Want truth(bool v) { return { K::Boolean, v ? 1.0 : 0.0, {}, {} }; }

// Checks one read cell against one expectation; the row and column are only for the failure
// message.
void expectCell(const InCell& c, const Want& w, int row, int column)
{
    // Every failure raised inside this call, including nested checks, carries the row and column.
    SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
    // ASSERT leaves only expectCell, not the calling test: the remaining cells are still checked.
    // The kind must match first because the other fields would mean nothing otherwise.
    ASSERT_EQ(int(c.kind), int(w.kind)) << c.text.left(40).toStdString();
    switch (w.kind) {
    case K::Number:
    case K::Boolean:
        EXPECT_EQ(c.number, w.number);
        break;
    case K::Text:
        // Comparing sizes first gives a short, readable failure when a long text comes back cut.
        // The equality check after it prints only the first 60 characters instead of thousands.
        EXPECT_EQ(c.text.size(), w.text.size());
        EXPECT_TRUE(c.text == w.text) << c.text.left(60).toStdString();
        break;
    case K::DateTime:
        EXPECT_EQ(c.dateTime, w.dateTime);
        break;
    case K::Null:
        break;
    }
}

// Returns the full path of the written file, which refusal checks then look for in the error
// description.
QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    xlstest::writeFile(path, bytes);
    return path;
}

// Expects opening and reading every sheet of `bytes` to fail with an XlsError 321 that names the
// file and says `reason`.
void expectRefused(const QByteArray& bytes, const QString& reason)
{
    // The temporary directory lives until the function returns, so the file exists through the
    // open and every sheet read.
    QTemporaryDir dir;
    // A non-ASCII file name also checks that the path reaches the description unchanged.
    const QString path = saved(dir, QStringLiteral("坏文件.xls"), bytes);
    try {
        // Some damage only shows once a sheet's own records are parsed, so after open every sheet
        // is read by index.
        const Workbook book = Workbook::open(path);
        for (qsizetype i = 0; i < book.sheetNames().size(); ++i)
            book.sheet(i);
        // Reached only when the open and every sheet read succeeded; the test is marked failed and
        // goes on.
        ADD_FAILURE() << "read without an error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::InvalidFormat);
        EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(reason)) << e.description().toStdString();
    }
}

} // namespace

// Each fixture is read as written and rewrapped in three other layouts. Every variant must give
// the same cells: a header in row 0, four data rows in columns 0 to 5 and truth values in column
// 6, plus formula columns and a sixth row in the LibreOffice files.
TEST(XlsReader, WorkbooksOfOtherProgramsReadAsTheyShow)
{
    // xlwt and LibreOffice Calc wrote these (tools/xls/make_fixtures.py); LibreOffice keeps a small
    // workbook in the compound file's mini stream. Each must read the same in every layout.
    const std::vector<Want> header = { txt(QStringLiteral("学名")), txt(QStringLiteral("售价")),
        txt(QStringLiteral("数量")), txt(QStringLiteral("出生日期")),
        txt(QStringLiteral("就诊时间")), txt(QStringLiteral("备注")), txt(QStringLiteral("报销")) };
    const std::vector<std::vector<Want>> rows = {
        { txt(QStringLiteral("阿司匹林")), num(12.5), num(3), date(at(1980, 5, 17)),
            date(at(2024, 3, 5, 9, 7, 2)), txt(QStringLiteral("含空格 and English")) },
        { txt(QStringLiteral("布洛芬缓释胶囊")), num(0.25), num(-7), date(at(2001, 12, 31)),
            date(at(1999, 12, 31, 23, 59, 59)), null() },
        { null(), null(), null(), null(), null(), null() },
        { txt(QStringLiteral("维生素C")), num(1234567.875), num(65536), date(at(1900, 3, 1)),
            date(at(2024, 2, 29, 12)), txt(QStringLiteral("ü é ñ")) },
    };
    // libreOffice selects the single sheet, 11 columns and the extra row; date1904 marks the file
    // whose serials count from 1904.
    struct Case {
        const char* file;
        bool libreOffice;
        bool date1904;
    };
    for (const Case& c : { Case { "xlwt_small.xls", false, false },
             Case { "lo_small.xls", true, false }, Case { "lo_1904.xls", true, true } }) {
        const QByteArray file
            = xlstest::readFile(xlstest::fixturePath(QString::fromLatin1(c.file)));
        // Extracting the bare workbook stream lets the same bytes be rewrapped in each Layout,
        // while "as written" keeps the fixture's own container.
        const QByteArray stream = xlstest::withoutPadding(xlstest::workbookStreamOf(file));
        for (const auto& [layout, bytes] :
            std::vector<std::pair<const char*, QByteArray>> { { "as written", file },
                { "mini stream", xlstest::compoundFile(stream, Layout::Mini) },
                { "512-byte sectors", xlstest::compoundFile(stream, Layout::Regular) },
                { "4096-byte sectors", xlstest::compoundFile(stream, Layout::Sector4096) } }) {
            SCOPED_TRACE(testing::Message() << c.file << ", " << layout);
            const Workbook book = Workbook::fromBytes(bytes, QString::fromLatin1(c.file));
            EXPECT_EQ(book.sheetNames(),
                c.libreOffice
                    ? QStringList { QStringLiteral("Sheet1") }
                    : (QStringList { QStringLiteral("Sheet1"), QStringLiteral("第二页") }));
            // The sheet is asked for as "sheet1" though it is named "Sheet1", so lookup by name
            // must ignore case. header=false keeps row 0 as data so the header texts are checked
            // as cells; mixedAsText=false keeps numbers and dates in columns that also hold text.
            const SheetTable t
                = book.sheet(QStringLiteral("sheet1"), { .header = false, .mixedAsText = false });
            // A header row and four data rows; the LibreOffice files have a fifth data row of
            // special formats.
            ASSERT_EQ(t.rows.size(), c.libreOffice ? 6u : 5u);
            ASSERT_EQ(t.columnNames.size(), c.libreOffice ? 11 : 7);
            for (int col = 0; col < 7; ++col)
                expectCell(t.rows[0][size_t(col)], header[size_t(col)], 0, col);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 6; ++col) {
                    Want w = rows[size_t(r)][size_t(col)];
                    // No date before 1904 exists in the 1904 system: the serial stays a number.
                    if (c.date1904 && r == 3 && col == 3)
                        w = num(-1401);
                    expectCell(t.rows[size_t(r) + 1][size_t(col)], w, r + 1, col);
                }
            // xlwt writes truth values as such; LibreOffice as 1 and 0 in a TRUE/FALSE format.
            const std::vector<Want> paid = c.libreOffice
                ? std::vector<Want> { num(1), num(0), null(), null() }
                : std::vector<Want> { truth(true), truth(false), null(), null() };
            for (int r = 0; r < 4; ++r)
                expectCell(t.rows[size_t(r) + 1][6], paid[size_t(r)], r + 1, 6);
            // Only the xlwt file has a second sheet; its first cell is checked by index, and the
            // formula and special-format checks below are skipped for it.
            if (!c.libreOffice) {
                EXPECT_EQ(book.sheet(1, { .header = false }).rows.at(0).at(0).text,
                    QStringLiteral("另一张表"));
                continue;
            }
            // Formulas' cached results: a number, a text, a truth value, an error (no value).
            const std::vector<std::vector<Want>> formulas = {
                { num(37.5), txt(QStringLiteral("阿司匹林片")), truth(true), null() },
                { num(-1.75), txt(QStringLiteral("布洛芬缓释胶囊片")), truth(false), null() },
                { null(), null(), null(), null() },
                { num(1234567.875 * 65536), txt(QStringLiteral("维生素C片")), truth(true), null() },
            };
            // Columns 7 to 10 map to index col - 7 of each formula row.
            for (int r = 0; r < 4; ++r)
                for (int col = 7; col < 11; ++col)
                    expectCell(t.rows[size_t(r) + 1][size_t(col)],
                        formulas[size_t(r)][size_t(col - 7)], r + 1, col);
            // A percentage and a currency stay numbers; a Chinese date, a time alone and a rich
            // text read as such.
            const std::vector<Want> last = { num(0.25), num(1234.5), date(at(2024, 3, 5)),
                date(at(1899, 12, 30, 23, 59, 59)), txt(QStringLiteral("普通加粗红字")) };
            for (int col = 0; col < 5; ++col)
                expectCell(t.rows[5][size_t(col)], last[size_t(col)], 5, col);
        }
    }
}

// Reads two fixtures and one workbook from writeWorkbook. Each has a number in column 0, a long
// text in column 1 and a short text in column 2, so a text cut short or cells shifted after it
// both show.
TEST(XlsReader, LongTextsReadWholeAndTheCellsAfterThemStayInPlace)
{
    // Texts over two continuation blocks (8,200 Chinese characters and more, up to the cell's
    // 32,767) once came back cut short, with the following cells shifted.
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours_long.xls"));
    // One row per LongCases entry plus the header row, three columns.
    writeWorkbook(
        ours, QStringLiteral("Sheet1"), int(xlstest::LongCases.size()) + 1, 3, [](int r, int c) {
            if (r == 0)
                return OutCell::ofText(QStringList {
                    QStringLiteral("编号"), QStringLiteral("内容"), QStringLiteral("后续") }[c]);
            // Row r holds LongCases[r - 1], because row 0 is the header.
            if (c == 0)
                return OutCell::ofNumber(r);
            const auto& l = xlstest::LongCases[size_t(r - 1)];
            return OutCell::ofText(
                c == 1 ? xlstest::longText(l.length, l.seed) : QStringLiteral("跟随%1").arg(r));
        });
    for (const QString& path : { xlstest::fixturePath(QStringLiteral("xlwt_long.xls")),
             xlstest::fixturePath(QStringLiteral("lo_long.xls")), ours }) {
        SCOPED_TRACE(path.toStdString());
        // With header=true, row 0 becomes the column names. Table row r then holds the number r +
        // 1 and LongCases[r].
        const SheetTable t = readSheet(path, QStringLiteral("Sheet1"), { .header = true });
        EXPECT_EQ(t.columnNames,
            (QStringList {
                QStringLiteral("编号"), QStringLiteral("内容"), QStringLiteral("后续") }));
        ASSERT_EQ(t.rows.size(), xlstest::LongCases.size());
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const auto& l = xlstest::LongCases[r];
            expectCell(t.rows[r][0], num(double(r + 1)), int(r), 0);
            expectCell(t.rows[r][1], txt(xlstest::longText(l.length, l.seed)), int(r), 1);
            expectCell(t.rows[r][2], txt(QStringLiteral("跟随%1").arg(r + 1)), int(r), 2);
        }
    }
}

TEST(XlsReader, EveryRecordKindAndContinuationBoundary)
{
    const QByteArray stream = xlstest::everyRecordStream();
    for (const Layout layout : { Layout::Regular, Layout::Sector4096 }) {
        SCOPED_TRACE(int(layout));
        // The same stream is read in both layouts; no name is given, so errors would name no file.
        const SheetTable t = Workbook::fromBytes(xlstest::compoundFile(stream, layout), {})
                                 .sheet(0, { .header = false, .mixedAsText = false });
        ASSERT_EQ(t.rows.size(), 9u);
        ASSERT_EQ(t.columnNames.size(), 8);
        // Day zero of the 1900 system; serial 45000 is this date plus 45000 days.
        const QDate zero(1899, 12, 30);
        const std::vector<std::tuple<int, int, Want>> cells = {
            { 0, 0, txt(QStringLiteral("学名")) },
            { 0, 1, txt(QStringLiteral("数量")) }, // LABEL
            { 1, 0, txt(xlstest::switchingText()) },
            { 1, 1, num(3) },
            { 1, 2, num(12.34) },
            { 1, 3, num(0.5) },
            { 1, 4, num(-5) },
            { 1, 5, date(at(1980, 5, 17)) },
            { 2, 0,
                date(platform::vb::DateTime(
                    zero.addDays(45000), QTime(0, 0))) }, // yyyy"年"m"月"d"日"
            { 2, 1, num(-1.5) }, // 0.00_);[Red](0.00)
            { 2, 2, date(at(1900, 1, 1, 12)) }, // [h]:mm:ss of 1.5
            { 2, 3, num(60) },
            { 3, 0, num(37.5) },
            { 3, 1, txt(xlstest::formulaText()) }, // STRING over two CONTINUE records
            { 3, 2, truth(true) },
            { 3, 3, null() }, // #DIV/0!
            { 3, 4, null() }, // an empty text
            { 3, 5, null() }, // an empty text in a STRING record
            { 4, 0, truth(false) },
            { 4, 1, null() }, // #N/A
            { 4, 2, null() },
            { 4, 5, null() },
            { 4, 6,
                date(platform::vb::DateTime(
                    zero.addDays(45000), QTime(0, 0))) }, // built-in format 31
            { 4, 7, date(at(2024, 3, 5, 9, 7, 3)) },
            { 5, 0, txt(QStringLiteral("红色加粗")) },
            { 5, 1, txt(QStringLiteral("東京")) },
            { 5, 2, txt(QStringLiteral("尾")) },
            { 5, 3, txt(QStringLiteral("甲乙丙")) },
            { 5, 4, txt(QStringLiteral("phonetic")) },
            { 5, 5, txt(QStringLiteral("边界")) },
            { 5, 6, txt(QStringLiteral("开头")) },
            { 6, 6, null() }, // the chart's NUMBER is not the sheet's
            { 7, 0, null() },
            { 8, 7, num(1) },
        };
        // Only the listed cells are checked; the others may hold anything the stream leaves there.
        for (const auto& [r, c, w] : cells)
            expectCell(t.rows[size_t(r)][size_t(c)], w, r, c);
    }
}

// Each case is a one-cell workbook: an XF pointing at the format, a record choosing the date
// system, an optional custom format and a NUMBER cell holding the serial. The expected kind shows
// whether the format made it a date.
TEST(XlsReader, DatesThroughTheCellFormatInBothDateSystems)
{
    struct Case {
        const char* name;
        bool date1904;
        // Built-in format numbers are used as they stand; 164 pairs the XF with the custom code
        // written below.
        int format; // built-in number, or 164 for the custom code
        QString code;
        double serial;
        Want want;
    };
    const QDate zero(1899, 12, 30);
    const Case cases[] = {
        { "General stays a number", false, 0, {}, 45356, num(45356) },
        { "built-in date", false, 14, {}, 45356, date(at(2024, 3, 5)) },
        { "built-in time alone", false, 20, {}, 0.25,
            date(platform::vb::DateTime(zero, QTime(6, 0))) },
        { "built-in date and time", false, 22, {}, 45356.5, date(at(2024, 3, 5, 12)) },
        { "Chinese built-in date", false, 57, {}, 45356, date(at(2024, 3, 5)) },
        { "Chinese built-in time", false, 32, {}, 0.75,
            date(platform::vb::DateTime(zero, QTime(18, 0))) },
        { "day 1 is 1900-01-01", false, 14, {}, 1, date(at(1900, 1, 1)) },
        { "day 59 is 1900-02-28", false, 14, {}, 59, date(at(1900, 2, 28)) },
        { "day 60 has no date", false, 14, {}, 60, num(60) },
        { "day 61 is 1900-03-01", false, 14, {}, 61, date(at(1900, 3, 1)) },
        { "a negative serial stays a number", false, 14, {}, -1, num(-1) },
        { "after 9999 stays a number", false, 14, {}, 2958466, num(2958466) },
        { "last day", false, 14, {}, 2958465, date(at(9999, 12, 31)) },
        { "a time rounding up to midnight", false, 22, {}, 45356.999999999, date(at(2024, 3, 6)) },
        { "1904: day 0 is 1904-01-01", true, 14, {}, 0, date(at(1904, 1, 1)) },
        { "1904: a date", true, 14, {}, 45356 - 1462, date(at(2024, 3, 5)) },
        { "1904: a time alone", true, 21, {}, 0.5,
            date(platform::vb::DateTime(zero, QTime(12, 0))) },
        { "custom date", false, 164, QStringLiteral("yyyy\"年\"m\"月\"d\"日\""), 45356,
            date(at(2024, 3, 5)) },
        { "custom with locale and DBNum", false, 164, QStringLiteral("[DBNum1][$-804]yyyy年m月d日"),
            45356, date(at(2024, 3, 5)) },
        { "custom time", false, 164, QStringLiteral("hh:mm:ss"), 0.5,
            date(platform::vb::DateTime(zero, QTime(12, 0))) },
        { "quoted letters are not a date", false, 164, QStringLiteral("0.00\" days\""), 2, num(2) },
        { "escaped letters are not a date", false, 164, QStringLiteral("0\\d"), 2, num(2) },
        { "colour and condition are not a date", false, 164,
            QStringLiteral("[Red][>=100]0.00;[Blue]0.00"), 2, num(2) },
        { "currency", false, 164, QStringLiteral("\"￥\"#,##0.00_);(\"￥\"#,##0.00)"), 2, num(2) },
        { "text format", false, 164, QStringLiteral("@"), 2, num(2) },
        { "elapsed hours", false, 164, QStringLiteral("[h]:mm"), 0.5,
            date(platform::vb::DateTime(zero, QTime(12, 0))) },
        { "elapsed minutes in capitals", false, 164, QStringLiteral("[MM]:SS"), 0.5,
            date(platform::vb::DateTime(zero, QTime(12, 0))) },
        { "brackets of mixed letters are no elapsed time", false, 164, QStringLiteral("[hm]0.00"),
            2, num(2) },
        { "an unclosed bracket hides the rest", false, 164, QStringLiteral("0.00[yyyy"), 2,
            num(2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlstest::StreamBuilder b;
        const int xf = b.addXf(c.format);
        // Record 0x0022 is written in every case, 0 or 1, so the 1900 system is also tested with
        // the flag present.
        b.global(0x0022, Body().u16(c.date1904 ? 1 : 0));
        if (c.format == 164)
            b.global(0x041E, Body().u16(164).u16(int(c.code.size())).u8(1).utf16(c.code));
        // NUMBER record: row 0, column 0, the XF just added and the serial as an 8-byte double.
        b.cell(0x0203, Body().u16(0).u16(0).u16(xf).f64(c.serial));
        // One small record fits in the mini stream, so this test also covers that path.
        const SheetTable t
            = Workbook::fromBytes(xlstest::compoundFile(b.stream(), Layout::Mini), {})
                  .sheet(0, { .header = false });
        ASSERT_EQ(t.rows.size(), 1u);
        expectCell(t.rows[0][0], c.want, 0, 0);
    }
}

namespace {

// Reads a little-endian 32-bit field as the compound file stores them. Each byte goes through
// uchar, so a byte of 0x80 or more is not sign-extended into the higher bits.
quint32 get32(const QByteArray& b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}

// Takes the array by value and returns the patched copy, so patches can be nested and the shared
// good file is never altered.
QByteArray put32(QByteArray b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
    return b;
}

// A workbook whose sheet holds exactly these records.
QByteArray sheetOf(
    const std::function<void(xlstest::StreamBuilder&)>& cells, Layout layout = Layout::Regular)
{
    // Regular is the default because the damage tests rely on its fixed sector positions.
    xlstest::StreamBuilder b;
    cells(b);
    return xlstest::compoundFile(b.stream(), layout);
}

// Row, column and a fixed XF index of 15, then the record's own payload.
QByteArray cellRecord(int row, int column, const QByteArray& rest)
{
    return Body().u16(row).u16(column).u16(15).raw(rest);
}

} // namespace

TEST(XlsReader, DamagedFilesAreRefusedNamingTheFile)
{
    // Regular layout of the builder: sector 0 the FAT, 1 the directory, 2... the stream.
    const QByteArray good = sheetOf([](xlstest::StreamBuilder& b) {
        // 400 NUMBER records make the stream span several sectors, so the FAT entries for sector 3
        // and the last stream sector patched below exist.
        for (int r = 0; r < 400; ++r)
            b.cell(0x0203, cellRecord(r, 0, Body().f64(r)));
    });
    // The unpatched file must read, so each refusal below comes from its own patch.
    ASSERT_NO_THROW(Workbook::fromBytes(good, {}).sheet(0));
    // Over 236 sectors: 109 FAT sectors in the header and 127 in one DIFAT sector are not enough.
    const QByteArray large = sheetOf([](xlstest::StreamBuilder& b) {
        for (int r = 0; r < 8000; ++r)
            b.cell(0x0203, cellRecord(r, 0, Body().f64(r)));
    });
    // 240 sectors exceed the 109 header entries plus 127 in one DIFAT sector, so a DIFAT chain is
    // needed.
    ASSERT_GT(large.size(), 240 * 512);
    // The header takes the first 512 bytes, so sector n starts at (n + 1) * 512: the FAT (sector
    // 0) at 512, the directory (sector 1) at 1024.
    const qsizetype fat = 512;
    const qsizetype dir = 2 * 512;
    // Directory entries are 128 bytes; the size field of entry 1, the workbook stream, is at
    // offset 120 of that entry.
    const quint32 streamSectors = get32(good, dir + 128 + 120) / 512;
    const QByteArray mini = sheetOf(
        [](xlstest::StreamBuilder& b) { b.cell(0x0203, cellRecord(0, 0, Body().f64(1))); },
        Layout::Mini);
    // Header field 0x3C names the first mini FAT sector; adding 1 skips the header to give its
    // byte offset.
    const qsizetype miniFat = (get32(mini, 0x3C) + 1) * 512;

    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
    };
    // Each case patches one field of a valid file, or builds a sheet with one bad record, and
    // names the reason its refusal must contain. The stream occupies sectors 2 onward, so FAT
    // entry 2 + streamSectors - 1 belongs to its last sector: pointing it at sector 2 closes a
    // loop. 0xFFFFFFFE ends a chain at sector 3 while the size asks for more. Offsets 68 and 76 of
    // an entry are its left sibling and child, so entry 2 names itself. 0x4C is the first FAT
    // sector and 0x2C the FAT sector count. The DIFAT case claims 240 FAT sectors and makes DIFAT
    // sector 3 point at itself.
    const Case cases[] = {
        { "stream chain loops", put32(good, fat + 4 * (2 + streamSectors - 1), 2),
            QStringLiteral("成环") },
        { "stream chain leaves the file", put32(good, fat + 4 * 3, 0x00FFFFFF),
            QStringLiteral("链无效") },
        { "stream chain ends early", put32(good, fat + 4 * 3, 0xFFFFFFFE),
            QStringLiteral("比其长度短") },
        { "directory chain loops", put32(good, fat + 4 * 1, 1), QStringLiteral("成环") },
        { "directory tree loops", put32(put32(good, dir + 76, 2), dir + 2 * 128 + 68, 2),
            QStringLiteral("目录树无效") },
        { "directory tree points outside", put32(good, dir + 76, 4000),
            QStringLiteral("目录树无效") },
        { "FAT sector outside the file", put32(good, 0x4C, 0x7FFF),
            QStringLiteral("分配表扇区无效") },
        { "more FAT sectors than the file has", put32(good, 0x2C, 0xFFFFFFF0),
            QStringLiteral("分配表扇区数无效") },
        { "DIFAT chain loops",
            put32(put32(put32(large, 0x2C, 240), 0x44, 3), (3 + 1) * 512 + 508, 3),
            QStringLiteral("分配表目录链无效") },
        { "stream longer than the file", put32(good, dir + 128 + 120, 0x7FFFFFFF),
            QStringLiteral("长度超出文件") },
        { "mini chain loops", put32(mini, miniFat + 4, 0), QStringLiteral("成环") },
        { "mini stream beyond its container", put32(mini, dir + 120, 64),
            QStringLiteral("小流中的数据链无效") },
        { "sector size", put32(good, 0x1C, 0x0008FFFE), QStringLiteral("扇区大小无效") },
        { "file cut inside the stream", good.left(good.size() - 1500),
            QStringLiteral("数据流链无效") },
        { "text index past the shared strings",
            sheetOf([](auto& b) { b.cell(0x00FD, cellRecord(0, 0, Body().u32(999))); }),
            QStringLiteral("共享字符串不存在") },
        { "column 257", sheetOf([](auto& b) { b.cell(0x0203, cellRecord(0, 256, Body().f64(1))); }),
            QStringLiteral("超出第 256 列") },
        { "MULRK count disagrees with its last column", sheetOf([](auto& b) {
             // MULRK of row 0 from column 0: two XF and RK pairs cover columns 0 and 1, yet the
             // last-column field says 5.
             b.cell(0x00BD, Body().u16(0).u16(0).u16(15).u32(6).u16(15).u32(10).u16(5));
         }),
            QStringLiteral("MULRK") },
        { "NaN", sheetOf([](auto& b) {
             b.cell(0x0203, cellRecord(0, 0, Body().f64(std::numeric_limits<double>::quiet_NaN())));
         }),
            QStringLiteral("数值无效") },
        { "formula text missing", sheetOf([](auto& b) {
             // The 0xFFFF in the result's last two bytes with a first byte of 0 announces a text
             // result in a following STRING record, but a NUMBER record follows instead.
             b.cell(
                 0x0006, cellRecord(0, 0, Body().u32(0).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0)));
             b.cell(0x0203, cellRecord(1, 0, Body().f64(1)));
         }),
            QStringLiteral("缺少文字结果") },
        { "the same cell twice", sheetOf([](auto& b) {
             // The message counts from 1: row 3, column 2 is named R4C3.
             b.cell(0x0203, cellRecord(3, 2, Body().f64(1)));
             b.cell(0x0203, cellRecord(3, 2, Body().f64(2)));
         }),
            QStringLiteral("R4C3 出现两次") },
        { "wide text cut in half at a record boundary", sheetOf([](auto& b) {
             // The SST declares one two-character string stored as two-byte characters but holds
             // one byte; the rest lies in a CONTINUE record (0x003C).
             b.globalRaw(xlstest::record(0x00FC, Body().u32(1).u32(1).u16(2).u8(1).u8(0x4E))
                 + xlstest::record(0x003C, Body().u8(1).u16(0x4E2D).u16(0x4E2D)));
         }),
            QStringLiteral("截断") },
        { "shared string longer than its records", sheetOf([](auto& b) {
             // Declares 5000 one-byte characters but supplies three.
             b.global(0x00FC, Body().u32(1).u32(1).u16(5000).u8(0).latin1(QStringLiteral("abc")));
         }),
            QStringLiteral("文字不完整") },
        { "phonetic data past the records", sheetOf([](auto& b) {
             // Option bit 4 announces phonetic data, and its size of 0xFFFFFFFF runs far past the
             // record.
             b.global(0x00FC,
                 Body().u32(1).u32(1).u16(1).u8(4).u32(0xFFFFFFFF).latin1(QStringLiteral("a")));
         }),
            QStringLiteral("记录内容不完整") },
        { "record longer than the stream",
            put32(sheetOf([](auto& b) { b.cell(0x0203, cellRecord(0, 0, Body().f64(1))); }),
                dir + 128 + 120, 4096 + 2),
            QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.bytes, c.reason);
    }

    // A sheet whose end was lost: its BOF and cells, no EOF.
    QByteArray cut = xlstest::withoutPadding(xlstest::workbookStreamOf(good));
    // Removing the last 4 bytes drops the final EOF record, which is a header with no body.
    cut.chop(4);
    expectRefused(xlstest::compoundFile(cut, Layout::Regular), QStringLiteral("数据不完整"));
}

TEST(XlsReader, WhatIsNoWorkbookSaysWhatItIs)
{
    QTemporaryDir dir;
    const QByteArray biff = xlstest::withoutPadding(xlstest::workbookStreamOf(
        sheetOf([](auto& b) { b.cell(0x0203, cellRecord(0, 0, Body().f64(1))); })));
    QByteArray biff5 = biff;
    // Bytes 4 and 5 of the stream are the BOF version, here 0x0500 stored low byte first.
    biff5[4] = 0x00; // BOF version 0x0500
    biff5[5] = 0x05;
    QByteArray book = xlstest::compoundFile(biff, Layout::Regular);
    // Renames directory entry 1 to "Book" in UTF-16 with zero padding; byte 64 of the entry is the
    // name length in bytes, 4 characters and a terminator making 10.
    book.replace(2 * 512 + 128, 18, QByteArray("B\0o\0o\0k\0\0\0\0\0\0\0\0\0\0\0", 18));
    book[2 * 512 + 128 + 64] = 10;
    xlstest::StreamBuilder locked;
    // Record 0x002F announces encryption; 52 filler bytes stand after the type.
    locked.global(0x002F, Body().u16(1).raw(QByteArray(52, '\x5A')));

    struct Case {
        const char* name;
        QByteArray bytes;
        QString says;
    };
    const Case cases[] = {
        { "empty file", {}, QStringLiteral("不是 Excel 97-2003 工作簿") },
        { "text", QByteArray("学名,售价\n阿司匹林,12.5\n"),
            QStringLiteral("不是 Excel 97-2003 工作簿") },
        { "xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(600, 'x'), QStringLiteral("(.xlsx)") },
        { "bare BIFF of Excel 4", QByteArray::fromHex("0904060000001000"),
            QStringLiteral("Excel 95") },
        { "Excel 95 stream named Book", book, QStringLiteral("Excel 95") },
        { "BIFF5 in a Workbook stream", xlstest::compoundFile(biff5, Layout::Regular),
            QStringLiteral("Excel 95") },
        { "password", xlstest::compoundFile(locked.stream(), Layout::Mini),
            QStringLiteral("密码") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.bytes, c.says);
    }

    // A missing file gives FileNotFound, not InvalidFormat, and still names the file.
    try {
        Workbook::open(dir.filePath(QStringLiteral("没有.xls")));
        ADD_FAILURE() << "no error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::FileNotFound);
        EXPECT_TRUE(e.description().contains(QStringLiteral("没有.xls")));
    }
    try {
        // A directory path gives FileAccess.
        Workbook::open(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::FileAccess);
    }
}

TEST(XlsReader, SheetBoundsCostNothingBeforeTheyAreRefused)
{
    // A few kilobytes could once declare 65,536 x 256 cells and cost 28 s and 1.4 GB. The declared
    // size is not believed; a last cell that makes the table too large is refused before any table
    // is laid out.
    const QByteArray dimensions = Body().u32(0).u32(65536).u16(0).u16(256).u16(0);
    const QByteArray declared = sheetOf([&](auto& b) {
        b.cell(0x0200, dimensions);
        b.cell(0x0203, cellRecord(0, 0, Body().f64(1)));
        b.cell(0x0203, cellRecord(1, 1, Body().f64(2)));
    });
    // The table spans only the two cells present, 2 rows by 2 columns, whatever the record
    // declares.
    const SheetTable small = Workbook::fromBytes(declared, {}).sheet(0, { .header = false });
    EXPECT_EQ(small.rows.size(), 2u);
    EXPECT_EQ(small.columnNames.size(), 2);

    const QByteArray corner = sheetOf([&](auto& b) {
        b.cell(0x0200, dimensions);
        b.cell(0x0203, cellRecord(0, 0, Body().f64(1)));
        // A cell in the last row and column makes the table 65536 by 256, above the cell bound, so
        // the refusal comes from the cells and not the declared size.
        b.cell(0x0203, cellRecord(65535, 255, Body().f64(2)));
    });
    // The refused file stays a few kilobytes; the size check must come before any table is built.
    EXPECT_LT(corner.size(), 6000);
    expectRefused(corner, QStringLiteral("有 65536 行 256 列"));

    // The largest sheet that is read: 65,536 rows of 32 columns, made of one cell in each corner.
    const QByteArray widest = sheetOf([&](auto& b) {
        b.cell(0x0203, cellRecord(0, 0, Body().f64(1)));
        // 65,536 rows by 32 columns is 2,097,152 cells, expected to equal MaxSheetCells; every row
        // between the two corners is laid out.
        b.cell(0x0203, cellRecord(65535, 31, Body().f64(2)));
    });
    const SheetTable big = Workbook::fromBytes(widest, {}).sheet(0, { .header = false });
    EXPECT_EQ(big.rows.size(), size_t(MaxRows));
    // The last cell of the last row is the second corner.
    EXPECT_EQ(big.rows.back().back().number, 2);
    EXPECT_EQ(qint64(big.rows.size()) * big.columnNames.size(), MaxSheetCells);
}

// A 73 KB workbook of one format of 21,000 brackets and 1,000 XFs once took 9 s, one of 20,000 XFs
// over two minutes: the format was worked out again for every XF. Each format is worked out once
// now, no longer than Excel writes one, and the records that name them are counted.
TEST(XlsReader, FormatsAndCellFormatsAreBounded)
{
    // A custom FORMAT record numbered 164 in two-byte characters, returned as bare bytes for a
    // global record.
    const auto format = [](const QString& code) {
        return Body().u16(164).u16(int(code.size())).u8(1).utf16(code).data();
    };
    const auto withGlobals = [&](const std::function<void(xlstest::StreamBuilder&)>& globals) {
        return sheetOf([&](xlstest::StreamBuilder& b) {
            globals(b);
            b.cell(0x0203, cellRecord(0, 0, Body().f64(1)));
        });
    };
    // 256 brackets, one more than the longest format accepted.
    expectRefused(withGlobals([&](auto& b) { b.global(0x041E, format(QString(256, u'['))); }),
        QStringLiteral("数字格式长 256 个字符，超出 Excel 的 255 个"));
    expectRefused(withGlobals([&](auto& b) {
        // Runs through MaxXfRecords inclusive, one XF more than the loop of the readable case
        // below.
        for (qint64 i = 16; i <= MaxXfRecords; ++i)
            b.addXf(0);
    }),
        QStringLiteral("单元格格式(XF)超过 65536 个"));
    expectRefused(withGlobals([&](auto& b) {
        // Indices cycle through 164 to 1163, so many repeat; the bound counts records, not
        // distinct indices.
        for (qint64 i = 0; i <= MaxFormatRecords; ++i)
            b.global(0x041E, Body().u16(int(164 + i % 1000)).u16(1).u8(0).u8('0'));
    }),
        QStringLiteral("数字格式超过 65536 个"));

    // At the bounds everything still reads: the longest format, of elapsed hours in brackets, for
    // every one of 65,536 XFs, and a cell of the last of them.
    QString longest;
    // Fills the format with "[h]" up to MaxFormatLength, making it as long as allowed and made
    // entirely of elapsed-time brackets.
    while (longest.size() + 3 <= MaxFormatLength)
        longest += QStringLiteral("[h]");
    const QByteArray widest = sheetOf([&](xlstest::StreamBuilder& b) {
        b.global(0x041E, format(longest));
        int last = 0;
        for (qint64 i = 16; i < MaxXfRecords; ++i)
            last = b.addXf(164);
        // The cell uses the last XF added; 0.25 under an elapsed-hours format reads as 06:00 on
        // day zero.
        b.cell(0x0203, Body().u16(0).u16(0).u16(last).f64(0.25));
    });
    const SheetTable t = Workbook::fromBytes(widest, {}).sheet(0, { .header = false });
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][0].kind, K::DateTime);
    EXPECT_EQ(t.rows[0][0].dateTime, platform::vb::DateTime(QDate(1899, 12, 30), QTime(6, 0)));
}

TEST(ExcelProvider, OtherProgramsWorkbookOpensAsTable)
{
    using namespace platform::ado;
    // Registers the provider before a connection string naming it is opened.
    registerExcelProvider();
    const QString path = xlstest::fixturePath(QStringLiteral("lo_small.xls"));
    auto conn = Connection::create();
    conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + odbcQuote(path)
        + QStringLiteral(";Extended Properties='Excel 8.0;HDR=yes;IMEX=1'"));
    auto rs = Recordset::create();
    rs->setCursorLocation(adUseClient);
    rs->Open(QStringLiteral("select * from [Sheet1$]"), conn, adOpenStatic, adLockReadOnly);
    // HDR=yes takes the header row as field names, leaving the four data rows and the
    // special-format row.
    ASSERT_EQ(rs->RecordCount(), 5);
    EXPECT_EQ(rs->Fields(QStringLiteral("学名")).value().str(), QStringLiteral("阿司匹林"));
    EXPECT_EQ(rs->Fields(QStringLiteral("出生日期")).value().type(), ValueType::Date);
    EXPECT_EQ(rs->Fields(QStringLiteral("出生日期")).value().toDate(), at(1980, 5, 17));
    EXPECT_EQ(rs->Fields(QStringLiteral("多于两个")).value().type(), ValueType::Bool);
    EXPECT_TRUE(rs->Fields(QStringLiteral("除零")).value().isNull());
    // 学名's last row is the number 0.25 under texts: IMEX=1 makes the column text.
    rs->MoveLast();
    // IMEX=1 reads a column of mixed kinds as text, so the number 0.25 comes back as the string
    // "0.25".
    EXPECT_EQ(rs->Fields(QStringLiteral("学名")).value().str(), QStringLiteral("0.25"));

    QTemporaryDir dir;
    QByteArray damaged = xlstest::readFile(path);
    // Overwrites the header's sector-size field with a value the reader refuses.
    damaged[0x1E] = 10;
    const QString bad = saved(dir, QStringLiteral("损坏.xls"), damaged);
    try {
        conn->Close();
        conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + odbcQuote(bad)
            + QStringLiteral(";Extended Properties='Excel 8.0;HDR=yes;IMEX=1'"));
        ADD_FAILURE() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), XlsError::InvalidFormat);
        EXPECT_TRUE(e.description().contains(bad)) << e.description().toStdString();
    }
}
