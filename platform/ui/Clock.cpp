#include "platform/ui/Clock.h"

namespace platform::ui {

namespace {
    QDateTime& fixedNow()
    {
        static QDateTime value;
        return value;
    }
}

QDateTime Clock::now()
{
    if (fixedNow().isValid())
        return fixedNow();
    // VB's Now has whole seconds.
    const QDateTime t = QDateTime::currentDateTime();
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

QDate Clock::today() { return now().date(); }

void Clock::setFixedNow(const QDateTime& now) { fixedNow() = now; }

void Clock::reset() { fixedNow() = QDateTime(); }

}
