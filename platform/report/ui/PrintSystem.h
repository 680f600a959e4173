#pragma once

#include "platform/report/render/Output.h"
#include "platform/report/ui/PrinterQueue.h"

#include <QString>

#include <memory>
#include <vector>

class QPagedPaintDevice;
class QWidget;

namespace platform::report {

// One job as it goes to the print system.
struct PrintJobSettings {
    QString printer; // empty: the default printer
    QString documentName;
    int copies = 1;
    bool collate = true;
    // Set by the print dialog: the pages the user chose, and a file when the user chose to print
    // into one instead of on a queue.
    PageRange range;
    QString outputFile;
    // The prepared pages the job prints, 0-based, in print order.
    std::vector<int> pages;
};

// A job under way: the pages are painted on its device, then the job goes to its queue.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual QPagedPaintDevice& device() = 0;
    // After the painter ended the document; for Lost, `reason` is what the print system says.
    virtual Submission submitted(QString* reason) = 0;
};

// The printers and the print dialog. The machine's own print system is used unless a test has
// put one of its own in place (TestPrintSystem); under a test main the machine's refuses to work
// and fails the test, so that no test prints on a real queue.
class PrintSystem {
public:
    virtual ~PrintSystem() = default;
    // `name` empty asks for the default printer.
    virtual PrinterQueue queue(const QString& name) = 0;
    // The print dialog over the job: it may change the printer, the copies, the page range, or
    // choose a file. False when the user cancels.
    virtual bool choose(PrintJobSettings& job, int pageCount, QWidget* parent) = 0;
    // Null when no job can be started.
    virtual std::unique_ptr<PrintJob> start(const PrintJobSettings& job) = 0;
};

// Ready or paused: a job sent there stays with the queue.
bool takesJobs(const PrinterQueue& queue);

PrintSystem& printSystem();

// Puts a print system in place of the machine's for the whole process, also for the copy of this
// code that a server library loaded into the process carries; null gives the machine's back.
// Returns the one it replaces.
PrintSystem* setPrintSystem(PrintSystem* system);

} // namespace platform::report
