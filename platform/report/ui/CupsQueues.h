#pragma once

#include "platform/report/ui/PrinterQueue.h"

#include <QString>

// What CUPS says of a queue and of a job handed to it, through the calls of the library's stable
// interface (cups.h). The machine's print system uses the library Qt's own print support loads,
// opened at run time; a test hands in calls of its own.
namespace platform::report::cups {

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
inline constexpr int kFirstError = 0x0400;
inline constexpr int kNotFound = 0x0406;
inline constexpr int kServiceUnavailable = 0x0503;

struct Library {
    Dest* (*getNamedDest)(void* http, const char* name, const char* instance) = nullptr;
    int (*getDests)(Dest** dests) = nullptr;
    void (*freeDests)(int count, Dest* dests) = nullptr;
    const char* (*getOption)(const char* name, int count, Option* options) = nullptr;
    int (*lastError)() = nullptr;
    const char* (*lastErrorString)() = nullptr;

    bool available() const
    {
        return getNamedDest && getDests && freeDests && getOption && lastError && lastErrorString;
    }
};

// libcups of the machine; not available() when it cannot be loaded.
const Library& machineLibrary();

// `name` is a queue, or one of its instances (a saved set of options) as "queue/instance", the
// form Qt's print dialog offers; empty asks for the default printer, which may be an instance too.
PrinterQueue queue(const Library& cups, const QString& name);

// Whether CUPS took the job just handed to it, by the outcome of the last request of this thread.
// Asking for the queue right before the job leaves that outcome at a request of its own, so that
// what is there afterwards is the job's.
Submission jobSubmission(const Library& cups, QString* reason);

} // namespace platform::report::cups
