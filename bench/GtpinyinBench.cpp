#include "app/core/Gtpinyin.h"

#include <QString>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

// The drug editor recomputes the mnemonic on every keystroke in the name box.
static void BM_GetInitials20(benchmark::State& state)
{
    Gtpinyin::InitLetterTables();
    const QString name
        = u"复方甘草口服溶液0.9%氯化钠注射液头孢"_s; // 20 characters, both GB2312 levels
    for (auto _ : state)
        benchmark::DoNotOptimize(Gtpinyin::GetInitials(name));
    state.SetLabel(Gtpinyin::GetInitials(name).toStdString());
}
BENCHMARK(BM_GetInitials20);

static void BM_InitLetterTables(benchmark::State& state)
{
    for (auto _ : state)
        Gtpinyin::InitLetterTables();
}
BENCHMARK(BM_InitLetterTables);

BENCHMARK_MAIN();
