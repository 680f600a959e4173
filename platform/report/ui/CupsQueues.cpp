#include "platform/report/ui/CupsQueues.h"

#include <QByteArray>

#include <dlfcn.h>

namespace platform::report::cups {

namespace {

    // A lookup that finds nothing says "not found" also when the print system is down; asking
    // for all its queues tells the two apart.
    bool answers(const Library& cups)
    {
        Dest* dests = nullptr;
        const int count = cups.getDests(&dests);
        const int error = cups.lastError();
        cups.freeDests(count, dests);
        return count > 0 || error < kFirstError || error == kNotFound;
    }

    QString lastErrorText(const Library& cups)
    {
        const char* text = cups.lastErrorString();
        return text ? QString::fromUtf8(text) : QString();
    }

    Library load()
    {
        Library cups;
        void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return cups;
        cups.getNamedDest = reinterpret_cast<Dest* (*)(void*, const char*, const char*)>(
            dlsym(library, "cupsGetNamedDest"));
        cups.getDests = reinterpret_cast<int (*)(Dest**)>(dlsym(library, "cupsGetDests"));
        cups.freeDests = reinterpret_cast<void (*)(int, Dest*)>(dlsym(library, "cupsFreeDests"));
        cups.getOption = reinterpret_cast<const char* (*)(const char*, int, Option*)>(
            dlsym(library, "cupsGetOption"));
        cups.lastError = reinterpret_cast<int (*)()>(dlsym(library, "cupsLastError"));
        cups.lastErrorString
            = reinterpret_cast<const char* (*)()>(dlsym(library, "cupsLastErrorString"));
        return cups;
    }

} // namespace

const Library& machineLibrary()
{
    static const Library cups = load();
    return cups;
}

PrinterQueue queue(const Library& cups, const QString& name)
{
    // A queue's name holds no "/", so the first one starts the instance.
    const qsizetype slash = name.indexOf(u'/');
    const QByteArray wanted = (slash < 0 ? name : name.left(slash)).toUtf8();
    const QByteArray instance = slash < 0 ? QByteArray() : name.mid(slash + 1).toUtf8();
    Dest* dest = cups.getNamedDest(nullptr, name.isEmpty() ? nullptr : wanted.constData(),
        slash < 0 ? nullptr : instance.constData());
    if (!dest) {
        if (!answers(cups))
            return { name, PrinterQueue::State::Unreachable };
        return { name,
            name.isEmpty() ? PrinterQueue::State::NoDefault : PrinterQueue::State::Unknown };
    }
    PrinterQueue queue;
    queue.name = QString::fromUtf8(dest->name);
    if (dest->instance && *dest->instance)
        queue.name += u'/' + QString::fromUtf8(dest->instance);
    const char* accepting
        = cups.getOption("printer-is-accepting-jobs", dest->optionCount, dest->options);
    // printer-state 5 is "stopped": the queue takes jobs and holds them until it is resumed.
    const char* state = cups.getOption("printer-state", dest->optionCount, dest->options);
    if (accepting && qstrcmp(accepting, "false") == 0)
        queue.state = PrinterQueue::State::Refusing;
    else if (state && qstrcmp(state, "5") == 0)
        queue.state = PrinterQueue::State::Paused;
    cups.freeDests(1, dest);
    return queue;
}

Submission jobSubmission(const Library& cups, QString* reason)
{
    const int error = cups.lastError();
    if (error < kFirstError)
        return Submission::Taken;
    // The print system went away as the job was handed over: what the library says then is the
    // system call's error ("No such file or directory" of a socket that is gone), no reason a
    // user can act on.
    const QString text = lastErrorText(cups);
    if (error == kServiceUnavailable || !answers(cups))
        return Submission::Unanswered;
    *reason = text;
    return Submission::Lost;
}

} // namespace platform::report::cups
