#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Whether a ratio is taken from this run: a single run, or the median of its repetitions, never
// one repetition alone or the spread.
inline bool countsForRatio(const benchmark::BenchmarkReporter::Run& run)
{
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate)
        return run.aggregate_name == "median";
    return run.repetitions <= 1;
}

}
