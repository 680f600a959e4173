#pragma once

#include <QDate>
#include <QDateTime>

namespace platform::ui {

// "Now" and "today" for the whole program. Tests fix the time; nothing else reads the system clock.
class Clock {
public:
    static QDateTime now();
    static QDate today();

    // Until reset, now() returns this instant (it does not advance).
    static void setFixedNow(const QDateTime& now);
    static void reset();
};

}
