#pragma once

#include "platform/ado/Statement.h"
#include "platform/vb/DateTime.h"

#include <QString>

#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QWidget;

namespace platform::ado {
class Recordset;
}

namespace platform::grid {
class FlexGrid;
}

namespace modChangyong {

// Entry-box and list helpers. A "text box" is a QLineEdit, QPlainTextEdit or QTextEdit; a failure
// inside a helper is reported by ShowErr under the helper's label.

// Mode 1: the text must read as a plain decimal number, else "<label>输入不合法！" and the box
// becomes "0". Any other mode: the text must not be empty, else "<label>不能为空！". A box that
// fails gets the focus and the marking colour, cyan, which nothing resets while its window is open.
bool Jctxt(QWidget* box, const QString& label, int mode);
// Jctxt's numeric mode for a box that shows an amount: the currency form of the regional settings
// ("￥5.00", "￥1,234.50") passes as well, as the storage takes it into a money column.
bool JctxtMoney(QWidget* box, const QString& label);

// Focus and the marking colour, no message. Failures go to the caller.
void markErr(QWidget* box);

// Selects the line around the caret (the whole text on a one-line box).
void markLine(QWidget* box);

// Puts the text into a text box. VbError 13 for any other control. Failures go to the caller.
void setBoxText(QWidget* box, const QString& text);

// Run modMain::gSql through OpenSqlRs and fill the box with the first column of its rows, in row
// order. gRs stays open for the caller to close. The combo box selects its first item.
void addSqltoCbm(QComboBox* box);
void addSqltoList(QListWidget* box);

// Grid, record and period helpers. They run modMain::gSql themselves where they read rows
// (AandEdata, CallAdo) and leave gRs open for the caller to close; their failures are reported by
// ShowErr under "函数<name>" or "过程<name>", and what they did before the failure stays.

// Pairs field i of gSql's first row with boxes[i] for i from first to last. Mode 2 or more loads
// the fields into the boxes; mode 0 adds a row and mode 1 changes the first row with the boxes'
// texts, then says "数据添加成功!" or "数据修改成功!". Returns whether the copy went through; a
// failure has been reported.
bool AandEdata(const std::vector<QLineEdit*>& boxes, qint16 mode, qint16 first, qint16 last);
// The same copy on a record set already open instead of gSql's: a row an editor kept from its
// load. A null box leaves its field as it stands.
bool AandEdata(platform::ado::Recordset& rs, const std::vector<QLineEdit*>& boxes, qint16 mode,
    qint16 first, qint16 last);

// Year, month, day, hour, minute and second, each without leading zeros, joined without
// separators: the stamp that names exports and backups. Two times may give one stamp (01:11:23 and
// 11:01:23).
QString Stamp(const platform::vb::DateTime& time);

// The first of base + extension, base + "-2" + extension, base + "-3" + extension... that names
// nothing (a link that leads nowhere names something), made an empty file for the caller alone:
// no other copy of the program, in the same second, takes it too. The caller writes the file
// over it, or removes it when it cannot. VbError 76 with the reason when no file can be made
// there.
QString ClaimFreeName(const QString& base, const QString& extension);

// Saves the grid as <program folder>/报表/<baseName><Stamp>.xls (the folder must exist), under
// the name ClaimFreeName gives, asks whether to open it, and opens it with the desktop's program on
// Yes. The answer goes to gMsgRet.
void FgSaveGrid(platform::grid::FlexGrid* grid, const QString& baseName, QWidget* owner);

// The grid's list look, then gSql's rows bound to it with the column names as its header row.
void CallAdo(platform::grid::FlexGrid* grid);

// Appends the red totals row: "合计(记录数：n)" in its first two cells and the money sums of the
// listed columns ("9" or "8,9,10"), or for columns "0" label + "记录数：" + n in every cell.
// firstRow above 1 is the first data row summed and counted; anything else means row 1.
void VSGridCount(
    platform::grid::FlexGrid* grid, const QString& columns, const QString& label, qint16 firstRow);

// Whether the grid's current row is a data row: not the header, not the last (totals) row, and a
// non-empty first cell. Failures go to the caller.
bool FgRowOk(const platform::grid::FlexGrid* grid);

// The condition "column >= from and column < the day after to" with both bounds as bound date
// parameters; either date may be empty to leave that side open. Both empty or not a date: the
// failure is reported under "函数sqlDate" and the condition is empty.
platform::ado::Statement sqlDate(
    const QString& column, const QString& fromDate, const QString& toDate);

// The select-list item for the sum of expression rounded to two decimals, 0 when there is nothing
// to sum, named alias, in the dialect of the storage in gDbType. It stays a number on both
// storages.
QString sqlNum(const QString& expression, const QString& alias);

// Presets the pickers: from = today (mode 0), the first day of this month (1) or of this year (2),
// or gAccountDate when that lies in the period; to = today. Other modes leave from as it is.
void cxSjkj(QDateEdit* from, QDateEdit* to, qint16 mode);

}
