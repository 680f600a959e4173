#include "platform/ui/Clock.h"

namespace platform::ui {

namespace {
    vb::DateTime& fixedNow()
    {
        static vb::DateTime value;
        return value;
    }
}

vb::DateTime Clock::now()
{
    if (fixedNow().isValid())
        return fixedNow();
    // VB's Now has whole seconds.
    const vb::DateTime t = vb::DateTime::currentLocal();
    const QTime time = t.time();
    return vb::DateTime(t.date(), QTime(time.hour(), time.minute(), time.second()));
}

QDate Clock::today() { return now().date(); }

void Clock::setFixedNow(const vb::DateTime& now) { fixedNow() = now; }

void Clock::reset() { fixedNow() = vb::DateTime(); }

}
