#pragma once

#include <QString>

#include <functional>

namespace platform::xls {

// One cell of a sheet to be written: nothing, a number cell or a text cell.
struct OutCell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;

    static OutCell ofNumber(double v) { return { Kind::Number, v, {} }; }
    static OutCell ofText(QString s) { return { Kind::Text, 0, std::move(s) }; }
};

// An Excel 97-2003 sheet holds at most this many rows and columns.
constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;
// A cell holds at most this many characters (UTF-16 code units), a sheet name at most this many.
constexpr int MaxTextLength = 32767;
constexpr int MaxSheetName = 31;

// Writes a one-sheet Excel 97-2003 workbook (BIFF8 in a compound file) at path, replacing a file of
// that name. cell(row, column) is asked once per cell, row by row. Throws XlsError, leaving any
// file of that name as it was, when the sheet, one of its texts or its name is too large for the
// format, or when the file cannot be written; the folder is not created.
void writeWorkbook(const QString& path, const QString& sheetName, int rows, int columns,
    const std::function<OutCell(int row, int column)>& cell);

} // namespace platform::xls
