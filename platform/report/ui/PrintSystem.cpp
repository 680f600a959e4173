#include "platform/report/ui/PrintSystem.h"

#include "platform/report/ui/CupsQueues.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/ProcessWide.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform::report {

namespace {

    // Under a test main the machine's printers are out of bounds: the attempt fails the test.
    bool refusedUnderTest(const char* what)
    {
        if (!platform::ui::hasFailureReporter())
            return false;
        platform::ui::reportFailure(QStringLiteral(
            "%1 asked of the machine's print system with no TestPrintSystem installed")
                                        .arg(QLatin1String(what)));
        return true;
    }

    class MachineJob final : public PrintJob {
    public:
        explicit MachineJob(const PrintJobSettings& job)
            : m_printer(QPrinter::HighResolution)
            , m_toQueue(job.outputFile.isEmpty())
        {
            if (m_toQueue) {
                m_printer.setPrinterName(job.printer);
            } else {
                m_printer.setOutputFormat(QPrinter::PdfFormat);
                m_printer.setOutputFileName(job.outputFile);
            }
            m_printer.setDocName(job.documentName);
            m_printer.setCreator(QStringLiteral("Vexaprint"));
            m_printer.setCopyCount(std::max(1, job.copies));
            m_printer.setCollateCopies(job.collate);
            m_printer.setFullPage(true);
        }

        // Qt keeps its previous printer when it cannot take the name asked for: such a job would
        // go elsewhere.
        bool onPrinter(const QString& name) const
        {
            return !m_toQueue || m_printer.printerName() == name;
        }

        QPagedPaintDevice& device() override { return m_printer; }

        // Qt drops the result of the job it hands to CUPS; CUPS is asked for it.
        Submission submitted(QString* reason) override
        {
            const cups::Library& library = cups::machineLibrary();
            if (!m_toQueue || !library.available())
                return Submission::Taken;
            return cups::jobSubmission(library, reason);
        }

    private:
        QPrinter m_printer;
        bool m_toQueue;
    };

    class MachinePrintSystem final : public PrintSystem {
    public:
        PrinterQueue queue(const QString& name) override
        {
            if (refusedUnderTest("A printer queue"))
                return { name, PrinterQueue::State::Unreachable };
            // Qt says nothing of a queue that refuses jobs or is paused; CUPS is asked.
            if (cups::machineLibrary().available())
                return cups::queue(cups::machineLibrary(), name);
            const QString resolved = name.isEmpty() ? QPrinterInfo::defaultPrinterName() : name;
            if (resolved.isEmpty())
                return { name, PrinterQueue::State::NoDefault };
            if (!QPrinterInfo::availablePrinterNames().contains(resolved))
                return { name, PrinterQueue::State::Unknown };
            return { resolved, PrinterQueue::State::Ready };
        }

        bool choose(PrintJobSettings& job, int pageCount, QWidget* parent) override
        {
            if (refusedUnderTest("A print dialog"))
                return false;
            QPrinter printer(QPrinter::HighResolution);
            if (!job.printer.isEmpty())
                printer.setPrinterName(job.printer);
            printer.setDocName(job.documentName);
            printer.setCopyCount(std::max(1, job.copies));
            printer.setCollateCopies(job.collate);
            printer.setFromTo(1, std::max(1, pageCount));
            printer.setPrintRange(QPrinter::AllPages);
            QPrintDialog dialog(&printer, parent);
            dialog.setMinMax(1, std::max(1, pageCount));
            if (platform::ui::execModal(dialog) != QDialog::Accepted)
                return false;
            if (printer.outputFormat() == QPrinter::PdfFormat
                && !printer.outputFileName().isEmpty())
                job.outputFile = printer.outputFileName();
            else
                job.printer = printer.printerName();
            job.copies = printer.copyCount();
            job.collate = printer.collateCopies();
            if (printer.printRange() == QPrinter::PageRange)
                job.range = { printer.fromPage(), printer.toPage() };
            return true;
        }

        std::unique_ptr<PrintJob> start(const PrintJobSettings& job) override
        {
            if (refusedUnderTest("A print job"))
                return nullptr;
            // Asking once more right before the job also leaves CUPS' last error at this
            // request, so that what the job leaves there afterwards is the job's own.
            if (job.outputFile.isEmpty() && !takesJobs(queue(job.printer)))
                return nullptr;
            auto out = std::make_unique<MachineJob>(job);
            if (!out->onPrinter(job.printer))
                return nullptr;
            return out;
        }
    };

    // One installed print system per process, also for the copy of this code that a server
    // library carries.
    PrintSystem*& installed()
    {
        static PrintSystem* local = nullptr;
        return platform::ui::processWide("platform.report.PrintSystem.installed", local);
    }

} // namespace

bool takesJobs(const PrinterQueue& queue)
{
    return queue.state == PrinterQueue::State::Ready || queue.state == PrinterQueue::State::Paused;
}

PrintSystem& printSystem()
{
    if (PrintSystem* system = installed())
        return *system;
    static MachinePrintSystem machine;
    return machine;
}

PrintSystem* setPrintSystem(PrintSystem* system) { return std::exchange(installed(), system); }

} // namespace platform::report
