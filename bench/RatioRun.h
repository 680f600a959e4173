#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Whether a ratio is taken from this run: a single run, or the median of its repetitions, never
// one repetition alone or the spread.
inline bool countsForRatio(const benchmark::BenchmarkReporter::Run& run)
{
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate)
        return run.aggregate_name == "median";
    return run.repetitions <= 1;
}

// A console reporter that keeps, by benchmark name ("sheetToPdf/200", "AddLine/window/tenyears"),
// the processor time, wall time and counters of the run a ratio is taken from; a benchmark's own
// reporter prints its ratios from them once every run is in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double cpu = 0;
        double wall = 0;
        std::map<std::string, double> counters;
        // A counter's value; 0 when the run set none.
        double counter(const std::string& name) const
        {
            const auto found = counters.find(name);
            return found == counters.end() ? 0.0 : found->second;
        }
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!countsForRatio(run))
                continue;
            Figures& f = m_figures[run.run_name.function_name
                + (run.run_name.args.empty() ? std::string() : '/' + run.run_name.args)];
            f.cpu = run.GetAdjustedCPUTime();
            f.wall = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                f.counters[name] = counter.value;
        }
    }

protected:
    // The figures of a benchmark; all zero when it did not run.
    Figures figures(const std::string& name) const
    {
        const auto found = m_figures.find(name);
        return found == m_figures.end() ? Figures {} : found->second;
    }
    static double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

private:
    std::map<std::string, Figures> m_figures;
};

}
