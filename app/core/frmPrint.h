#pragma once

#include "app/core/WindowKit.h"
#include "platform/report/prepare/PreparedDocument.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class frmPrint;
}

namespace platform::grid {
class FlexGrid;
}

// Printing of a list grid: the grid laid out as A4 pages of the report engine (title, subtitle
// with the page number, print date, the table centred), shown in the engine's preview, which
// pages, zooms, prints and saves as PDF.
class frmPrint : public kit::Window {
    Q_OBJECT

public:
    explicit frmPrint(QWidget* owner = nullptr);
    ~frmPrint() override;

    // Lays Fg out afresh (landscape when PL) and shows the pages maximised and modal; returns when
    // the preview is closed. A document that cannot be built is reported with
    // "打印机未准备好或发生错误！" and what went wrong under it, and nothing is shown. The grid
    // gets its own colours back on every path.
    void PrintFg(
        const QString& Head, platform::grid::FlexGrid* Fg, bool PL, const QString& Fbiaoti);

    const platform::report::PreparedDocument& document() const { return m_document; }

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    std::unique_ptr<Ui::frmPrint> ui;
    platform::report::PreparedDocument m_document;
};
