/*
 * Grid, record and period helpers. Most run their work inside kit::trap, so a failure is reported
 * under the helper's label and whatever was done before it stays. The helpers that read rows run
 * modMain::gSql through OpenSqlRs and leave gRs open. VSGridCount sums money columns through
 * writeSum and leadingMoney, and FgSaveGrid names its file through Stamp and ClaimFreeName.
 * sqlDate and sqlNum build SQL fragments that callers join into their queries.
 */
#include "app/core/modChangyong.h"

#include "app/core/Trap.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <QColor>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace modChangyong {

namespace {

    using platform::VbError;
    using platform::ado::Money;
    using platform::ado::Value;
    using platform::grid::FlexGrid;
    using platform::vb::Regional;
    namespace ui = platform::ui;
    namespace vberr = platform::vberr;

    const QString kCrLf = QStringLiteral("\r\n");

    // A null grid throws ObjectNotSet, which the surrounding trap reports.
    template <typename Grid> Grid& gridOf(Grid* grid)
    {
        if (!grid)
            throw VbError(vberr::ObjectNotSet);
        return *grid;
    }

    // The number a text starts with, as money: leading blanks skipped, the number ending at the
    // first character that cannot continue it; no number is 0.
    Money leadingMoney(const QString& text)
    {
        // " 12.5元" reads 12.5 and "1.5d2" reads 150. "12e" reads 12, because an exponent counts
        // only with digits. "-", "." and "abc" read 0, and a comma ends the number, so "3,000"
        // reads 3.
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        auto digits = [&] {
            const qsizetype from = i;
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
                ++i;
            return i - from;
        };
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            ++i;
        qsizetype count = digits();
        if (i < text.size() && text[i] == u'.') {
            ++i;
            count += digits();
        }
        // A sign or a point without digits is no number.
        if (count == 0)
            return Money();
        qsizetype end = i;
        bool exponent = false;
        if (i < text.size()
            && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
            ++i;
            if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
                ++i;
            if (digits() > 0) {
                end = i;
                exponent = true;
            }
        }
        QString number = text.mid(start, end - start);
        // Only a number with an exponent goes through a double; a plain number goes to money units
        // through Regional's conversion.
        if (exponent) {
            number.replace(u'd', u'e').replace(u'D', u'e');
            return Money::fromDouble(number.toDouble());
        }
        return Money::fromUnits(Regional::textToMoneyUnits(number));
    }

    int columnNumber(const QString& part, const FlexGrid& grid)
    {
        bool ok = false;
        // Blanks around a part are allowed, so "8, 9" works. A part that is not an integer throws
        // a type mismatch, and a column outside the grid throws error 381 naming the column.
        const int col = part.trimmed().toInt(&ok);
        if (!ok)
            throw VbError(vberr::TypeMismatch);
        if (col < 0 || col >= grid.cols())
            throw VbError(381, QStringLiteral("下标越界：第%1列不在表格内").arg(col));
        return col;
    }

    void writeSum(FlexGrid& grid, int col, int first, int last, int totalsRow)
    {
        Money sum;
        // first and last are inclusive data rows; the sum is written into the totals row as plain
        // text.
        for (int r = first; r <= last; ++r) {
            // A bound amount's text reads back as the same amount, so it is added as it is.
            if (const auto amount = grid.exactAmount(r, col))
                sum += *amount;
            else
                sum += leadingMoney(grid.textMatrix(r, col));
        }
        grid.setTextMatrix(totalsRow, col, sum.toPlainString());
    }

    QDate dateOf(const QString& text) { return Regional::textToDate(text).date(); }

} // namespace

QString Stamp(const platform::vb::DateTime& time)
{
    return QString::number(time.date().year()) + QString::number(time.date().month())
        + QString::number(time.date().day()) + QString::number(time.time().hour())
        + QString::number(time.time().minute()) + QString::number(time.time().second());
}

