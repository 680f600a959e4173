#pragma once

#include <QString>

namespace platform::report {

// A printer queue as the print system sees it.
struct PrinterQueue {
    enum class State {
        Ready,
        Unknown, // no queue of that name
        NoDefault, // the default was asked for and there is none
        Refusing, // the queue does not take new jobs
        Unreachable, // the print system does not answer
        Paused, // the queue takes jobs and holds them until it is resumed
    };
    QString name; // the queue's own name; the default printer's when the default was asked for
    State state = State::Ready;
};

// What became of a job handed to the print system.
enum class Submission {
    Taken,
    Lost, // the print system did not take it, and says why
    Unanswered, // the print system did not answer
};

} // namespace platform::report
