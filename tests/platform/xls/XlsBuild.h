#pragma once

#include "platform/xls/XlsReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Workbooks built byte by byte, for the cases no spreadsheet program writes on request: texts
// split over CONTINUE records at chosen places, rich text and phonetic runs, the 1904 date system,
// the compound file's other layouts.
namespace xlstest {

// Little-endian record bodies.
class Body {
public:
    Body& u8(int v);
    Body& u16(int v);
    Body& u32(quint32 v);
    Body& f64(double v);
    Body& latin1(const QString& s); // one byte per character
    Body& utf16(const QString& s); // two bytes per character
    Body& raw(const QByteArray& b);
    operator QByteArray() const { return m_data; }
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

QByteArray record(quint16 type, const QByteArray& body);

// A BIFF8 workbook stream with one worksheet. The globals hold the BOF, sixteen XFs with format 0
// (General), whatever global() added, the BOUNDSHEET and the EOF; the sheet holds the BOF, the
// records cell() added and the EOF.
class StreamBuilder {
public:
    // An XF for cells of number format `format`; returns its index.
    int addXf(int format);
    void global(quint16 type, const QByteArray& body);
    void globalRaw(const QByteArray& records);
    void cell(quint16 type, const QByteArray& body);
    void cellRaw(const QByteArray& records);
    QByteArray stream(const QString& sheetName = QStringLiteral("Sheet1")) const;

private:
    std::vector<int> m_xfFormats = std::vector<int>(16, 0);
    QByteArray m_globals;
    QByteArray m_cells;
};

// Where the compound file keeps the stream: regular 512-byte sectors (streams under 4096 bytes are
// padded with zeros up to it), the mini stream (streams under 4096 bytes only), or version 4's
// 4096-byte sectors. MiniBackwards keeps the stream's mini sectors in the container last first,
// its chain running from the container's end to its start.
enum class Layout { Regular, Mini, Sector4096, MiniBackwards };
QByteArray compoundFile(const QByteArray& workbookStream, Layout layout);

// The Workbook stream of a compound file (through the reader's own compound file code).
QByteArray workbookStreamOf(const QByteArray& file);

// The workbook stream up to the end of its last EOF record, without the zeros after it.
QByteArray withoutPadding(const QByteArray& stream);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// A fixture under tests/data/xls.
QString fixturePath(const QString& name);

// Every worksheet of a workbook, raw (no header row, no mixed columns made text).
std::vector<platform::xls::SheetTable> allSheets(const platform::xls::Workbook& book);
bool sameCells(const platform::xls::SheetTable& a, const platform::xls::SheetTable& b);

// One worksheet with every kind of record the reader knows, texts split over CONTINUE records at
// every kind of place (see the cells in XlsBuild.cpp); XlsReaderTest checks each cell.
QByteArray everyRecordStream();
// Its texts that cross record boundaries.
QString switchingText(); // 3000 a-z, 3000 Chinese, 2000 a-z: SST pieces narrow, wide, narrow
QString formulaText(); // 9000 characters of a formula result, wide then narrow

// The long texts of the *_long fixtures, made by the same rule as tools/xls/make_fixtures.py.
QString longText(int length, int seed);
struct LongCase {
    int length;
    int seed;
};
extern const std::vector<LongCase> LongCases;

} // namespace xlstest
