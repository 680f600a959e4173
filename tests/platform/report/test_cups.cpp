// What the machine's print system makes of CUPS' answers, against a CUPS of the test's own: the
// calls of the library's stable interface, answered from a list of queues.
#include "platform/report/ui/CupsQueues.h"

#include "QtPrinters.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace platform::report;
using namespace Qt::StringLiterals;
using State = PrinterQueue::State;

namespace {

struct FakeQueue {
    QByteArray name;
    QByteArray instance; // empty: the queue itself
    bool isDefault = false;
    QList<std::pair<QByteArray, QByteArray>> options;
};

struct FakeCups {
    QList<FakeQueue> queues;
    bool running = true;
    int error = 0;
    QByteArray errorText;
    // What the last lookup asked for.
    QByteArray askedName, askedInstance;
};

FakeCups g_cups;

char* copy(const QByteArray& text) { return text.isEmpty() ? nullptr : strdup(text.constData()); }

cups::Dest makeDest(const FakeQueue& q)
{
    cups::Dest d {};
    d.name = copy(q.name);
    d.instance = copy(q.instance);
    d.isDefault = q.isDefault;
    d.optionCount = int(q.options.size());
    d.options = static_cast<cups::Option*>(calloc(q.options.size() + 1, sizeof(cups::Option)));
    for (qsizetype i = 0; i < q.options.size(); ++i)
        d.options[i] = { copy(q.options[i].first), copy(q.options[i].second) };
    return d;
}

void setError(int error, const char* text)
{
    g_cups.error = error;
    g_cups.errorText = text;
}

// As libcups: a lookup without a print system finds nothing and leaves "service unavailable"
// with the system call's error.
cups::Dest* getNamedDest(void*, const char* name, const char* instance)
{
    g_cups.askedName = name ? QByteArray(name) : QByteArray();
    g_cups.askedInstance = instance ? QByteArray(instance) : QByteArray();
    if (!g_cups.running) {
        setError(cups::kServiceUnavailable, "No such file or directory");
        return nullptr;
    }
    for (const FakeQueue& q : g_cups.queues) {
        const bool match
            = name ? q.name == name && q.instance == g_cups.askedInstance : q.isDefault;
        if (match) {
            setError(0, "successful-ok");
            auto* d = static_cast<cups::Dest*>(calloc(1, sizeof(cups::Dest)));
            *d = makeDest(q);
            return d;
        }
    }
    setError(cups::kNotFound, "The printer or class does not exist.");
    return nullptr;
}

int getDests(cups::Dest** dests)
{
    *dests = nullptr;
    if (!g_cups.running) {
        setError(cups::kServiceUnavailable, "No such file or directory");
        return 0;
    }
    setError(0, "successful-ok");
    *dests = static_cast<cups::Dest*>(calloc(g_cups.queues.size() + 1, sizeof(cups::Dest)));
    for (qsizetype i = 0; i < g_cups.queues.size(); ++i)
        (*dests)[i] = makeDest(g_cups.queues[i]);
    return int(g_cups.queues.size());
}

void freeDests(int count, cups::Dest* dests)
{
    for (int i = 0; i < count; ++i) {
        free(dests[i].name);
        free(dests[i].instance);
        for (int o = 0; o < dests[i].optionCount; ++o) {
            free(dests[i].options[o].name);
            free(dests[i].options[o].value);
        }
        free(dests[i].options);
    }
    free(dests);
}

const char* getOption(const char* name, int count, cups::Option* options)
{
    for (int i = 0; i < count; ++i)
        if (options[i].name && std::strcmp(options[i].name, name) == 0)
            return options[i].value;
    return nullptr;
}

int lastError() { return g_cups.error; }
const char* lastErrorString() { return g_cups.errorText.constData(); }

const cups::Library kFake { getNamedDest, getDests, freeDests, getOption, lastError,
    lastErrorString };

const QList<std::pair<QByteArray, QByteArray>> kIdle { { "printer-is-accepting-jobs", "true" },
    { "printer-state", "3" } };
const QList<std::pair<QByteArray, QByteArray>> kStopped { { "printer-is-accepting-jobs", "true" },
    { "printer-state", "5" } };
const QList<std::pair<QByteArray, QByteArray>> kStoppedRefusing {
    { "printer-is-accepting-jobs", "false" }, { "printer-state", "5" }
};

} // namespace

// A saved set of options on a queue ("PDF/两份", offered by Qt's dialog, possibly the default) is
// looked up as that queue's instance; a paused queue takes jobs and says it is paused.
TEST(Cups, QueuesInstancesAndPausedQueues)
{
    struct Case {
        const char* name;
        QString asked;
        QByteArray askedName, askedInstance;
        QString queue;
        State state;
    };
    const Case cases[] = {
        { "a queue", u"PDF"_s, "PDF", "", u"PDF"_s, State::Ready },
        { "an instance of a queue", u"PDF/两份"_s, "PDF", "两份", u"PDF/两份"_s, State::Ready },
        { "an instance that does not exist", u"PDF/三份"_s, "PDF", "三份", u"PDF/三份"_s,
            State::Unknown },
        { "the default, an instance", u""_s, "", "", u"处方/横向"_s, State::Ready },
        { "a paused queue", u"二楼"_s, "二楼", "", u"二楼"_s, State::Paused },
        { "a paused queue that also refuses", u"停用"_s, "停用", "", u"停用"_s, State::Refusing },
    };
    g_cups = {};
    g_cups.queues = {
        { "PDF", "", false, kIdle },
        { "PDF", "两份", false, kIdle },
        { "处方", "横向", true, kIdle },
        { "二楼", "", false, kStopped },
        { "停用", "", false, kStoppedRefusing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrinterQueue q = cups::queue(kFake, c.asked);
        EXPECT_EQ(g_cups.askedName, c.askedName);
        EXPECT_EQ(g_cups.askedInstance, c.askedInstance);
        EXPECT_EQ(q.name, c.queue);
        EXPECT_EQ(int(q.state), int(c.state));
    }
    g_cups.running = false;
    EXPECT_EQ(int(cups::queue(kFake, u"PDF/两份"_s).state), int(State::Unreachable));
}

// What CUPS left after the job was handed over.
TEST(Cups, AJobHandedToAPrintSystemThatIsGoneWasNotAnswered)
{
    struct Case {
        const char* name;
        bool running;
        int error;
        const char* text;
        Submission submission;
        QString reason;
    };
    const Case cases[] = {
        { "taken", true, 0, "successful-ok", Submission::Taken, {} },
        { "refused with a reason", true, 0x0506, "Printer not accepting jobs.", Submission::Lost,
            u"Printer not accepting jobs."_s },
        { "the print system went away", false, cups::kServiceUnavailable,
            "No such file or directory", Submission::Unanswered, {} },
        { "an internal error as the print system went", false, 0x0500, "No such file or directory",
            Submission::Unanswered, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_cups = {};
        g_cups.queues = { { "PDF", "", true, kIdle } };
        g_cups.running = c.running;
        setError(c.error, c.text);
        QString reason;
        EXPECT_EQ(int(cups::jobSubmission(kFake, &reason)), int(c.submission));
        EXPECT_EQ(reason, c.reason);
    }
}