QString ClaimFreeName(const QString& base, const QString& extension)
{
    // Each name tried is taken already, so the names a folder holds bound the tries.
    for (int n = 1;; ++n) {
        const QString name
            = n == 1 ? base + extension : base + u'-' + QString::number(n) + extension;
        // Made only where nothing stands, in one step: a name another copy claims in the same
        // moment, or a link, is never taken over.
        const int fd = ::open(
            QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // EEXIST, also for a link that leads nowhere, moves on to the next number: r.xls, r-2.xls,
        // r-3.xls. Any other error ends the search with error 76 and the system's reason.
        if (errno != EEXIST)
            throw VbError(vberr::PathNotFound,
                QStringLiteral("无法写入文件：%1（%2）")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

bool AandEdata(const std::vector<QLineEdit*>& boxes, qint16 mode, qint16 first, qint16 last)
{
    // OpenSqlRs runs before the trap, so its failure goes to the caller instead of to ShowErr.
    modMain::OpenSqlRs();
    return AandEdata(*modMain::gRs, boxes, mode, first, last);
}

bool AandEdata(platform::ado::Recordset& rs, const std::vector<QLineEdit*>& boxes, qint16 mode,
    qint16 first, qint16 last)
{
    return kit::trap(QStringLiteral("函数AandEdata"), [&] {
        // boxes is indexed by field number, so boxes[i] pairs with field i and the vector must
        // reach last; an index outside it throws a subscript error.
        auto box = [&](int i) -> QLineEdit* {
            if (i < 0 || i >= int(boxes.size()))
                throw VbError(vberr::SubscriptOutOfRange);
            return boxes[i];
        };
        // Mode 2 and above only read. Any lower mode writes, and only mode 0 adds a row first.
        if (mode >= 2) {
            for (int i = first; i <= last; ++i)
                if (QLineEdit* b = box(i))
                    b->setText(rs.Fields(i).value().str());
            return;
        }
        if (mode == 0)
            rs.AddNew();
        for (int i = first; i <= last; ++i)
            if (const QLineEdit* b = box(i))
                rs.Fields(i) = Value(b->text());
        // Update commits the new or changed row before the message; a failure skips the message
        // and makes the result false.
        rs.Update();
        ui::MsgBox(mode == 0 ? QStringLiteral("数据添加成功!") : QStringLiteral("数据修改成功!"),
            ui::vbInformation);
    });
}

void FgSaveGrid(FlexGrid* grid, const QString& baseName, QWidget* owner)
{
    Q_UNUSED(owner);
    QString path;
    const bool saved = kit::trap(QStringLiteral("过程FgSaveGrid"), [&] {
        const FlexGrid& source = gridOf(grid);
        // The file is created empty here, so two exports in the same second get different names.
        path = ClaimFreeName(
            QDir(modMain::ProgramFolder())
                .filePath(QStringLiteral("报表/") + baseName + Stamp(ui::Clock::now())),
            QStringLiteral(".xls"));
        // A failed save removes the claimed empty file and rethrows. The trap reports the failure,
        // and no message offers a file that is not there.
        try {
            source.saveAsExcel(path);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
    });
    if (!saved)
        return;
    // gMsgRet keeps the answer for the caller.
    modMain::gMsgRet = ui::MsgBox(QStringLiteral("数据导出成功，格式为Excel，地址：") + kCrLf + path
            + kCrLf + QStringLiteral("现在是否打开？"),
        ui::vbYesNo | ui::vbQuestion, QStringLiteral("导出数据生成EXCEL"));
    if (modMain::gMsgRet == ui::vbYes)
        ui::ShellOpen(path);
}

void CallAdo(FlexGrid* grid)
{
    // The grid's look was given when it was made: a refill only lets the old rows go, before the
    // new ones are read.
    kit::trap(QStringLiteral("过程CallAdo"), [&] { gridOf(grid).releaseRows(); });
    // The query runs outside both traps, so its failure goes to the caller. A failed release
    // before it is reported but does not stop the refill.
    modMain::OpenSqlRs();
    kit::trap(QStringLiteral("过程CallAdo"), [&] {
        FlexGrid& g = gridOf(grid);
        try {
            if (!modMain::gRs)
                throw VbError(vberr::ObjectNotSet);
            g.bind(std::shared_ptr<const platform::ado::Recordset>(modMain::gRs));
        } catch (...) {
            // A list that could not be read is left empty.
            g.clear();
            throw;
        }
    });
}

void VSGridCount(FlexGrid* grid, const QString& columns, const QString& label, qint16 firstRow)
{
    kit::trap(QStringLiteral("过程VSGridCount"), [&] {
        if (columns.isEmpty()) {
            ui::MsgBox(QStringLiteral("参数错误！"), ui::vbCritical);
            return;
        }
        FlexGrid& g = gridOf(grid);
        // Rows above firstRow are left out of both the count and the sums. With 11 rows (the
        // header and ten data rows) and firstRow 3, the count is 8, and rows 3 to 10 are summed
        // into the new row 11.
        const int first = firstRow > 1 ? firstRow : 1;
        const int r = g.rows();
        // A grid with only its header row gets no totals row.
        if (r <= 1)
            return;
        g.setRows(r + 1);
        g.setMergeCells(true);
        const QString count = QString::number(r - first);
        const QString caption = QStringLiteral("合计(记录数：") + count + QStringLiteral(")");
        // The row merges once its texts are in, also when a total is refused: merged while they
        // are written, it would lay out its spans again for every total.
        const auto mergeAtEnd = qScopeGuard([&] { g.setMergeRow(r, true); });
        // The caption goes into both first cells so that the merge joins them into one span.
        g.setTextMatrix(r, 0, caption);
        g.setTextMatrix(r, 1, caption);
        g.setRangeForeColor(r, 0, r, g.cols() - 1, QColor(255, 0, 0));
        // Each comma-separated part is parsed and summed in turn. A bad part throws and stops the
        // parts after it; the sums already written stay, and the guard still merges the row.
        if (columns.contains(u',')) {
            for (const QString& part : columns.split(u','))
                writeSum(g, columnNumber(part, g), first, r - 1, r);
        } else if (columns != u"0") {
            writeSum(g, columnNumber(columns, g), first, r - 1, r);
        } else {
            // Column "0" writes no sum: every cell gets the same label text, and the merge joins
            // it across the row.
            g.setRangeText(r, 0, r, g.cols() - 1, label + QStringLiteral("记录数：") + count);
        }
    });
}

bool FgRowOk(const FlexGrid* grid)
{
    const FlexGrid& g = gridOf(grid);
    // Data rows run from 1 to rows - 2, because the last row is the totals row that VSGridCount
    // appends: with 12 rows, rows 1 to 10 qualify.
    const int r = g.row();
    if (r < 1 || r > g.rows() - 2)
        return false;
    return !g.textMatrix(r, 0).isEmpty();
}

platform::ado::Statement sqlDate(
    const QString& column, const QString& fromDate, const QString& toDate)
{
    platform::ado::Statement condition;
    kit::trap(QStringLiteral("函数sqlDate"), [&] {
        const bool hasFrom = !fromDate.trimmed().isEmpty();
        const bool hasTo = !toDate.trimmed().isEmpty();
        // The trap reports this, and the default empty condition is returned.
        if (!hasFrom && !hasTo)
            throw VbError(vberr::InvalidProcedureCall, QStringLiteral("起止日期都为空"));
        // The whole last day belongs to the range: the end is midnight of the next day, exclusive.
        const Value from = hasFrom ? Value(dateOf(fromDate)) : Value();
        // A to date of some day D binds D + 1, so a row stamped at 23:59 on D still matches.
        const Value to = hasTo ? Value(dateOf(toDate).addDays(1)) : Value();
        // Only the dates are bound as parameters; the column name is written into the text as
        // given.
        if (hasFrom && hasTo)
            condition
                = { column + QStringLiteral(" >= ? and  ") + column + QStringLiteral("  < ? "),
                      { from, to } };
        else if (hasTo)
            condition = { column + QStringLiteral("  < ? "), { to } };
        else
            condition = { column + QStringLiteral(" >= ? "), { from } };
    });
    return condition;
}

QString sqlNum(const QString& expression, const QString& alias)
{
    QString item;
    kit::trap(QStringLiteral("函数sqlNum"), [&] {
        // SQL Server: round() keeps the sum a number; a fixed-width str() would turn sums of
        // 10,000,000 and more into asterisks.
        if (modMain::gDbType != 0)
            item = QStringLiteral(" isnull(round(sum(") + expression + QStringLiteral("),2),0) as ")
                + alias + u' ';
        else
            item = QStringLiteral(" IIf(isnull(sum(") + expression
                + QStringLiteral(")),0,ROUND(sum(") + expression + QStringLiteral("),2)) as ")
                + alias + u' ';
    });
    return item;
}

void cxSjkj(QDateEdit* from, QDateEdit* to, qint16 mode)
{
    kit::trap(QStringLiteral("函数cxSjkj"), [&] {
        // Null pickers throw ObjectNotSet, which is reported under 函数cxSjkj.
        if (!from || !to)
            throw VbError(vberr::ObjectNotSet);
        const QDate today = ui::Clock::today();
        QDate start = from->date();
        if (mode == 0) {
            start = today;
        } else if (mode == 1 || mode == 2) {
            // gAccountDate is used when it falls in the current period: the same year for mode 2,
            // the same year and month for mode 1. Otherwise the period's first day is used, so an
            // account date in an earlier year gives the first of January (mode 2) or the first of
            // this month (mode 1).
            const QDate opened = dateOf(modMain::gAccountDate);
            const bool inside
                = opened.year() == today.year() && (mode == 2 || opened.month() == today.month());
            start = inside ? opened : QDate(today.year(), mode == 1 ? today.month() : 1, 1);
        }
        from->setDate(start);
        // The end is today in every mode, also in the modes that leave the start alone.
        to->setDate(today);
    });
}

}
