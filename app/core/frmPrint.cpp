#include "app/core/frmPrint.h"

#include "ui_frmPrint.h"

#include "platform/grid/FlexGrid.h"
#include "platform/printer/GridPrinter.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/Printing.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QScopeGuard>

#include <exception>

using namespace Qt::StringLiterals;
namespace report = platform::report;

frmPrint::frmPrint(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmPrint>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // The pages are laid out here, not from a template: nothing to load, save or set up again.
    report::PreviewOptions options;
    options.buttons = report::pbPrint | report::pbExport | report::pbExportQuick | report::pbZoom
        | report::pbFind | report::pbNavigator;
    options.zoomMode = report::ZoomMode::PageWidth;
    ui->VSPrint->applyOptions(options);
}

frmPrint::~frmPrint() = default;

void frmPrint::PrintFg(
    const QString& Head, platform::grid::FlexGrid* Fg, bool PL, const QString& Fbiaoti)
{
    bool built = false;
    QString reason;
    try {
        if (!Fg)
            throw platform::VbError(platform::vberr::ObjectNotSet);
        const platform::printer::PrintColours colours = platform::printer::setUpForPrinting(*Fg);
        // The grid gets its own colours back whether the layout succeeds or throws.
        const auto restore = qScopeGuard([&] { platform::printer::restoreColours(*Fg, colours); });
        m_document = platform::printer::layOutList(
            *Fg, { Head, PL, Fbiaoti, platform::ui::Clock::today() });
        built = true;
    } catch (const platform::VbError& e) {
        reason = e.description();
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (!built) {
        // What went wrong, when it is known, goes under the message.
        const QString message = u"打印机未准备好或发生错误！"_s;
        platform::ui::MsgBox(reason.isEmpty() ? message : message + u'\n' + reason,
            platform::ui::vbRetryCancel | platform::ui::vbExclamation, u"警告"_s);
        return;
    }
    report::PrintRequest print;
    print.documentName = Head;
    ui->VSPrint->setPrintRequest(print);
    ui->VSPrint->setDocument(&m_document);
    setWindowState(windowState() | Qt::WindowMaximized);
    platform::ui::execModal(*this);
}
