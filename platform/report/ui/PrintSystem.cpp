#include "platform/report/ui/PrintSystem.h"

#include "platform/ui/Interaction.h"
#include "platform/ui/ProcessWide.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <dlfcn.h>

namespace platform::report {

namespace {

    // CUPS through the library that Qt's own print support loads, opened at run time, so that
    // building and testing need no CUPS. Qt says nothing of a queue that refuses jobs, and drops
    // the result of the job it hands to CUPS; both are asked here. The structures are those of
    // the library's stable interface (cups.h).
    class Cups {
    public:
        struct Option {
            char* name;
            char* value;
        };
        struct Dest {
            char* name;
            char* instance;
            int isDefault;
            int optionCount;
            Option* options;
        };
        // IPP status codes (ipp.h): from 0x0400 on they are errors.
        static constexpr int kFirstError = 0x0400;
        static constexpr int kNotFound = 0x0406;

        static Cups& instance()
        {
            static Cups cups;
            return cups;
        }

        bool available() const
        {
            return m_getNamedDest && m_getDests && m_freeDests && m_getOption && m_lastError
                && m_lastErrorString;
        }

        PrinterQueue queue(const QString& name) const
        {
            const QByteArray wanted = name.toUtf8();
            Dest* dest
                = m_getNamedDest(nullptr, name.isEmpty() ? nullptr : wanted.constData(), nullptr);
            if (!dest) {
                if (!answers())
                    return { name, PrinterQueue::State::Unreachable };
                return { name,
                    name.isEmpty() ? PrinterQueue::State::NoDefault
                                   : PrinterQueue::State::Unknown };
            }
            PrinterQueue queue;
            queue.name = QString::fromUtf8(dest->name);
            if (dest->instance)
                queue.name += u'/' + QString::fromUtf8(dest->instance);
            const char* accepting
                = m_getOption("printer-is-accepting-jobs", dest->optionCount, dest->options);
            if (accepting && qstrcmp(accepting, "false") == 0)
                queue.state = PrinterQueue::State::Refusing;
            m_freeDests(1, dest);
            return queue;
        }

        // The outcome of the last request this thread made: for a job, whether CUPS took it.
        bool lastRequestFailed(QString* reason) const
        {
            if (m_lastError() < kFirstError)
                return false;
            *reason = lastErrorText();
            return true;
        }

    private:
        // A lookup that finds nothing says "not found" also when the print system is down; asking
        // for all its queues tells the two apart.
        bool answers() const
        {
            Dest* dests = nullptr;
            const int count = m_getDests(&dests);
            const int error = m_lastError();
            m_freeDests(count, dests);
            return count > 0 || error < kFirstError || error == kNotFound;
        }

        Cups()
        {
            void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!library)
                return;
            m_getNamedDest = reinterpret_cast<Dest* (*)(void*, const char*, const char*)>(
                dlsym(library, "cupsGetNamedDest"));
            m_getDests = reinterpret_cast<int (*)(Dest**)>(dlsym(library, "cupsGetDests"));
            m_freeDests = reinterpret_cast<void (*)(int, Dest*)>(dlsym(library, "cupsFreeDests"));
            m_getOption = reinterpret_cast<const char* (*)(const char*, int, Option*)>(
                dlsym(library, "cupsGetOption"));
            m_lastError = reinterpret_cast<int (*)()>(dlsym(library, "cupsLastError"));
            m_lastErrorString
                = reinterpret_cast<const char* (*)()>(dlsym(library, "cupsLastErrorString"));
        }

        QString lastErrorText() const
        {
            const char* text = m_lastErrorString();
            return text ? QString::fromUtf8(text) : QString();
        }

        Dest* (*m_getNamedDest)(void*, const char*, const char*) = nullptr;
        int (*m_getDests)(Dest**) = nullptr;
        void (*m_freeDests)(int, Dest*) = nullptr;
        const char* (*m_getOption)(const char*, int, Option*) = nullptr;
        int (*m_lastError)() = nullptr;
        const char* (*m_lastErrorString)() = nullptr;
    };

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

        bool submitted(QString* reason) override
        {
            if (!m_toQueue)
                return true;
            Cups& cups = Cups::instance();
            return !(cups.available() && cups.lastRequestFailed(reason));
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
            if (Cups::instance().available())
                return Cups::instance().queue(name);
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
            if (dialog.exec() != QDialog::Accepted)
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
            if (job.outputFile.isEmpty() && queue(job.printer).state != PrinterQueue::State::Ready)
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

PrintSystem& printSystem()
{
    if (PrintSystem* system = installed())
        return *system;
    static MachinePrintSystem machine;
    return machine;
}

PrintSystem* setPrintSystem(PrintSystem* system) { return std::exchange(installed(), system); }

} // namespace platform::report
