#include "platform/report/ui/TestPrintSystem.h"

#include <QDir>
#include <QPdfWriter>

namespace platform::report {

class TestPrintSystem::TestJob final : public PrintJob {
public:
    TestJob(TestPrintSystem& owner, Job job, Queue queue)
        : m_owner(owner)
        , m_job(std::move(job))
        , m_queue(std::move(queue))
        // A device that cannot open its file cannot start a document.
        , m_writer(m_queue.behaviour == CannotStart
                  ? QDir(m_job.file).filePath(QStringLiteral("missing/job.pdf"))
                  : m_job.file)
    {
        m_writer.setResolution(300);
        m_writer.setTitle(m_job.documentName);
        m_writer.setCreator(QStringLiteral("Vexaprint"));
    }

    QPagedPaintDevice& device() override { return m_writer; }

    Submission submitted(QString* reason) override
    {
        if (m_queue.behaviour == LosesJobs) {
            *reason = m_queue.reason;
            return Submission::Lost;
        }
        if (m_queue.behaviour == GoesAway) {
            m_owner.m_running = false;
            return Submission::Unanswered;
        }
        m_owner.m_jobs << m_job;
        return Submission::Taken;
    }

private:
    TestPrintSystem& m_owner;
    Job m_job;
    Queue m_queue;
    QPdfWriter m_writer;
};

TestPrintSystem::TestPrintSystem(const QString& folder, const QString& defaultQueue)
    : m_folder(folder)
    , m_previous(setPrintSystem(this))
{
    if (!defaultQueue.isEmpty())
        addQueue(defaultQueue).setDefault(defaultQueue);
}

TestPrintSystem::~TestPrintSystem() { setPrintSystem(m_previous); }

TestPrintSystem& TestPrintSystem::addQueue(
    const QString& name, Behaviour behaviour, const QString& reason)
{
    m_queues[name] = { behaviour, reason };
    return *this;
}

TestPrintSystem& TestPrintSystem::removeQueue(const QString& name)
{
    m_queues.remove(name);
    return *this;
}

TestPrintSystem& TestPrintSystem::whileDialogOpen(std::function<void()> happening)
{
    m_whileDialogOpen = std::move(happening);
    return *this;
}

TestPrintSystem& TestPrintSystem::setDefault(const QString& name)
{
    m_default = name;
    return *this;
}

TestPrintSystem& TestPrintSystem::setRunning(bool running)
{
    m_running = running;
    return *this;
}

TestPrintSystem& TestPrintSystem::answerDialog(bool accept, const QString& printer, PageRange range)
{
    m_acceptDialog = accept;
    m_dialogPrinter = printer;
    m_dialogRange = range;
    return *this;
}

PrinterQueue TestPrintSystem::queue(const QString& name)
{
    if (!m_running)
        return { name, PrinterQueue::State::Unreachable };
    const QString resolved = name.isEmpty() ? m_default : name;
    if (resolved.isEmpty())
        return { name, PrinterQueue::State::NoDefault };
    const auto found = m_queues.constFind(resolved);
    if (found == m_queues.cend())
        return { name, PrinterQueue::State::Unknown };
    if (found->behaviour == Refuses)
        return { resolved, PrinterQueue::State::Refusing };
    if (found->behaviour == Paused)
        return { resolved, PrinterQueue::State::Paused };
    return { resolved, PrinterQueue::State::Ready };
}

bool TestPrintSystem::choose(PrintJobSettings& job, int, QWidget*)
{
    ++m_dialogs;
    if (m_whileDialogOpen)
        m_whileDialogOpen();
    if (!m_acceptDialog)
        return false;
    if (!m_dialogPrinter.isEmpty())
        job.printer = m_dialogPrinter;
    job.range = m_dialogRange;
    return true;
}

std::unique_ptr<PrintJob> TestPrintSystem::start(const PrintJobSettings& settings)
{
    // As the machine's: a job is started only on a queue that is there.
    const bool toQueue = settings.outputFile.isEmpty();
    if (!m_running || (toQueue && !m_queues.contains(settings.printer)))
        return nullptr;
    Job job;
    job.printer = toQueue ? settings.printer : QString();
    job.documentName = settings.documentName;
    job.copies = settings.copies;
    job.collate = settings.collate;
    job.pages = settings.pages;
    job.file = settings.outputFile.isEmpty()
        ? QDir(m_folder).filePath(QStringLiteral("job%1.pdf").arg(++m_started))
        : settings.outputFile;
    return std::make_unique<TestJob>(*this, std::move(job), m_queues.value(settings.printer));
}

} // namespace platform::report
