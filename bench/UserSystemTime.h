#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace bench {

// The processor time of a benchmark's timed parts split into the program's own (user) and the
// kernel's (system), per iteration. A save's system time is mostly the disk's flush, which swings
// with the machine's other load; the user time is the work the program chose to do.
// begin() and end() go around each timed part, inside the benchmark's own timing.
class UserSystemTime {
public:
    void begin() { m_from = now(); }
    void end()
    {
        const Times to = now();
        m_user += to.user - m_from.user;
        m_system += to.system - m_from.system;
    }
    // Counters "user_us" and "system_us", averaged over the iterations.
    void report(benchmark::State& state) const
    {
        state.counters["user_us"] = benchmark::Counter(m_user, benchmark::Counter::kAvgIterations);
        state.counters["system_us"]
            = benchmark::Counter(m_system, benchmark::Counter::kAvgIterations);
    }

private:
    struct Times {
        double user = 0;
        double system = 0;
    };
    static Times now()
    {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        const auto micros
            = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
        return { micros(usage.ru_utime), micros(usage.ru_stime) };
    }
    Times m_from;
    double m_user = 0;
    double m_system = 0;
};

}
