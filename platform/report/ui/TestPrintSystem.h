#pragma once

#include "platform/report/ui/PrintSystem.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <vector>

// A print system of the tests' own, in place of the machine's. While one lives every print goes to
// it: its queues are those named here, each job that reaches a queue is written to a PDF file of
// its own, and the print dialog is answered without a window.
//
//     TestPrintSystem printers(dir.path());        // one queue, "PDF", which is the default
//     printers.addQueue(u"处方打印机"_s).addQueue(u"停用"_s, TestPrintSystem::Refuses);
//     report.print(...);
//     EXPECT_EQ(printers.jobs().size(), 1);
//
// Linked by the test support only, never into the program.
namespace platform::report {

class TestPrintSystem : public PrintSystem {
public:
    // How a queue takes a job.
    enum Behaviour {
        Prints,
        Refuses, // does not accept new jobs
        CannotStart, // accepts the job, but its device cannot start a document
        LosesJobs, // the pages are painted, then the print system does not take the job
        Paused, // takes the job and holds it until the queue is resumed
        GoesAway, // the pages are painted, then the print system stops answering
    };

    // A job that reached its queue.
    struct Job {
        QString printer;
        QString documentName;
        int copies = 1;
        bool collate = true;
        std::vector<int> pages; // 0-based, in print order
        QString file; // the PDF it was written to
    };

    explicit TestPrintSystem(
        const QString& folder, const QString& defaultQueue = QStringLiteral("PDF"));
    ~TestPrintSystem() override;
    TestPrintSystem(const TestPrintSystem&) = delete;
    TestPrintSystem& operator=(const TestPrintSystem&) = delete;

    // `reason` is what the print system says of a job it lost.
    TestPrintSystem& addQueue(
        const QString& name, Behaviour behaviour = Prints, const QString& reason = {});
    // The queue is gone, as when it is deleted while a print dialog is open.
    TestPrintSystem& removeQueue(const QString& name);
    // An empty name: there is no default printer.
    TestPrintSystem& setDefault(const QString& name);
    // A print system that is not running answers nothing, as when its service is stopped.
    TestPrintSystem& setRunning(bool running);
    // How the following print dialogs are answered: accepted or cancelled, on another printer or
    // with a page range when those are given.
    TestPrintSystem& answerDialog(bool accept, const QString& printer = {}, PageRange range = {});
    // Runs while the following print dialogs are open, before they are answered.
    TestPrintSystem& whileDialogOpen(std::function<void()> happening);

    int dialogs() const { return m_dialogs; }
    const QList<Job>& jobs() const { return m_jobs; }

    PrinterQueue queue(const QString& name) override;
    bool choose(PrintJobSettings& job, int pageCount, QWidget* parent) override;
    std::unique_ptr<PrintJob> start(const PrintJobSettings& job) override;

private:
    struct Queue {
        Behaviour behaviour = Prints;
        QString reason;
    };
    class TestJob;

    QString m_folder;
    QMap<QString, Queue> m_queues;
    QString m_default;
    bool m_running = true;
    bool m_acceptDialog = true;
    QString m_dialogPrinter;
    PageRange m_dialogRange;
    std::function<void()> m_whileDialogOpen;
    int m_dialogs = 0;
    int m_started = 0;
    QList<Job> m_jobs;
    PrintSystem* m_previous;
};

} // namespace platform::report
