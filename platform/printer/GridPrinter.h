#pragma once

#include "platform/report/prepare/PreparedDocument.h"

#include <QColor>
#include <QDate>
#include <QString>

namespace platform::grid {
class FlexGrid;
}

// A list grid printed as a table on A4 pages: laid out as prepared pages of the report engine, so
// that lists and report sheets share one preview, one renderer and one PDF writer.
namespace platform::printer {

// Page geometry of a printed list, in twips (1440 to the inch).
inline constexpr double kTopMargin = 1400;
inline constexpr double kBottomMargin = 1000;
// The table is this much wider than the sum of its columns.
inline constexpr double kTableAllowance = 30;
inline constexpr double kTitleAboveTop = 800;
inline constexpr double kSubtitleAboveTop = 210;
inline constexpr double kFooterBelowBottom = 50;
// One printed row; the grid's own row height follows the screen's font.
inline constexpr double kRowHeight = 300;
// A table wider than the page is scaled down to leave at least this on either side.
inline constexpr double kNarrowestSide = 360;

// What a printed list shows besides its table.
struct ListPage {
    QString head;
    bool landscape = false;
    // Left on the subtitle line before the page number; may be empty.
    QString subtitle;
    QDate printDate;
};

// The grid-wide colours that printing changes: the area outside the cells and the grid lines.
struct PrintColours {
    QColor backColorBkg;
    QColor gridColor;
};

// Sets the grid up for printing: the area outside the cells white, the lines in the button-shadow
// grey, every data cell (the totals row too) on white. Returns the colours to put back; the cells
// keep their white.
PrintColours setUpForPrinting(grid::FlexGrid& grid);
void restoreColours(grid::FlexGrid& grid, const PrintColours& colours);

// The grid as A4 pages: the table centred between the side margins, its header row repeated on
// every page and the rows flowing over as many pages as they need; over each page the title, the
// subtitle with "page/pages", and "打印日期：" with the day at the foot. Column widths, cell texts
// as shown, colours and merged cells come from the grid. Throws platform::VbError when the grid
// cannot be read.
report::PreparedDocument layOutList(const grid::FlexGrid& grid, const ListPage& page);

// A4 in twips, portrait.
double paperWidth();
double paperHeight();

}
