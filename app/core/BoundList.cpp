#include "app/core/BoundList.h"

#include "app/core/frmPrint.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/grid/FlexGrid.h"

#include <QFontMetrics>

namespace kit {

BoundList::BoundList(platform::grid::FlexGrid* grid, Totals totals)
{
    attach(grid, std::move(totals));
}

void BoundList::attach(platform::grid::FlexGrid* grid, Totals totals)
{
    m_grid = grid;
    m_totals = std::move(totals);
}

void BoundList::fill(const platform::ado::Statement& sql)
{
    m_sql = sql;
    modMain::gSql = sql;
    modChangyong::CallAdo(m_grid);
    modChangyong::VSGridCount(m_grid, m_totals.columns, m_totals.label, m_totals.firstRow);
    modMain::CloseRs(modMain::gRs);
    fitSums();
}

void BoundList::fitSums()
{
    // The columns were sized from the first rows; a sum is often wider than any of them.
    if (!m_grid || m_grid->rows() < 3 || m_totals.columns == u"0")
        return;
    const int totals = m_grid->rows() - 1;
    const QFontMetrics fm = m_grid->fontMetrics();
    for (const QString& part : m_totals.columns.split(u',')) {
        bool ok = false;
        const int col = part.trimmed().toInt(&ok);
        if (!ok || col < 0 || col >= m_grid->cols())
            continue;
        const int twips = (fm.horizontalAdvance(m_grid->displayText(totals, col)) + 12) * 15;
        if (m_grid->colWidth(col) < twips)
            m_grid->setColWidth(col, twips);
    }
}

void BoundList::refill() { fill(m_sql); }

bool BoundList::rowOk() const { return modChangyong::FgRowOk(m_grid); }

QString BoundList::current(int col) const { return m_grid->textMatrix(m_grid->row(), col); }

void BoundList::exportTo(const QString& baseName, QWidget* owner) const
{
    modChangyong::FgSaveGrid(m_grid, baseName, owner);
}

void BoundList::print(
    const QString& title, QPageLayout::Orientation orientation, const QString& subtitle) const
{
    frmPrint window(m_grid ? m_grid->window() : nullptr);
    window.PrintFg(title, m_grid, orientation == QPageLayout::Landscape, subtitle);
}

}
