// Start-up to the login window against the floor: the program's start (bench_startup_program,
// which links what Pellora links) against a minimal Qt program that shows a login-sized dialog
// (bench_startup_floor). Each runs in a fresh process that ends as soon as its dialog shows; the
// ratio is of the processor time the process used, its wall time is reported beside it.
//
//     bench/bench_startup
#include "TempInstall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

struct Used {
    double wallMs = -1;
    double cpuMs = -1;
};

double childCpuMs()
{
    rusage use {};
    getrusage(RUSAGE_CHILDREN, &use);
    const auto ms
        = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(use.ru_utime) + ms(use.ru_stime);
}

// The processor time counts once the child has been waited for.
Used runChild(const QString& program, const QStringList& arguments)
{
    QProcess p;
    const double cpuBefore = childCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return { double(t.nsecsElapsed()) / 1e6, childCpuMs() - cpuBefore };
}

void BM_StartupToLogin(benchmark::State& state)
{
    TempInstall inst;
    const QString floorProgram = QCoreApplication::applicationDirPath() + u"/bench_startup_floor"_s;
    const QString startProgram
        = QCoreApplication::applicationDirPath() + u"/bench_startup_program"_s;
    Used floor, program;
    floor.wallMs = floor.cpuMs = program.wallMs = program.cpuMs = 0;
    for (auto _ : state) {
        const Used f = runChild(floorProgram, {});
        const Used p = runChild(startProgram, { inst.path() });
        if (f.wallMs <= 0 || p.wallMs <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        floor.wallMs += f.wallMs;
        floor.cpuMs += f.cpuMs;
        program.wallMs += p.wallMs;
        program.cpuMs += p.cpuMs;
        state.SetIterationTime(p.cpuMs / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = program.cpuMs / n;
    state.counters["wall_ms"] = program.wallMs / n;
    state.counters["floor_cpu_ms"] = floor.cpuMs / n;
    state.counters["floor_wall_ms"] = floor.wallMs / n;
    state.counters["x_floor_cpu"] = program.cpuMs / floor.cpuMs;
    state.counters["x_floor_wall"] = program.wallMs / floor.wallMs;
}
BENCHMARK(BM_StartupToLogin)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
