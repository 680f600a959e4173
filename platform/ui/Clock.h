#pragma once

#include "platform/vb/DateTime.h"

#include <QDate>

namespace platform::ui {

// "Now" and "today" for the whole program: the local wall clock's reading as a date of no zone.
// Tests fix the time; nothing else reads the system clock.
class Clock {
public:
    static vb::DateTime now();
    static QDate today();

    // Until reset, now() returns this value (it does not advance).
    static void setFixedNow(const vb::DateTime& now);
    static void reset();
};

}
