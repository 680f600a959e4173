#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform::xls {

// One cell as the workbook types it.
struct InCell {
    enum class Kind { Null, Number, Text, DateTime };
    Kind kind = Kind::Null;
    double number = 0;
    QString text;
    QDateTime dateTime; // a date alone has midnight as its time

    bool isNull() const { return kind == Kind::Null; }
};

// A sheet read as a table: column names and the rows below them, every row as wide as the sheet.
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

// The names of the sheets of an Excel 97-2003 workbook, in workbook order. Throws XlsError.
QStringList sheetNames(const QString& path);

// Reads the sheet of that name (letter case ignored) of an Excel 97-2003 workbook. Throws XlsError
// when the file is missing, is not such a workbook, or has no sheet of that name.
SheetTable readSheet(const QString& path, const QString& sheetName, const SheetOptions& options);

} // namespace platform::xls
