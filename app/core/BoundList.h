#pragma once

#include "platform/ado/Statement.h"

#include <QPageLayout>
#include <QString>

class QWidget;

namespace platform::grid {
class FlexGrid;
}

namespace kit {

// A list window's grid bound to the rows of a statement, with the totals row under them. Every
// list window fills, tests, exports and prints its grid through one of these, so the sequence
// (gSql, CallAdo, VSGridCount, CloseRs) is written once.
class BoundList {
public:
    // What the totals row sums: VSGridCount's columns ("0" for a count-only row), label and
    // first data row.
    struct Totals {
        QString columns = QStringLiteral("0");
        QString label;
        qint16 firstRow = 0;
    };

    BoundList() = default;
    BoundList(platform::grid::FlexGrid* grid, Totals totals);

    void attach(platform::grid::FlexGrid* grid, Totals totals);
    platform::grid::FlexGrid* grid() const { return m_grid; }

    // gSql := sql; the grid shows its rows and the totals row; the shared record set is closed.
    // Failures are reported by the helpers under their own labels.
    void fill(const platform::ado::Statement& sql);
    // Fills again with the statement of the last fill.
    void refill();
    const platform::ado::Statement& statement() const { return m_sql; }

    // Whether the current row is a data row (FgRowOk).
    bool rowOk() const;
    // Text of a cell of the current row.
    QString current(int col) const;

    // The grid as an Excel file in 报表/ (FgSaveGrid).
    void exportTo(const QString& baseName, QWidget* owner) const;
    // The grid printed on A4 pages under the title, in the modal print preview (PrintFg).
    void print(
        const QString& title, QPageLayout::Orientation orientation, const QString& subtitle) const;

private:
    // Widens the summed columns to show their totals whole.
    void fitSums();

    platform::grid::FlexGrid* m_grid = nullptr;
    Totals m_totals;
    platform::ado::Statement m_sql;
};

}
