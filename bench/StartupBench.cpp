// Start-up to the login window against the floor: a minimal Qt program that shows a login-sized
// dialog (bench_startup_floor). Each runs in a fresh process that ends as soon as its dialog shows;
// the ratio is of the processor time the process used, its wall time is reported beside it.
//
//     bench/bench_startup
#include "TempInstall.h"

#include "app/Startup.h"
#include "app/core/modMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Ends the process when the dialog named `name` shows, before anything else runs.
class EndOnShow : public QObject {
public:
    explicit EndOnShow(QString name)
        : m_name(std::move(name))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == m_name) {
            std::fflush(nullptr);
            _exit(0);
        }
        return false;
    }

private:
    QString m_name;
};

// The program's own start, on the installation named by argv[2].
int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    EndOnShow end(u"frmLogin"_s);
    app.installEventFilter(&end);
    modMain::SetProgramFolder(QString::fromLocal8Bit(argv[2]));
    pellora::startProgram();
    return 3;
}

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
    Used floor, program;
    floor.wallMs = floor.cpuMs = program.wallMs = program.cpuMs = 0;
    for (auto _ : state) {
        const Used f = runChild(floorProgram, {});
        const Used p
            = runChild(QCoreApplication::applicationFilePath(), { u"--program"_s, inst.path() });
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
    if (argc >= 3 && QByteArray(argv[1]) == "--program")
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
