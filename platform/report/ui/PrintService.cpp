#include "platform/report/ui/PrintService.h"

#include "platform/ui/Interaction.h"

#include <QPrintDialog>
#include <QPrinter>

namespace platform::report {

namespace {
    PrintToPdf* g_seam = nullptr;
}

PrintToPdf::PrintToPdf(QString pdfPath, bool acceptDialog)
    : m_path(std::move(pdfPath))
    , m_accept(acceptDialog)
{
    g_seam = this;
}

PrintToPdf::~PrintToPdf()
{
    if (g_seam == this)
        g_seam = nullptr;
}

bool choosePrinter(QPrinter& printer, QWidget* parent)
{
    if (g_seam) {
        ++g_seam->m_dialogs;
        return g_seam->m_accept;
    }
    if (platform::ui::refusedWithoutResponder(QStringLiteral("A print dialog"), QStringLiteral("no PrintToPdf seam")))
        return false;
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void setUpPrinter(QPrinter& printer, const QString& printerName, int copies, bool collate)
{
    if (!printerName.isEmpty() && printerName.compare(QLatin1String("Default"), Qt::CaseInsensitive) != 0)
        printer.setPrinterName(printerName);
    printer.setCopyCount(std::max(1, copies));
    printer.setCollateCopies(collate);
    if (g_seam) {
        g_seam->m_printerName = printerName;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(g_seam->m_path);
    }
}

void countPrintJob()
{
    if (g_seam)
        ++g_seam->m_jobs;
}

} // namespace platform::report
