#pragma once

#include "platform/vb/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform::xls {

// One cell as the workbook types it. A truth value holds 1 or 0 in number; a cell showing an
// error value (#DIV/0!, #N/A ...) or an empty text reads as Null. Formulas read as their cached
// results.
struct InCell {
    enum class Kind { Null, Number, Text, DateTime, Boolean };
    Kind kind = Kind::Null;
    double number = 0;
    QString text;
    vb::DateTime dateTime; // a date alone has midnight as its time; a time alone lies on 1899-12-30

    bool isNull() const { return kind == Kind::Null; }
};

// A sheet read as a table: column names and the rows below them, every row as wide as the sheet.
// The sheet reaches to its last row and column holding a value; cells that are only formatted
// do not widen it.
struct SheetTable {
    QStringList columnNames;
    std::vector<std::vector<InCell>> rows;
};

struct SheetOptions {
    // The first row holds the column names; otherwise the columns are named F1, F2 ... and the
    // first row is data.
    bool header = true;
    // A column that holds both texts and other values is read as text throughout.
    bool mixedAsText = true;
};

// What one workbook may cost: larger files and sheets are refused before they are read.
constexpr qint64 MaxWorkbookBytes = qint64(256) << 20;
// rows x columns of one sheet, from its first cell to its last: 65,536 rows of 32 columns.
constexpr qint64 MaxSheetCells = qint64(2) << 20;
// A number format is at most as long as Excel lets one be written; cells name their XF by a
// 16-bit index, so more XF records could never be used, and formats are named the same way.
constexpr int MaxFormatLength = 255;
constexpr qint64 MaxXfRecords = 65536;
constexpr qint64 MaxFormatRecords = 65536;

// An Excel 97-2003 workbook (BIFF8 in a compound file), read by our own reader: every structure is
// checked against the file's bytes, so a damaged or hostile file gives an XlsError naming the
// file, never a crash, an endless read or a wrong cell. Copies share the bytes read.
class Workbook {
public:
    // Throws XlsError: 53 when the file does not exist, 75 when it cannot be read, 321 when it is
    // not such a workbook, is damaged, has a password or is over the bounds above.
    static Workbook open(const QString& path);
    // The same from bytes already read; fileName only names the workbook in messages.
    static Workbook fromBytes(const QByteArray& bytes, const QString& fileName);

    const QString& fileName() const;
    // The worksheets in workbook order (chart and macro sheets are left out).
    const QStringList& sheetNames() const;
    // Reads one worksheet, by position in sheetNames() or by name (letter case ignored; an unknown
    // name throws XlsError 321). Throws XlsError when the sheet's records are damaged.
    SheetTable sheet(qsizetype index, const SheetOptions& options = {}) const;
    SheetTable sheet(const QString& name, const SheetOptions& options = {}) const;

    struct Data;

private:
    explicit Workbook(std::shared_ptr<const Data> d);
    std::shared_ptr<const Data> m_d;
};

// The names of the worksheets of an Excel 97-2003 workbook, in workbook order. Throws XlsError.
QStringList sheetNames(const QString& path);

// Reads the sheet of that name (letter case ignored) of an Excel 97-2003 workbook. Throws XlsError
// when the file is missing, is not such a workbook, or has no sheet of that name.
SheetTable readSheet(const QString& path, const QString& sheetName, const SheetOptions& options);

} // namespace platform::xls
