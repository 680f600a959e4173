#include "platform/report/ui/Printing.h"

#include "platform/report/Report.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PrintSystem.h"

#include <algorithm>

namespace platform::report {

namespace {

    using language::text;
    using State = PrinterQueue::State;

    bool meansDefault(const QString& name)
    {
        return name.isEmpty() || name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0;
    }

    PrintResult failure(QString error)
    {
        return { PrintResult::Outcome::Failed, std::move(error), {} };
    }

    // What the print system said, when it said anything, goes under the message.
    QString withReason(const QString& message, const QString& reason)
    {
        return reason.isEmpty() ? message : message + u'\n' + reason;
    }

    // Names the printer that was asked for, whatever the print system did with the name.
    QString queueFailure(const PrinterQueue& queue, const QString& asked)
    {
        const QString name = !queue.name.isEmpty() ? queue.name
            : !asked.isEmpty()                     ? asked
                                                   : text(QStringLiteral("prnDefaultPrinter"));
        switch (queue.state) {
        case State::Ready:
        case State::Paused:
            break;
        case State::Unknown:
            return text(QStringLiteral("prnUnknown")).arg(name);
        case State::NoDefault:
            return text(QStringLiteral("prnNoDefault"));
        case State::Refusing:
            return text(QStringLiteral("prnRefusing")).arg(name);
        case State::Unreachable:
            return text(QStringLiteral("prnNoService")).arg(name);
        }
        return {};
    }

    std::vector<int> chosenPages(
        const PreparedDocument& doc, PageRange range, PrintPages pages, bool reverse)
    {
        std::vector<int> chosen;
        for (int i : pagesIn(doc, range)) {
            const bool even = (i + 1) % 2 == 0;
            if ((pages == PrintPages::Even && !even) || (pages == PrintPages::Odd && even))
                continue;
            chosen.push_back(i);
        }
        if (reverse)
            std::reverse(chosen.begin(), chosen.end());
        return chosen;
    }

} // namespace

PrintResult printDocument(const PreparedDocument& doc, const PrintRequest& request, QWidget* parent)
{
    if (doc.pages.empty())
        return {};
    PrintSystem& system = printSystem();
    PrintJobSettings job;
    job.printer = meansDefault(request.printer) ? QString() : request.printer;
    job.documentName = request.documentName;
    job.copies = std::max(1, request.copies);
    job.collate = request.collate;
    const QString asked = job.printer;
    PrinterQueue queue = system.queue(asked);
    // A printer that is not there must not turn into another one, in the dialog or without it.
    if (queue.state == State::Unknown || queue.state == State::NoDefault
        || queue.state == State::Unreachable)
        return failure(queueFailure(queue, asked));
    job.printer = queue.name;
    if (request.showDialog) {
        if (!system.choose(job, doc.pageCount(), parent))
            return { PrintResult::Outcome::Cancelled, {}, {} };
        // Asked again also when the printer is the same: it may have gone, been paused or
        // stopped taking jobs while the dialog was open.
        if (job.outputFile.isEmpty())
            queue = system.queue(job.printer);
    }
    const bool toQueue = job.outputFile.isEmpty();
    if (toQueue && !takesJobs(queue))
        return failure(queueFailure(queue, job.printer));
    const QString target = toQueue ? queue.name : job.outputFile;
    job.pages = chosenPages(doc, job.range, request.pages, request.reverse);
    if (job.pages.empty())
        return failure(text(QStringLiteral("prnNoPages")));
    std::unique_ptr<PrintJob> out = system.start(job);
    if (!out) {
        // A queue that went between the question and the job is named for what it is now.
        if (toQueue) {
            const PrinterQueue now = system.queue(job.printer);
            if (!takesJobs(now))
                return failure(queueFailure(now, job.printer));
        }
        return failure(text(QStringLiteral("prnNotReady")).arg(target));
    }
    switch (paintPages(doc, job.pages, out->device())) {
    case PaintOutcome::Painted:
        break;
    case PaintOutcome::NoPages:
        return failure(text(QStringLiteral("prnNoPages")));
    case PaintOutcome::CannotBegin:
        return failure(text(QStringLiteral("prnNotReady")).arg(target));
    case PaintOutcome::PageRefused:
    case PaintOutcome::CannotEnd:
        return failure(text(QStringLiteral("prnUnfinished")).arg(target));
    }
    QString reason;
    switch (out->submitted(&reason)) {
    case Submission::Taken:
        break;
    case Submission::Lost:
        return failure(withReason(text(QStringLiteral("prnJobLost")).arg(target), reason));
    case Submission::Unanswered:
        return failure(text(QStringLiteral("prnNoService")).arg(target));
    }
    PrintResult printed;
    if (toQueue && queue.state == State::Paused)
        printed.notice = text(QStringLiteral("prnPaused")).arg(target);
    return printed;
}

PrintRequest printRequestFor(const Report& report)
{
    const PrintOptions& options = report.printOptions();
    PrintRequest request;
    request.printer = options.printer;
    request.documentName = report.documentName();
    request.copies = options.copies;
    request.collate = options.collate;
    request.showDialog = options.showDialog;
    request.pages = options.pages;
    request.reverse = options.reverse;
    return request;
}

} // namespace platform::report
